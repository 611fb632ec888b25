// The "Filters" tab: rules added through the New Filter sheet and deleted by their icon or
// the remove half of the button pair; row i of the list always shows rule i, and the next
// scan saves exactly the listed rules in the listed order. Also the messages the window
// ignores and the scan settings it keeps within bounds.
#include <QHeaderView>
#include <QPainter>

#include "controls/FileHelpers.h"

#include "ScanTestSupport.h"

using namespace scantest;

namespace {

class FiltersTab : public ScanTest {
protected:
    // The Filters tab of a fresh program (the address is never fetched unless a test scans).
    void Open(const std::string& url = "http://127.0.0.1:9/") { OpenFilters(url); }

    MegaListbox* List() const { return W()->LBFilters; }

    // Rules made through the sheet, each with its value as the rule's name.
    void Add(const std::string& value, int action = 0, int column = 0, int comparison = 2) {
        AddRuleThroughSheet(action, column, comparison, value);
    }

    // The values of the rules, in order, and the list's rows as they show them.
    static std::vector<std::string> Rules() {
        std::vector<std::string> v;
        for (const auto& rule : GLOBALS::Filters) v.push_back(rule->FilterString);
        return v;
    }
    // Fails unless row i shows rule i, column by column.
    void ExpectListShowsRules(const std::string& where) {
        ASSERT_EQ(List()->ListCount(), static_cast<int>(GLOBALS::Filters.size())) << where;
        for (size_t i = 0; i < GLOBALS::Filters.size(); ++i) {
            EXPECT_EQ(List()->Cell(int(i), 0).toStdString(), "") << where;
            EXPECT_EQ(List()->Cell(int(i), 1).toStdString(), GLOBALS::Filters[i]->GetActionString()) << where << " row " << i;
            EXPECT_EQ(List()->Cell(int(i), 2).toStdString(), GLOBALS::Filters[i]->GetConditionString()) << where << " row " << i;
        }
    }

    QPoint CellCentre(int row, int column) const {
        return List()->visualRect(List()->model()->index(row, column)).center();
    }
    void ClickIcon(int row) { mwtest::ClickAt(List()->viewport(), CellCentre(row, 0)); }
    void SelectRow(int row) { mwtest::ClickAt(List()->viewport(), CellCentre(row, 2)); }
    void ClickRemoveHalf() { mwtest::ClickAt(W()->ARFilters, QPoint(34, 10)); }
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (int r = 0; r < List()->ListCount(); ++r)
            if (List()->Selected(r)) rows.push_back(r);
        return rows;
    }
};

}  // namespace

TEST_F(FiltersTab, AfterAddsAndDeletesTheListIsTheRulesAndTheScanSavesThemInOrder) {
    testenv::Nginx nginx(kSiteServer);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    testenv::CopyFixtureSite(nginx.Root(), host);
    Open("http://" + host + "/");
    EXPECT_FALSE(W()->ARFilters->RemoveEnabled());

    // Each kind of rule through the sheet: Do Not Add / Full URL contains, Set Priority / File
    // Name is, Set Change Frequency / Parent Folder ends with.
    Add("alpha");
    Add("beta.html", 1, 1, 0);
    Add("gamma", 2, 2, 5);
    Add("delta");
    ExpectListShowsRules("after four adds");
    ASSERT_EQ(Rules(), (std::vector<std::string>{"alpha", "beta.html", "gamma", "delta"}));

    SelectRow(1);
    EXPECT_TRUE(W()->ARFilters->RemoveEnabled());
    ClickIcon(1);   // the icon of the selected row
    ExpectListShowsRules("after the icon of row 1");
    EXPECT_EQ(Rules(), (std::vector<std::string>{"alpha", "gamma", "delta"}));

    SelectRow(0);
    ClickRemoveHalf();
    ExpectListShowsRules("after the remove half");
    EXPECT_EQ(Rules(), (std::vector<std::string>{"gamma", "delta"}));

    Add("epsilon");
    SelectRow(0);
    ClickIcon(2);   // the icon of another row
    ExpectListShowsRules("after the icon of another row");
    EXPECT_EQ(Rules(), (std::vector<std::string>{"gamma", "delta"}));

    // A click on a heading does not sort the list.
    Add("beta");
    QHeaderView* heading = List()->horizontalHeader();
    mwtest::ClickAt(heading->viewport(), QPoint(heading->sectionViewportPosition(2) + 5, heading->height() / 2));
    mwtest::ClickAt(heading->viewport(), QPoint(heading->sectionViewportPosition(1) + 5, heading->height() / 2));
    ExpectListShowsRules("after clicks on the headings");
    EXPECT_EQ(Rules(), (std::vector<std::string>{"gamma", "delta", "beta"}));
    EXPECT_EQ(List()->Cell(2, 2).toStdString(), GLOBALS::Filters[2]->GetConditionString());

    // The scan saves the listed rules in the listed order.
    ASSERT_TRUE(ScanToEnd());
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks) << (Boxes().empty() ? "" : Boxes().back());
    ProjectFile db(ProjectFilePath());
    EXPECT_EQ(db.Rows("SELECT actionID, filterID, filterString, columnName FROM filters ORDER BY _rowid"),
              (std::vector<std::vector<std::string>>{{"3", std::to_string(GLOBALS::Filters[0]->pFilterID), "gamma", "parentdir"},
                                                     {"1", std::to_string(GLOBALS::Filters[1]->pFilterID), "delta", "link"},
                                                     {"1", std::to_string(GLOBALS::Filters[2]->pFilterID), "beta", "link"}}));
}

