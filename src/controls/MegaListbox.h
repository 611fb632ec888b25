#pragma once
// A multi-column list box for the main window's lists: option columns whose cells open a
// pop-up of fixed choices, its own double-click detection, hover tracking by cell with a help
// tag for cut-off texts, natural sorting of column 0, Select All for lists with several
// selected rows, and its own painting (stripes, gradient selection, option marks).
#include <QAbstractTableModel>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls/MenuItems.h"

class QPainter;

// The choices of one option column. The object keeps the very list it is given, so later
// changes to that list show in the menu.
class MegaListOptions {
public:
    explicit MegaListOptions(std::shared_ptr<QStringList> items) : Options(std::move(items)) {}
    std::shared_ptr<QStringList> Options;
};
using MegaListOptionsPtr = std::shared_ptr<MegaListOptions>;

// A pop-up menu of an option column's choices.
class MegaListPopup : public QMenu {
    Q_OBJECT
public:
    explicit MegaListPopup(QWidget* parent = nullptr);

    int mSelection = -1;
    MegaListOptionsPtr mOptions;

    // Shows the choices at the pointer and waits; the index of the chosen text, or -1 when
    // the menu was dismissed.
    int Show(const MegaListOptionsPtr& options);
    // A chosen item's text: the highest index whose text equals it, ignoring case.
    void ActionHandler(const QString& chosen);
};

// What a cell paint pass draws on: the painter with its origin at the cell's top left
// corner, the cell's size, and the drawing colour the text will be drawn in.
struct CellGraphics {
    QPainter& Painter;
    int Width;
    int Height;
    QColor ForeColor;
};

// The texts of a list's cells, kept compactly: a scan lists hundreds of thousands of pages, and
// a string object per cell would take many times the size of the texts themselves.
//
// Each row is one record of its cells, every cell a length and its bytes (Latin-1 where the
// text allows it, else UTF-8, or UTF-16 for a text that UTF-8 cannot carry unchanged; a URL's
// scheme and host, and short texts that a column repeats, are kept once for all the cells
// that hold them), written
// one after the other into large blocks that never move; the rows are a table of where each
// record starts. A changed row is written anew: in place when it is the last record written
// (as while a new row gets its cells one by one), else at the end, and the space it leaves is
// reclaimed once such space outgrows the texts still in use.
class MegaListStore {
public:
    MegaListStore() = default;
    MegaListStore(const MegaListStore&) = delete;
    MegaListStore& operator=(const MegaListStore&) = delete;

    int Rows() const { return int(mRows.size()); }
    int Columns() const { return mColumns; }
    // Keeps each row's first cells; new cells are empty.
    void SetColumns(int columns);
    // A missing cell reads as empty.
    QString Text(int row, int column) const;
    // Answers false when the cell is not there or already holds the text.
    bool SetText(int row, int column, QStringView text);
    // One row at the end with the given texts in its first cells, the other cells empty.
    void Append(const QStringView* texts, int count);
    void Remove(int row, int count);
    void Clear();

    // The rows in the order of one column's texts; the order of equal texts is kept. Without
    // `natural` the texts compare as plain UTF-16 code units, as QString::compare does.
    using Compare = std::function<int(const QString&, const QString&)>;
    std::vector<int> SortedOrder(int column, Qt::SortOrder order, const Compare& natural) const;
    // Row i becomes the row that was at order[i]; `order` is a permutation of the rows.
    void Reorder(const std::vector<int>& order);

    // Figures of the storage.
    size_t TextBytes() const { return mLive; }   // the records of the rows
    size_t GarbageBytes() const { return mUsed - mLive; }
    size_t BlockBytes() const;                   // every block, used or not
    int Compactions() const { return mCompactions; }

