// The select-all field and the number field: keys, pasted text, the range and the menu.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ControlsTestUtil.h"
#include "controls/EditFields.h"

namespace {
// A window with the Edit menu's Select All item, a number field and a second field to move
// the focus to.
struct FieldWindow : ::testing::Test {
    void SetUp() override {
        // The action is named "EditSelectAll" and starts disabled, so the tests can see a
        // menu-enabling pass turn it on.
        selectAll = new QAction("Select All", &window);
        selectAll->setObjectName("EditSelectAll");
        selectAll->setEnabled(false);
        auto* layout = new QVBoxLayout(&window);
        num = new NumbField(&window);
        other = new selectAllField(&window);
        layout->addWidget(num);
        layout->addWidget(other);
        num->TextChange = [this] { ++textChanges; };
        num->LostFocus = [this] { ++lostFocus; };
        num->GotFocus = [this] { ++gotFocus; };
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testenv::kHangMs));
        window.activateWindow();
        // Focus is given to the number field last, so keys typed by `type` reach it.
        num->setFocus();
        QApplication::processEvents();
    }
    void type(const QString& keys) {
        // Each character is sent as its own Latin-1 key click, which puts it through the field's
        // key filter one at a time.
        for (QChar c : keys) QTest::keyClick(num, c.toLatin1());
    }
    void paste(const QString& text) {
        QApplication::clipboard()->setText(text);
        // The text goes through the clipboard and Ctrl+V, so it takes the paste path rather than
        // the key filter.
        QTest::keyClick(num, Qt::Key_V, Qt::ControlModifier);
    }
    QWidget window;
    QAction* selectAll = nullptr;
    NumbField* num = nullptr;
    selectAllField* other = nullptr;
    int textChanges = 0, lostFocus = 0, gotFocus = 0;
};
}  // namespace

TEST_F(FieldWindow, OpeningResetsTheSettingsThenRaisesOpen) {
    // This field is not in the window, so its Open runs at its own show.
    NumbField f;
    f.IntegersOnly = true;
    f.PlusMinusAllowed = true;
    f.maxvalue = 5;
    f.minvalue = 3;
    bool sawDefaults = false;
    f.Open = [&] {
        // Before Open runs, showing the field must have reset IntegersOnly, PlusMinusAllowed and
        // maxvalue (to 99999999), whatever was set earlier.
        sawDefaults = !f.IntegersOnly && !f.PlusMinusAllowed && f.maxvalue == 99999999;
        f.IntegersOnly = true;
    };
    f.show();
    EXPECT_TRUE(sawDefaults);
    EXPECT_TRUE(f.IntegersOnly) << "the owner's Open handler has the last word";
    EXPECT_EQ(f.minvalue, 3) << "minvalue is not touched";
}

TEST_F(FieldWindow, TypedKeysAreFiltered) {
    struct Case { bool integersOnly, plusMinus; QString keys, expected; };
    const Case cases[] = {
        {false, false, "12a3", "123"},
        {false, false, "1.5.2", "1.52"},      // one decimal point only
        {true, false, "1.5", "15"},
        {false, false, "-5", "5"},            // no sign unless allowed
        {false, true, "-5", "-5"},
        {false, true, "5-", "5"},             // a sign only at the start
        {false, false, "1 2", "12"},          // blanks would cut the value short
        {false, false, "+7x", "7"},
    };
    for (const Case& c : cases) {
        num->clear();
        num->IntegersOnly = c.integersOnly;
        num->PlusMinusAllowed = c.plusMinus;
        textChanges = 0;
        type(c.keys);
        EXPECT_EQ(num->text(), c.expected) << c.keys.toStdString();
        // Refused characters simply do not appear, and typing never raises TextChange, even when
        // characters were dropped.
        EXPECT_EQ(textChanges, 0) << "typing raises no TextChange: " << c.keys.toStdString();
    }
}

TEST_F(FieldWindow, EditingAndNavigationKeysWork) {
    type("1234");
    // Starting from "1234": Backspace gives "123". Two Lefts put the cursor after the "1", so
    // Delete removes the "2" and leaves "13". Right then moves to the end, and "9" is appended.
    QTest::keyClick(num, Qt::Key_Backspace);
    EXPECT_EQ(num->text(), "123");
    QTest::keyClick(num, Qt::Key_Left);
    QTest::keyClick(num, Qt::Key_Left);
    QTest::keyClick(num, Qt::Key_Delete);
    EXPECT_EQ(num->text(), "13");
    QTest::keyClick(num, Qt::Key_Right);
    type("9");
    EXPECT_EQ(num->text(), "139");
    // A backspace that changes nothing must not let the next paste past the filter.
    num->setCursorPosition(0);
    QTest::keyClick(num, Qt::Key_Backspace);
    // With the cursor at 0, Backspace deletes nothing. It must still leave blocktextchange false,
    // so the paste after it is filtered.
    EXPECT_FALSE(num->blocktextchange);
    paste("x");
    EXPECT_EQ(num->text(), "139");
}

