/*
 * Splits an INI text into lines, groups them into sections, answers lookups and builds edited
 * copies of the text. The constructor does all the parsing: one pass cuts and classifies the
 * lines, a second builds the sections and their lower-cased indexes. Lookups go through
 * FindSection and the section's key index to a line number. Edits turn line numbers back into byte
 * offsets and copy the text around the change, so bytes outside it stay as they were. Names and
 * values are views into text_, which nothing changes after construction.
 */
#include "platform/ProfileDocument.h"

namespace platform {

// The result is a view into `s` and lives no longer than the bytes behind it. In a text of blanks
// only, b runs up to e and the view is empty.
std::string_view ProfileTrim(std::string_view s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // trimmed as blanks.
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return s.substr(b, e - b);
}

std::string ProfileLower(std::string_view s)
{
    std::string out(s);
    // Bytes from 0x80 up stay as they are, so names that differ in the case of a non-ASCII letter
    // are different names.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

ProfileDocument::ProfileDocument(std::string text, std::string newLineEnd)
    : text_(std::move(text)), eol_(std::move(newLineEnd))
{
    // The views must come from the member, as the parameter `text` has been moved from by now.
    const std::string_view all(text_);
    for (std::size_t pos = 0; pos < all.size();) {
        Line line;
        line.begin = pos;
        // CR LF, LF and a CR alone each end a line.
        const std::size_t end = all.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            line.length = all.size() - pos;
            pos = all.size();
        } else {
            line.length = end - pos;
            // In "a\r\nb" the CR is at 1, so the line end takes 2 bytes and the next line begins
            // at 3; with 1 byte the LF would become a blank line of its own.
            line.eolLength = (all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ? 2 : 1;
            pos = end + line.eolLength;
        }
        if (eol_.empty() && line.eolLength != 0)
            eol_ = all.substr(line.begin + line.length, line.eolLength);

        const std::string_view t = ProfileTrim(all.substr(line.begin, line.length));
        if (t.empty()) {
            line.kind = Kind::Blank;
        } else if (t.front() == ';') {
            line.kind = Kind::Comment;
        } else if (const std::size_t close = t.rfind(']'); t.front() == '[' && close != std::string_view::npos) {
            // This test comes before the one for '=', so "[a]=b" is a header named a, while "[a=b"
            // without a ']' is a key named "[a".
            line.kind = Kind::Header;
            line.name = ProfileTrim(t.substr(1, close - 1));
        } else if (const std::size_t eq = t.find('='); eq != std::string_view::npos) {
            line.kind = Kind::Key;
            line.name = ProfileTrim(t.substr(0, eq));
            line.value = ProfileTrim(t.substr(eq + 1));
        } else {
            line.kind = Kind::Other;
            line.name = t;
        }
        lines_.push_back(line);
    }
    if (eol_.empty())
        eol_ = "\r\n";

    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Header) {
            if (!sections_.empty())
                sections_.back().end = i;
            Section s;
            s.name = line.name;
            s.header = i;
            s.contentEnd = i + 1;
            sections_.push_back(std::move(s));
            // An unnamed section is still stored, so that it ends the section before it and takes
            // the lines below it; without an index entry no lookup finds it. For a repeated name
            // emplace keeps the first section.
            if (!line.name.empty())
                sectionIndex_.emplace(ProfileLower(line.name), sections_.size() - 1);
        } else if (!sections_.empty() && (line.kind == Kind::Key || line.kind == Kind::Other)) {
            Section& s = sections_.back();
            // Blank and comment lines do not move contentEnd, so a new key goes in before the
            // blank lines that part this section from the next.
            s.contentEnd = i + 1;
            if (line.kind == Kind::Key)
                s.keys.emplace(ProfileLower(line.name), i);  // the first of equal keys stays
        }
    }
    if (!sections_.empty())
        sections_.back().end = lines_.size();
}

const ProfileDocument::Section* ProfileDocument::FindSection(std::string_view section) const
{
    const std::string_view name = ProfileTrim(section);
    if (name.empty())
        return nullptr;
    const auto it = sectionIndex_.find(ProfileLower(name));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

// The view returned points into this document's text and must not outlive the document.
std::optional<std::string_view> ProfileDocument::Find(std::string_view section, std::string_view key) const
{
    const Section* s = FindSection(section);
    if (s == nullptr)
        return std::nullopt;
    const auto it = s->keys.find(ProfileLower(ProfileTrim(key)));
    if (it == s->keys.end())
        return std::nullopt;
    return lines_[it->second].value;
}

std::vector<std::string> ProfileDocument::SectionLines(std::string_view section) const
{
    std::vector<std::string> out;
    const Section* s = FindSection(section);
    if (s == nullptr)
        return out;
    for (std::size_t i = s->header + 1; i < s->end; ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Key)
            out.push_back(std::string(line.name) + "=" + std::string(line.value));
        else if (line.kind == Kind::Other)
            out.emplace_back(line.name);
    }
    return out;
}

