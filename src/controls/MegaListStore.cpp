#include "controls/MegaListStore.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <stdexcept>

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
