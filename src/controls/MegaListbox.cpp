/*
 * Shows a list's rows in a QTableView backed by a MegaListModel, with every cell painted by
 * PaintCell through a delegate instead of by the style. Rows are appended whole, removed, and
 * reordered only when the model sorts them after a heading click. Selection is by whole rows, and
 * the queries on it are answered from the selection model's ranges. A left press on a cell goes to
 * cellClick, which opens a MegaListPopup for columns that have options or reports a click or
 * double click. Mouse moves over the view, its heading and its scroll bars all reach trackMouse,
 * which raises the hover callbacks and help tags.
 */
#include "controls/MegaListbox.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

#include "controls/Toolbox.h"
#include "platform/carbon/ProcessManager.h"
#include "platform/carbon/TextCompare.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/EventLoop.h"

// ---------------------------------------------------------------------------------------
// MegaListPopup

MegaListPopup::MegaListPopup(QWidget* parent) : QMenu(parent) {}

// The menu is rebuilt on every call and exec blocks until it closes. The answer is the index of
// the chosen option, or -1 when the menu is dismissed or there are no options. Each action keeps
// the unescaped text, so ActionHandler compares against the option as given.
int MegaListPopup::Show(const MegaListOptionsPtr& options) {
    mSelection = -1;
    mOptions = options;
    clear();
    if (options && options->Options) {
        for (const QString& text : *options->Options) {
            QString caption = text;
            // For example, "Save & Close" is shown as "Save && Close", so the menu draws a literal
            // ampersand rather than underlining the next letter.
            caption.replace(QLatin1Char('&'), QLatin1String("&&"));   // no accelerator marks
            QAction* item = addAction(caption);
            item->setData(text);
        }
    }
    if (QAction* chosen = exec(QCursor::pos())) ActionHandler(chosen->data().toString());
    return mSelection;
}

void MegaListPopup::ActionHandler(const QString& chosen) {
    if (!mOptions || !mOptions->Options) return;
    const QStringList& items = *mOptions->Options;
    // The search runs from the end and ignores case, so among options differing only in case the
    // last one wins: in {"High", "high"}, choosing "High" answers 1.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        if (items.at(i).compare(chosen, Qt::CaseInsensitive) == 0) {
            mSelection = int(i);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Painting

namespace {
// Blends each channel linearly: i = 0 gives top and i = h gives bottom. With top red 200, bottom
// red 100, h = 10 and i = 5, red is 100*5/10 + 200*5/10 = 150, truncated by the int conversion. A
// one-pixel-tall cell passes h = 0 and gets top.
QColor blend(QRgb top, QRgb bottom, int i, int h) {
    if (h <= 0) return QColor::fromRgb(top);
    auto ch = [&](int t, int b) { return int(double(b) * i / h + double(t) * (h - i) / h); };
    return QColor(ch(qRed(top), qRed(bottom)), ch(qGreen(top), qGreen(bottom)), ch(qBlue(top), qBlue(bottom)));
}
}  // namespace

// Routes every cell's painting to PaintCell with the cell's selection state, so the style never
// draws the items.
class MegaListDelegate : public QStyledItemDelegate {
public:
    explicit MegaListDelegate(MegaListbox* list) : QStyledItemDelegate(list), mList(list) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        mList->PaintCell(*p, option.rect, index.row(), index.column(),
                         option.state & QStyle::State_Selected);
    }

private:
    MegaListbox* mList;
};

// ---------------------------------------------------------------------------------------
// MegaListbox

