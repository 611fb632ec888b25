// The "Edit Links" tab: the pages the sitemap will hold, with choice cells for the change
// frequency and the priority, and adding, editing and removing a page through the "Edit URL"
// sheet. Every change goes into the project file and is committed at once, so quitting or a
// crash loses nothing and the next scan finds the file free. The list follows the file: a
// statement that fails leaves the list as the file is.
#include <QPainter>
#include <QPointer>

#include "controls/Pictures.h"
#include "controls/Toolbox.h"
#include "mainwindow/WNDMain.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Text.h"
#include "store/SiteURLS.h"
#include "store/URLitem.h"
#include "store/WNDEditURL.h"

namespace {

constexpr int kColumnID = 0, kColumnURL = 1, kColumnModified = 2, kColumnFrequency = 3, kColumnPriority = 4;

const QStringList kFrequencies = {"always", "hourly", "daily", "weekly", "monthly", "yearly", "never"};
const QStringList kPriorities = {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5",
                                 "0.6", "0.7", "0.8", "0.9", "1.0"};

// The row's linksinfo _rowid, as column 0 shows it.
int64_t rowID(const MegaListbox* list, int row) { return rt::ValInt(list->Cell(row, kColumnID).toStdString()); }

QString q(const std::string& s) { return QString::fromStdString(s); }

// Shows the "Edit URL" sheet within the window (empty, or filled from `item`) and hands back
// the entry of OK, or nothing after Cancel. The sheet is closed afterwards either way.
std::optional<URLitem> askForEntry(QWidget* parent, const URLitem* item) {
    QPointer<WNDEditURL> sheet = WNDEditURL::Instance();
    if (item)
        sheet->EditURL(*item, parent);
    else
        sheet->AddURL(parent);
    if (!sheet) return std::nullopt;   // the sheet went away with its parent
    std::optional<URLitem> result = sheet->u;
    sheet->close();
    return result;
}

}  // namespace

void WNDMain::LBData_Open() {
    LBData->UseGradient = true;
    LBData->UseAlternateRows = true;
    LBData->ShowHelpTag = true;
    LBData->ActivePopupMenu = PopOptions;
    LBData->SetColumnOptions(kColumnFrequency,
                             std::make_shared<MegaListOptions>(std::make_shared<QStringList>(kFrequencies)));
    LBData->SetColumnOptions(kColumnPriority,
                             std::make_shared<MegaListOptions>(std::make_shared<QStringList>(kPriorities)));
    // The URL column's text stands 5 pixels in from its edge.
    LBData->CellTextPaint = [this](CellGraphics& g, int row, int column, int, int y) {
        if (column != kColumnURL) return false;
        g.Painter.setPen(g.ForeColor);
        g.Painter.setFont(LBData->font());
        g.Painter.drawText(5, y, LBData->Cell(row, column));
        return true;
    };
}

void WNDMain::LBData_Change() { ARURL->SetRemoveEnabled(LBData->SelCount() == 1); }

void WNDMain::LBData_DoubleClick() { btnEdit->Push(); }

void WNDMain::LBData_CellMouseEnter(int, int) {}

void WNDMain::LBData_CellMouseExit(int, int) { HelpTags::HideTag(); }

void WNDMain::LBData_CellMouseOut() { HelpTags::HideTag(); }

void WNDMain::restoreCellFromFile(int row, int column, const char* tableColumn) {
    auto rs = MyLinksDB->SQLSelect(std::string("SELECT ") + tableColumn + " FROM linksinfo WHERE _rowid = ?",
                                   {rowID(LBData, row)});
    if (rs && !rs->EOF_()) LBData->SetCell(row, column, q(rs->IdxField(1).StringValue()));
}