TEST_F(FiltersTab, TheIconDeletesOnlyWhileExactlyOneRowIsSelected) {
    Open();
    for (const char* v : {"a", "b", "c"}) Add(v);
    ASSERT_EQ(Rules(), (std::vector<std::string>{"a", "b", "c"}));
    List()->clearSelection();
    alerts->Shown.clear();

    // Nothing selected: a beep, nothing removed; the remove half is off and does nothing.
    EXPECT_FALSE(W()->ARFilters->RemoveEnabled());
    ClickRemoveHalf();
    EXPECT_EQ(alerts->Beeps(), 0);
    ClickIcon(1);
    EXPECT_EQ(alerts->Beeps(), 1);
    EXPECT_EQ(Rules(), (std::vector<std::string>{"a", "b", "c"}));
    ExpectListShowsRules("after the icon with nothing selected");

    // The icon of the only selected row: its rule goes and the next row is selected.
    SelectRow(1);
    ClickIcon(1);
    EXPECT_EQ(Rules(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(SelectedRows(), std::vector<int>{1});
    ExpectListShowsRules("after the icon of the selected row");

    // One row selected, the icon of the last row: that rule goes, the new last row is selected.
    Add("d");
    SelectRow(0);
    ClickIcon(2);
    EXPECT_EQ(Rules(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(SelectedRows(), std::vector<int>{1});
    EXPECT_TRUE(W()->ARFilters->RemoveEnabled());

    // Down to an empty list by the icon.
    ClickIcon(1);
    ClickIcon(0);
    EXPECT_TRUE(Rules().empty());
    EXPECT_EQ(List()->ListCount(), 0);
    EXPECT_FALSE(W()->ARFilters->RemoveEnabled());
    EXPECT_EQ(alerts->Beeps(), 1);
}

TEST_F(FiltersTab, TheIconIsDrawnCentredInTheFirstColumnOnly) {
    Open();
    Add("a");
    ASSERT_TRUE(Resources::DeleteIcon);
    mwtest::Settle();
    QImage shot = List()->viewport()->grab().toImage();
    mwtest::Screenshot(W(), "filters-tab");
    const QRect icon = List()->visualRect(List()->model()->index(0, 0));
    const QRect text = List()->visualRect(List()->model()->index(0, 2));
    // The icon shows centred in its cell; a row without a rule
    // (below the list's end) and a text cell show no icon.
    const QImage& picture = Resources::DeleteIcon->Image();
    // A pixel of the icon that is opaque and not white (the list's background).
    QPoint mid(-1, -1);
    for (int y = 0; y < picture.height() && mid.x() < 0; ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).alpha() == 255 && picture.pixelColor(x, y).rgb() != QColor(Qt::white).rgb()) {
                mid = QPoint(x, y);
                break;
            }
    ASSERT_GE(mid.x(), 0);
    const QPoint at(icon.left() + (icon.width() - picture.width()) / 2 + mid.x(),
                    icon.top() + (icon.height() - picture.height()) / 2 + mid.y());
    EXPECT_EQ(shot.pixelColor(at).rgb(), picture.pixelColor(mid).rgb());
    EXPECT_NE(shot.pixelColor(at.x(), at.y() + icon.height() * 2).rgb(), picture.pixelColor(mid).rgb());
    QImage canvas(text.size(), QImage::Format_ARGB32);
    QPainter painter(&canvas);
    CellGraphics g{painter, text.width(), text.height(), Qt::black};
    EXPECT_FALSE(W()->LBFilters_CellBackgroundPaint(g, 0, 2));
    EXPECT_FALSE(W()->LBFilters_CellBackgroundPaint(g, 1, 0));
    EXPECT_TRUE(W()->LBFilters_CellBackgroundPaint(g, 0, 0));
}

TEST_F(FiltersTab, MessagesThatNothingSendsAreIgnoredWithoutAProject) {
    Open();
    ASSERT_EQ(W()->MyLinksDB, nullptr);
    for (const char* name : {"AddURLToCheck", "SETCheckedURL", "Commit", "commit"})
        EXPECT_EQ(W()->ReceiveMessage(name, std::string("http://a.example/ , http://a.example/x , 12")), std::nullopt);
    EXPECT_TRUE(W()->URLsToCheck.empty());
    EXPECT_EQ(W()->lblttluniquelinks->text(), "0");
    // Names are compared without regard to case.
    W()->ReceiveMessage("uniqueurladded", std::string("http://a.example/y"));
    EXPECT_EQ(W()->URLsToCheck, std::vector<std::string>{"http://a.example/y"});
    EXPECT_EQ(W()->lblttluniquelinks->text(), "1");
}

TEST_F(FiltersTab, ScanSettingsOutOfRangeStillScan) {
    testenv::Nginx nginx(kSiteServer);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    testenv::CopyFixtureSite(nginx.Root(), host);
    Open("http://" + host + "/");
    Preferences::SetIntegerValue(Preferences::Keys::MaxConnections, 0);
    Preferences::SetIntegerValue(Preferences::Keys::Delay, -50);
    Preferences::SetIntegerValue(Preferences::Keys::Timeout, -1);
    ASSERT_TRUE(ScanToEnd());
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(W()->AmountRequests, 2);
    EXPECT_EQ(W()->TMR.Sockets.size(), 2u);
}
