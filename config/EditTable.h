#pragma once
// EditTable: turns the lines of an INI section into QC edit attribute records. A line is a
// name, "=" and an entry; the entry is a run of "/"-separated fields, each a keyword, a
// blank and a value (LAB label, TYP type, KEY key, VAR, OPT, VAL value, DEF_MWL,
// DEF_STUDY, DEF default sources).

#include <string>
#include <vector>

struct CEditAttributeInfo {
    std::string label;
    std::string type;
    std::string key;
    bool varFlag = false;  // VAR C
    bool optFlag = false;  // OPT R
    std::string value;
    int mwlDefaultSource = 0;  // 1 "CD", 2 "SRV", else 0
    int studyDefaultSource = 0;
    int defaultSource = 0;
    bool operator==(const CEditAttributeInfo&) const = default;
};

class EditTable {
public:
    // Reads `section` of `file` into `target` at once; `target` is not owned.
    EditTable(std::string file, std::string section, std::vector<CEditAttributeInfo>& target);
    virtual ~EditTable() = default;
    EditTable(const EditTable&) = delete;
    EditTable& operator=(const EditTable&) = delete;

    bool ReadSection();
    bool ParseSection();
    bool ParseLine(const std::string& line);
    bool ParseEntry(const std::string& entry, CEditAttributeInfo& record);
    const std::string& Status() const { return status_; }

    // head = text before the first `separator`, rest = text after it (without one: head =
    // everything, rest empty); true when rest is not empty.
    static bool SplitAt(char separator, std::string& head, std::string& rest);
    static void TrimBlanks(std::string& text);

    static constexpr std::size_t kBufferSize = 8192;

private:
    std::string file_;
    std::string section_;
    std::string status_;
    std::vector<std::string> lines_;
    CEditAttributeInfo scratch_;
    std::vector<CEditAttributeInfo>& target_;
};
