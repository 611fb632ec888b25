/*
 * Turns an AlertRequest into a modal QMessageBox and returns the answer as text. A beep returns an
 * empty answer, a Dialog returns the clicked button's label, a Question returns "Yes" or "No", and
 * any other kind returns "OK". InstallQtAlerts makes one shared instance the default backend of
 * Alerts.
 */
#include "platform/runtime/gui/QtAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "platform/runtime/Alerts.h"

namespace rt {
namespace {

class QtAlerts : public AlertBackend {
public:
    AlertAnswer Show(const AlertRequest& r) override {
        if (r.Kind == AlertKind::Beep) {
            QApplication::beep();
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
            // The roles let Qt place the buttons in the platform's usual order; only the default
            // button is kept, to be marked default below.
            QPushButton* def = box.addButton(QString::fromStdString(r.DefaultButton), QMessageBox::AcceptRole);
            if (!r.AlternateButton.empty())
                box.addButton(QString::fromStdString(r.AlternateButton), QMessageBox::DestructiveRole);
            if (!r.CancelButton.empty())
                box.addButton(QString::fromStdString(r.CancelButton), QMessageBox::RejectRole);
            box.setDefaultButton(def);
            box.exec();
            // When the box closes with no button clicked, clickedButton is null and the answer is
            // the cancel label, which may be empty.
            return box.clickedButton() ? box.clickedButton()->text().toStdString() : r.CancelButton;
        }
        // Headline, empty line, explanation: the headline goes bold, the rest below it.
        QString text = QString::fromStdString(r.Text);
        // For "Saved\n\nSee the log", split is 5: the headline is "Saved", and mid(7) skips both
        // line breaks to give "See the log".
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
            return box.exec() == QMessageBox::Yes ? "Yes" : "No";
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return "OK";
    }
};

}  // namespace

void InstallQtAlerts() { Alerts::SetDefaultBackend(std::make_shared<QtAlerts>()); }

}  // namespace rt
