// The main window's big lists filled the way a scan fills them, in an offscreen window:
//
//   data   the "Edit Links" list: five columns, one AddRow of the ID and four SetCell per page
//   found  the "Pages Found" list: one column, one AddRow per URL, in batches, scrolled to
//          the end after each batch as the scan does
//   bare   like found with empty texts: what the view costs per row besides the texts
//          (run it with --shapes bare)
//
// for 10,000, 100,000 and 300,000 rows. Each measurement runs in a child process of its own,
// so that the memory a fill takes shows in the process's resident size and is not hidden by
// what an earlier fill freed. Reported per row: the growth of the resident size and of the
// heap in use, the part of it that the list's own text storage accounts for (where the list
// has one; the rest is the view's and the allocator's), and the time of the fill; per list:
// the time of a sort by column 0 (the order reversed, so every row moves) and of Select All.
// The figures are the medians of the runs.
//
//   list_bench [--runs N] [--rows 10000,100000,300000] [--shapes data,found]
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "controls/MegaListbox.h"

namespace {

struct Result {
    double rssPerRow = 0;     // bytes
    double heapPerRow = 0;    // bytes
    double storePerRow = -1;  // bytes of the text records and the row table; -1: no such storage
    double usPerRow = 0;      // AddRow and SetCell
    double sortMs = 0;        // by column 0, descending
    double selectAllMs = 0;
    double peakMiB = 0;       // the child's highest resident size
    bool ok = false;
};

long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

long peakResidentBytes() {
    long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
        std::fclose(f);
    }
    return kib * 1024;
}

long heapInUse() {
    struct mallinfo2 m = mallinfo2();
    return long(m.uordblks + m.hblkhd);
}

// The bytes of a list's text storage, for a list that has one.
template <typename List>
double storeBytes(List* list) {
    if constexpr (requires { list->listModel()->Store().TextBytes(); }) {
        const auto& store = list->listModel()->Store();
        return double(store.TextBytes() + size_t(store.Rows()) * sizeof(uint32_t));
    } else {
        return -1;
    }
}

// One measurement, in the child.
Result measure(const std::string& shape, int rows) {
    int argc = 1;
    char name[] = "list_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget window;
    window.resize(600, 300);
    auto* list = new MegaListbox(&window);
    list->setGeometry(30, 30, 536, 247);
    const bool data = shape == "data";
    const bool bare = shape == "bare";
    if (data) {
        list->setColumnCount(5);
        list->SetHeading({"ID", "URL", "Last Modified", "Change Frequency", "Priority"});
        const int widths[] = {30, 350, 130, 120, 50};
        for (int c = 0; c < 5; ++c) list->setColumnWidth(c, widths[c]);
    } else {
        list->setColumnCount(1);
        list->SetHeading({"Web Pages Found"});
    }
    window.show();
    QApplication::processEvents();

    // The texts are made before the clock starts and before the first reading.
    const int batch = 1000;
    std::vector<QString> ids, urls;
    ids.reserve(size_t(batch));
    urls.reserve(size_t(batch));
    malloc_trim(0);
    const long rss0 = residentBytes(), heap0 = heapInUse();
    double fillNs = 0;
    QElapsedTimer clock;
    for (int first = 0; first < rows; first += batch) {
        const int last = std::min(rows, first + batch);
        ids.clear();
        urls.clear();
        for (int i = first; i < last; ++i) {
            ids.push_back(QString::number(100000 + i));
            urls.push_back(QStringLiteral("http://127.0.0.1:8080/s%1/p%2.html").arg(i % 97).arg(100000 + i));
        }
        clock.start();
        for (int i = 0; i < last - first; ++i) {
            if (data) {
                list->AddRow(ids[size_t(i)]);
                const int row = list->LastIndex();
                list->SetCell(row, 1, urls[size_t(i)]);
                list->SetCell(row, 2, QStringLiteral("2026-12-14"));
                list->SetCell(row, 3, QStringLiteral("weekly"));
                list->SetCell(row, 4, QStringLiteral("0.5"));
            } else {
                list->AddRow(bare ? QString() : urls[size_t(i)]);
            }
        }
        if (!data) list->SetScrollPosition(INT_MAX);
        fillNs += double(clock.nsecsElapsed());
        QApplication::processEvents();   // the list lays itself out and paints, as between batches
    }
    ids = {};
    urls = {};
    QApplication::processEvents();
    malloc_trim(0);
    Result r;
    r.rssPerRow = double(residentBytes() - rss0) / rows;
    r.heapPerRow = double(heapInUse() - heap0) / rows;
    r.usPerRow = fillNs / 1000.0 / rows;
    const double store = storeBytes(list);
    r.storePerRow = store < 0 ? -1 : store / rows;
    r.ok = list->ListCount() == rows && list->Cell(rows - 1, 0).isEmpty() == bare;
    if (data) r.ok = r.ok && list->Cell(rows - 1, 4) == QLatin1String("0.5");

    clock.start();
    list->SortByColumn(0, Qt::DescendingOrder);
    r.sortMs = double(clock.nsecsElapsed()) / 1e6;
    r.ok = r.ok && (bare || list->Cell(0, 0) != list->Cell(rows - 1, 0));
    QApplication::processEvents();

    list->SetAllowsMultipleSelection(true);
    clock.start();
    list->EditSelectAllHandler();
    r.selectAllMs = double(clock.nsecsElapsed()) / 1e6;
    r.ok = r.ok && list->SelCount() == rows;
    r.peakMiB = double(peakResidentBytes()) / (1024.0 * 1024.0);
    return r;
}

