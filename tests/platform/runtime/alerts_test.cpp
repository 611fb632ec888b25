// Where boxes go: a set backend wins, nullptr goes back to the default, and a program that
// installed no default neither blocks nor agrees to anything.
#include <gtest/gtest.h>

#include "platform/runtime/Alerts.h"
#include "platform/runtime/gui/QtAlerts.h"

namespace {

struct DefaultRestored : ::testing::Test {
    void TearDown() override {
        rt::Alerts::SetBackend(nullptr);
        rt::InstallQtAlerts();   // what the test program had
    }
};

TEST_F(DefaultRestored, WithoutADefaultBoxesAnswerWhatCommitsToNothing) {
    rt::Alerts::SetDefaultBackend(nullptr);
    rt::Alerts::SetBackend(nullptr);
    EXPECT_FALSE(rt::Alerts::AskYesNo("Delete everything?"));

    rt::AlertRequest withCancel;
    withCancel.Headline = "Save changes?";
    withCancel.DefaultButton = "Save";
    withCancel.AlternateButton = "Don't Save";
    withCancel.CancelButton = "Cancel";
    EXPECT_EQ(rt::Alerts::Dialog(withCancel), "Cancel");

    rt::AlertRequest onlyOK;
    onlyOK.Headline = "Done";
    EXPECT_EQ(onlyOK.DefaultButton, "OK");
    EXPECT_EQ(rt::Alerts::Dialog(onlyOK), "OK");
    rt::Alerts::MsgBox("Just so you know");   // returns at once: nothing waits for a person
    rt::Alerts::Beep();
}

TEST_F(DefaultRestored, ASetBackendWinsAndNullGoesBackToTheDefault) {
    auto fallback = std::make_shared<rt::AlertRecorder>();
    auto chosen = std::make_shared<rt::AlertRecorder>();
    rt::Alerts::SetDefaultBackend(fallback);
    rt::Alerts::SetBackend(chosen);
    rt::Alerts::MsgBox("one");
    rt::Alerts::SetBackend(nullptr);
    rt::Alerts::MsgBox("two");
    EXPECT_EQ(chosen->Texts(), std::vector<std::string>{"one"});
    EXPECT_EQ(fallback->Texts(), std::vector<std::string>{"two"});
    EXPECT_EQ(rt::Alerts::Backend(), fallback);
}

}  // namespace
