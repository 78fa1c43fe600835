#include "foundation/StringUtils.h"

#include "foundation/CLocale.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// ---- basics ------------------------------------------------------------------------------

std::string StrFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = StrFormatV(format, args);
    va_end(args);
    return text;
}

std::string StrFormatV(const char* format, va_list args)
{
    // The Qt application sets the user's locale at start; formatted numbers must not follow it.
    const ScopedCLocale cLocale;
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return std::string();
    if (static_cast<std::size_t>(needed) < sizeof small)
        return std::string(small, static_cast<std::size_t>(needed));
    std::vector<char> big(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<std::size_t>(needed));
}

std::string ToUpper(std::string_view text)
{
    std::string out(text);
    MakeUpper(out);
    return out;
}

std::string ToLower(std::string_view text)
{
    std::string out(text);
    MakeLower(out);
    return out;
}

void MakeUpper(std::string& text)
{
    for (char& c : text)
        c = ToUpperAscii(c);
}

void MakeLower(std::string& text)
{
    for (char& c : text)
        c = ToLowerAscii(c);
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(ToLowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(ToLowerAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from)
{
    if (from > text.size() || what.size() > text.size() - from)
        return std::string_view::npos;
    for (std::size_t i = from; i + what.size() <= text.size(); ++i)
        if (EqualsNoCase(text.substr(i, what.size()), what))
            return i;
    return std::string_view::npos;
}

bool ContainsNoCase(std::string_view text, std::string_view what)
{
    return FindNoCase(text, what) != std::string_view::npos;
}

void TrimLeft(std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlankByte(static_cast<unsigned char>(text[i])))
        ++i;
    text.erase(0, i);
}

void TrimRight(std::string& text)
{
    std::size_t n = text.size();
    while (n > 0 && IsBlankByte(static_cast<unsigned char>(text[n - 1])))
        --n;
    text.resize(n);
}

void TrimBlanks(std::string& text)
{
    TrimRight(text);
    TrimLeft(text);
}

std::string Trim(std::string_view text)
{
    std::string out(text);
    TrimBlanks(out);
    return out;
}

void TrimLeftChars(std::string& text, std::string_view chars)
{
    text.erase(0, std::min(text.size(), text.find_first_not_of(chars)));
}

void TrimRightChars(std::string& text, std::string_view chars)
{
    const std::size_t last = text.find_last_not_of(chars);
    text.resize(last == std::string::npos ? 0 : last + 1);
}

void TrimChars(std::string& text, std::string_view chars)
{
    TrimRightChars(text, chars);
    TrimLeftChars(text, chars);
}

namespace {
std::size_t Clamp(std::ptrdiff_t value, std::size_t size)
{
    if (value < 0)
        return 0;
    return std::min(static_cast<std::size_t>(value), size);
}
}  // namespace

std::string Left(std::string_view text, std::ptrdiff_t count)
{
    return std::string(text.substr(0, Clamp(count, text.size())));
}

std::string Right(std::string_view text, std::ptrdiff_t count)
{
    const std::size_t n = Clamp(count, text.size());
    return std::string(text.substr(text.size() - n));
}

std::string Mid(std::string_view text, std::ptrdiff_t first)
{
    return std::string(text.substr(Clamp(first, text.size())));
}

std::string Mid(std::string_view text, std::ptrdiff_t first, std::ptrdiff_t count)
{
    const std::size_t start = Clamp(first, text.size());
    return std::string(text.substr(start, Clamp(count, text.size() - start)));
}

void InsertAt(std::string& text, std::ptrdiff_t index, std::string_view what)
{
    text.insert(Clamp(index, text.size()), what);
}

int ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return 0;
    int count = 0;
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
        ++count;
    }
    if (count == 0)
        return 0;
    out.append(text, pos, std::string::npos);
    text.swap(out);
    return count;
}

void SplitString(std::vector<std::string>& parts, std::string_view text, char separator, bool trim)
{
    parts.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        parts.emplace_back(text.substr(start, end - start));
        if (trim)
            TrimBlanks(parts.back());
        start = end + 1;
    }
}

std::vector<std::string> SplitString(std::string_view text, char separator, bool trim)
{
    std::vector<std::string> parts;
    SplitString(parts, text, separator, trim);
    return parts;
}

std::string JoinStrings(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.append(separator);
        out.append(parts[i]);
    }
    return out;
}