TEST_F(FieldWindow, PastedTextIsFilteredCharacterByCharacter) {
    struct Case { bool integersOnly, plusMinus; QString pasted, expected; bool corrected; };
    // `corrected` means the filter had to remove something, which raises one TextChange. A paste
    // that passes unchanged raises none. For example, "1a2.3.4" loses the letter and the second
    // and third points, giving "12.34".
    const Case cases[] = {
        {false, false, "1a2.3.4", "12.34", true},
        {true, false, "1a2.3.4", "1234", true},
        {false, false, "-5", "5", true},
        {false, true, "-5", "-5", false},
        {false, true, "5-", "5", true},
        {false, false, "5-", "5", true},
        {false, false, "12 34", "1234", true},   // blanks go
        {false, false, "7\t8", "78", true},
        {false, false, "2026", "2026", false},
    };
    for (const Case& c : cases) {
        num->clear();
        num->IntegersOnly = c.integersOnly;
        num->PlusMinusAllowed = c.plusMinus;
        textChanges = 0;
        paste(c.pasted);
        EXPECT_EQ(num->text(), c.expected) << c.pasted.toStdString();
        EXPECT_EQ(textChanges, c.corrected ? 1 : 0) << c.pasted.toStdString();
    }
    // Text set by the program is filtered as well.
    num->setText("4 5x6");
    EXPECT_EQ(num->text(), "456");
}

TEST_F(FieldWindow, ShortcutsKeepWorking) {
    // Ctrl+A, C, X and V must still work through the key filter. The two pastes after the cut
    // append "123" twice.
    type("123");
    QTest::keyClick(num, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(num->selectedText(), "123");
    QTest::keyClick(num, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "123");
    QTest::keyClick(num, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(num->text(), "");
    QTest::keyClick(num, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(num, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(num->text(), "123123");
}

TEST_F(FieldWindow, LeavingTheFieldClampsIntoTheRange) {
    struct Case { int min; QString text, expected; };
    // On focus loss, "123456789" exceeds maxvalue and becomes 99999999, while "7" under a minimum
    // of 10 becomes "10". An empty field and a lone "." are left as typed.
    const Case cases[] = {
        {0, "123456789", "99999999"}, {0, "", ""}, {0, ".", "."}, {10, "7", "10"},
        {0, "12.5", "12.5"},          {5, "5", "5"},
    };
    for (const Case& c : cases) {
        // Focus is put back on the number field first, so that each move to the other field is a
        // real focus loss and raises LostFocus exactly once.
        num->setFocus();
        QApplication::processEvents();
        num->minvalue = c.min;
        num->setText(c.text);
        lostFocus = 0;
        other->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(num->text(), c.expected) << c.text.toStdString();
        EXPECT_EQ(lostFocus, 1);
    }
}

TEST_F(FieldWindow, ReadingTheValueClampsEvenWhileTheFieldHasTheFocus) {
    num->maxvalue = 300;
    num->minvalue = 1;
    type("5000");
    ASSERT_TRUE(num->hasFocus());
    // Text() clamps even while the field keeps the focus: 5000 above the maximum of 300 reads as
    // "300", and 0 below the minimum of 1 reads as "1".
    EXPECT_EQ(num->Text(), "300");
    num->selectAll();
    type("0");
    EXPECT_EQ(num->Text(), "1");
    num->clear();
    EXPECT_EQ(num->Text(), "") << "an empty field stays empty";
}

TEST_F(FieldWindow, SelectAllIsOfferedAndSelectsEverything) {
    other->setFocus();
    QApplication::processEvents();
    other->setText("");
    // With the select-all field focused, a pass must enable Select All even when the field is
    // empty.
    MenuEnabling::Run();
    EXPECT_TRUE(selectAll->isEnabled()) << "enabled even for an empty field";
    selectAll->setEnabled(false);
    other->setText("http://example.org/");
    other->setCursorPosition(3);
    MenuEnabling::Run();
    EXPECT_TRUE(selectAll->isEnabled());
    // Dispatching the command selects the whole text from position 0, yet returns false, so the
    // command is not consumed.
    EXPECT_FALSE(MenuEnabling::DispatchToFocus("EditSelectAll")) << "the command travels on";
    EXPECT_EQ(other->selectedText(), "http://example.org/");
    EXPECT_EQ(other->selectionStart(), 0);
    EXPECT_EQ(EditSelectAll(), selectAll);
    // Moving the focus asks for a menu-enabling pass.
    int passes = MenuEnabling::PassCount();
    num->setFocus();
    QApplication::processEvents();
    QApplication::processEvents();
    // A focus move must have caused at least one more menu-enabling pass by the time the events
    // are processed.
    EXPECT_GT(MenuEnabling::PassCount(), passes);
    EXPECT_GE(gotFocus, 1);
}

TEST(NumbFieldKeys, KeysTheFieldRefusesStillReachTheWindow) {
    QDialog dialog;
    auto* field = new NumbField(&dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, testenv::kHangMs));
    field->setFocus();
    QTest::keyClicks(field, "12");
    // Escape is refused by the field and reaches the dialog, which rejects and hides. The typed
    // text is untouched.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), "12");
    EXPECT_FALSE(dialog.isVisible()) << "Escape cancels the dialog";
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
