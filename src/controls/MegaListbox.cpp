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
#include <cstring>
#include <stdexcept>

#include "controls/Toolbox.h"
#include "platform/carbon/ProcessManager.h"
#include "platform/carbon/TextCompare.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/EventLoop.h"

// ---------------------------------------------------------------------------------------
// MegaListPopup

MegaListPopup::MegaListPopup(QWidget* parent) : QMenu(parent) {}

int MegaListPopup::Show(const MegaListOptionsPtr& options) {
    mSelection = -1;
    mOptions = options;
    clear();
    if (options && options->Options) {
        for (const QString& text : *options->Options) {
            QString caption = text;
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
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        if (items.at(i).compare(chosen, Qt::CaseInsensitive) == 0) {
            mSelection = int(i);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------
// MegaListStore

namespace {
// Where a record starts: the block's index in the high bits, the offset in the low ones.
// Blocks hold at most kMaxBlock bytes; a record larger than that gets a block of its own and
// starts at its beginning.
constexpr int kOffsetBits = 20;
constexpr uint32_t kMaxBlock = uint32_t(1) << kOffsetBits;
constexpr uint32_t kFirstBlock = 4096;
constexpr size_t kMaxBlocks = size_t(1) << (32 - kOffsetBits);

// A cell's length word says how its bytes are written, in its two low bits: Latin-1, Latin-1
// after a shared beginning (one byte naming the beginning comes first), UTF-8 or UTF-16; the
// byte count of the text stands above those bits.
enum Encoding { Latin1 = 0, Utf8 = 1, Shared = 2, Utf16 = 3 };
// The beginnings worth sharing: a URL's scheme, host and first slash, which nearly every URL
// of a scan has in common.
constexpr qsizetype kShortestShared = 10;
constexpr qsizetype kLongestShared = 200;   // a host is never longer; the table stays small
constexpr size_t kMaxShared = 256;
// Whole texts worth sharing: short ones, where a one-byte reference saves most of the text.
constexpr size_t kShortestRepeated = 3;
constexpr size_t kLongestRepeated = 16;

void putNumber(std::string& out, size_t v) {
    while (v >= 0x80) {
        out.push_back(char(uint8_t(v) | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
}

size_t getNumber(const char*& p) {
    size_t v = 0;
    int shift = 0;
    uint8_t b = 0;
    do {
        b = uint8_t(*p++);
        v |= size_t(b & 0x7F) << shift;
        shift += 7;
    } while (b & 0x80);
    return v;
}

size_t bytesOf(size_t word) { return (word >> 2) + ((word & 3) == Shared ? 1 : 0); }

// The length of the shareable beginning of a Latin-1 text, 0 for none.
qsizetype sharedLength(const char16_t* units, qsizetype n) {
    if (n < kShortestShared) return 0;
    const char16_t* end = units + std::min<qsizetype>(n, 16);
    const char16_t pattern[] = {u':', u'/', u'/'};
    const char16_t* scheme = std::search(units, end, pattern, pattern + 3);
    if (scheme == end) return 0;
    const char16_t* slash = std::find(scheme + 3, units + n, u'/');
    if (slash == units + n) return 0;
    const qsizetype length = slash - units + 1;
    return length >= kShortestShared && length <= kLongestShared ? length : 0;
}
}  // namespace

const char* MegaListStore::record(uint32_t at) const {
    return mBlocks[at >> kOffsetBits].Bytes.get() + (at & (kMaxBlock - 1));
}

MegaListStore::CellBytes MegaListStore::cellIn(const char* p, int column) {
    for (int c = 0;; ++c) {
        size_t word = getNumber(p);
        if (c == column) {
            const int encoding = int(word & 3);
            if (encoding == Shared) return {p + 1, word >> 2, encoding, uint8_t(*p)};
            return {p, word >> 2, encoding, 0};
        }
        p += bytesOf(word);
    }
}

size_t MegaListStore::recordSize(const char* record, int columns) {
    const char* p = record;
    for (int c = 0; c < columns; ++c) p += bytesOf(getNumber(p));
    return size_t(p - record);
}

QString MegaListStore::decode(const CellBytes& cell) const {
    switch (cell.Encoding) {
        case Latin1: return QString::fromLatin1(cell.Data, qsizetype(cell.Size));
        case Shared: {
            QString text;
            decodeInto(cell, text);
            return text;
        }
        case Utf8: return QString::fromUtf8(cell.Data, qsizetype(cell.Size));
        default: {
            QString text(qsizetype(cell.Size / 2), Qt::Uninitialized);
            std::memcpy(text.data(), cell.Data, cell.Size);   // the bytes need not be aligned
            return text;
        }
    }
}

void MegaListStore::decodeInto(const CellBytes& cell, QString& text) const {
    if (cell.Encoding == Latin1 || cell.Encoding == Shared) {
        const std::string* shared = cell.Encoding == Shared ? &mShared[cell.Prefix] : nullptr;
        const size_t before = shared ? shared->size() : 0;
        // Reuses the string's buffer when nothing else shares it.
        text.resize(qsizetype(before + cell.Size));
        QChar* out = text.data();
        for (size_t i = 0; i < before; ++i) out[i] = QChar(uchar((*shared)[i]));
        for (size_t i = 0; i < cell.Size; ++i) out[before + i] = QChar(uchar(cell.Data[i]));
        return;
    }
    text = decode(cell);
}

bool MegaListStore::holds(const CellBytes& cell, QStringView text) const {
    if (cell.Encoding != Latin1 && cell.Encoding != Shared) return decode(cell) == text;
    const std::string* shared = cell.Encoding == Shared ? &mShared[cell.Prefix] : nullptr;
    const size_t before = shared ? shared->size() : 0;
    if (size_t(text.size()) != before + cell.Size) return false;
    const char16_t* units = text.utf16();
    for (size_t i = 0; i < before; ++i)
        if (units[i] != uint8_t((*shared)[i])) return false;
    for (size_t i = 0; i < cell.Size; ++i)
        if (units[before + i] != uint8_t(cell.Data[i])) return false;
    return true;
}

int MegaListStore::sharedIndex(const std::string& text, bool add) {
    auto found = mSharedIndex.find(text);
    if (found != mSharedIndex.end()) return found->second;
    if (!add || mShared.size() >= kMaxShared) return -1;
    mShared.push_back(text);
    mSharedIndex.emplace(text, uint8_t(mShared.size() - 1));
    return int(mShared.size() - 1);
}

void MegaListStore::appendCell(std::string& out, QStringView text, int column) {
    const char16_t* units = text.utf16();
    size_t n = size_t(text.size());
    if (std::all_of(units, units + n, [](char16_t u) { return u < 0x100; })) {
        qsizetype shared = sharedLength(units, qsizetype(n));
        int index = -1;
        if (shared) {
            mKey.assign(units, units + shared);   // Latin-1: each unit is one byte
            index = sharedIndex(mKey, true);
        } else if (n >= kShortestRepeated && n <= kLongestRepeated && column >= 0) {
            // A short text that a column repeats from row to row (a date, a frequency, a
            // priority) is kept once, from its second time in a row on.
            mKey.assign(units, units + n);
            if (mLastShort.size() <= size_t(column)) mLastShort.resize(size_t(column) + 1);
            index = sharedIndex(mKey, mLastShort[size_t(column)] == mKey);
            if (index >= 0) shared = qsizetype(n);
            mLastShort[size_t(column)] = mKey;
        }
        if (index >= 0) {
            units += shared;
            n -= size_t(shared);
            putNumber(out, n << 2 | Shared);
            out.push_back(char(uint8_t(index)));
        } else {
            putNumber(out, n << 2 | Latin1);
        }
        const size_t at = out.size();
        out.resize(at + n);
        for (size_t i = 0; i < n; ++i) out[at + i] = char(uint8_t(units[i]));
    } else if (text.isValidUtf16()) {
        const QByteArray bytes = text.toUtf8();
        putNumber(out, size_t(bytes.size()) << 2 | Utf8);
        out.append(bytes.constData(), size_t(bytes.size()));
    } else {
        // A lone surrogate would not come back from UTF-8 as it was.
        putNumber(out, (n * 2) << 2 | Utf16);
        out.append(reinterpret_cast<const char*>(units), n * 2);
    }
}

uint32_t MegaListStore::place(const char* bytes, size_t size) {
    if (mBlocks.empty() || size > mBlocks.back().Size - mBlocks.back().Used) {
        if (mBlocks.size() >= kMaxBlocks || size > UINT32_MAX) throw std::length_error("MegaListStore is full");
        if (mNextBlockSize == 0) mNextBlockSize = kFirstBlock;
        Block block;
        block.Size = std::max(mNextBlockSize, uint32_t(size));
        // Not zeroed: the pages of a block cost memory only once they are written.
        block.Bytes.reset(new char[block.Size]);
        mBlocks.push_back(std::move(block));
        mNextBlockSize = std::min(kMaxBlock, mNextBlockSize * 2);
    }
    Block& block = mBlocks.back();
    const uint32_t at = uint32_t(mBlocks.size() - 1) << kOffsetBits | block.Used;
    if (size) std::memcpy(block.Bytes.get() + block.Used, bytes, size);
    block.Used += uint32_t(size);
    mUsed += size;
    return at;
}

bool MegaListStore::isLastWritten(uint32_t at, size_t size) const {
    const size_t index = at >> kOffsetBits;
    return index + 1 == mBlocks.size() && (at & (kMaxBlock - 1)) + size == mBlocks.back().Used;
}

size_t MegaListStore::BlockBytes() const {
    size_t total = 0;
    for (const Block& b : mBlocks) total += b.Size;
    return total;
}

QString MegaListStore::Text(int row, int column) const {
    if (row < 0 || row >= Rows() || column < 0 || column >= mColumns) return QString();
    return decode(cellIn(record(mRows[size_t(row)]), column));
}

bool MegaListStore::SetText(int row, int column, QStringView text) {
    if (row < 0 || row >= Rows() || column < 0 || column >= mColumns) return false;
    const uint32_t at = mRows[size_t(row)];
    const char* old = record(at);
    // The same text may be written another way than before (shared or not), so the texts
    // are compared, not the bytes.
    if (holds(cellIn(old, column), text)) return false;
    mScratch.clear();
    const char* p = old;
    for (int c = 0; c < mColumns; ++c) {
        const char* cell = p;
        p += bytesOf(getNumber(p));
        if (c == column) appendCell(mScratch, text, c);
        else mScratch.append(cell, size_t(p - cell));
    }
    const size_t oldSize = size_t(p - old);
    if (isLastWritten(at, oldSize)) {
        // The row being filled: its record is rewritten where it stands.
        mBlocks.back().Used -= uint32_t(oldSize);
        mUsed -= oldSize;
    }
    mLive = mLive - oldSize + mScratch.size();
    mRows[size_t(row)] = place(mScratch.data(), mScratch.size());
    compactIfWorthIt();
    return true;
}

void MegaListStore::Append(const QStringView* texts, int count) {
    mScratch.clear();
    for (int c = 0; c < mColumns; ++c) appendCell(mScratch, c < count ? texts[c] : QStringView(), c);
    mRows.push_back(place(mScratch.data(), mScratch.size()));
    mLive += mScratch.size();
}

void MegaListStore::Remove(int row, int count) {
    if (row < 0 || count <= 0 || row + count > Rows()) return;
    for (int r = row; r < row + count; ++r) mLive -= recordSize(record(mRows[size_t(r)]), mColumns);
    mRows.erase(mRows.begin() + row, mRows.begin() + row + count);
    if (mRows.empty()) Clear();
    else compactIfWorthIt();
}

void MegaListStore::Clear() {
    std::vector<uint32_t>().swap(mRows);
    std::vector<Block>().swap(mBlocks);
    std::vector<std::string>().swap(mShared);
    mSharedIndex.clear();
    std::vector<std::string>().swap(mLastShort);
    mLive = mUsed = 0;
    mNextBlockSize = 0;
    std::string().swap(mScratch);
}

void MegaListStore::compactIfWorthIt() {
    // Reclaiming costs one pass over the texts; waiting until the garbage is as large as the
    // texts makes that pass cost a constant share of the edits that made the garbage.
    const size_t garbage = mUsed - mLive;
    if (garbage >= kCompactionFloor && garbage >= mLive) compact();
}

void MegaListStore::compact() { rewriteAll(mColumns); }

void MegaListStore::rewriteAll(int columns) {
    std::vector<Block> old;
    old.swap(mBlocks);
    // Large blocks from the start: the size of the texts is known.
    mNextBlockSize = kFirstBlock;
    while (mNextBlockSize < kMaxBlock && mNextBlockSize < mLive) mNextBlockSize *= 2;
    mUsed = mLive = 0;
    auto recordIn = [&old](uint32_t at) { return old[at >> kOffsetBits].Bytes.get() + (at & (kMaxBlock - 1)); };
    for (uint32_t& at : mRows) {
        const char* rec = recordIn(at);
        const size_t size = recordSize(rec, std::min(mColumns, columns));
        if (columns <= mColumns) {
            at = place(rec, size);
            mLive += size;
            continue;
        }
        mScratch.assign(rec, size);
        mScratch.append(size_t(columns - mColumns), '\0');   // empty Latin-1 cells
        at = place(mScratch.data(), mScratch.size());
        mLive += mScratch.size();
    }
    mColumns = columns;
    ++mCompactions;
}

void MegaListStore::SetColumns(int columns) {
    columns = std::max(0, columns);
    if (columns == mColumns) return;
    if (mRows.empty()) mColumns = columns;
    else rewriteAll(columns);
}

std::vector<int> MegaListStore::SortedOrder(int column, Qt::SortOrder order, const Compare& natural) const {
    std::vector<int> rows(mRows.size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    if (column < 0 || column >= mColumns) return rows;
    // The texts are decoded into the same two strings each time: a sort makes millions of
    // comparisons, and a fresh string for each would be as many allocations.
    QString first, second;
    auto compare = [&](int a, int b) -> int {
        const CellBytes x = cellIn(record(mRows[size_t(a)]), column);
        const CellBytes y = cellIn(record(mRows[size_t(b)]), column);
        if (natural) {
            decodeInto(x, first);
            decodeInto(y, second);
            return natural(first, second);
        }
        if ((x.Encoding == Latin1 && y.Encoding == Latin1) ||
            (x.Encoding == Shared && y.Encoding == Shared && x.Prefix == y.Prefix)) {
            // Latin-1 bytes order as their UTF-16 code units do.
            int r = std::memcmp(x.Data, y.Data, std::min(x.Size, y.Size));
            if (r != 0) return r;
            return x.Size < y.Size ? -1 : x.Size > y.Size ? 1 : 0;
        }
        decodeInto(x, first);
        decodeInto(y, second);
        return QString::compare(first, second, Qt::CaseSensitive);
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return compare(a, b) < 0; });
    else
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return compare(a, b) > 0; });
    return rows;
}

void MegaListStore::Reorder(const std::vector<int>& order) {
    if (order.size() != mRows.size()) return;
    std::vector<uint32_t> rows(mRows.size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = mRows[size_t(order[i])];
    mRows.swap(rows);
}

// ---------------------------------------------------------------------------------------
// MegaListModel

MegaListModel::MegaListModel(QObject* parent) : QAbstractTableModel(parent) {}

int MegaListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : mStore.Rows(); }

int MegaListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : mStore.Columns(); }

QVariant MegaListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return QVariant();
    return mStore.Text(index.row(), index.column());
}

bool MegaListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return false;
    if (index.row() >= mStore.Rows() || index.column() >= mStore.Columns()) return false;
    if (mStore.SetText(index.row(), index.column(), value.toString())) {
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        emit CellEdited(index.row(), index.column());
    }
    return true;
}

QVariant MegaListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole))
        if (const MegaListHeading* h = Heading(section)) return h->text();
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags MegaListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

