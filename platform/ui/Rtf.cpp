#include "platform/ui/Rtf.h"

#include "platform/ProfileEncoding.h"
#include "platform/ui/HtmlDocument.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace platform {
namespace {

bool RtfIsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool RtfIsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int RtfHexValue(char c)
{
    if (RtfIsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Equality decides whether new text joins the last run or starts another, so a new format property
// must be a member here.
struct CharFormat {
    bool bold = false;
    int colour = 0;  // index into the colour table; 0 the default colour
    bool operator==(const CharFormat&) const = default;
};

// What a group saves and its end restores.
struct GroupState {
    CharFormat format;
    bool skip = false;  // inside a destination that shows nothing
    // While this is set, text bytes are read only for the ';' that ends a colour entry.
    bool colourTable = false;
    int unicodeSkip = 1;  // \ucN: fallback characters after \uN
};

struct TextRun {
    CharFormat format;
    // This holds the decoded text unescaped, with \line as a newline; Html() escapes it.
    std::string text;  // UTF-8
};

struct Paragraph {
    bool centred = false;
    std::vector<TextRun> runs;
};

class Converter {
public:
    // The encoding is judged once for the whole input, so one invalid sequence makes every raw
    // byte above 0x7F count as Windows-1252.
    explicit Converter(std::string_view rtf) : rtf_(rtf), utf8Input_(IsValidUtf8(rtf)) {}

    std::string Convert()
    {
        colours_.push_back(std::nullopt);  // index 0: the text's own colour
        for (pos_ = 0; pos_ < rtf_.size();) {
            const char c = rtf_[pos_];
            if (c == '{') {
                stack_.push_back(state_);
                // A nested group inherits format and skipping, but its contents are not colour
                // entries.
                state_.colourTable = false;
                pendingSkip_ = 0;
                ++pos_;
                atGroupStart_ = true;
                continue;
            }
            const bool groupStart = atGroupStart_;
            atGroupStart_ = false;
            if (c == '}') {
                // A last colour without its closing ';' is still entered, before the state that
                // marks the table is replaced.
                if (state_.colourTable && haveColour_)
                    EndColour();
                // A surplus '}' finds an empty stack and leaves the state as it is.
                if (!stack_.empty()) {
                    state_ = stack_.back();
                    stack_.pop_back();
                }
                pendingSkip_ = 0;
                ++pos_;
            } else if (c == '\\') {
                ControlAt(groupStart);
            } else if (c == '\r' || c == '\n') {
                ++pos_;
            } else {
                TextByte();
            }
        }
        EndParagraph(false);
        return Html();
    }

private:
    // Reads one control from the backslash on: either a single symbol, or a word of letters with
    // an optional signed number. Each loop checks the end of the input, so a text cut off in the
    // middle of a control ends quietly.
    void ControlAt(bool groupStart)
    {
        ++pos_;
        if (pos_ >= rtf_.size())
            return;
        const char c = rtf_[pos_];
        if (!RtfIsLetter(c)) {
            ++pos_;
            Symbol(c, groupStart);
            return;
        }
        std::string word;
        while (pos_ < rtf_.size() && RtfIsLetter(rtf_[pos_]) && word.size() < 32)
            word += rtf_[pos_++];
        while (pos_ < rtf_.size() && RtfIsLetter(rtf_[pos_]))  // a longer word is no word of ours
            ++pos_;
        std::optional<long> number;
        bool negative = false;
        // A minus sign belongs to the word only when a digit follows; otherwise it stays in the
        // input as text.
        if (pos_ < rtf_.size() && rtf_[pos_] == '-' && pos_ + 1 < rtf_.size() && RtfIsDigit(rtf_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        if (pos_ < rtf_.size() && RtfIsDigit(rtf_[pos_])) {
            long value = 0;
            while (pos_ < rtf_.size() && RtfIsDigit(rtf_[pos_])) {
                // The limit keeps the value at or below 99999999, which fits a 32-bit long.
                // Further digits are consumed but ignored.
                if (value < 10000000)
                    value = value * 10 + (rtf_[pos_] - '0');
                ++pos_;
            }
            number = negative ? -value : value;
        }
        // One space only ends the word and is not shown; a second space is text.
        if (pos_ < rtf_.size() && rtf_[pos_] == ' ')
            ++pos_;
        Word(word, number, groupStart);
    }

    void Symbol(char c, bool groupStart)
    {
        switch (c) {
        case '{':
        case '}':
        case '\\': Text(std::string(1, c)); break;
        case '~': Text("\xc2\xa0"); break;
        case '_': Text("\xe2\x80\x91"); break;
        case '\'': {
            const int high = pos_ < rtf_.size() ? RtfHexValue(rtf_[pos_]) : -1;
            const int low = pos_ + 1 < rtf_.size() ? RtfHexValue(rtf_[pos_ + 1]) : -1;
            // Without two hex digits nothing more is consumed, so the characters after the quote
            // are read as ordinary input.
            if (high < 0 || low < 0)
                break;
            pos_ += 2;
            if (pendingSkip_ > 0) {  // the fallback of a \uN
                --pendingSkip_;
                break;
            }
            std::string utf8;
            // For \'e9 the byte is 14 * 16 + 9 = 233.
            AppendUtf8(utf8, Windows1252Char(static_cast<unsigned char>(high * 16 + low)));
            Text(utf8);
            break;
        }
        case '*':
            if (groupStart)
                state_.skip = true;
            break;
        case '\r':
        case '\n': EndParagraph(true); break;
        default:  // \- (optional hyphen), \| and the rest show nothing
            break;
        }
    }

    void Word(const std::string& word, std::optional<long> number, bool groupStart)
    {
        if (word == "b") {
            state_.format.bold = !number || *number != 0;
        } else if (word == "plain") {
            state_.format = CharFormat{};
        } else if (word == "cf") {
            // The index is not checked against the table here; Html() ignores one that has no
            // colour.
            state_.format.colour = number && *number > 0 ? static_cast<int>(*number) : 0;
        } else if (word == "par") {
            if (!state_.skip)
                EndParagraph(true);
        } else if (word == "line") {
            Text("\n");
        } else if (word == "tab") {
            Text("\t");
        } else if (word == "pard") {
            centred_ = false;
        } else if (word == "qc") {
            centred_ = true;
        } else if (word == "ql" || word == "qr" || word == "qj") {
            centred_ = false;
        } else if (word == "uc") {
            // Counts outside 0 to 9 fall back to one fallback character.
            state_.unicodeSkip = number && *number >= 0 && *number < 10 ? static_cast<int>(*number) : 1;
        } else if (word == "u") {
            if (number)
                Unicode(*number);
        } else if (word == "colortbl") {
            if (groupStart) {
                state_.colourTable = true;
                // Skipping keeps the table's contents out of the paragraph, while the colour words
                // and ';' are still acted on.
                state_.skip = true;
            }
        } else if (word == "red" || word == "green" || word == "blue") {
            if (state_.colourTable) {
                const int value = number ? static_cast<int>(std::clamp<long>(*number, 0, 255)) : 0;
                (word == "red" ? red_ : word == "green" ? green_ : blue_) = value;
                haveColour_ = true;
            }
        } else if (groupStart && (word == "fonttbl" || word == "stylesheet" || word == "info" || word == "pict" ||
                                  word == "header" || word == "footer" || word == "object" || word == "filetbl" ||
                                  word == "listtable" || word == "listoverridetable" || word == "rsidtbl" ||
                                  word == "generator" || word == "xmlnstbl" || word == "themedata")) {
            state_.skip = true;
        }
    }

    void Unicode(long value)
    {
        if (value < 0)
            value += 65536;
        char32_t cp = static_cast<char32_t>(value & 0xFFFF);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            highSurrogate_ = cp;
            // The fallback after the first half must be swallowed too, or it would show up before
            // the joined character.
            pendingSkip_ = state_.unicodeSkip;
            return;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF && highSurrogate_ != 0)
            cp = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (cp - 0xDC00);
        highSurrogate_ = 0;
        std::string utf8;
        AppendUtf8(utf8, cp);
        Text(utf8);
        pendingSkip_ = state_.unicodeSkip;
    }

    // Consumes one character, which may be several bytes of UTF-8. A fallback is therefore counted
    // in characters, not bytes.
    void TextByte()
    {
        const unsigned char byte = static_cast<unsigned char>(rtf_[pos_]);
        std::size_t length = 1;
        char32_t cp = byte;
        if (byte >= 0x80) {
            if (!utf8Input_ || !DecodeUtf8(rtf_, pos_, cp, length)) {
                length = 1;
                cp = Windows1252Char(byte);
            }
        }
        pos_ += length;
        // This comes before the fallback count and Text(), since ';' must end a colour even though
        // the group is skipped.
        if (state_.colourTable) {
            if (byte == ';')
                EndColour();
            return;
        }
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        std::string utf8;
        AppendUtf8(utf8, cp);
        Text(utf8);
    }

    void EndColour()
    {
        // The colour is packed as 0xRRGGBB: red 47, green 109, blue 181 becomes 0x2f6db5. An entry
        // without components keeps its place in the table as "no colour", so later indexes stay
        // right.
        if (haveColour_)
            colours_.push_back(static_cast<std::uint32_t>((red_ << 16) | (green_ << 8) | blue_));
        else
            colours_.push_back(std::nullopt);
        red_ = green_ = blue_ = 0;
        haveColour_ = false;
        // The first entry (before the first ';') is the default colour, already in place.
        if (!firstColourSeen_) {
            firstColourSeen_ = true;
            colours_.pop_back();
        }
    }

    void Text(const std::string& utf8)
    {
        if (state_.skip || utf8.empty())
            return;
        auto& runs = paragraph_.runs;
        if (runs.empty() || !(runs.back().format == state_.format))
            runs.push_back({state_.format, {}});
        runs.back().text += utf8;
    }

    void EndParagraph(bool explicitEnd)
    {
        // Alignment is taken when the paragraph ends, so the last alignment word before \par
        // decides for all of it.
        paragraph_.centred = centred_;
        // An explicit end keeps an empty paragraph as a blank line. The end of the input adds one
        // only when text is waiting, so a final \par does not yield an extra line.
        if (explicitEnd || !paragraph_.runs.empty())
            paragraphs_.push_back(std::move(paragraph_));
        paragraph_ = Paragraph{};
    }

    std::string Html() const
    {
        std::string html;
        for (const Paragraph& paragraph : paragraphs_) {
            html += paragraph.centred ? "<p align=\"center\" style=\"margin:0;white-space:pre-wrap\">"
                                      : "<p style=\"margin:0;white-space:pre-wrap\">";
            for (const auto& run : paragraph.runs) {
                // Escaping must come before the tags are added, or the tags themselves would be
                // shown as text.
                std::string text = HtmlEscape(run.text);
                std::string shown;
                for (char c : text)
                    shown += c == '\n' ? std::string("<br>") : std::string(1, c);
                if (run.format.bold)
                    shown = "<b>" + shown + "</b>";
                const std::size_t index = static_cast<std::size_t>(run.format.colour);
                // The default colour, an index beyond the table and an entry without a colour get
                // no span and use the surrounding text colour.
                if (index > 0 && index < colours_.size() && colours_[index]) {
                    // Eight characters hold '#', six hex digits and the terminating zero.
                    std::array<char, 8> rgb{};
                    std::snprintf(rgb.data(), rgb.size(), "#%06x", static_cast<unsigned>(*colours_[index]));
                    shown = "<span style=\"color:" + std::string(rgb.data()) + "\">" + shown + "</span>";
                }
                html += shown;
            }
            if (paragraph.runs.empty())
                html += "&nbsp;";  // an empty paragraph is a line too (Qt drops an empty <p>)
            html += "</p>";
        }
        return html;
    }

    std::string_view rtf_;
    bool utf8Input_;
    std::size_t pos_ = 0;
    bool atGroupStart_ = false;
    GroupState state_;
    std::vector<GroupState> stack_;
    int pendingSkip_ = 0;
    // The first half of a surrogate pair, or 0 when none is waiting.
    char32_t highSurrogate_ = 0;
    // Kept outside GroupState, so a closing brace does not restore it.
    bool centred_ = false;
    std::vector<std::optional<std::uint32_t>> colours_;
    bool firstColourSeen_ = false;
    int red_ = 0;
    int green_ = 0;
    int blue_ = 0;
    bool haveColour_ = false;
    Paragraph paragraph_;
    std::vector<Paragraph> paragraphs_;
};

}  // namespace

bool IsRtf(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    // If only white space was found, i equals the size and substr gives an empty view, so the
    // answer is false.
    return text.substr(i, 5) == "{\\rtf";
}

std::string RtfToHtml(std::string_view rtf)
{
    if (IsRtf(rtf))
        return Converter(rtf).Convert();
    // Plain text: one paragraph per line.
    const std::string text = EightBitToUtf8(rtf);
    std::string html;
    std::size_t start = 0;
    // The bound includes the size so that the last line is reached even without a line break. For
    // "a\n" the second pass finds an empty line at the end, which is left out; the blank line
    // inside "a\n\nb" becomes a paragraph of its own.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!(end == text.size() && line.empty()))
            html +=
                "<p style=\"margin:0;white-space:pre-wrap\">" + (line.empty() ? "&nbsp;" : HtmlEscape(line)) + "</p>";
        start = end + 1;
    }
    return html;
}

std::string RtfEscape(std::string_view text)
{
    const std::string utf8 = EightBitToUtf8(text);
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8);
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        std::size_t length = 1;
        // A malformed byte becomes the replacement character, and reading goes on with the next
        // byte.
        if (!DecodeUtf8(utf8, i, cp, length)) {
            cp = 0xFFFD;
            length = 1;
        }
        i += length;
        if (cp == '\\' || cp == '{' || cp == '}') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\t') {
            // The space ends the control word; without it a following "le" would be read as part
            // of the word. The reader consumes it.
            out += "\\tab ";
        } else if (cp == '\n') {
            out += "\\line ";
        } else if (cp < 0x20 || cp == 0x7F) {
            // Carriage returns are dropped here too, so a CR LF pair gives a single \line.
            continue;
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else {
            const auto unit = [&out](std::uint32_t u) {
                // Units from 0x8000 up are written as negative numbers: 0xD83D is 55357, written
                // as -10179. The '?' both ends the number and serves as the fallback.
                out += "\\u" + std::to_string(u >= 0x8000 ? static_cast<long>(u) - 65536 : static_cast<long>(u)) + "?";
            };
            if (cp >= 0x10000) {
                // Characters beyond 16 bits need two units. U+1F600 leaves 0xF600, which splits
                // into 0xD83D and 0xDE00.
                const std::uint32_t v = cp - 0x10000;
                unit(0xD800 + (v >> 10));
                unit(0xDC00 + (v & 0x3FF));
            } else {
                unit(cp);
            }
        }
    }
    return out;
}

}  // namespace platform
