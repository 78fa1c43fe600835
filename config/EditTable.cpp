/*
 * Reads one INI section and turns its lines into edit attribute records in a vector that the
 * caller owns. The constructor runs the whole chain: ReadSection fetches the lines, ParseSection
 * walks them, ParseLine cuts off the name and ParseEntry fills a record from the fields. A
 * constructor returns nothing, so a failure there shows only through Status().
 */
#include "config/EditTable.h"

#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "platform/Profile.h"

namespace {

// The match is exact and case-sensitive; an empty value or another word gives 0.
int DefaultSource(const std::string& value)
{
    if (value == "CD")
        return 1;
    if (value == "SRV")
        return 2;
    return 0;
}

}  // namespace

EditTable::EditTable(std::string file, std::string section, std::vector<CEditAttributeInfo>& target)
    : file_(std::move(file)), section_(std::move(section)), target_(target)
{
    ReadSection();
}

// The three failure exits come before ParseSection, so the target then keeps the records it had.
bool EditTable::ReadSection()
{
    if (CUtilities::FileAccessCheck(file_, 4) != 0) {
        status_ = "ERR: No READ access of file:\n" + file_;
        return false;
    }
    if (section_.empty()) {
        status_ = "ERR: Zero length section name.";
        return false;
    }
    lines_ = platform::ReadProfileSection(file_, section_, kBufferSize - 1);
    if (lines_.empty()) {
        status_ = "FYI: Zero bytes read from:\n" + file_;
        return false;
    }
    return ParseSection();
}

// An empty line ends the list. A malformed one stops it with false, and the records added before
// it stay in the target.
bool EditTable::ParseSection()
{
    target_.clear();
    for (const std::string& line : lines_) {
        if (line.empty())
            break;
        if (!ParseLine(line))
            return false;
    }
    return true;
}

bool EditTable::ParseLine(const std::string& line)
{
    std::string name;
    std::string entry = line;
    // SplitAt is false without "=" and also with nothing after it, so "name=" is rejected too.
    if (!SplitAt('=', name, entry)) {
        status_ = "ERR: Bad format in data string:\n" + line;
        return false;
    }
    scratch_ = CEditAttributeInfo{};
    ParseEntry(entry, scratch_);
    // A record without a KEY value is dropped, yet the line still counts as good.
    if (!scratch_.key.empty())
        target_.push_back(scratch_);
    return true;
}

bool EditTable::ParseEntry(const std::string& entry, CEditAttributeInfo& record)
{
    std::string rest = entry;
    // Each pass cuts one field off the front: "LAB Name/KEY x" gives LAB with "Name", then KEY
    // with "x".
    do {
        std::string field;
        SplitAt('/', field, rest);
        // Trimming first makes the first blank the one after the keyword; later blanks stay in the
        // value.
        TrimBlanks(field);
        std::string keyword;
        std::string value = field;
        SplitAt(' ', keyword, value);
        TrimBlanks(keyword);
        TrimBlanks(value);
        MakeUpper(keyword);
        if (keyword == "LAB")
            record.label = value;
        else if (keyword == "TYP")
            record.type = value;
        else if (keyword == "KEY")
            record.key = value;
        else if (keyword == "VAR")
            record.varFlag = value == "C";
        else if (keyword == "OPT")
            record.optFlag = value == "R";
        else if (keyword == "VAL")
            record.value = value;
        else if (keyword == "DEF_MWL")
            record.mwlDefaultSource = DefaultSource(value);
        else if (keyword == "DEF_STUDY")
            record.studyDefaultSource = DefaultSource(value);
        else if (keyword == "DEF")
            record.defaultSource = DefaultSource(value);
    } while (!rest.empty());
    return true;
}

bool EditTable::SplitAt(char separator, std::string& head, std::string& rest)
{
    const std::string text = rest;
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) {
        head = text;
        rest.clear();
    } else {
        head = text.substr(0, at);
        rest = text.substr(at + 1);
    }
    return !rest.empty();
}

// Removes control bytes and blanks only; bytes above 0x7F are letters of the text.
void EditTable::TrimBlanks(std::string& text)
{
    ::TrimBlanks(text);
}