MegaListbox::MegaListbox(QWidget* parent) : QTableView(parent) {
    // The view keeps a pointer to the model it owns; every change to rows, texts and headings goes
    // through it.
    mModel = new MegaListModel(this);
    setModel(mModel);
    setItemDelegate(new MegaListDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->hide();
    // A minimum section size of 1 lets applyRowHeight set rows lower than the header's own minimum
    // would otherwise allow.
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionsClickable(true);
    // The indicator starts hidden; the heading-click handler below reads that to make the first
    // sort ascend.
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    setMouseTracking(true);
    // Mouse tracking and this filter on the heading, its viewport and both scroll bars let
    // trackMouse see the pointer leave the cells onto them, so CellMouseExit can fire.
    for (QWidget* w : {static_cast<QWidget*>(horizontalHeader()), horizontalHeader()->viewport(),
                       static_cast<QWidget*>(verticalScrollBar()), static_cast<QWidget*>(horizontalScrollBar())}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    applyRowHeight();
    // A click on a heading sorts by that column; the rows stay where they are afterwards
    // (new rows are appended) until the next sort.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Once a sort shows its indicator the heading itself flips it on a click (the same
        // column reverses, another starts ascending); before that the first sort ascends.
        QHeaderView* h = horizontalHeader();
        SortByColumn(column, h->isSortIndicatorShown() ? h->sortIndicatorOrder() : Qt::AscendingOrder);
    });
    // This fires for programmatic changes too, such as SetListIndex or clearSelection, not only
    // for clicks.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        emit itemSelectionChanged();
        if (Change) Change();
    });
    // A cell changed other than by SetCell (or a row being added).
    connect(mModel, &MegaListModel::CellEdited, this, [this](int row, int column) {
        if (CellAction) CellAction(row, column);
    });
}

MegaListbox::~MegaListbox() = default;

// Runs once, on the first show. The last-click cell is reset so the first click cannot pair with
// an earlier one into a double click.
void MegaListbox::OpenControl() {
    if (mOpened) return;
    mOpened = true;
    mLastClickColumn = -1;
    mLastClickRow = -1;
    if (Open) Open();
}

void MegaListbox::showEvent(QShowEvent* e) {
    OpenControl();
    QTableView::showEvent(e);
}

// --- options -----------------------------------------------------------------------------

void MegaListbox::SetColumnOptions(int column, MegaListOptionsPtr options) {
    if (column < 0) return;
    // Columns between the old size and this one get null entries, which isOptionColumn reads as
    // having no options.
    if (int(mPopupOptions.size()) < column + 1) mPopupOptions.resize(size_t(column) + 1);
    mPopupOptions[size_t(column)] = std::move(options);
    viewport()->update();   // the marks appear or vanish at once
}

MegaListOptionsPtr MegaListbox::ColumnOptions(int column) const {
    if (column < 0 || column >= int(mPopupOptions.size())) return nullptr;
    return mPopupOptions[size_t(column)];
}

bool MegaListbox::isOptionColumn(int column) const { return ColumnOptions(column) != nullptr; }

// --- rows --------------------------------------------------------------------------------

void MegaListbox::setColumnCount(int columns) { mModel->SetColumnCount(columns); }

const MegaListHeading* MegaListbox::horizontalHeaderItem(int column) const { return mModel->Heading(column); }

// Extra labels add columns; with fewer labels than columns, the later headings keep their text.
void MegaListbox::setHorizontalHeaderLabels(const QStringList& labels) {
    if (columnCount() < labels.size()) setColumnCount(int(labels.size()));
    for (int c = 0; c < labels.size(); ++c) mModel->SetHeading(c, labels.at(c));
}

QString MegaListbox::Cell(int row, int column) const { return mModel->Text(row, column); }

void MegaListbox::SetCell(int row, int column, const QString& text) { mModel->SetText(row, column, text); }

void MegaListbox::AddRow(const QString& text) { AddRow(text, QString(), {}); }

