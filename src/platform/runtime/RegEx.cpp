// Compiles SearchPattern with PCRE2 under flags taken from Options, and keeps the code and its
// match data until either changes. Search makes one match from a byte offset, copies each group's
// start and text into a RegExMatch, and moves SearchStartPosition past the match. Replace calls
// Search again and again, copying the text between matches and expanding backslash-digit
// references from ReplacementPattern.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "RegEx.h"

#include <pcre2.h>

#include "RuntimeException.h"

namespace rt {

struct RegEx::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_data* md = nullptr;
    std::string pattern;
    uint32_t flags = 0;
    ~Compiled() {
        if (md) pcre2_match_data_free(md);
        if (code) pcre2_code_free(code);
    }
};

std::string RegExMatch::SubExpressionString(int index) const {
    if (index < 0 || index >= static_cast<int>(mTexts.size())) return {};
    return mTexts[index];
}

long RegExMatch::SubExpressionStartB(int index) const {
    if (index < 0 || index >= static_cast<int>(mStarts.size())) return -1;
    return mStarts[index];
}

RegEx::RegEx() = default;
RegEx::~RegEx() = default;

void RegEx::compile() {
    uint32_t flags = 0;
    if (!Options.CaseSensitive) flags |= PCRE2_CASELESS;
    if (!Options.Greedy) flags |= PCRE2_UNGREEDY;
    if (Options.DotMatchAll) flags |= PCRE2_DOTALL;
    if (!Options.TreatTargetAsOneLine) flags |= PCRE2_MULTILINE;
    // The kept code is reused only while both the pattern and the flags are unchanged, so editing
    // SearchPattern or Options takes effect on the next Search.
    if (mCompiled && mCompiled->pattern == SearchPattern && mCompiled->flags == flags) return;

    auto c = std::make_unique<Compiled>();
    int err = 0;
    PCRE2_SIZE off = 0;
    c->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(SearchPattern.data()), SearchPattern.size(),
                            flags, &err, &off, nullptr);
    if (!c->code) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(err, buf, sizeof buf);
        // off is the byte offset in the pattern where compiling failed.
        throw RegExSearchPatternException("Bad search pattern at " + std::to_string(off) + ": " +
                                          reinterpret_cast<char*>(buf));
    }
    pcre2_jit_compile(c->code, PCRE2_JIT_COMPLETE);   // falls back to the interpreter if absent
    c->md = pcre2_match_data_create_from_pattern(c->code, nullptr);
    c->pattern = SearchPattern;
    c->flags = flags;
    mCompiled = std::move(c);
}

std::optional<RegExMatch> RegEx::Search(const std::string& target, long start) {
    compile();
    if (start < 0) start = 0;
    // A start equal to the length is still searched, so a pattern that can match empty text can
    // match at the very end.
    if (static_cast<size_t>(start) > target.size()) return std::nullopt;
    int rc = pcre2_match(mCompiled->code, reinterpret_cast<PCRE2_SPTR>(target.data()), target.size(),
                         static_cast<PCRE2_SIZE>(start), 0, mCompiled->md, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(rc, buf, sizeof buf);
        throw RegExException(reinterpret_cast<char*>(buf));
    }
    uint32_t pairs = pcre2_get_ovector_count(mCompiled->md);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(mCompiled->md);
    uint32_t groups = 0;
    pcre2_pattern_info(mCompiled->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    RegExMatch m;
    // Stops at the pattern's group count or at the pairs the match data holds, whichever is
    // smaller.
    for (uint32_t i = 0; i <= groups && i < pairs; ++i) {
        if (ov[2 * i] == PCRE2_UNSET) {
            m.mStarts.push_back(-1);
            m.mTexts.emplace_back();
        } else {
            m.mStarts.push_back(static_cast<long>(ov[2 * i]));
            m.mTexts.emplace_back(target, ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
        }
    }
    long end = static_cast<long>(ov[1]);
    // Stepping one byte past an empty match keeps a later Search from finding it again at the same
    // spot: [5,8) sets 8, but [5,5) sets 6.
    SearchStartPosition = end > static_cast<long>(ov[0]) ? end : end + 1;
    return m;
}

std::string RegEx::Replace(const std::string& target) {
    std::string out;
    long pos = 0;
    bool replaced = false;
    while (true) {
        if (replaced && !Options.ReplaceAllMatches) break;
        // Each Search also moves SearchStartPosition, so it is left after the last match replaced.
        auto m = Search(target, pos);
        if (!m) break;
        long s = m->SubExpressionStartB(0);
        out.append(target, pos, s - pos);
        for (size_t i = 0; i < ReplacementPattern.size(); ++i) {
            char c = ReplacementPattern[i];
            // Only one digit is read, so \12 is group 1 followed by a literal 2. A group number
            // past the count adds nothing.
            if (c == '\\' && i + 1 < ReplacementPattern.size() && ReplacementPattern[i + 1] >= '0' &&
                ReplacementPattern[i + 1] <= '9') {
                out += m->SubExpressionString(ReplacementPattern[i + 1] - '0');
                ++i;
            } else {
                out += c;
            }
        }
        long e = s + m->MatchLength();
        if (e == s) {   // an empty match: keep one character and move on
            // At the end of the text there is no byte to keep, so e passes the length by one and
            // the loop ends.
            if (static_cast<size_t>(e) < target.size()) out += target[e];
            e += 1;
        }
        pos = e;
        replaced = true;
        if (static_cast<size_t>(pos) > target.size()) break;
    }
    if (static_cast<size_t>(pos) < target.size()) out.append(target, pos, std::string::npos);
    return out;
}

}  // namespace rt
