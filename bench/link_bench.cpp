// Finding a page's links: the page read tag by tag and each href cleaned (PageLinks), beside
// the single regular expression (compiled with PCRE2's JIT) that found them before. The
// expression is the reference: what it does not do (cleaning) is done by the reader on top.
//
// Pages:
//   Tree        every .html file under LINK_BENCH_TREE (default /usr/share/doc/sqlite3, a
//               documentation tree that Debian's sqlite3-doc installs); skipped when absent
//   Anchors     one page of 1.5 million anchors
//   Ampersands  an href that is a 2 MB run of "&" without ";", then one more link
//   PlainHref   an href of 2 MB of letters, then one more link: what the run of "&" should cost
//   PlainText   2 MB of plain text, then one link
//   LineBreaks  64 KB of "<a" each followed by a line break, then an href
//   Blanks      11 MB of "<a ", then an href
//   Base<N>     a page of N MB (1, 4, 16) whose <base href> is half of it, an address on the
//               site, and whose rest is anchors of relative links
//   Numeric<N>  a page of N MB whose one href is a run of "&#" and "&#x" without digits
//   Colons<N>   a page of N MB whose one href is an http address whose host is followed by a
//               run of ":" (empty ports) half the page long, then a path of letters as long
//   Jis<N>      a page of N MB in ISO-2022-JP (named by its <meta>): paragraphs of Japanese
//               text, each with a link whose path and query are Japanese too
//   Icons       4 MB of links each beside a small inline SVG drawing
// "reader" reads and cleans the hrefs; "links" makes each page's addresses as the crawl takes
// them (read, cleaned, resolved against the page's base); "normalForms" also works out the
// normal form of each address offered, as the URL store does for a link not written as its
// row. Bytes per second are the page bytes read: a reading whose time grows with the page's
// size alone keeps the same rate at every size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crawler/core/NormalURL.h"
#include "crawler/core/PageLinks.h"
#include "platform/runtime/RegEx.h"

namespace {

// The expression links were found by before, with the options it was searched with.
constexpr const char* kOldPattern =
    "(<a\\s[^>]*href\\s*=\\s*)(?|\"([^\"]+)\"|'([^']+)'|([^\\s\"'>][^\\s>]*))([^>]*>)";

std::vector<std::string> treePages() {
    const char* env = std::getenv("LINK_BENCH_TREE");
    const std::filesystem::path root = env ? env : "/usr/share/doc/sqlite3";
    std::vector<std::string> pages;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".html" || !it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        pages.push_back(text.str());
    }
    return pages;
}

