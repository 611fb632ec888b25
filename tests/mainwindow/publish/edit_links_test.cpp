// The "Edit Links" list in the real main window: a picked choice, an added, edited or removed
// page each reach the project file at once (looked at through a second connection), the
// list always shows what the file holds, and the "Edit URL" sheet keeps a stored priority.
#include "PublishTestSupport.h"

using publishtest::Page;

namespace {

// Fixture over PublishTest with two helpers: OpenThirteen opens a standard project in the Edit
// Links tab, and Column reads one stored cell through PeekOne's separate connection.
class EditLinks : public publishtest::PublishTest {
protected:
    // 13 pages, so that one of them has the ID 12.
    void OpenThirteen() {
        std::vector<Page> pages;
        // The URLs differ only in their number, so sorting by URL reorders the rows in a way that
        // is known but not numeric.
        for (int i = 1; i <= 13; ++i) pages.push_back({"http://www.a.b/page-" + std::to_string(i) + ".html"});
        OpenProject("http://www.a.b/", pages);
        // Later checks work on LBData, so the project must open with the Edit Links tab showing
        // and all 13 rows listed.
        ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
        ASSERT_EQ(W()->LBData->ListCount(), 13);
    }
    // `column` is pasted into the SQL unquoted, so it must be a column name of linksinfo; `id` is
    // matched against _rowid.
    std::string Column(int64_t id, const std::string& column) {
        return PeekOne("SELECT " + column + " FROM linksinfo WHERE _rowid = " + std::to_string(id));
    }
};

}  // namespace