void MegaListModel::SetText(int row, int column, const QString& text) {
    if (mStore.SetText(row, column, text)) {
        const QModelIndex i = index(row, column);
        emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
    }
}

void MegaListModel::AppendRow(const QStringView* texts, int count) {
    const int row = mStore.Rows();
    beginInsertRows(QModelIndex(), row, row);
    mStore.Append(texts, count);
    endInsertRows();
}

void MegaListModel::RemoveRows(int row, int count) {
    if (row < 0 || count <= 0 || row + count > mStore.Rows()) return;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    mStore.Remove(row, count);
    endRemoveRows();
}

void MegaListModel::RemoveAllRows() { RemoveRows(0, mStore.Rows()); }

void MegaListModel::SetColumnCount(int columns) {
    columns = std::max(0, columns);
    const int now = mStore.Columns();
    if (columns > now) {
        beginInsertColumns(QModelIndex(), now, columns - 1);
        mStore.SetColumns(columns);
        endInsertColumns();
    } else if (columns < now) {
        beginRemoveColumns(QModelIndex(), columns, now - 1);
        mStore.SetColumns(columns);
        if (mHeadings.size() > size_t(columns)) mHeadings.resize(size_t(columns));
        endRemoveColumns();
    }
}

void MegaListModel::SetHeading(int column, const QString& text) {
    if (column < 0 || column >= mStore.Columns()) return;
    if (mHeadings.size() <= size_t(column)) mHeadings.resize(size_t(column) + 1);
    if (!mHeadings[size_t(column)]) mHeadings[size_t(column)] = std::make_unique<MegaListHeading>();
    mHeadings[size_t(column)]->mText = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

const MegaListHeading* MegaListModel::Heading(int column) const {
    if (column < 0 || size_t(column) >= mHeadings.size()) return nullptr;
    return mHeadings[size_t(column)].get();
}

void MegaListModel::SortRows(int column, Qt::SortOrder order, const MegaListStore::Compare& natural) {
    if (column < 0 || column >= mStore.Columns()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> sorted = mStore.SortedOrder(column, order, natural);
    mStore.Reorder(sorted);
    // The kept positions (the selection, the current cell) move with their rows.
    const QModelIndexList from = persistentIndexList();
    if (!from.isEmpty()) {
        std::vector<int> newRow(sorted.size());
        for (size_t i = 0; i < sorted.size(); ++i) newRow[size_t(sorted[i])] = int(i);
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& i : from)
            to.append(i.isValid() ? index(newRow[size_t(i.row())], i.column()) : QModelIndex());
        changePersistentIndexList(from, to);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------------------------------
// Painting

namespace {
QColor blend(QRgb top, QRgb bottom, int i, int h) {
    if (h <= 0) return QColor::fromRgb(top);
    auto ch = [&](int t, int b) { return int(double(b) * i / h + double(t) * (h - i) / h); };
    return QColor(ch(qRed(top), qRed(bottom)), ch(qGreen(top), qGreen(bottom)), ch(qBlue(top), qBlue(bottom)));
}
}  // namespace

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
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    setMouseTracking(true);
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
    for (int c = 2; c < columns && c - 2 < rest.size(); ++c) texts.append(rest.at(c - 2));
    mModel->AppendRow(texts.constData(), int(texts.size()));
    mLastIndex = rowCount() - 1;
}

int MegaListbox::GetRowHeight() const {
    if (mDefaultRowHeight != -1) return mDefaultRowHeight;
    return fontMetrics().height();
}

void MegaListbox::SetDefaultRowHeight(int height) {
    mDefaultRowHeight = height;
    applyRowHeight();
}

void MegaListbox::applyRowHeight() { verticalHeader()->setDefaultSectionSize(std::max(1, GetRowHeight())); }

void MegaListbox::RemoveSingleRow(int row) {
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
    SetListIndex(std::min(row, n - 1));
}

void MegaListbox::DeleteAllRows() {
    mModel->RemoveAllRows();
    mLastIndex = -1;
}

void MegaListbox::RemoveRow(int row) {
    if (row >= 0 && row < rowCount()) mModel->RemoveRows(row, 1);
}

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
    if (wholeRows) return spans.empty() ? -1 : spans.front().first;
    int best = -1;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        if (best == -1 || i.row() < best) best = i.row();
    return best;
}

void MegaListbox::SetListIndex(int row) {
    clearSelection();
    if (row < 0 || row >= rowCount()) return;
    selectionModel()->setCurrentIndex(mModel->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool MegaListbox::Selected(int row) const {
    return row >= 0 && row < rowCount() && selectionModel()->isRowSelected(row, QModelIndex());
}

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
    for (const auto& span : spans) count += span.second - span.first + 1;
    return count;
}

int MegaListbox::ScrollPosition() const { return std::max(0, verticalScrollBar()->value()); }

void MegaListbox::SetScrollPosition(int row) {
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
    if (column != 0) return false;
    using namespace hitoolbox;
    const UCCollateOptions options = 0x3800E;   // compose, width and case insensitive; digits as numbers
    int32_t order = 0;
    UCCompareTextDefault(options, reinterpret_cast<const char16_t*>(text1.utf16()), text1.size(),
                         reinterpret_cast<const char16_t*>(text2.utf16()), text2.size(), nullptr, &order);
    result = order;
    return true;
}

// --- menus -------------------------------------------------------------------------------

void MegaListbox::MenuEnablingPass() {
    if (QAction* item = EditSelectAll()) item->setEnabled(AllowsMultipleSelection());
    if (EnableMenuItems) EnableMenuItems();
}

bool MegaListbox::MenuHandler(const QString& itemName) {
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
    rt::DoEvents();
    return false;
}

// --- clicks ------------------------------------------------------------------------------

int MegaListbox::DoubleClickTime() const { return int(hitoolbox::GetDblTime()); }

bool MegaListbox::cellClick(int row, int column, int x, int y) {
    if (isOptionColumn(column)) {
        DisplayOptionsMenu(row, column);
        return true;
    }
    int64_t now = rt::Ticks();
    if (UseDoubleClick && now - mLastClickTicks <= DoubleClickTime() && row == mLastClickRow &&
        column == mLastClickColumn) {
        return CellDoubleClick ? CellDoubleClick(row, column) : false;
    }
    mLastClickTicks = now;
    mLastClickRow = row;
    mLastClickColumn = column;
    return CellClick ? CellClick(row, column, x, y) : false;
}

void MegaListbox::DisplayOptionsMenu(int row, int column) {
    if (!ActivePopupMenu) {
        rt::Alerts::Beep();
        rt::Alerts::MsgBox("ActivePopupMenu is nil in MegaListbox " + objectName().toStdString());
        return;
    }
    MegaListOptionsPtr options = ColumnOptions(column);
    int chosen = ActivePopupMenu->Show(options);
    if (chosen == -1 || !options || !options->Options || chosen >= options->Options->size()) return;
    SetCell(row, column, options->Options->at(chosen));
    update(model()->index(row, column));
    if (CellOptionChange) CellOptionChange(row, column);
}

bool MegaListbox::pressHandledAsCellClick(QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    QModelIndex index = indexAt(p);
    if (!index.isValid() || e->button() != Qt::LeftButton) return false;
    QRect cell = visualRect(index);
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
    QTableView::mousePressEvent(e);
    if (indexAt(e->position().toPoint()).isValid() && DoubleClick) DoubleClick();
}

// --- hover -------------------------------------------------------------------------------

void MegaListbox::mouseMoveEvent(QMouseEvent* e) {
    trackMouse(viewport()->mapTo(this, e->position().toPoint()));
    QTableView::mouseMoveEvent(e);
}

bool MegaListbox::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseMove) {
        auto* w = qobject_cast<QWidget*>(watched);
        auto* me = static_cast<QMouseEvent*>(e);
        if (w) trackMouse(w->mapTo(this, me->position().toPoint()));
    }
    return QTableView::eventFilter(watched, e);
}