std::vector<std::string> makePages(int which) {
    switch (which) {
        case 0: return treePages();
        case 1: {
            std::string page = "<html><body><ul>\n";
            for (int i = 0; i < 1500000; ++i)
                page += "<li><a class=\"l\" href=\"/s" + std::to_string(i % 100) + "/p" + std::to_string(i) +
                        ".html\">p</a>\n";
            return {page + "</ul></body></html>\n"};
        }
        case 2: return {"<a href=\"" + std::string(2 << 20, '&') + "\">x</a> <a href=\"after.html\">after</a>"};
        case 3: return {"<a href=\"" + std::string(2 << 20, 'x') + "\">x</a> <a href=\"after.html\">after</a>"};
        case 4: return {"<p>" + std::string(2 << 20, 'x') + "</p> <a href=\"after.html\">after</a>"};
        case 5: {
            std::string page;
            for (int i = 0; i < 64 * 1024 / 3; ++i) page += "<a\n";
            return {page + "<a href=\"x.html\">"};
        }
        case 6: {
            std::string page;
            for (int i = 0; i < 11 * 1024 * 1024 / 3; ++i) page += "<a ";
            return {page + "href=y.html>"};
        }
        case 7:
        case 8:
        case 9: {
            const size_t size = size_t{1} << (20 + 2 * (which - 7));
            std::string page = "<html><head><base href=\"http://www.a.b/";
            page.append(size / 2, 'x');
            page += "/\"></head><body>\n";
            for (int i = 0; page.size() < size; ++i) page += "<a href=p" + std::to_string(i) + ".html>p</a>\n";
            return {page};
        }
        case 10:
        case 11:
        case 12: {
            const size_t size = size_t{1} << (20 + 2 * (which - 10));
            std::string page = "<a href=\"";
            while (page.size() < size) page += "&#&#x";
            return {page + "\">x</a> <a href=\"after.html\">after</a>"};
        }
        case 13:
        case 14:
        case 15: {
            const size_t size = size_t{1} << (20 + 2 * (which - 13));
            std::string page = "<a href=\"http://www.a.b";
            page.append(size / 2, ':');
            page += '/';
            page.append(size / 2, 'x');
            return {page + "\">x</a> <a href=\"after.html\">after</a>"};
        }
        case 16:
        case 17:
        case 18: {
            // ISO-2022-JP: two-byte text between the escapes ESC $ B and ESC ( B, in the text and
            // in each link's path and query.
            const size_t size = size_t{1} << (20 + 2 * (which - 16));
            std::string page = "<html><head><meta charset=\"iso-2022-jp\"><title>\x1B$B:w0z\x1B(B</title></head><body>\n";
            for (int i = 0; page.size() < size; ++i)
                page += "<p>\x1B$BF|K\\8l$NJ8>O$G$9\x1B(B <a href=\"\x1B$B:w0z\x1B(B" + std::to_string(i) +
                        ".html?q=\x1B$BF|K\\8l\x1B(B\">\x1B$B<!$X\x1B(B</a></p>\n";
            return {page + "</body></html>\n"};
        }
        default: {
            // Links each beside an icon drawn inline, as a drawing program writes it.
            std::string page = "<html><body><nav>\n";
            for (int i = 0; page.size() < (size_t{4} << 20); ++i)
                page += "<a href=\"/p" + std::to_string(i) +
                        ".html\"><svg class=\"icon\" viewBox=\"0 0 24 24\" aria-hidden=\"true\"><title/>"
                        "<path d=\"M3 9l9-7 9 7v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z\"/><g><circle cx=\"12\" cy=\"12\" "
                        "r=\"3\"></circle></g></svg> Page</a>\n";
            return {page + "</nav></body></html>\n"};
        }
    }
}

// Each set is made once, when a benchmark first asks for it.
const std::vector<std::string>& pageSet(int which) {
    static std::vector<std::string> sets[20];
    static bool made[20] = {};
    if (!made[which]) {
        sets[which] = makePages(which);
        made[which] = true;
    }
    return sets[which];
}

int64_t bytesOf(const std::vector<std::string>& pages) {
    int64_t n = 0;
    for (const auto& p : pages) n += static_cast<int64_t>(p.size());
    return n;
}

void reader(benchmark::State& state) {
    const auto& pages = pageSet(static_cast<int>(state.range(0)));
    if (pages.empty()) {
        state.SkipWithError("no pages (set LINK_BENCH_TREE to a folder of .html files)");
        return;
    }
    int64_t links = 0;
    for (auto _ : state) {
        for (const std::string& content : pages) {
            const PageLinks::Page page = PageLinks::Read(content);
            for (const PageLinks::Anchor& a : page.Anchors) {
                std::string link = PageLinks::Clean(a.Href);
                benchmark::DoNotOptimize(link.data());
                ++links;
            }
        }
    }
    state.SetBytesProcessed(bytesOf(pages) * state.iterations());
    state.counters["links"] = benchmark::Counter(static_cast<double>(links) / state.iterations());
}