TEST_F(EditLinks, APickedChoiceReachesTheFileForItsRowOnlyBeforeAndAfterSorting) {
    OpenThirteen();
    // AnswerPopup can only answer the menu that a cell click opens, and that menu must be
    // PopOptions.
    EXPECT_EQ(W()->LBData->ActivePopupMenu.data(), W()->PopOptions);
    // sortFirst sorts descending by column 1 before the pick; list column 3 maps to the frequency
    // field and column 4 to priority.
    struct Step {
        bool sortFirst;
        int column;
        QString choice;
        const char* tableColumn;
    } steps[] = {
        {false, 3, "weekly", "frequency"},
        {true, 3, "never", "frequency"},
        {true, 4, "0.0", "priority"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.choice.toStdString());
        // After a sort, row 12 sits at a different index, so RowOfID runs after sorting and not
        // before.
        if (s.sortFirst) W()->LBData->SortByColumn(1, Qt::DescendingOrder);
        int row = RowOfID(12);
        ASSERT_GE(row, 0);
        // The answer is queued before the click because the click opens the menu and waits for a
        // choice.
        publishtest::AnswerPopup(s.choice);
        ClickCell(row, s.column);
        // The row is looked up again so the check holds even if the change moves it.
        EXPECT_EQ(W()->LBData->Cell(RowOfID(12), s.column), s.choice);
        // Committed at once: a connection of its own sees it.
        EXPECT_EQ(Column(12, s.tableColumn), s.choice.toStdString());
    }
    // Untouched rows keep 'daily' and '0.5'; only row 12 ends as never/0.0, so a count of 1 means
    // no other row was written.
    EXPECT_EQ(PeekOne("SELECT count(*) FROM linksinfo WHERE frequency != 'daily' OR priority != '0.5'"), "1")
        << "no other row changed";
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(EditLinks, RemovingNeedsOneSelectedRowAndTheSelectionMovesOn) {
    OpenThirteen();
    MegaListbox* list = W()->LBData;
    // With nothing selected, Remove is disabled, and calling ARURL_Remove directly must also leave
    // all 13 rows.
    EXPECT_FALSE(W()->ARURL->RemoveEnabled());
    W()->ARURL_Remove();
    EXPECT_EQ(list->ListCount(), 13) << "nothing selected: nothing removed";

    list->SetListIndex(RowOfID(5));
    EXPECT_TRUE(W()->ARURL->RemoveEnabled());
    EXPECT_TRUE(W()->btnEdit->isEnabled());
    int row = list->ListIndex();
    W()->ARURL->PushRemove();
    EXPECT_EQ(list->ListCount(), 12);
    EXPECT_EQ(RowOfID(5), -1);
    EXPECT_EQ(PeekOne("SELECT count(*) FROM linksinfo WHERE _rowid = 5"), "0");
    EXPECT_EQ(PeekOne("SELECT count(*) FROM linksinfo"), "12");
    // After ID 5 is removed, the same index now holds the row that followed it.
    EXPECT_EQ(list->ListIndex(), row) << "the row now at that index is selected";

    list->SetListIndex(list->ListCount() - 1);
    // The ID is read from column 0 before the removal, since the row is gone afterwards.
    std::string lastID = list->Cell(list->ListCount() - 1, 0).toStdString();
    W()->ARURL->PushRemove();
    EXPECT_EQ(PeekOne("SELECT count(*) FROM linksinfo WHERE _rowid = " + lastID), "0");
    // With 12 rows, removing index 11 leaves 11 rows with index 10 selected.
    EXPECT_EQ(list->ListIndex(), list->ListCount() - 1) << "the new last row is selected";

    // The loop ends only because each push removes exactly one row.
    while (list->ListCount() > 0) {
        list->SetListIndex(0);
        W()->ARURL->PushRemove();
    }
    // An empty list has no selection, so both Remove and Edit must turn off.
    EXPECT_EQ(list->SelCount(), 0);
    EXPECT_FALSE(W()->ARURL->RemoveEnabled());
    EXPECT_FALSE(W()->btnEdit->isEnabled());
    EXPECT_EQ(PeekOne("SELECT count(*) FROM linksinfo"), "0");
}

TEST_F(EditLinks, AddingAPageListsItWithItsOwnIDAndCommitsIt) {
    OpenThirteen();
    struct Case {
        std::string url;
        bool cancel;
    } cases[] = {
        {"http://www.a.b/it's new.html", false},
        {"http://www.a.b/page-1.html", false},   // listed already: a second row
        {"http://www.a.b/cancelled.html", true},
    };
    // The 13 pages hold IDs 1 to 13, so the first added page gets 14; the cancelled case hits
    // `continue` before the ++ and uses no ID.
    int64_t nextID = 14;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        int before = W()->LBData->ListCount();
        // The handler is registered before PushAdd because the sheet it fills is opened by that
        // call.
        publishtest::WhenSheetUp([&](WNDEditURL* s) {
            QTest::keyClicks(s->TXTURL, QString::fromStdString(c.url));
            mwtest::Click(c.cancel ? s->PushButton2 : s->BTNOK);
        });
        W()->ARURL->PushAdd();
        if (c.cancel) {
            EXPECT_EQ(W()->LBData->ListCount(), before);
            EXPECT_EQ(PeekOne("SELECT count(*) FROM linksinfo WHERE link = 'http://www.a.b/cancelled.html'"), "0");
            continue;
        }
        ASSERT_EQ(W()->LBData->ListCount(), before + 1);
        EXPECT_EQ(RowTexts(W()->LBData->LastIndex()),
                  (std::vector<std::string>{std::to_string(nextID), c.url, "", "", ""}));
        // In SQLite, `||` with a NULL yields NULL, so the expected "url||||2|200|1" shows that
        // modified, frequency and priority are stored as empty strings rather than NULL, with
        // checked 2, resultcode 200 and typeid 1.
        EXPECT_EQ(PeekOne("SELECT link || '|' || modified || '|' || frequency || '|' || priority || '|' || checked || "
                          "'|' || resultcode || '|' || typeid FROM linksinfo WHERE _rowid = " +
                          std::to_string(nextID)),
                  c.url + "||||2|200|1");
        ++nextID;
    }
    // The second case added a row with the URL of page-1, so that URL now has two rows.
    EXPECT_EQ(PeekOne("SELECT count(*) FROM linksinfo WHERE link = 'http://www.a.b/page-1.html'"), "2");
    EXPECT_EQ(WNDEditURL::Existing(), nullptr) << "the sheet is closed after each use";
}

