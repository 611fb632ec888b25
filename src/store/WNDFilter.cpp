/*
 * Builds one filter rule from the sheet's menus and field, then hands it to the shared rule list
 * and the main window's filter list. Choosing an action refills the option menu from that action's
 * tag and shows the date picker for the date action. Each change to the action, the field or the
 * date re-checks RuleComplete, which alone enables OK. OK turns the choices into action and
 * condition numbers plus an assignment text, makes a LinkFilter, appends it to GLOBALS::Filters
 * and a row to LBFilters, then closes. Closing clears the open-sheet pointer, and WA_DeleteOnClose
 * deletes the sheet.
 */
#include "store/WNDFilter.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <memory>

#include "crawler/GLOBALS.h"
#include "store/LinkFilter.h"

QPointer<WNDFilter> WNDFilter::sInstance;

WNDFilter* WNDFilter::Instance() {
    // Made without a parent; ShowModalWithin attaches it to the caller's window.
    if (!sInstance) sInstance = new WNDFilter();
    return sInstance;
}

WNDFilter* WNDFilter::Existing() { return sInstance; }

WNDFilter::WNDFilter(QWidget* parent) : SmoothDialog(parent) {
    // Closing deletes the object, so sInstance, a QPointer, and any caller pointer must not be
    // used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("New Filter");
    setFixedSize(460, 151);

    StaticText1 = new QLabel("Action:", this);
    StaticText1->setGeometry(18, 14, 55, 20);

    popAction = new QComboBox(this);
    popAction->setGeometry(93, 14, 179, 20);
    popAction->addItems({"Do Not Add", "Set Priority", "Set Change Frequency", "Set Last Modified Date"});

    popOptions = new QComboBox(this);
    popOptions->setGeometry(361, 14, 80, 20);
    popOptions->hide();

    BVLEnterDate = new SelectDateBevel(this);
    BVLEnterDate->setGeometry(296, 14, 145, 20);
    BVLEnterDate->setText("Enter Date");
    BVLEnterDate->setAutoDefault(false);
    BVLEnterDate->hide();

    Separator1 = new QFrame(this);
    Separator1->setFrameShape(QFrame::HLine);
    Separator1->setFrameShadow(QFrame::Sunken);
    Separator1->setGeometry(-4, 41, 482, 4);

    StaticText2 = new QLabel("Condition:", this);
    StaticText2->setGeometry(18, 53, 100, 20);

    PopColumn = new QComboBox(this);
    PopColumn->setGeometry(93, 53, 179, 20);
    PopColumn->addItems({"Full URL:", "File Name:", "Parent Folder:"});

    popFilterURL = new QComboBox(this);
    popFilterURL->setGeometry(296, 54, 145, 20);
    popFilterURL->addItems({"Is", "Is Not", "Contains", "Does Not Contain", "Starts With", "Ends With"});

    txtFilterURL = new selectAllField(this);
    txtFilterURL->setGeometry(18, 83, 423, 22);

    PushButton1 = new QPushButton("Cancel", this);
    PushButton1->setGeometry(291, 118, 69, 20);
    PushButton1->setAutoDefault(false);

    BTNok = new QPushButton("OK", this);
    BTNok->setGeometry(372, 118, 69, 20);
    BTNok->setDefault(true);
    BTNok->setEnabled(false);

    // The tags are set before the action handler is connected, so the starting row "Do Not Add",
    // which has no tag, leaves popOptions hidden as built.
    popAction_Open();
    popAction->setCurrentIndex(0);

    connect(popAction, &QComboBox::currentIndexChanged, this, [this] { popAction_Change(); });
    connect(txtFilterURL, &QLineEdit::textChanged, this, [this] { txtFilterURL_TextChange(); });
    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Action(); });
    // Runs after the button's own pick, so OK follows the date it now holds.
    connect(BVLEnterDate, &QPushButton::clicked, this, [this] { txtFilterURL_TextChange(); });
    connect(BTNok, &QPushButton::clicked, this, [this] { BTNok_Action(); });
    txtFilterURL->setFocus();
}

void WNDFilter::ShowModalWithin(QWidget* parent, MegaListbox* filterList) {
    LBFilters = filterList;
    if (parent) {
        setParent(parent, Qt::Dialog);
        setWindowModality(Qt::WindowModal);
    }
    // The sheet deletes itself when it closes; nothing of it may be touched after the wait.
    exec();
}