    // Below this much garbage the space is not reclaimed: a few edits are not worth a pass.
    static constexpr size_t kCompactionFloor = 64 * 1024;

private:
    struct Block {
        std::unique_ptr<char[]> Bytes;
        uint32_t Size = 0;
        uint32_t Used = 0;
    };
    struct CellBytes {
        const char* Data;
        size_t Size;
        int Encoding;
        uint8_t Prefix;   // the shared beginning the bytes follow
    };
    static CellBytes cellIn(const char* record, int column);
    static size_t recordSize(const char* record, int columns);
    QString decode(const CellBytes& cell) const;
    void decodeInto(const CellBytes& cell, QString& text) const;
    bool holds(const CellBytes& cell, QStringView text) const;
    void appendCell(std::string& out, QStringView text, int column);
    // The index of a shared text (Latin-1 bytes); a new one is added when `add` says so and
    // there is room. -1 when it is not shared.
    int sharedIndex(const std::string& text, bool add);
    const char* record(uint32_t at) const;
    uint32_t place(const char* bytes, size_t size);
    bool isLastWritten(uint32_t at, size_t size) const;
    void compactIfWorthIt();
    void compact();
    void rewriteAll(int columns);

    std::vector<Block> mBlocks;
    std::vector<uint32_t> mRows;   // where each row's record starts: block index and offset
    // Texts that many cells share, whole or as their beginning, as Latin-1 bytes.
    std::vector<std::string> mShared;
    std::unordered_map<std::string, uint8_t> mSharedIndex;
    std::vector<std::string> mLastShort;   // each column's last short text
    std::string mKey;
    int mColumns = 0;
    size_t mLive = 0;              // bytes of the rows' records
    size_t mUsed = 0;              // bytes written into the blocks and not given back
    uint32_t mNextBlockSize = 0;
    int mCompactions = 0;
    std::string mScratch;
};

// A column heading, as the list's callers read it back.
class MegaListHeading {
public:
    QString text() const { return mText; }

private:
    friend class MegaListModel;
    QString mText;
};

// The list's cells for the view: the texts in a MegaListStore, decoded only when asked for.
class MegaListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MegaListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const MegaListStore& Store() const { return mStore; }
    QString Text(int row, int column) const { return mStore.Text(row, column); }
    // Changes a cell without raising CellEdited.
    void SetText(int row, int column, const QString& text);
    void AppendRow(const QStringView* texts, int count);
    void RemoveRows(int row, int count);
    void RemoveAllRows();
    void SetColumnCount(int columns);
    void SetHeading(int column, const QString& text);
    // Null for a column without a heading.
    const MegaListHeading* Heading(int column) const;
    // A stable sort of the rows; selections and other kept positions follow their rows.
    void SortRows(int column, Qt::SortOrder order, const MegaListStore::Compare& natural);

signals:
    // A cell's text was changed through setData.
    void CellEdited(int row, int column);

private:
    MegaListStore mStore;
    std::vector<std::unique_ptr<MegaListHeading>> mHeadings;
};

class MegaListbox : public QTableView, public MenuClient {
    Q_OBJECT
public:
    explicit MegaListbox(QWidget* parent = nullptr);
    ~MegaListbox() override;

    // Colours of the painting.
    static constexpr QRgb StripeColour = 0xEDF3FE;          // RGB(237, 243, 254)
    static constexpr QRgb GradientTopActive = 0x50ABE9;     // RGB(80, 171, 233)
    static constexpr QRgb GradientBottomActive = 0x0075D7;  // RGB(0, 117, 215)
    static constexpr QRgb TopLineActive = 0x0F91E0;         // RGB(15, 145, 224)
    static constexpr QRgb GradientTopInactive = 0xA8A8A8;
    static constexpr QRgb GradientBottomInactive = 0x797979;
    static constexpr QRgb TopLineInactive = 0x919191;

    int mLastClickColumn = 0;
    int mLastClickRow = 0;
    int64_t mLastClickTicks = 0;
    bool UseDoubleClick = false;
    bool UseGradient = false;
    QPointer<MegaListPopup> ActivePopupMenu;
    std::vector<MegaListOptionsPtr> mPopupOptions;
    bool UseAlternateRows = false;
    int curCol = 0;
    int curRow = 0;
    bool WasInColumn = false;
    bool ShowHelpTag = false;

