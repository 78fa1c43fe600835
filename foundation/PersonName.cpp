#include "foundation/PersonName.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"

#include <optional>
#include <vector>

// GCC 12 reports false "may be used uninitialized" warnings inside <regex> after inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr std::size_t kDicomComponents = 5;

std::vector<std::string> DicomComponents(std::string_view name)
{
    std::vector<std::string> parts = SplitString(name, '^', true);
    if (parts.size() > kDicomComponents)
        parts.resize(kDicomComponents);
    parts.resize(kDicomComponents);
    return parts;
}

std::string DisplayForm(std::string_view given, std::string_view middle, std::string_view family,
                        std::string_view prefix, std::string_view suffix)
{
    std::string out;
    if (!prefix.empty())
        out.append(prefix).append(" ");
    out.append(family).append(", ").append(given);
    if (!middle.empty())
        out.append(" ").append(middle);
    if (!suffix.empty())
        out.append(", ").append(suffix);
    if (EndsWith(out, ", "))
        out.resize(out.size() - 2);
    return out;
}

// Wildcards to regular-expression syntax in one pass, so that the ".*" written for a "%" is not
// converted again.
std::string WildcardToRegex(std::string_view pattern)
{
    std::string out;
    out.reserve(pattern.size() * 2);
    for (const char c : pattern) {
        if (c == '_')
            out += '.';
        else if (c == '%' || c == '*')
            out += ".*";
        else
            out += c;
    }
    return out;
}

// Numbers of more than this many digits (leading zeros aside) in a repetition count or a
// back-reference are refused: the library builds one state per repeat and refuses more than
// 100 000 anyway (and refuses back-references here), but it reads the number first, and a
// longer one overflows that reading (a wrapped count then compiles and matches wrongly).
constexpr std::size_t kMaxNumberDigits = 6;

// The length of the run of digits at `at`, leading zeros left out; `at` moves past the run.
std::size_t SignificantDigits(std::string_view text, std::size_t& at)
{
    while (at < text.size() && text[at] == '0')
        ++at;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        ++digits;
    return digits;
}

// Whether a repetition count in braces ({n}, {n,} or {n,m}) or a back-reference (\n) holds a
// number longer than the library can read; braces inside a bracket expression are literal.
bool HasOverlongNumber(std::string_view expression)
{
    bool inBracket = false;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        if (c == '\\') {
            std::size_t at = i + 1;
            if (at < expression.size() && expression[at] >= '1' && expression[at] <= '9' &&
                SignificantDigits(expression, at) > kMaxNumberDigits)
                return true;
            ++i;
        } else if (inBracket) {
            inBracket = c != ']';
        } else if (c == '[') {
            inBracket = true;
        } else if (c == '{') {
            std::size_t at = i + 1;
            if (SignificantDigits(expression, at) > kMaxNumberDigits)
                return true;
            if (at < expression.size() && expression[at] == ',' &&
                SignificantDigits(expression, ++at) > kMaxNumberDigits)
                return true;
        }
    }
    return false;
}

bool SearchRegex(const std::string& expression, std::string_view text)
{
    // The lists test one pattern against every row: keep the last compiled one per thread
    // (a malformed one is remembered too, and logged once).
    struct Compiled {
        bool set = false;
        std::string expression;
        std::optional<std::regex> regex;
    };
    thread_local Compiled last;
    if (!last.set || last.expression != expression) {
        last.set = true;
        last.expression = expression;
        last.regex.reset();
        if (HasOverlongNumber(expression)) {
            VQ_LOG(LOG_WARNING, "Exception in MatchRegex: %s", "a number in the expression is too large");
            return false;
        }
        try {
            // The polynomial (breadth-first) engine: the default one backtracks, so a pattern such
            // as "(A*)*B" takes exponential time and a long text overflows the stack. It refuses
            // back-references, which then count as a malformed pattern.
            last.regex.emplace(expression, std::regex::ECMAScript | std::regex_constants::__polynomial);
        } catch (const std::exception& e) {
            VQ_LOG(LOG_WARNING, "Exception in MatchRegex: %s", e.what());
        }
    }
    if (!last.regex)
        return false;
    try {
        return std::regex_search(text.begin(), text.end(), *last.regex);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_WARNING, "Exception in MatchRegex: %s", e.what());
        return false;
    }
}

}  // namespace