// The choices of the set actions travel as the rows' tags: the comma-separated texts that
// fill popOptions.
void WNDFilter::popAction_Open() {
    // Only rows 1 and 2 carry tags; rows 0 and 3 read back an empty tag, which hides popOptions.
    popAction->setItemData(1, QStringLiteral("0.0,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0"));
    popAction->setItemData(2, QStringLiteral("always,hourly,daily,weekly,monthly,yearly,never"));
}

void WNDFilter::popAction_Change() {
    popOptions->clear();
    QString tag = popAction->currentData().toString();
    if (tag.isEmpty()) {
        popOptions->hide();
    } else {
        // Choosing "Set Priority" splits its tag into eleven entries and selects the first, "0.0".
        popOptions->addItems(tag.split(','));
        popOptions->show();
        popOptions->setCurrentIndex(0);
    }
    // Row 3 is "Set Last Modified Date", the only action that uses the date picker.
    BVLEnterDate->setVisible(popAction->currentIndex() == 3);
    // OK is re-checked because whether a date is required depends on the action just chosen.
    txtFilterURL_TextChange();
}

bool WNDFilter::RuleComplete() const {
    if (txtFilterURL->text().isEmpty()) return false;
    // A date rule without a date would blank the date of every page it matches.
    if (popAction->currentIndex() + 1 == FilterAction::SetModified && !BVLEnterDate->DateModified) return false;
    return true;
}

void WNDFilter::txtFilterURL_TextChange() { BTNok->setEnabled(RuleComplete()); }

void WNDFilter::PushButton1_Action() { close(); }

// Row 0 and no selection (-1) both test the full URL.
const char* WNDFilter::ColumnOfRow(int row) {
    switch (row) {
        case 1: return "filename";
        case 2: return "parentdir";
        default: return "link";
    }
}

void WNDFilter::BTNok_Action() {
    // OK is offered only for a whole rule; an incomplete one is never made.
    if (!RuleComplete()) return;
    // Actions are numbered from 1 in menu order: "Do Not Add" is 1. Conditions follow the same
    // rule, so "Contains" at row 2 becomes 3.
    int32_t action = popAction->currentIndex() + 1;
    std::string assignment;
    switch (action) {
        case FilterAction::SetPriority:
            // The chosen text reaches the assignment only through LinkFilter::SQLLiteral.
            assignment = "priority = " + LinkFilter::SQLLiteral(popOptions->currentText().toStdString());
            break;
        case FilterAction::SetFrequency:
            assignment = "frequency = " + LinkFilter::SQLLiteral(popOptions->currentText().toStdString());
            break;
        case FilterAction::SetModified:
            assignment = "modified = " + LinkFilter::SQLLiteral(BVLEnterDate->FormattedDate().toStdString());
            break;
        // "Do Not Add" sets nothing, so its assignment stays empty.
        default: break;
    }
    auto rule = std::make_shared<LinkFilter>();
    rule->AddFilter(action, popFilterURL->currentIndex() + 1, txtFilterURL->text().toStdString(),
                    ColumnOfRow(PopColumn->currentIndex()), assignment);
    // The rule and its list row are added together, so row i of the list keeps showing rule i.
    GLOBALS::Filters.push_back(rule);
    // The pointer is null when no list was given or the list has been destroyed; the rule then
    // exists only in GLOBALS::Filters.
    if (LBFilters) {
        LBFilters->AddRow(QString(), QString::fromStdString(rule->GetActionString()),
                          {QString::fromStdString(rule->GetConditionString())});
    }
    // The close deletes the sheet, so nothing may follow this call.
    close();
}

void WNDFilter::closeEvent(QCloseEvent* e) {
    // A closed sheet is no longer the open one: the next opening starts afresh.
    if (sInstance == this) sInstance = nullptr;
    SmoothDialog::closeEvent(e);
}

void WNDFilter::keyPressEvent(QKeyEvent* e) {
    // Escape is the Cancel button, so it goes the same way as a click on it.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        PushButton1->click();
        return;
    }
    SmoothDialog::keyPressEvent(e);
}