void WNDMain::LBData_CellOptionChange(int row, int column) {
    const char* tableColumn = column == kColumnFrequency ? "frequency" : column == kColumnPriority ? "priority" : nullptr;
    if (!tableColumn || !MyLinksDB || !MyLinksDB->DatabaseExists()) return;
    std::string picked = LBData->Cell(row, column).toStdString();
    bool stored = MyLinksDB->SQLExecute(std::string("UPDATE linksinfo SET ") + tableColumn + " = ? WHERE _rowid = ?",
                                        {picked, rowID(LBData, row)});
    // Committed either way: a failed statement must not leave the file held by an open
    // transaction.
    MyLinksDB->WriteDB();
    // After a failure (its message has been shown) the cell goes back to what the file holds.
    if (!stored) restoreCellFromFile(row, column, tableColumn);
}

void WNDMain::ARURL_Open() { ARURL->SetRemoveEnabled(false); }

void WNDMain::ARURL_Remove() {
    if (LBData->SelCount() != 1 || !MyLinksDB || !MyLinksDB->DatabaseExists()) return;
    int row = LBData->ListIndex();
    bool removed = MyLinksDB->SQLExecute("DELETE FROM linksinfo WHERE _rowid = ?", {rowID(LBData, row)});
    MyLinksDB->WriteDB();
    if (!removed) return;   // the message has been shown; the page stays listed as it stays stored
    LBData->RemoveSingleRow(row);
    LBData_Change();
}

void WNDMain::ARURL_Add() {
    if (!MyLinksDB || !MyLinksDB->DatabaseExists()) return;
    std::optional<URLitem> u = askForEntry(this, nullptr);
    if (!u) return;
    // The page is taken exactly as typed; it counts as a fetched page of the map.
    rt::DatabaseRecord rec;
    rec.Column("link", u->URL);
    rec.Column("modified", u->GetModifiedString());
    rec.Column("priority", u->Priority);
    rec.Column("frequency", u->Frequency);
    rec.IntegerColumn("resultcode", 200);
    rec.IntegerColumn("typeid", URLType::Web);
    rec.IntegerColumn("checked", CrawlState::Fetched);
    // Judged by this insert's own result: an earlier failure on the connection says nothing
    // about it.
    bool inserted = MyLinksDB->InsertRecord("linksinfo", rec);
    if (!inserted || MyLinksDB->LastInsertedRow < 1) {
        rt::Alerts::Beep();
    } else {
        LBData->AddRow(QString::number(MyLinksDB->LastInsertedRow), q(u->URL),
                       {q(u->GetModifiedString()), q(u->Frequency), q(u->Priority)});
    }
    MyLinksDB->WriteDB();
}

void WNDMain::btnEdit_Open() {
    btnEdit->ImageEnabled = PicField();
    btnEdit->ImageDisabled = PicFieldDisabled();
    btnEdit->ImagePressed = PicFieldPressed();
    btnEdit->update();
}

void WNDMain::btnEdit_Action() {
    int row = LBData->ListIndex();
    if (row < 0 || !MyLinksDB || !MyLinksDB->DatabaseExists()) return;
    URLitem item;
    item.ID = rowID(LBData, row);
    item.URL = LBData->Cell(row, kColumnURL).toStdString();
    item.SetModifiedFromString(LBData->Cell(row, kColumnModified).toStdString());
    item.Frequency = LBData->Cell(row, kColumnFrequency).toStdString();
    item.Priority = LBData->Cell(row, kColumnPriority).toStdString();

    std::optional<URLitem> u = askForEntry(this, &item);
    if (!u) return;
    bool stored = MyLinksDB->SQLExecute(
        "UPDATE linksinfo SET link = ?, modified = ?, priority = ?, frequency = ? WHERE _rowid = ?",
        {u->URL, u->GetModifiedString(), u->Priority, u->Frequency, u->ID});
    MyLinksDB->WriteDB();
    if (!stored) return;   // the message has been shown; the row keeps what the file holds
    LBData->SetCell(row, kColumnURL, q(u->URL));
    LBData->SetCell(row, kColumnModified, q(u->GetModifiedString()));
    LBData->SetCell(row, kColumnFrequency, q(u->Frequency));
    LBData->SetCell(row, kColumnPriority, q(u->Priority));
}
