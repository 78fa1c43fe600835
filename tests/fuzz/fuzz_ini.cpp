// The INI document parser on any bytes: the parse keeps the text, and every edit, parsed
// again, reads back as it was meant (value found, key or section gone, lines replaced).

#include "platform/ProfileDocument.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using platform::ProfileDocument;

namespace {

constexpr std::size_t kMaxNames = 4;  // sections and keys tried per input

std::vector<std::string> KeysOf(const std::vector<std::string>& lines)
{
    std::vector<std::string> keys;
    for (const std::string& line : lines)
        if (const std::size_t eq = line.find('='); eq != std::string::npos && keys.size() < kMaxNames)
            keys.push_back(line.substr(0, eq));
    keys.emplace_back("fuzzKey");
    return keys;
}

bool SameName(const std::string& a, const std::string& b)
{
    return platform::ProfileLower(a) == platform::ProfileLower(b);
}

void CheckSection(const ProfileDocument& doc, const std::string& section)
{
    const std::vector<std::string> lines = doc.SectionLines(section);
    for (const std::string& key : KeysOf(lines)) {
        static_cast<void>(doc.Find(section, key));
        {
            const auto edited = doc.WithValue(section, key, "v1 x");
            const ProfileDocument again(edited ? *edited : doc.Text());
            const auto value = again.Find(section, key);
            VQ_FUZZ_CHECK(value && *value == "v1 x");
        }
        if (const auto edited = doc.WithoutKey(section, key)) {
            const ProfileDocument again(*edited);
            VQ_FUZZ_CHECK(!again.Find(section, key));
        }
    }
    if (const auto edited = doc.WithoutSection(section)) {
        const ProfileDocument again(*edited);
        VQ_FUZZ_CHECK(again.SectionLines(section).empty());
        for (const std::string& name : again.SectionNames())
            VQ_FUZZ_CHECK(!SameName(name, section));
    }
    // The section's own lines written back, and in the reverse order, read back the same.
    const std::vector<std::string> reversed(lines.rbegin(), lines.rend());
    for (const std::vector<std::string>* wanted : {&lines, &reversed}) {
        const ProfileDocument again(doc.WithSectionLines(section, *wanted));
        VQ_FUZZ_CHECK(again.SectionLines(section) == *wanted);
    }
}

}  // namespace

VQ_FUZZ_TARGET(ini)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ProfileDocument doc(text);
    VQ_FUZZ_CHECK(doc.Text() == text);

    std::vector<std::string> sections = doc.SectionNames();
    if (sections.size() > kMaxNames)
        sections.resize(kMaxNames);
    sections.emplace_back("Fuzz Section");
    for (const std::string& section : sections)
        CheckSection(doc, section);
    return 0;
}
