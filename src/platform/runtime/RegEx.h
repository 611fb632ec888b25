#pragma once
// Regular-expression search over PCRE2 (8-bit, byte offsets, JIT when the library has it).
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rt {

struct RegExOptions {
    bool CaseSensitive = false;   // the framework's default ignores case
    bool Greedy = true;
    bool DotMatchAll = false;     // "." also matches line ends
    bool TreatTargetAsOneLine = false;
    bool ReplaceAllMatches = false;
};

class RegExMatch {
public:
    int SubExpressionCount() const { return static_cast<int>(mStarts.size()); }
    // Index 0 is the whole match. A group that took no part gives "" and start -1.
    std::string SubExpressionString(int index) const;
    // Byte offset (from 0) where the group starts in the searched text.
    long SubExpressionStartB(int index) const;
    long MatchLength() const { return mStarts.empty() ? 0 : static_cast<long>(mTexts[0].size()); }

private:
    friend class RegEx;
    std::vector<long> mStarts;
    std::vector<std::string> mTexts;
};

class RegEx {
public:
    RegEx();
    ~RegEx();
    RegEx(const RegEx&) = delete;
    RegEx& operator=(const RegEx&) = delete;

    std::string SearchPattern;
    std::string ReplacementPattern;   // "\1".."\9" stand for groups
    RegExOptions Options;
    long SearchStartPosition = 0;     // byte offset of the next Search without a start

    // Searches from `start` (a byte offset); throws RegExSearchPatternException for a bad
    // pattern. Moves SearchStartPosition past the match.
    std::optional<RegExMatch> Search(const std::string& target, long start);
    std::optional<RegExMatch> Search(const std::string& target) { return Search(target, SearchStartPosition); }
    // Replaces the first match (or all, with Options.ReplaceAllMatches).
    std::string Replace(const std::string& target);

private:
    void compile();
    struct Compiled;
    std::unique_ptr<Compiled> mCompiled;
};

}  // namespace rt