// An earlier failure on the window's connection says nothing about the next insert.
TEST_F(EditLinks, APageAddedAfterAnEarlierFailureIsListed) {
    OpenThirteen();
    // The failed statement leaves a nonzero LastErrorCode, and the insert below must not be judged
    // by it.
    EXPECT_FALSE(W()->MyLinksDB->SQLExecute("DELETE FROM nowhere"));
    ASSERT_NE(W()->MyLinksDB->LastErrorCode, 0);
    publishtest::WhenSheetUp([](WNDEditURL* s) {
        QTest::keyClicks(s->TXTURL, "http://www.a.b/after-a-failure.html");
        mwtest::Click(s->BTNOK);
    });
    W()->ARURL->PushAdd();
    ASSERT_EQ(W()->LBData->ListCount(), 14);
    EXPECT_EQ(W()->LBData->Cell(13, 1), "http://www.a.b/after-a-failure.html");
    EXPECT_EQ(PeekOne("SELECT _rowid FROM linksinfo WHERE link = 'http://www.a.b/after-a-failure.html'"), "14");
    EXPECT_EQ(alerts->Beeps(), 0);
}

// While another program holds the file, no change reaches it, and the list keeps showing
// what the file holds; once the file is free again every change goes through.
TEST_F(EditLinks, ALockedFileChangesNeitherTheFileNorTheList) {
    OpenThirteen();
    // A snapshot of every row, compared again once the lock is released.
    std::vector<std::string> before = Peek("SELECT * FROM linksinfo ORDER BY _rowid");
    {
        // The lock lasts until the end of this block; each change inside it must fail.
        publishtest::WriteLock lock(projectFile.Path());
        ASSERT_TRUE(lock.locked);

        int row = RowOfID(3);
        publishtest::AnswerPopup("hourly");
        ClickCell(row, 3);
        // The failed write puts the stored "daily" back into the cell instead of the picked
        // "hourly".
        EXPECT_EQ(W()->LBData->Cell(RowOfID(3), 3), "daily") << "the cell shows the stored choice again";

        W()->LBData->SetListIndex(RowOfID(4));
        W()->ARURL->PushRemove();
        EXPECT_NE(RowOfID(4), -1) << "the page stays listed";

        W()->LBData->SetListIndex(RowOfID(6));
        publishtest::WhenSheetUp([](WNDEditURL* s) {
            s->TXTURL->setText("http://www.a.b/edited.html");
            mwtest::Click(s->BTNOK);
        });
        W()->btnEdit->Push();
        EXPECT_EQ(W()->LBData->Cell(RowOfID(6), 1), "http://www.a.b/page-6.html");

        int count = W()->LBData->ListCount();
        int beeps = alerts->Beeps();
        publishtest::WhenSheetUp([](WNDEditURL* s) {
            QTest::keyClicks(s->TXTURL, "http://www.a.b/added.html");
            mwtest::Click(s->BTNOK);
        });
        W()->ARURL->PushAdd();
        EXPECT_EQ(W()->LBData->ListCount(), count);
        // Of the four failed changes, only the failed add beeps.
        EXPECT_EQ(alerts->Beeps(), beeps + 1);
        // Four boxes, one each for the pick, the removal, the edit and the add.
        EXPECT_EQ(Boxes().size(), 4u) << "each failed statement shows the database's message";
    }
    EXPECT_EQ(Peek("SELECT * FROM linksinfo ORDER BY _rowid"), before);

    // Nothing of the failures is left pending: the next change goes through and commits.
    publishtest::AnswerPopup("hourly");
    // The same pick as before now commits, which shows that no failed change was left open.
    ClickCell(RowOfID(3), 3);
    EXPECT_EQ(PeekOne("SELECT frequency FROM linksinfo WHERE _rowid = 3"), "hourly");
}