void MegaListbox::AddRow(const QString& first, const QString& second, const QStringList& rest) {
    // Every cell of the new row is set while the row stays where it was put: rows are only
    // reordered by an explicit sort, so the texts cannot end up in different rows.
    const int columns = columnCount();
    QVarLengthArray<QStringView, 8> texts;
    texts.append(first);
    texts.append(second);
    // Only as many texts as there are columns are taken from rest. With 4 columns and 5 strings in
    // rest, the row gets first, second, rest[0] and rest[1]. The views point into the caller's
    // strings, which live until AppendRow returns.
    for (int c = 2; c < columns && c - 2 < rest.size(); ++c) texts.append(rest.at(c - 2));
    mModel->AppendRow(texts.constData(), int(texts.size()));
    mLastIndex = rowCount() - 1;
}

int MegaListbox::GetRowHeight() const {
    // -1 means no height was set, so the row height follows the font.
    if (mDefaultRowHeight != -1) return mDefaultRowHeight;
    return fontMetrics().height();
}

void MegaListbox::SetDefaultRowHeight(int height) {
    mDefaultRowHeight = height;
    applyRowHeight();
}

// A height of 0 or less still gives rows one pixel.
void MegaListbox::applyRowHeight() { verticalHeader()->setDefaultSectionSize(std::max(1, GetRowHeight())); }

void MegaListbox::RemoveSingleRow(int row) {
    // Exactly one selected row is required, and the beep is the only answer otherwise.
    if (SelCount() != 1 || row < 0 || row >= rowCount()) {
        rt::Alerts::Beep();
        return;
    }
    mModel->RemoveRows(row, 1);
    int n = rowCount();
    if (n == 0) {
        clearSelection();
        setCurrentIndex(QModelIndex());
        return;
    }
    // The row that moved into the removed one's place is selected, or the new last row. Removing
    // row 9 of 10 leaves 9 rows and selects row 8.
    SetListIndex(std::min(row, n - 1));
}

void MegaListbox::DeleteAllRows() {
    mModel->RemoveAllRows();
    mLastIndex = -1;
}

void MegaListbox::RemoveRow(int row) {
    if (row >= 0 && row < rowCount()) mModel->RemoveRows(row, 1);
}

