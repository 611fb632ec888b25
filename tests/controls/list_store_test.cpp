// The compact storage of the list box's texts, checked against a plain table of strings
// through long runs of the operations the lists see: rows added, cells changed, rows removed,
// sorts and a change of the columns, with every encoding a text can take, URLs whose
// beginnings are shared or not, and short texts repeated down a column.
#include <QString>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "controls/MegaListbox.h"

namespace {
using Table = std::vector<std::vector<QString>>;

// Every text of the store against the table; the first difference, with the step it showed at.
::testing::AssertionResult Same(const MegaListStore& store, const Table& table, int step) {
    if (store.Rows() != int(table.size()))
        return ::testing::AssertionFailure() << "step " << step << ": " << store.Rows() << " rows, expected " << table.size();
    for (int r = 0; r < store.Rows(); ++r)
        for (int c = 0; c < store.Columns(); ++c)
            if (store.Text(r, c) != table[size_t(r)][size_t(c)])
                return ::testing::AssertionFailure() << "step " << step << ": cell " << r << "," << c << " is \""
                                                     << store.Text(r, c).left(40).toStdString() << "\", expected \""
                                                     << table[size_t(r)][size_t(c)].left(40).toStdString() << "\"";
    return ::testing::AssertionSuccess();
}
}  // namespace

TEST(ListStore, LongRunsOfEditsRemovalsAndSortsKeepEveryRowsTexts) {
    const QString texts[] = {
        "",
        "7",
        "http://127.0.0.1:8080/s12/p123456.html",
        QString::fromUtf8("caf\xC3\xA9 \xC3\xBF"),                              // Latin-1 beyond ASCII
        QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC/page"),                      // UTF-8
        QString(QChar(0xD800)) + "lone",                                        // UTF-16 only
        QString(300, QChar('w')),                                               // a two-byte length
        QString::fromUtf8("\xF0\x9F\x98\x80") + QString(70, QChar(0x3042)),     // long UTF-8
        "B",
        "a",
        "http://127.0.0.1:8080/",              // all of it shared
        "https://127.0.0.1:8080/s1/",          // another beginning
        "http://www.example.org/s12/p1.html",
        "http://x/",                           // too short to share
        "weekly",                              // short texts a column may repeat
        "2026-12-14",
        "0.5",
        "sixteen-letters!",
    };
    const int kinds = int(std::size(texts));
    std::mt19937 rng(20261214);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // Now and then a URL of a host not seen before, until there are more than can be shared.
    int hosts = 0;
    auto text = [&] {
        if (pick(30) == 0) return QString("http://host%1.example.org/p.html").arg(hosts++);
        return texts[pick(kinds)];
    };

    MegaListStore store;
    Table table;
    int columns = 3;
    store.SetColumns(columns);
    int rewrites = 0;   // passes that came from a change of the columns, not from garbage
    for (int step = 0; step < 30000; ++step) {
        const int op = pick(20);
        const int rows = int(table.size());
        if (op < 6 || rows == 0) {
            const int count = pick(columns + 2);   // fewer or more texts than columns
            std::vector<QString> given(static_cast<size_t>(count));
            std::vector<QStringView> views;
            for (QString& t : given) {
                t = text();
                views.emplace_back(t);
            }
            store.Append(views.data(), count);
            std::vector<QString> row(static_cast<size_t>(columns));
            for (int c = 0; c < columns && c < count; ++c) row[size_t(c)] = given[size_t(c)];
            table.push_back(row);
        } else if (op < 16) {
            const int r = pick(rows), c = pick(columns);
            QString t = text();
            if (pick(3) == 0) t += QString::number(step);   // so that not every change is a repeat
            store.SetText(r, c, t);
            table[size_t(r)][size_t(c)] = t;
        } else if (op < 18 || rows > 500) {
            const int r = pick(rows), n = std::min(rows - r, 1 + pick(3));
            store.Remove(r, n);
            table.erase(table.begin() + r, table.begin() + r + n);
        } else if (op == 18) {
            const int c = pick(columns);
            const Qt::SortOrder order = pick(2) ? Qt::AscendingOrder : Qt::DescendingOrder;
            store.Reorder(store.SortedOrder(c, order, nullptr));
            std::stable_sort(table.begin(), table.end(), [&](const auto& a, const auto& b) {
                const int r = QString::compare(a[size_t(c)], b[size_t(c)], Qt::CaseSensitive);
                return order == Qt::AscendingOrder ? r < 0 : r > 0;
            });
        } else if (pick(100) == 0) {
            columns = 1 + pick(4);
            const int before = store.Compactions();
            store.SetColumns(columns);
            rewrites += store.Compactions() - before;
            for (auto& row : table) row.resize(size_t(columns));
        }
        // The reclaimed space never stays larger than both the floor and the texts.
        ASSERT_TRUE(store.GarbageBytes() < MegaListStore::kCompactionFloor || store.GarbageBytes() < store.TextBytes())
            << "step " << step;
        if (step % 97 == 0) {
            ASSERT_TRUE(Same(store, table, step));
        }
    }
    ASSERT_TRUE(Same(store, table, -1));
    EXPECT_GT(store.Compactions() - rewrites, 2) << "the run must have reclaimed space several times";
    EXPECT_GT(hosts, 300) << "more hosts than beginnings can be shared";
    store.Clear();
    EXPECT_EQ(store.Rows(), 0);
    EXPECT_EQ(store.BlockBytes(), 0u);
}

TEST(ListStore, RowsFilledCellByCellLeaveNoGarbageAndHugeTextsFit) {
    // The window adds a row with its first text and then sets the other four.
    MegaListStore store;
    store.SetColumns(5);
    const QString huge(int(1.5 * 1024 * 1024), QChar('h'));   // larger than a block
    for (int i = 0; i < 3000; ++i) {
        const QString id = QString::number(i);
        const QStringView first(id);
        store.Append(&first, 1);
        store.SetText(i, 1, i == 1234 ? huge : QString("http://127.0.0.1:8080/p%1.html").arg(i));
        store.SetText(i, 2, u"2026-12-14");
        store.SetText(i, 3, u"weekly");
        store.SetText(i, 4, u"0.5");
    }
    EXPECT_EQ(store.GarbageBytes(), 0u);
    EXPECT_EQ(store.Text(1234, 1), huge);
    EXPECT_EQ(store.Text(1235, 1), "http://127.0.0.1:8080/p1235.html");
    EXPECT_EQ(store.Text(2999, 4), "0.5");
    // Setting a text a cell already holds writes nothing.
    EXPECT_FALSE(store.SetText(10, 3, u"weekly"));
    EXPECT_EQ(store.GarbageBytes(), 0u);
    // Out of range: nothing read, nothing written.
    EXPECT_EQ(store.Text(3000, 0), QString());
    EXPECT_EQ(store.Text(0, 5), QString());
    EXPECT_FALSE(store.SetText(-1, 0, u"x"));
}
