// The list sections of the main INI that a site fills by hand: [CustomAction] buttons,
// [HELP] menu items and the information tags of [AdditionalStudyInfo] and
// [AdditionalSeriesInfo]. None of them is written back.

#include "config/DataFromINI.h"
#include "config/SettingPaths.h"
#include "foundation/StringUtils.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "platform/Profile.h"

#include <cstdlib>
#include <optional>

namespace {

constexpr int kCustomActionSlots = 64;
// Bounds the elements in one path; a line that still has a separator after 512 of them is rejected
// whole.
constexpr std::size_t kMaxTagsPerLine = 512;
constexpr std::size_t kSectionBuffer = 32768;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A tag path: four-hex-digit tokens, ":" after a group, "/", "\" or "=" after an element;
// "=" ends the path and the rest is the label. Empty when the line breaks the grammar.
std::optional<CDataFromINI::AdditionalInfoItem> ParseTagLine(const std::string& line)
{
    // Worked example: "0008:0060=Modality" sets current to 0x00080000 at the colon, pushes
    // 0x00080060 at the "=" and returns with the label "Modality". A nested path such as
    // "0040:0275/0008:0060=Type" gives two tags in path order.
    CDataFromINI::AdditionalInfoItem item;
    std::uint32_t current = 0;
    std::string token;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ':' || c == '/' || c == '\\' || c == '=') {
            // The exact length also rejects an empty token, as in "0008::". Since letters other
            // than hex digits never enter the token, strtoul below cannot fail and yields at most
            // 0xFFFF, which fits the low half of a tag.
            if (token.size() != 4 || item.tags.size() >= kMaxTagsPerLine)
                return std::nullopt;
            const auto number = static_cast<std::uint32_t>(std::strtoul(token.c_str(), nullptr, 16));
            token.clear();
            if (c == ':') {
                current = number << 16;
                continue;
            }
            item.tags.push_back(current + number);
            // Clears the group, so it is not carried over to the next element of the path.
            current = 0;
            if (c == '=') {
                // The label is taken verbatim, so it may itself contain separators or further "="
                // signs.
                item.label = line.substr(i + 1);
                return item;
            }
            continue;
        }
        if (!IsHexDigit(c))
            return std::nullopt;
        token += c;
    }
    return item;
}

}  // namespace

void CVostViewIni::getCustomActionParameters()
{
    try {
        CDataFromINI& data = *gDataFromINI;
        // Emptied first, so reading the INI again does not double the buttons.
        data.CustomActionNames.clear();
        data.CustomActionCommands.clear();
        for (int k = 0; k < kCustomActionSlots; ++k) {
            std::string name;
            std::string command;
            // Both keys must be read before either list grows, which keeps the lists parallel:
            // entry i of one belongs to entry i of the other. Unused slots leave no hole, so
            // buttons 0 and 5 become entries 0 and 1.
            if (read("CustomAction", StrFormat("ButtonName_%d", k), name) &&
                read("CustomAction", StrFormat("CommandLine_%d", k), command)) {
                data.CustomActionNames.push_back(name);
                data.CustomActionCommands.push_back(command);
            }
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getCustomActionParameters - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getCustomActionParameters");
    }
}

void CVostViewIni::getHelpItems()
{
    try {
        CDataFromINI& data = *gDataFromINI;
        data.HelpItems.clear();
        std::string caption;
        // Counts from 1 and ends at the first number without a caption, so items after a gap in
        // the numbering are not reached.
        for (int i = 1; read("HELP", StrFormat("Item_caption_%d", i), caption); ++i) {
            if (EqualsNoCase(caption, "Separator")) {
                data.HelpItems.push_back({caption, "", "", true});
                continue;
            }
            // Declared inside the loop, so an item lacking one of the keys cannot inherit the
            // previous item's text.
            std::string pdf;
            std::string url;
            read("HELP", StrFormat("Item_pdf_%d", i), pdf);
            read("HELP", StrFormat("Item_url_%d", i), url);
            // A caption with neither target is left out of the menu, but the numbering goes on
            // with the next item.
            if (!pdf.empty() || !url.empty())
                data.HelpItems.push_back({caption, SettingPath(pdf, PathForm::DriveFolder), url, false});
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getHelpItems - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getHelpItems");
    }
}

void CVostViewIni::getAdditionalInfoParameters()
{
    try {
        CDataFromINI& data = *gDataFromINI;
        const std::vector<std::string> study =
            platform::ReadProfileSection(mainIniPath_, "AdditionalStudyInfo", kSectionBuffer);
        const std::vector<std::string> series =
            platform::ReadProfileSection(mainIniPath_, "AdditionalSeriesInfo", kSectionBuffer);
        // One record per line, sized before parsing: the study lines come first, then the series
        // lines. With 2 study and 3 series lines, records 0 and 1 are study and 2 to 4 series.
        data.AdditionalInfoItems.assign(study.size() + series.size(), {});
        std::size_t record = 0;
        for (int level = 0; level < 2; ++level) {
            for (const std::string& line : level == 0 ? study : series) {
                // An invalid line keeps its place as an empty record.
                if (auto item = ParseTagLine(line)) {
                    // Set here because the parser does not know the section. A rejected series
                    // line keeps the default level 0, so the level means something only in a
                    // record that has tags.
                    item->level = level;
                    data.AdditionalInfoItems[record] = std::move(*item);
                }
                ++record;
            }
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getAdditionalInfoParameters - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getAdditionalInfoParameters");
    }
}
