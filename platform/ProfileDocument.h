#pragma once
// One INI text, parsed once and never changed: the lines with their line ends, the
// sections with an index by lower-cased name, and per section an index of its keys.
// Edits do not change the document; they return the whole new text (or nothing when the
// text would stay as it is), so the caller can write it and parse it again.
//
// Lines end with CR LF, LF or a CR alone, as Windows reads them.
// Line kinds: blank; comment (first non-blank byte ';'); section header ('[' first, the
// name up to the last ']', trimmed); key (a '=' in it: the trimmed text before the first
// '=' is the key, the trimmed rest the value); any other line is kept but is not a key.
// Lines before the first header, and sections with an empty name, belong to no section.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class ProfileDocument {
public:
    ProfileDocument() : ProfileDocument(std::string()) {}
    // New lines end with `newLineEnd`; when it is empty, as the text's first line does (CR LF
    // in a text without line ends).
    explicit ProfileDocument(std::string text, std::string newLineEnd = {});
    // The views below point into the text, so a document stays where it was made.
    ProfileDocument(const ProfileDocument&) = delete;
    ProfileDocument& operator=(const ProfileDocument&) = delete;

    const std::string& Text() const { return text_; }
    const std::string& NewLineEnd() const { return eol_; }

    // The trimmed value of the first key of that name in the first section of that name
    // (quotes not removed); nothing when the section or the key is missing.
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
    // The section's key lines as "key=value" (both trimmed, quotes kept) and its other
    // lines trimmed, in file order; comments and blank lines are left out.
    std::vector<std::string> SectionLines(std::string_view section) const;
    // Every named section once, at the place of its first header.
    std::vector<std::string> SectionNames() const;

    // Nothing when the key's line already reads "key=value" exactly.
    std::optional<std::string> WithValue(std::string_view section, std::string_view key, std::string_view value) const;
    std::optional<std::string> WithoutKey(std::string_view section, std::string_view key) const;
    std::optional<std::string> WithoutSection(std::string_view section) const;
    std::string WithSectionLines(std::string_view section, const std::vector<std::string>& lines) const;

private:
    enum class Kind { Blank, Comment, Header, Key, Other };
    struct Line {
        std::size_t begin = 0;      // offset of the first byte
        std::size_t length = 0;     // without the line end
        std::size_t eolLength = 0;  // 0 (last line), 1 (LF or CR) or 2 (CR LF)
        Kind kind = Kind::Other;
        std::string_view name;   // the key, the section name or the whole other line, trimmed
        std::string_view value;  // the key's value, trimmed
    };
    struct Section {
        std::string_view name;
        std::size_t header = 0;      // line of the header
        std::size_t end = 0;         // line after the last line of the section
        std::size_t contentEnd = 0;  // line after the last key or other line (header + 1 when none)
        std::unordered_map<std::string, std::size_t> keys;  // lower-cased key -> first line
    };

    const Section* FindSection(std::string_view section) const;
    std::size_t LineEnd(std::size_t line) const
    {
        return lines_[line].begin + lines_[line].length + lines_[line].eolLength;
    }
    // The text with the bytes [from, to) replaced by `insert`; when the byte before
    // `from` is the end of a last line without line end, one is added first.
    std::string Splice(std::size_t from, std::size_t to, const std::string& insert) const;

    std::string text_;
    std::string eol_;  // line end of new lines: the file's first one, CR LF when it has none
    std::vector<Line> lines_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> sectionIndex_;  // lower-cased name -> first section
};

// Byte helpers of the INI rules: trims remove 0x00-0x20, case folds ASCII only.
std::string_view ProfileTrim(std::string_view s);
std::string ProfileLower(std::string_view s);

}  // namespace platform