TEST_F(EditLinks, EditingARowStoresTheSheetsEntryAndKeepsAWholeNumberPriority) {
    // Row two stores "0" in its date, frequency and priority fields, the not-set marker the sheet
    // must show as empty.
    OpenProject("http://www.a.b/",
                {{"http://www.a.b/one.html", "2006-05-14", "weekly", "1"},
                 {"http://www.a.b/two.html", "0", "0", "0"},
                 {"http://www.a.b/three.html"}});
    ASSERT_EQ(W()->LBData->ListCount(), 3);

    // A double click opens the sheet for that row; OK without a change keeps everything,
    // the priority "1" included (as the menu's "1.0").
    int shownPriority = -2;
    QString shownURL;
    publishtest::WhenSheetUp([&](WNDEditURL* s) {
        shownPriority = s->popPriority->currentIndex();
        shownURL = s->TXTURL->text();
        mwtest::Click(s->BTNOK);
    });
    W()->LBData->SetListIndex(RowOfID(1));
    // A double click on the URL cell opens the sheet, just as btnEdit does.
    QTest::mouseDClick(W()->LBData->viewport(), Qt::LeftButton, {}, CellCentre(RowOfID(1), 1));
    EXPECT_EQ(shownURL, "http://www.a.b/one.html");
    // Index 10 is the menu entry stored as "1.0", as the query below confirms.
    EXPECT_EQ(shownPriority, 10);
    EXPECT_EQ(PeekOne("SELECT link || '|' || modified || '|' || frequency || '|' || priority FROM linksinfo "
                      "WHERE _rowid = 1"),
              "http://www.a.b/one.html|2006-05-14|weekly|1.0");
    EXPECT_EQ(RowTexts(RowOfID(1)),
              (std::vector<std::string>{"1", "http://www.a.b/one.html", "2006-05-14", "weekly", "1.0"}));

    // The not-set marker opens without a date or a choice; OK stores the empty texts. A URL
    // with an apostrophe is stored as typed.
    QString caption;
    publishtest::WhenSheetUp([&](WNDEditURL* s) {
        caption = s->BVLModifiedDate->text();
        shownPriority = s->popPriority->currentIndex();
        s->TXTURL->setText("http://www.a.b/it's two.html");
        // Index 5 of popFrequency is stored as "yearly".
        s->popFrequency->setCurrentIndex(5);
        mwtest::Click(s->BTNOK);
    });
    W()->LBData->SetListIndex(RowOfID(2));
    W()->btnEdit->Push();
    EXPECT_EQ(caption, "Enter Date");
    // -1 means no priority is picked for the stored "0".
    EXPECT_EQ(shownPriority, -1);
    // The date and priority come back as empty texts, and the apostrophe is stored unescaped.
    EXPECT_EQ(PeekOne("SELECT link || '|' || modified || '|' || frequency || '|' || priority FROM linksinfo "
                      "WHERE _rowid = 2"),
              "http://www.a.b/it's two.html||yearly|");
    EXPECT_EQ(RowTexts(RowOfID(2)), (std::vector<std::string>{"2", "http://www.a.b/it's two.html", "", "yearly", ""}));

    // Cancel changes nothing.
    std::vector<std::string> before = Peek("SELECT * FROM linksinfo ORDER BY _rowid");
    publishtest::WhenSheetUp([](WNDEditURL* s) {
        s->TXTURL->setText("http://www.a.b/not-this.html");
        // PushButton2 is the sheet's cancel button, so neither the file nor the list may change.
        mwtest::Click(s->PushButton2);
    });
    W()->LBData->SetListIndex(RowOfID(3));
    W()->btnEdit->Push();
    EXPECT_EQ(Peek("SELECT * FROM linksinfo ORDER BY _rowid"), before);
    EXPECT_EQ(W()->LBData->Cell(RowOfID(3), 1), "http://www.a.b/three.html");
    // No message box appeared in any of the three edits.
    EXPECT_TRUE(Boxes().empty());
}
