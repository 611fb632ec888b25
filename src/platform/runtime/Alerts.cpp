#include "Alerts.h"

#include <cstdio>

#include "EventLoop.h"
#include "Thread.h"

namespace rt {

AlertAnswer AlertRecorder::Show(const AlertRequest& r) {
    Shown.push_back(r);
    if (r.Kind == AlertKind::Beep || r.Kind == AlertKind::Message) return r.DefaultButton;
    if (!ScriptedAnswers.empty()) {
        AlertAnswer a = ScriptedAnswers.front();
        ScriptedAnswers.pop_front();
        return a;
    }
    return r.Kind == AlertKind::Question ? "No" : r.DefaultButton;
}

std::vector<std::string> AlertRecorder::Texts() const {
    std::vector<std::string> out;
    for (const auto& r : Shown) {
        if (r.Kind == AlertKind::Beep) continue;
        out.push_back(r.Kind == AlertKind::Dialog ? r.Headline + "\n\n" + r.Explanation : r.Text);
    }
    return out;
}

int AlertRecorder::Beeps() const {
    int n = 0;
    for (const auto& r : Shown) n += r.Kind == AlertKind::Beep;
    return n;
}

namespace {

// Where boxes go in a program that has installed no default: a program without windows (a
// benchmark, a command-line tool) writes each box to the error stream and takes the answer
// that commits to nothing: "No" to a question, the cancel button of a dialog.
class StderrAlerts : public AlertBackend {
public:
    AlertAnswer Show(const AlertRequest& r) override {
        switch (r.Kind) {
            case AlertKind::Beep: return {};
            case AlertKind::Message: std::fprintf(stderr, "%s\n", r.Text.c_str()); return r.DefaultButton;
            case AlertKind::Question: std::fprintf(stderr, "%s\n", r.Text.c_str()); return "No";
            case AlertKind::Dialog:
                std::fprintf(stderr, "%s\n\n%s\n", r.Headline.c_str(), r.Explanation.c_str());
                return r.CancelButton.empty() ? r.DefaultButton : r.CancelButton;
        }
        return r.DefaultButton;
    }
};

std::shared_ptr<AlertBackend>& defaultSlot() {
    static std::shared_ptr<AlertBackend> b;
    return b;
}

std::shared_ptr<AlertBackend>& backendSlot() {
    static std::shared_ptr<AlertBackend> b;
    return b;
}

// Shows the request on the main flow. On a cooperative thread the box is posted to the main
// flow; when the caller needs the answer its thread waits (suspended) until there is one.
AlertAnswer show(const AlertRequest& r, bool needAnswer) {
    Thread* t = Thread::Current();
    auto backend = Alerts::Backend();
    if (!t) return backend->Show(r);
    if (!needAnswer) {
        PostToMainFlow([backend, r]() { backend->Show(r); });
        return r.DefaultButton;
    }
    struct Pending {
        bool done = false;
        AlertAnswer answer;
    };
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

void SetDefaultBackend(std::shared_ptr<AlertBackend> b) { defaultSlot() = std::move(b); }

std::shared_ptr<AlertBackend> Backend() {
    if (backendSlot()) return backendSlot();
    if (!defaultSlot()) defaultSlot() = std::make_shared<StderrAlerts>();
    return defaultSlot();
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
    r.DefaultButton.clear();
    show(r, false);
}

}  // namespace Alerts
}  // namespace rt