void MegaListbox::offCell() {
    if (WasInColumn && CellMouseExit) CellMouseExit(curRow, curCol);
}

void MegaListbox::trackMouse(QPoint pos) {
    const int x = pos.x(), y = pos.y();
    if (MouseMove) MouseMove(x, y);
    QScrollBar* vbar = verticalScrollBar();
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
    if (row < 0 || inVp.y() >= vp.height()) {
        offCell();
        return;
    }
    int column = columnAt(inVp.x());
    if (column < 0 || inVp.x() < 0) {
        offCell();
        return;
    }
    if (CellMouseOver) CellMouseOver(row, column);
    if (ShowHelpTag) {
        QString text = Cell(row, column);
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
    const int W = g.Width, m = g.Height / 2;
    QPolygon up, down;
    up << QPoint(W - 8, m - 2) << QPoint(W - 4, m - 2) << QPoint(W - 6, m - 5);
    down << QPoint(W - 8, m + 2) << QPoint(W - 4, m + 2) << QPoint(W - 6, m + 5);
    p.drawPolygon(up);
    p.drawPolygon(down);
    p.restore();   // the pass's drawing colour (g.ForeColor) is left as it was
}

bool MegaListbox::backgroundPass(CellGraphics& g, int row, int column, bool selected) {
    QPainter& p = g.Painter;
    const int W = g.Width, H = g.Height;
    if (UseAlternateRows && row % 2 == 0) p.fillRect(0, 0, W, H, QColor::fromRgb(StripeColour));
    if (UseGradient) {
        if (selected) {
            bool active = IsActiveList();
            QRgb top = active ? GradientTopActive : GradientTopInactive;
            QRgb bottom = active ? GradientBottomActive : GradientBottomInactive;
            int last = H - 1;   // the last row of pixels takes the bottom colour
            for (int i = 0; i <= last; ++i) {
                p.setPen(blend(top, bottom, i, last));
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
    if (isOptionColumn(column)) DrawPopup(g);
    return CellTextPaint ? CellTextPaint(g, row, column, x, y) : false;
}

void MegaListbox::PaintCell(QPainter& p, const QRect& rect, int row, int column, bool selected) {
    p.save();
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
    const int baseline = (g.Height + p.fontMetrics().ascent() - p.fontMetrics().descent()) / 2;
    p.setPen(g.ForeColor);
    if (!textPass(g, row, column, textX, baseline, selected)) {
        p.setPen(g.ForeColor);
        p.setFont(font());
        p.drawText(textX, baseline, Cell(row, column));
    }
    p.restore();
}
