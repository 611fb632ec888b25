/*
 * Sends every alert through one replaceable backend. By default a lazily made Qt backend shows
 * real boxes and beeps, while AlertRecorder keeps each request and answers from a script. The show
 * function calls the backend directly when there is no current cooperative thread and otherwise
 * posts the call to the main flow. For questions and dialogs, the calling thread suspends until
 * the posted call stores the answer and resumes it.
 */
#include "Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "EventLoop.h"
#include "Thread.h"

namespace rt {

AlertAnswer AlertRecorder::Show(const AlertRequest& r) {
    Shown.push_back(r);
    // Beeps and messages never take a scripted answer, so a script holds only answers to questions
    // and dialogs, in the order they are asked.
    if (r.Kind == AlertKind::Beep || r.Kind == AlertKind::Message) return r.DefaultButton;
    if (!ScriptedAnswers.empty()) {
        AlertAnswer a = ScriptedAnswers.front();
        ScriptedAnswers.pop_front();
        return a;
    }
    // Once the script is used up, a question answers "No" (so AskYesNo returns false) and a dialog
    // gets its default button.
    return r.Kind == AlertKind::Question ? "No" : r.DefaultButton;
}

std::vector<std::string> AlertRecorder::Texts() const {
    std::vector<std::string> out;
    for (const auto& r : Shown) {
        if (r.Kind == AlertKind::Beep) continue;
        // Dialog text is joined as headline, empty line and explanation, the same form the
        // two-part MsgBox builds.
        out.push_back(r.Kind == AlertKind::Dialog ? r.Headline + "\n\n" + r.Explanation : r.Text);
    }
    return out;
}

int AlertRecorder::Beeps() const {
    int n = 0;
    // The comparison adds 1 for each beep and 0 otherwise.
    for (const auto& r : Shown) n += r.Kind == AlertKind::Beep;
    return n;
}

namespace {

class QtAlerts : public AlertBackend {
public:
    AlertAnswer Show(const AlertRequest& r) override {
        if (r.Kind == AlertKind::Beep) {
            QApplication::beep();
            // A beep has no button, so the answer is empty.
            return {};
        }
        QMessageBox box;
        if (!r.Title.empty()) box.setWindowTitle(QString::fromStdString(r.Title));
        switch (r.IconKind) {
            case AlertRequest::Note: box.setIcon(QMessageBox::Information); break;
            case AlertRequest::Caution: box.setIcon(QMessageBox::Warning); break;
            case AlertRequest::Stop: box.setIcon(QMessageBox::Critical); break;
            case AlertRequest::QuestionIcon: box.setIcon(QMessageBox::Question); break;
        }
        if (r.Kind == AlertKind::Dialog) {
            box.setText(QString::fromStdString(r.Headline));
            box.setInformativeText(QString::fromStdString(r.Explanation));
            QPushButton* def = box.addButton(QString::fromStdString(r.DefaultButton), QMessageBox::AcceptRole);
            if (!r.AlternateButton.empty())
                box.addButton(QString::fromStdString(r.AlternateButton), QMessageBox::DestructiveRole);
            if (!r.CancelButton.empty())
                box.addButton(QString::fromStdString(r.CancelButton), QMessageBox::RejectRole);
            box.setDefaultButton(def);
            box.exec();
            // clickedButton is null when the box closes without a button press, and the cancel
            // caption, possibly empty, is then the answer.
            return box.clickedButton() ? box.clickedButton()->text().toStdString() : r.CancelButton;
        }
        // Headline, empty line, explanation: the headline goes bold, the rest below it.
        QString text = QString::fromStdString(r.Text);
        // Only the first "\n\n" splits the text. For example, "Saved\n\nThe file was written."
        // shows "Saved" as the main text and the rest as informative text.
        int split = text.indexOf("\n\n");
        if (split >= 0) {
            box.setText(text.left(split));
            box.setInformativeText(text.mid(split + 2));
        } else {
            box.setText(text);
        }
        if (r.Kind == AlertKind::Question) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            // Any result other than Yes, including closing the box, answers "No".
            return box.exec() == QMessageBox::Yes ? "Yes" : "No";
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        // A message box answers "OK" whatever DefaultButton holds.
        return "OK";
    }
};

std::shared_ptr<AlertBackend>& backendSlot() {
    static std::shared_ptr<AlertBackend> b;
    return b;
}

// Shows the request on the main flow. On a cooperative thread the box is posted to the main
// flow; when the caller needs the answer its thread waits (suspended) until there is one.
AlertAnswer show(const AlertRequest& r, bool needAnswer) {
    Thread* t = Thread::Current();
    // The backend is taken once here, so a later SetBackend does not affect a box already posted.
    auto backend = Alerts::Backend();
    if (!t) return backend->Show(r);
    if (!needAnswer) {
        PostToMainFlow([backend, r]() { backend->Show(r); });
        // A posted box is not waited for; the caller gets the default button at once, not the
        // user's answer.
        return r.DefaultButton;
    }
    struct Pending {
        bool done = false;
        AlertAnswer answer;
    };
    // Shared so that the state lives until both the posted call and this thread are done with it.
    auto pending = std::make_shared<Pending>();
    PostToMainFlow([backend, r, pending, t]() {
        pending->answer = backend->Show(r);
        pending->done = true;
        t->Resume();
    });
    while (!pending->done) t->Suspend();
    return pending->answer;
}

}  // namespace

namespace Alerts {

void SetBackend(std::shared_ptr<AlertBackend> b) { backendSlot() = std::move(b); }

std::shared_ptr<AlertBackend> Backend() {
    // An empty slot, including one emptied by SetBackend(nullptr), gets a new Qt backend.
    if (!backendSlot()) backendSlot() = std::make_shared<QtAlerts>();
    return backendSlot();
}

void MsgBox(const std::string& text) {
    AlertRequest r;
    r.Kind = AlertKind::Message;
    r.Text = text;
    show(r, false);
}

void MsgBox(const std::string& headline, const std::string& explanation) {
    MsgBox(headline + "\n\n" + explanation);
}

bool AskYesNo(const std::string& text) { return AskYesNo(text, std::string()); }

bool AskYesNo(const std::string& text, const std::string& title) {
    AlertRequest r;
    r.Title = title;
    r.Kind = AlertKind::Question;
    r.Text = text;
    r.IconKind = AlertRequest::QuestionIcon;
    r.DefaultButton = "Yes";
    return show(r, true) == "Yes";
}

AlertAnswer Dialog(const AlertRequest& request) {
    AlertRequest r = request;
    r.Kind = AlertKind::Dialog;
    return show(r, true);
}

void Beep() {
    AlertRequest r;
    r.Kind = AlertKind::Beep;
    // Cleared so the unawaited show returns an empty answer, the same as a backend's beep.
    r.DefaultButton.clear();
    show(r, false);
}

}  // namespace Alerts
}  // namespace rt