Result inChild(const std::string& shape, int rows) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r = measure(shape, rows);
        ssize_t written = write(fds[1], &r, sizeof r);
        _exit(written == ssize_t(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    Result r;
    if (pid < 0 || read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r = {};
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        if (comma == std::string::npos) comma = s.size();
        if (comma > start) parts.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int runs = 3;
    std::vector<std::string> shapes = {"data", "found"};
    std::vector<int> sizes = {10000, 100000, 300000};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i], value = argv[i + 1];
        if (option == "--runs") runs = std::max(1, std::atoi(value.c_str()));
        else if (option == "--shapes") shapes = split(value);
        else if (option == "--rows") {
            sizes.clear();
            for (const std::string& n : split(value)) sizes.push_back(std::max(1, std::atoi(n.c_str())));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--rows 10000,100000,300000] [--shapes data,found]\n", argv[0]);
            return 2;
        }
    }
    std::printf("%-6s %8s %10s %11s %12s %9s %9s %14s %9s   (medians of %d runs)\n", "list", "rows", "RSS B/row",
                "heap B/row", "store B/row", "us/row", "sort ms", "select all ms", "peak MiB", runs);
    int failures = 0;
    for (const std::string& shape : shapes) {
        for (int rows : sizes) {
            std::vector<double> rss, heap, store, us, sort, all, peak;
            for (int run = 0; run < runs; ++run) {
                Result r = inChild(shape, rows);
                if (!r.ok) {
                    ++failures;
                    std::fprintf(stderr, "%s %d: the run failed or the list was wrong\n", shape.c_str(), rows);
                    continue;
                }
                rss.push_back(r.rssPerRow);
                heap.push_back(r.heapPerRow);
                store.push_back(r.storePerRow);
                us.push_back(r.usPerRow);
                sort.push_back(r.sortMs);
                all.push_back(r.selectAllMs);
                peak.push_back(r.peakMiB);
            }
            const double storeRow = median(store);
            std::printf("%-6s %8d %10.1f %11.1f %12s %9.3f %9.1f %14.1f %9.1f\n", shape.c_str(), rows, median(rss),
                        median(heap), storeRow < 0 ? "-" : QByteArray::number(storeRow, 'f', 1).constData(),
                        median(us), median(sort), median(all), median(peak));
            std::fflush(stdout);
        }
    }
    return failures == 0 ? 0 : 1;
}