// The ranges are sorted, then merged where they overlap or touch: (5,7), (0,2) and (3,4) become
// (0,7). wholeRows turns false as soon as one range misses a column; with no columns, lastColumn
// is -1.
std::vector<std::pair<int, int>> MegaListbox::selectedRowSpans(bool& wholeRows) const {
    // Rows are selected whole, so the selection's ranges give the rows without listing every
    // one of them (Select All on a long list is one range).
    std::vector<std::pair<int, int>> spans;
    wholeRows = true;
    const int lastColumn = columnCount() - 1;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (!range.isValid()) continue;
        if (range.left() != 0 || range.right() != lastColumn) wholeRows = false;
        spans.emplace_back(range.top(), range.bottom());
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

int MegaListbox::ListIndex() const {
    bool wholeRows = true;
    std::vector<std::pair<int, int>> spans = selectedRowSpans(wholeRows);
    // Without whole-row ranges, selectedRows counts only rows whose every column is selected, and
    // the lowest of those is answered.
    if (wholeRows) return spans.empty() ? -1 : spans.front().first;
    int best = -1;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        if (best == -1 || i.row() < best) best = i.row();
    return best;
}

void MegaListbox::SetListIndex(int row) {
    clearSelection();
    if (row < 0 || row >= rowCount()) return;
    // Makes the row current and its whole row the only selection; an out-of-range row leaves
    // nothing selected.
    selectionModel()->setCurrentIndex(mModel->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool MegaListbox::Selected(int row) const {
    return row >= 0 && row < rowCount() && selectionModel()->isRowSelected(row, QModelIndex());
}

// Adds the row to, or takes it from, the selection without touching other rows; with no columns
// there is nothing to select.
void MegaListbox::SetSelected(int row, bool value) {
    if (row < 0 || row >= rowCount() || columnCount() == 0) return;
    QItemSelection sel(model()->index(row, 0), model()->index(row, columnCount() - 1));
    selectionModel()->select(sel, value ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int MegaListbox::SelCount() const {
    bool wholeRows = true;
    std::vector<std::pair<int, int>> spans = selectedRowSpans(wholeRows);
    if (!wholeRows) return int(selectionModel()->selectedRows().size());
    int count = 0;
    // The merged spans (0,7) and (10,10) count 8 + 1 = 9 rows.
    for (const auto& span : spans) count += span.second - span.first + 1;
    return count;
}

int MegaListbox::ScrollPosition() const { return std::max(0, verticalScrollBar()->value()); }

void MegaListbox::SetScrollPosition(int row) {
    // With per-item scrolling the bar's value counts rows; asking for row 500 when the maximum is
    // 120 scrolls to 120.
    verticalScrollBar()->setValue(std::clamp(row, 0, std::max(0, verticalScrollBar()->maximum())));
}

bool MegaListbox::AllowsMultipleSelection() const {
    return selectionMode() == QAbstractItemView::ExtendedSelection ||
           selectionMode() == QAbstractItemView::MultiSelection;
}

void MegaListbox::SetAllowsMultipleSelection(bool value) {
    setSelectionMode(value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool MegaListbox::HasHeading() const { return !horizontalHeader()->isHidden(); }

void MegaListbox::SetHasHeading(bool value) { horizontalHeader()->setVisible(value); }

void MegaListbox::SetHeading(const QStringList& headings) {
    if (columnCount() < headings.size()) setColumnCount(int(headings.size()));
    setHorizontalHeaderLabels(headings);
}

void MegaListbox::SortByColumn(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount()) return;
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, order);
    // Column 0 has its own order (CompareRows); the others compare as plain text.
    int unused = 0;
    MegaListStore::Compare natural;
    // Called with empty texts as a probe: a true answer means the column has its own order, and
    // the sort then decodes every text and compares it through CompareRows.
    if (CompareRows(QString(), QString(), column, unused)) {
        natural = [this, column](const QString& a, const QString& b) {
            int result = 0;
            CompareRows(a, b, column, result);
            return result;
        };
    }
    mModel->SortRows(column, order, natural);
}

bool MegaListbox::CompareRows(const QString& text1, const QString& text2, int column, int& result) const {
    // Other columns answer false and leave result untouched, so they sort by code units in the
    // store.
    if (column != 0) return false;
    using namespace hitoolbox;
    const UCCollateOptions options = 0x3800E;   // compose, width and case insensitive; digits as numbers
    int32_t order = 0;
    UCCompareTextDefault(options, reinterpret_cast<const char16_t*>(text1.utf16()), text1.size(),
                         reinterpret_cast<const char16_t*>(text2.utf16()), text2.size(), nullptr, &order);
    // The order written by UCCompareTextDefault is passed on as the three-way result that SortRows
    // expects.
    result = order;
    return true;
}

// --- menus -------------------------------------------------------------------------------

void MegaListbox::MenuEnablingPass() {
    // Select All is enabled only when more than one row may be selected; the EnableMenuItems
    // callback runs after, so it can override that.
    if (QAction* item = EditSelectAll()) item->setEnabled(AllowsMultipleSelection());
    if (EnableMenuItems) EnableMenuItems();
}

bool MegaListbox::MenuHandler(const QString& itemName) {
    // The item name is matched ignoring case; any other item answers false.
    if (itemName.compare(QLatin1String("EditSelectAll"), Qt::CaseInsensitive) == 0) return EditSelectAllHandler();
    return false;
}

bool MegaListbox::EditSelectAllHandler() {
    // One selection of every row: selecting row by row costs the selection model time that
    // grows with the square of the rows (seconds for a few thousand pages), and the result,
    // every row selected, is the same.
    if (rowCount() > 0 && columnCount() > 0) {
        QItemSelection all(model()->index(0, 0), model()->index(rowCount() - 1, columnCount() - 1));
        selectionModel()->select(all, QItemSelectionModel::Select);
    }
    // The handler answers false even after selecting every row.
    rt::DoEvents();
    return false;
}

// --- clicks ------------------------------------------------------------------------------

int MegaListbox::DoubleClickTime() const { return int(hitoolbox::GetDblTime()); }

bool MegaListbox::cellClick(int row, int column, int x, int y) {
    // An option column always opens its menu and counts as handled. Such clicks do not update the
    // double-click tracking.
    if (isOptionColumn(column)) {
        DisplayOptionsMenu(row, column);
        return true;
    }
    int64_t now = rt::Ticks();
    // A second click on the same cell within DoubleClickTime is a double click. It leaves the last
    // click's time unchanged, so a third quick click on that cell also counts as one.
    if (UseDoubleClick && now - mLastClickTicks <= DoubleClickTime() && row == mLastClickRow &&
        column == mLastClickColumn) {
        return CellDoubleClick ? CellDoubleClick(row, column) : false;
    }
    mLastClickTicks = now;
    mLastClickRow = row;
    mLastClickColumn = column;
    // True means the click was handled, and pressHandledAsCellClick then keeps the view's own
    // press handling from running.
    return CellClick ? CellClick(row, column, x, y) : false;
}

void MegaListbox::DisplayOptionsMenu(int row, int column) {
    // The popup menu must be set before any option column is clicked; otherwise the user only
    // hears a beep and sees the message.
    if (!ActivePopupMenu) {
        rt::Alerts::Beep();
        rt::Alerts::MsgBox("ActivePopupMenu is nil in MegaListbox " + objectName().toStdString());
        return;
    }
    MegaListOptionsPtr options = ColumnOptions(column);
    int chosen = ActivePopupMenu->Show(options);
    // The index is checked against the options again, since the menu answers -1 when dismissed.
    if (chosen == -1 || !options || !options->Options || chosen >= options->Options->size()) return;
    // SetCell does not raise CellEdited, so CellOptionChange is the only notice of this change.
    SetCell(row, column, options->Options->at(chosen));
    update(model()->index(row, column));
    if (CellOptionChange) CellOptionChange(row, column);
}

bool MegaListbox::pressHandledAsCellClick(QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    QModelIndex index = indexAt(p);
    // Only a left press on a cell can count as a cell click; anything else goes to QTableView.
    if (!index.isValid() || e->button() != Qt::LeftButton) return false;
    QRect cell = visualRect(index);
    // x and y are relative to the cell: a press at x 130 in a cell whose left edge is 100 passes
    // 30.
    if (!cellClick(index.row(), index.column(), p.x() - cell.left(), p.y() - cell.top())) return false;
    e->accept();
    return true;
}

void MegaListbox::mousePressEvent(QMouseEvent* e) {
    if (pressHandledAsCellClick(e)) return;
    QTableView::mousePressEvent(e);
}

void MegaListbox::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click is a cell click like the first.
    if (pressHandledAsCellClick(e)) return;
    // Passing the press to mousePressEvent rather than the double-click handler keeps the view's
    // own double-click handling out; the DoubleClick callback follows only over a cell.
    QTableView::mousePressEvent(e);
    if (indexAt(e->position().toPoint()).isValid() && DoubleClick) DoubleClick();
}

// --- hover -------------------------------------------------------------------------------

void MegaListbox::mouseMoveEvent(QMouseEvent* e) {
    // Viewport positions are mapped into this widget's frame, the same one the event filter uses,
    // so trackMouse gets one kind of point.
    trackMouse(viewport()->mapTo(this, e->position().toPoint()));
    QTableView::mouseMoveEvent(e);
}

bool MegaListbox::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseMove) {
        auto* w = qobject_cast<QWidget*>(watched);
        auto* me = static_cast<QMouseEvent*>(e);
        // Moves over the heading or the scroll bars are mapped from that widget into this one; the
        // event is still passed on.
        if (w) trackMouse(w->mapTo(this, me->position().toPoint()));
    }
    return QTableView::eventFilter(watched, e);
}

void MegaListbox::offCell() {
    // Only the exit callback fires; curRow and curCol keep the last cell.
    if (WasInColumn && CellMouseExit) CellMouseExit(curRow, curCol);
}

void MegaListbox::trackMouse(QPoint pos) {
    const int x = pos.x(), y = pos.y();
    // MouseMove fires for every move, before anything else is checked.
    if (MouseMove) MouseMove(x, y);
    QScrollBar* vbar = verticalScrollBar();
    // Over the vertical scroll bar nothing else happens, and CellMouseExit does not fire there.
    if (vbar->isVisible() && x >= vbar->mapTo(this, QPoint(0, 0)).x()) return;
    QScrollBar* hbar = horizontalScrollBar();
    if (hbar->isVisible() && y >= hbar->mapTo(this, QPoint(0, 0)).y()) {
        offCell();
        return;
    }
    QRect vp = viewport()->geometry();
    if (y < vp.top()) {   // the heading band
        offCell();
        return;
    }
    QPoint inVp = pos - vp.topLeft();
    int row = rowAt(inVp.y());
    // rowAt answers -1 below the last row; the height check catches points under the viewport.
    if (row < 0 || inVp.y() >= vp.height()) {
        offCell();
        return;
    }
    int column = columnAt(inVp.x());
    if (column < 0 || inVp.x() < 0) {
        offCell();
        return;
    }
    // CellMouseOver fires on every move over a cell, while CellMouseEnter fires only when the cell
    // changes.
    if (CellMouseOver) CellMouseOver(row, column);
    if (ShowHelpTag) {
        QString text = Cell(row, column);
        // A tag is shown only when the text, measured in the widget's font, is wider than its
        // column.
        if (fontMetrics().horizontalAdvance(text) > columnWidth(column)) {
            // The tag goes just below the cell, at the column's left edge (not moved by the
            // horizontal scroll).
            int s = horizontalHeader()->sectionPosition(column);
            QPoint at = mapToGlobal(QPoint(vp.left() + s, vp.top() + rowViewportPosition(row) + rowHeight(row)));
            HelpTags::ShowTag(at.x(), at.y(), text.toStdString());
        }
    }
    if (row != curRow || column != curCol) {
        if (CellMouseEnter) CellMouseEnter(row, column);
        curRow = row;
        curCol = column;
    }
}

void MegaListbox::enterEvent(QEnterEvent* e) {
    // Resetting the tracked cell makes re-entering the same cell raise CellMouseEnter again.
    curRow = -1;
    curCol = -1;
    QTableView::enterEvent(e);
}

void MegaListbox::leaveEvent(QEvent* e) {
    curRow = -1;
    curCol = -1;
    if (CellMouseOut) CellMouseOut();
    QTableView::leaveEvent(e);
}

void MegaListbox::changeEvent(QEvent* e) {
    // Selected cells are coloured by IsActiveList, so a change of activation or enabling repaints
    // them. A font change recomputes the default row height.
    if (e->type() == QEvent::ActivationChange || e->type() == QEvent::EnabledChange) viewport()->update();
    if (e->type() == QEvent::FontChange) applyRowHeight();
    QTableView::changeEvent(e);
}

// --- painting ----------------------------------------------------------------------------

bool MegaListbox::IsActiveList() const { return isActiveWindow() && isEnabled(); }

void MegaListbox::DrawPopup(CellGraphics& g) {
    QPainter& p = g.Painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Coordinates are cell-local after PaintCell's translate. In a cell 20 high, m is 10: the
    // upward triangle spans y 8 to 5 and the downward one y 12 to 15, 4 to 8 pixels from the right
    // edge.
    const int W = g.Width, m = g.Height / 2;
    QPolygon up, down;
    up << QPoint(W - 8, m - 2) << QPoint(W - 4, m - 2) << QPoint(W - 6, m - 5);
    down << QPoint(W - 8, m + 2) << QPoint(W - 4, m + 2) << QPoint(W - 6, m + 5);
    p.drawPolygon(up);
    p.drawPolygon(down);
    p.restore();   // the pass's drawing colour (g.ForeColor) is left as it was
}

// Answers true when the background was drawn as selected, so PaintCell skips its own highlight.
// Otherwise it answers what CellBackgroundPaint answers, or false without that callback.
bool MegaListbox::backgroundPass(CellGraphics& g, int row, int column, bool selected) {
    QPainter& p = g.Painter;
    const int W = g.Width, H = g.Height;
    // Even rows (0, 2, 4 and so on) are striped.
    if (UseAlternateRows && row % 2 == 0) p.fillRect(0, 0, W, H, QColor::fromRgb(StripeColour));
    if (UseGradient) {
        if (selected) {
            bool active = IsActiveList();
            QRgb top = active ? GradientTopActive : GradientTopInactive;
            QRgb bottom = active ? GradientBottomActive : GradientBottomInactive;
            // In a cell 18 high, last is 17: pixel row 0 gets top, row 17 gets bottom, and the
            // rows between get blends.
            int last = H - 1;   // the last row of pixels takes the bottom colour
            for (int i = 0; i <= last; ++i) {
                p.setPen(blend(top, bottom, i, last));
                // Lines start at -1 so the first column of pixels is covered despite line
                // rasterisation.
                p.drawLine(-1, i, W, i);
            }
            p.setPen(QColor::fromRgb(active ? TopLineActive : TopLineInactive));
            p.drawLine(0, 0, W, 0);
            if (CellBackgroundPaint) CellBackgroundPaint(g, row, column);
            return true;
        }
        if (CellBackgroundPaint) CellBackgroundPaint(g, row, column);
        return false;
    }
    if (isOptionColumn(column)) DrawPopup(g);
    return CellBackgroundPaint ? CellBackgroundPaint(g, row, column) : false;
}

bool MegaListbox::textPass(CellGraphics& g, int row, int column, int x, int y, bool selected) {
    if (UseGradient) g.ForeColor = selected ? QColor(Qt::white) : QColor(Qt::black);
    // The option mark is drawn here whatever the background pass did, so it sits over any
    // gradient.
    if (isOptionColumn(column)) DrawPopup(g);
    return CellTextPaint ? CellTextPaint(g, row, column, x, y) : false;
}

void MegaListbox::PaintCell(QPainter& p, const QRect& rect, int row, int column, bool selected) {
    p.save();
    // The translate and the clip let both passes and their callbacks draw from (0,0) to
    // (Width,Height) without touching neighbouring cells.
    p.translate(rect.topLeft());
    p.setClipRect(QRect(0, 0, rect.width(), rect.height()));
    const QPalette::ColorGroup group = IsActiveList() ? QPalette::Active : QPalette::Inactive;
    CellGraphics g{p, rect.width(), rect.height(), palette().color(group, QPalette::Text)};
    if (!backgroundPass(g, row, column, selected) && selected) {
        // The list box's own selection highlight.
        p.fillRect(0, 0, g.Width, g.Height, palette().color(group, QPalette::Highlight));
        if (!UseGradient) g.ForeColor = palette().color(group, QPalette::HighlightedText);
    }
    const int textX = 3;
    // Centres the text vertically: with height 18, ascent 13 and descent 3, the baseline is (18 +
    // 13 - 3) / 2 = 14.
    const int baseline = (g.Height + p.fontMetrics().ascent() - p.fontMetrics().descent()) / 2;
    p.setPen(g.ForeColor);
    if (!textPass(g, row, column, textX, baseline, selected)) {
        // textPass chooses the gradient text colour after the pen was first set, so the pen is set
        // again before the default text is drawn.
        p.setPen(g.ForeColor);
        p.setFont(font());
        p.drawText(textX, baseline, Cell(row, column));
    }
    p.restore();
}