    // Events for the owner.
    std::function<void()> EnableMenuItems;
    std::function<bool(int row, int column, int x, int y)> CellClick;
    std::function<bool(int row, int column)> CellDoubleClick;
    std::function<void()> Open;
    std::function<bool(CellGraphics& g, int row, int column, int x, int y)> CellTextPaint;
    std::function<bool(CellGraphics& g, int row, int column)> CellBackgroundPaint;
    std::function<void(int row, int column)> CellAction;
    std::function<void(int row, int column)> CellOptionChange;
    std::function<void(int row, int column)> CellMouseOver;
    std::function<void()> CellMouseOut;
    std::function<void(int x, int y)> MouseMove;
    std::function<void(int row, int column)> CellMouseEnter;
    std::function<void(int row, int column)> CellMouseExit;
    // The list box's own events, passed on unchanged.
    std::function<void()> Change;        // the selection changed
    std::function<void()> DoubleClick;   // the list box's own double click

    // The table's shape, for the owner's layout.
    int rowCount() const { return mModel->rowCount(); }
    int columnCount() const { return mModel->columnCount(); }
    void setColumnCount(int columns);
    // The heading of a column, null for a column without one.
    const MegaListHeading* horizontalHeaderItem(int column) const;
    void setHorizontalHeaderLabels(const QStringList& labels);
    MegaListModel* listModel() const { return mModel; }

    // Option columns.
    void SetColumnOptions(int column, MegaListOptionsPtr options);
    MegaListOptionsPtr ColumnOptions(int column) const;

    // Rows.
    void AddRow(const QString& text);   // one text in column 0
    void AddRow(const QString& first, const QString& second, const QStringList& rest = {});
    int GetRowHeight() const;
    void RemoveSingleRow(int row);

    // The list box's own operations.
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    int ListCount() const { return rowCount(); }
    int LastIndex() const { return mLastIndex; }
    void DeleteAllRows();
    void RemoveRow(int row);
    int ListIndex() const;   // the first selected row, -1 for none
    void SetListIndex(int row);
    bool Selected(int row) const;
    void SetSelected(int row, bool value);
    int SelCount() const;
    int ScrollPosition() const;
    void SetScrollPosition(int row);   // beyond the last row shows the last row
    bool AllowsMultipleSelection() const;
    void SetAllowsMultipleSelection(bool value);
    bool HasHeading() const;
    void SetHasHeading(bool value);
    void SetHeading(const QStringList& headings);
    int DefaultRowHeight() const { return mDefaultRowHeight; }
    void SetDefaultRowHeight(int height);   // -1: the text height of the list's font
    // Sorts the rows by a column, as a click on its heading does.
    void SortByColumn(int column, Qt::SortOrder order);

    // Row comparison: column 0 compares naturally (numbers by value, case ignored); answers
    // false for any other column, which then compares by the list box's own rule.
    bool CompareRows(const QString& text1, const QString& text2, int column, int& result) const;

    // Menu-enabling pass and Edit > Select All.
    void MenuEnablingPass() override;
    bool MenuHandler(const QString& itemName) override;
    bool EditSelectAllHandler();

    void OpenControl();
    bool IsOpen() const { return mOpened; }
    // Whether the list paints as active (its window in front and the list enabled).
    bool IsActiveList() const;

    // The painting of one cell (both passes), for the item delegate.
    void PaintCell(QPainter& p, const QRect& rect, int row, int column, bool selected);

signals:
    // The selection changed (Change is raised at the same time).
    void itemSelectionChanged();

protected:
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class MegaListDelegate;
    int DoubleClickTime() const;
    void DisplayOptionsMenu(int row, int column);
    void DrawPopup(CellGraphics& g);
    bool cellClick(int row, int column, int x, int y);
    // A left press on a cell that the cell-click handling takes; the event is then accepted.
    bool pressHandledAsCellClick(QMouseEvent* e);
    bool isOptionColumn(int column) const;
    bool backgroundPass(CellGraphics& g, int row, int column, bool selected);
    bool textPass(CellGraphics& g, int row, int column, int x, int y, bool selected);
    void trackMouse(QPoint controlPos);
    void offCell();
    void applyRowHeight();

    // Counted selected rows: each range of the selection as first and last row.
    std::vector<std::pair<int, int>> selectedRowSpans(bool& wholeRows) const;

    MegaListModel* mModel = nullptr;
    bool mOpened = false;
    int mLastIndex = -1;
    int mDefaultRowHeight = -1;
};
