#pragma once
// A multi-column list box for the main window's lists: option columns whose cells open a
// pop-up of fixed choices, its own double-click detection, hover tracking by cell with a help
// tag for cut-off texts, natural sorting of column 0, Select All for lists with several
// selected rows, and its own painting (stripes, gradient selection, option marks).
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/MegaListModel.h"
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