std::vector<std::string> ProfileDocument::SectionNames() const
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].name.empty())
            continue;
        // The index holds the first section of each name, so a repeated header finds another
        // number than its own and is left out.
        const auto it = sectionIndex_.find(ProfileLower(sections_[i].name));
        if (it != sectionIndex_.end() && it->second == i)
            out.emplace_back(sections_[i].name);
    }
    return out;
}

std::string ProfileDocument::Splice(std::size_t from, std::size_t to, const std::string& insert) const
{
    std::string out;
    out.reserve(text_.size() + insert.size() + eol_.size());
    out.append(text_, 0, from);
    // For the text "a=1" and from = 3 the line end goes in first, else the insert would run on in
    // the same line. The test from > 0 also keeps back() off an empty text.
    if (!insert.empty() && from == text_.size() && from > 0 && text_.back() != '\n' && text_.back() != '\r')
        out += eol_;  // the last line had no line end
    out += insert;
    out.append(text_, to, std::string::npos);
    return out;
}

std::optional<std::string> ProfileDocument::WithValue(std::string_view section, std::string_view key,
                                                      std::string_view value) const
{
    const std::string keyName(ProfileTrim(key));
    const Section* s = FindSection(section);
    if (s == nullptr)
        return Splice(text_.size(), text_.size(),
                      "[" + std::string(ProfileTrim(section)) + "]" + eol_ + keyName + "=" + std::string(value) + eol_);
    if (const auto it = s->keys.find(ProfileLower(keyName)); it != s->keys.end()) {
        const Line& line = lines_[it->second];  // keeps its key's spelling and its line end
        std::string replacement = std::string(line.name) + "=" + std::string(value);
        // The raw line is compared, spacing included: "Width = 640" set to 640 becomes "Width=640"
        // and counts as a change.
        if (std::string_view(text_).substr(line.begin, line.length) == replacement)
            return std::nullopt;
        return Splice(line.begin, line.begin + line.length, replacement);
    }
    // contentEnd is at least header + 1, so there is a line before it; in a section without
    // content that is the header itself.
    const std::size_t at = LineEnd(s->contentEnd - 1);
    return Splice(at, at, keyName + "=" + std::string(value) + eol_);
}

std::optional<std::string> ProfileDocument::WithoutKey(std::string_view section, std::string_view key) const
{
    const Section* s = FindSection(section);
    if (s == nullptr)
        return std::nullopt;
    const std::string wanted = ProfileLower(ProfileTrim(key));
    if (s->keys.find(wanted) == s->keys.end())
        return std::nullopt;
    std::string out;
    out.reserve(text_.size());
    std::size_t kept = 0;  // bytes before this offset are decided
    // All lines with this key go, as a later duplicate would otherwise become the first one and
    // show its value after the next parse.
    for (std::size_t i = s->header + 1; i < s->end; ++i) {
        const Line& line = lines_[i];
        if (line.kind != Kind::Key || ProfileLower(line.name) != wanted)
            continue;
        // Removing x from "[a]\nx=1\ny=2\nx=3\n" copies bytes 0-3, moves kept to 8, copies 8-11
        // and moves kept to 16, the end of the text.
        out.append(text_, kept, line.begin - kept);
        kept = LineEnd(i);
    }
    out.append(text_, kept, std::string::npos);
    return out;
}

std::optional<std::string> ProfileDocument::WithoutSection(std::string_view section) const
{
    const std::string_view name = ProfileTrim(section);
    if (FindSection(name) == nullptr)
        return std::nullopt;
    const std::string wanted = ProfileLower(name);
    std::string out;
    out.reserve(text_.size());
    std::size_t kept = 0;
    // Repeated sections of the name go too, for the same reason as repeated keys.
    for (const Section& s : sections_) {
        if (ProfileLower(s.name) != wanted)
            continue;
        out.append(text_, kept, lines_[s.header].begin - kept);
        // This runs up to the next header, so comments and blank lines at the section's end go
        // with it.
        kept = LineEnd(s.end - 1);
    }
    out.append(text_, kept, std::string::npos);
    return out;
}

std::string ProfileDocument::WithSectionLines(std::string_view section, const std::vector<std::string>& lines) const
{
    std::string body;
    for (const std::string& line : lines)
        if (!line.empty())
            body += line + eol_;
    const Section* s = FindSection(section);
    if (s == nullptr)
        return Splice(text_.size(), text_.size(), "[" + std::string(ProfileTrim(section)) + "]" + eol_ + body);
    // Comments between the old lines are replaced with them; those after the last key or other
    // line stay.
    return Splice(LineEnd(s->header), LineEnd(s->contentEnd - 1), body);
}

}  // namespace platform