// The addresses each page offers as the crawl takes them; with `normal`, also their normal form.
void offered(benchmark::State& state, bool normal) {
    const auto& pages = pageSet(static_cast<int>(state.range(0)));
    if (pages.empty()) {
        state.SkipWithError("no pages (set LINK_BENCH_TREE to a folder of .html files)");
        return;
    }
    int64_t offered = 0;
    for (auto _ : state) {
        for (const std::string& content : pages) {
            const PageLinks::Links found(content, "", "http://www.a.b/dir/page.html");
            for (size_t i = 0; i < found.Count(); ++i) {
                const std::string url = found.URL(i);
                if (url.empty()) continue;
                if (normal) {
                    std::string form = mURLs::NormalForm(url);
                    benchmark::DoNotOptimize(form.data());
                } else {
                    benchmark::DoNotOptimize(url.data());
                }
                ++offered;
            }
        }
    }
    state.SetBytesProcessed(bytesOf(pages) * state.iterations());
    state.counters["offered"] = benchmark::Counter(static_cast<double>(offered) / state.iterations());
}

void links(benchmark::State& state) { offered(state, false); }
void normalForms(benchmark::State& state) { offered(state, true); }

void oldPattern(benchmark::State& state) {
    const auto& pages = pageSet(static_cast<int>(state.range(0)));
    if (pages.empty()) {
        state.SkipWithError("no pages (set LINK_BENCH_TREE to a folder of .html files)");
        return;
    }
    rt::RegEx finder;
    finder.SearchPattern = kOldPattern;
    finder.Options.CaseSensitive = false;
    finder.Options.Greedy = true;
    int64_t links = 0;
    for (auto _ : state) {
        for (const std::string& content : pages) {
            long position = 0;
            while (auto m = finder.Search(content, position)) {
                std::string link = m->SubExpressionString(2);
                benchmark::DoNotOptimize(link.data());
                ++links;
                position = m->SubExpressionStartB(0) + m->MatchLength();
            }
        }
    }
    state.SetBytesProcessed(bytesOf(pages) * state.iterations());
    state.counters["links"] = benchmark::Counter(static_cast<double>(links) / state.iterations());
}

BENCHMARK(reader)->ArgName("Tree")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(oldPattern)->ArgName("Tree")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(reader)->ArgName("Anchors")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(oldPattern)->ArgName("Anchors")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(reader)->ArgName("Ampersands")->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(oldPattern)->ArgName("Ampersands")->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(reader)->ArgName("PlainHref")->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(oldPattern)->ArgName("PlainHref")->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(reader)->ArgName("PlainText")->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(oldPattern)->ArgName("PlainText")->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(reader)->ArgName("LineBreaks")->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(oldPattern)->ArgName("LineBreaks")->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(reader)->ArgName("Blanks")->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(oldPattern)->ArgName("Blanks")->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(links)->ArgName("Tree")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(links)->ArgName("Anchors")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(links)->ArgName("Base1")->Arg(7)->Unit(benchmark::kMillisecond);
BENCHMARK(links)->ArgName("Base4")->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(links)->ArgName("Base16")->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(reader)->ArgName("Numeric1")->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(reader)->ArgName("Numeric4")->Arg(11)->Unit(benchmark::kMillisecond);
BENCHMARK(reader)->ArgName("Numeric16")->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(links)->ArgName("Numeric1")->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(links)->ArgName("Numeric4")->Arg(11)->Unit(benchmark::kMillisecond);
BENCHMARK(links)->ArgName("Numeric16")->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(normalForms)->ArgName("Tree")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(normalForms)->ArgName("Anchors")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(normalForms)->ArgName("Colons1")->Arg(13)->Unit(benchmark::kMillisecond);
BENCHMARK(normalForms)->ArgName("Colons4")->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(normalForms)->ArgName("Colons16")->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(links)->ArgName("Jis1")->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(links)->ArgName("Jis4")->Arg(17)->Unit(benchmark::kMillisecond);
BENCHMARK(links)->ArgName("Jis16")->Arg(18)->Unit(benchmark::kMillisecond);
BENCHMARK(reader)->ArgName("Icons")->Arg(19)->Unit(benchmark::kMillisecond);
BENCHMARK(oldPattern)->ArgName("Icons")->Arg(19)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