void ParsePersonName(std::string_view name, std::string& given, std::string& middle, std::string& family,
                     std::string& prefix, std::string& suffix)
{
    given.clear();
    middle.clear();
    family.clear();
    prefix.clear();
    suffix.clear();
    if (name.find('^') != std::string_view::npos) {
        const std::vector<std::string> parts = DicomComponents(name);
        family = parts[0];
        given = parts[1];
        middle = parts[2];
        prefix = parts[3];
        suffix = parts[4];
        return;
    }
    std::vector<std::string> parts = SplitString(name, ',', true);
    parts.resize(3);
    family = parts[0];
    given = parts[1];
    suffix = parts[2];
    if (const std::size_t blank = family.find(' '); blank != std::string::npos) {
        prefix = family.substr(0, blank);
        family = Trim(family.substr(blank + 1));
    }
    if (const std::size_t blank = given.rfind(' '); blank != std::string::npos) {
        middle = given.substr(blank + 1);
        given = Trim(given.substr(0, blank));
    }
}

void ComposePersonName(std::string& text, std::string_view given, std::string_view middle, std::string_view family,
                       std::string_view prefix, std::string_view suffix, bool dicomForm)
{
    const std::string g = Trim(given), m = Trim(middle), f = Trim(family), p = Trim(prefix), s = Trim(suffix);
    if (dicomForm)
        text = f + "^" + g + "^" + m + "^" + p + "^" + s;
    else
        text = DisplayForm(g, m, f, p, s);
}

std::string MakeNicePersonName(std::string_view dicomName)
{
    if (dicomName.empty())
        return "N-A";
    const std::vector<std::string> parts = DicomComponents(dicomName);
    return DisplayForm(parts[1], parts[2], parts[0], parts[3], parts[4]);
}

std::string MakePersonNameQuery(std::string_view typed)
{
    if (typed.empty())
        return std::string(typed);
    std::string text = Trim(typed);
    bool exact = false;
    if (StartsWith(text, "\\\\")) {
        text.erase(0, 1);
    } else if (StartsWith(text, "\\")) {
        text.erase(0, 1);
        exact = true;
    }
    std::string query;
    if (!exact && text.find(',') != std::string::npos) {
        std::vector<std::string> parts = SplitCSV(text, ",", 4, true);
        if (parts.size() < kDicomComponents && EndsWith(text, ","))
            parts.emplace_back();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                query += '^';
            query += parts[i].empty() ? std::string("*") : ToUpper(parts[i]);
        }
        if (!EndsWith(query, "*"))
            query += '*';
    } else {
        query = (exact || EndsWith(text, "*")) ? ToUpper(text) : text;
    }
    while (EndsWith(query, "^"))
        query.pop_back();
    return query;
}

std::string FormatSSN(std::string_view ssn)
{
    if (ssn.size() != 9)
        return std::string(ssn);
    return std::string(ssn.substr(0, 3)) + "-" + std::string(ssn.substr(3, 2)) + "-" + std::string(ssn.substr(5, 4));
}

std::string UnformatSSN(std::string_view ssn)
{
    if (ssn.size() != 11)
        return std::string(ssn);
    return std::string(ssn.substr(0, 3)) + std::string(ssn.substr(4, 2)) + std::string(ssn.substr(7, 4));
}

bool MatchWildcard(std::string_view pattern, std::string_view text)
{
    if (pattern.size() > kMaxMatchPatternLength)
        return false;
    return SearchRegex(ToUpper(WildcardToRegex(pattern)), ToUpper(text));
}

bool MatchPersonNameWildcard(std::string_view pattern, std::string_view displayName)
{
    if (pattern.size() > kMaxMatchPatternLength)
        return false;
    std::string expression = WildcardToRegex(pattern);
    const std::size_t first = expression.find('^');
    if (first != std::string::npos && first > 0)
        expression.replace(first, 1, "..");
    ReplaceAll(expression, "^", ".*");
    return SearchRegex(ToUpper(expression), ToUpper(displayName));
}

bool MatchRegex(std::string_view expression, std::string_view text)
{
    if (expression.size() > kMaxMatchPatternLength)
        return false;
    return SearchRegex(std::string(expression), text);
}
