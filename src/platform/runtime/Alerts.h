#pragma once
// Every message box, question and beep goes through here. The program uses the Qt boxes;
// tests install a Recorder that keeps the exact texts and gives scripted answers.
// Boxes are shown from the main flow only: asked on a cooperative thread, a box is posted to
// the main flow, and a question suspends its thread until it has the answer.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rt {

enum class AlertKind { Message, Question, Dialog, Beep };

struct AlertRequest {
    AlertKind Kind = AlertKind::Message;
    std::string Text;                 // message box text: headline, empty line, explanation
    std::string Headline;             // dialogs: the headline ...
    std::string Explanation;          // ... and the explanation
    std::string DefaultButton = "OK";
    std::string AlternateButton;      // empty: no such button
    std::string CancelButton;
    std::string Title;                // the box's window title; empty: the application's name
    enum Icon { Note, Caution, Stop, QuestionIcon } IconKind = Note;
};

// The pressed button: for questions "Yes"/"No"; for dialogs the button's caption.
using AlertAnswer = std::string;

class AlertBackend {
public:
    virtual ~AlertBackend() = default;
    virtual AlertAnswer Show(const AlertRequest& request) = 0;   // Beep too
};

class AlertRecorder : public AlertBackend {
public:
    AlertAnswer Show(const AlertRequest& request) override;
    std::vector<AlertRequest> Shown;          // in order, beeps included
    std::deque<AlertAnswer> ScriptedAnswers;  // taken in order; when empty: "No" / default button
    std::vector<std::string> Texts() const;   // the texts of message boxes and questions
    int Beeps() const;
};

namespace Alerts {
void SetBackend(std::shared_ptr<AlertBackend> backend);   // nullptr: the Qt backend
std::shared_ptr<AlertBackend> Backend();
void MsgBox(const std::string& text);
// A message box whose text is a headline, an empty line and one explanatory sentence.
void MsgBox(const std::string& headline, const std::string& explanation);
// Yes/No box with the question icon; true only for Yes.
bool AskYesNo(const std::string& text);
bool AskYesNo(const std::string& text, const std::string& title);
AlertAnswer Dialog(const AlertRequest& request);
void Beep();
}  // namespace Alerts

}  // namespace rt
