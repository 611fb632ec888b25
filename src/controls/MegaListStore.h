#pragma once
// The texts of a list box's cells, without anything of the widgets that show them.
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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
