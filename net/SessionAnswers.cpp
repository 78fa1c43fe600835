// The readers of the answers to the session's own requests, as pure functions of the answer.

#include "net/SessionAnswers.h"

#include "foundation/StringUtils.h"
#include "model/StudyListText.h"
#include "net/ServerProtocol.h"

namespace SessionAnswers {

namespace {

// Calls `line` with the key and value of every line of the data that splits at an "=".
template <class F>
void ForEachKeyValue(std::string_view data, F&& line)
{
    std::size_t pos = 0;
    std::string_view text;
    std::string key;
    std::string value;
    while (pos < data.size()) {
        const std::size_t before = pos;
        if (!ReadTextLine(data, pos, text)) {
            // A failed read may leave the position where it was; stepping over one byte then
            // guarantees that the loop reaches the end of the data.
            if (pos == before)
                ++pos;
            continue;
        }
        if (SplitKeyValueLine(text, key, value))
            line(key, value);
    }
}

}  // namespace

void ReadPasswordInfo(std::string_view header, UserAccountInfo& a, UserRoles& roleFlags)
{
    ServerProtocol::HeaderValue(header, "MinPasswordLength", a.minPasswordLength);
    ServerProtocol::HeaderValue(header, "MaxPasswordLength", a.maxPasswordLength);
    ServerProtocol::HeaderValue(header, "PasswordContents", a.passwordContents);
    ServerProtocol::HeaderValue(header, "PasswordExpiration", a.passwordExpiration);
    ServerProtocol::HeaderValue(header, "PasswordLock", a.passwordLock);
    ServerProtocol::HeaderValue(header, "PasswordMessage", a.passwordMessage);
    ServerProtocol::HeaderValue(header, "DefaultPassword", a.defaultPassword);
    ServerProtocol::HeaderValue(header, "AccountExpiration", a.accountExpiration);
    ServerProtocol::HeaderValue(header, "AccountMessage", a.accountMessage);
    // Display dates; "N-A" stands for none.
    a.passwordExpiration = MakeNiceDate(a.passwordExpiration);
    a.passwordLock = MakeNiceDate(a.passwordLock);
    a.accountExpiration = MakeNiceDate(a.accountExpiration);

    std::string roles;
    ServerProtocol::HeaderValue(header, "UserRoles", roles);
    // Cleared first, so that a role granted by an earlier answer does not survive one that no
    // longer names it.
    roleFlags.Reset();
    // The roles come from the authenticated server: a plain substring test.
    roleFlags.Set(0, roles.find("ADMIN") != std::string::npos);
    // Index 1 is not assigned here and keeps the state that Reset gave it.
    roleFlags.Set(2, roles.find("TECH_SUPERVISOR") != std::string::npos);
    roleFlags.Set(3, roles.find("RADIOLOGIST") != std::string::npos);
    roleFlags.Set(4, roles.find("PHYSICIAN") != std::string::npos);
}

void ReadAvailableUpdate(std::string_view header, std::string& version, std::string& installUrl, bool& required)
{
    ServerProtocol::HeaderValue(header, "AvailableVersion", version);
    ServerProtocol::HeaderValue(header, "InstallURL", installUrl);
    // Starts empty, so an answer that supplies no value gives false, whatever the caller's flag
    // held before.
    std::string value;
    ServerProtocol::HeaderValue(header, "UpdateRequired", value);
    required = EqualsNoCase(value, "TRUE");
}

void ReadFeatures(std::string_view data, ServerFeatures& f)
{
    struct Flag {
        const char* key;
        bool* value;
    };
    // Ties each key of the answer to the member it fills. A further feature needs only another
    // row, as the loop below treats all rows alike.
    const Flag flags[] = {
        {"MultipleImagesDownload", &f.MultipleImagesDownload},
        {"SendKOandPSbackToServer", &f.SendKOandPSbackToServer},
        {"SaveAndReadUserPreferences", &f.SaveAndReadUserPreferences},
        {"HoldUnholdStudy", &f.HoldUnholdStudy},
        {"UrgentFindingsForStudy", &f.UrgentFindingsForStudy},
        {"DiscordanceForStudy", &f.DiscordanceForStudy},
        {"ServerStudyStatusList", &f.ServerStudyStatusList},
        {"SendImagesBackToServer", &f.SendImagesBackToServer},
        {"CheckUpdates", &f.CheckUpdates},
    };
    for (const Flag& flag : flags) {
        // Declared inside the loop, so that one key's text cannot be taken for the value of the
        // next key.
        std::string value;
        *flag.value = ServerProtocol::HeaderValue(data, flag.key, value) && ToUpper(value) == "TRUE";
    }
}

void ReadStudyStatuses(std::string_view data, std::vector<StudyStatusDesc>& statuses)
{
    statuses.clear();
    StudyStatusDesc current;
    bool started = false;
    // A status is complete only when the next one begins or the data ends, so this runs at both
    // points. It drops a status without a name, and the started flag drops whatever came before
    // the first "StudyStatus" line.
    auto add = [&] {
        if (started && !current.name.empty())
            statuses.push_back(current);
    };
    ForEachKeyValue(data, [&](const std::string& key, const std::string& value) {
        if (key == "Glob") {
            // Another kind of "Glob" line neither stores nor resets the status being collected.
            if (value != "StudyStatus")
                return;
            add();
            current.Reset();
            started = true;
        } else if (key == "StatusName") {
            // The name serves as the display name too, since no other key read here supplies one.
            current.name = value;
            current.displayName = value;
        } else if (key == "StatusOrder") {
            current.StatusOrder = value == "true";
        } else if (key == "StatusStudy") {
            current.StatusStudy = value == "true";
        } else if (key == "StatusNewOrder") {
            current.StatusNewOrder = value == "true";
        } else if (key == "StatusUnread") {
            current.StatusUnread = value == "true";
        } else if (key == "StatusScheduled") {
            current.StatusScheduled = value == "true";
        } else if (key == "StatusNotScheduled") {
            current.StatusNotScheduled = value == "true";
        }
    });
    // No further "Glob" line follows the last status, so it is stored here. For example,
    // Glob=StudyStatus, StatusName=A, Glob=StudyStatus, StatusOrder=true leaves one entry, A: the
    // second status has no name.
    add();
}

void ReadApplicationEntities(std::string_view data, std::vector<LocationDesc>& entities)
{
    // Takes the values that come before the first "Glob" line, so that the assignments below need
    // no null test.
    LocationDesc scratch;
    LocationDesc* current = &scratch;
    // An index and not a kept pointer, because emplace_back may move the entries to new storage.
    std::size_t currentIndex = 0;
    bool haveCurrent = false;
    ForEachKeyValue(data, [&](const std::string& key, const std::string& value) {
        // The value of the line is not looked at: each "Glob" line starts a new entry, even if no
        // field follows it.
        if (key == "Glob") {
            entities.emplace_back();
            currentIndex = entities.size() - 1;
            haveCurrent = true;
            return;
        }
        current = haveCurrent ? &entities[currentIndex] : &scratch;
        if (key == "AELocation")
            current->texts[0] = value;
        else if (key == "AETitle")
            current->texts[1] = value;
        else if (key == "AENode")
            current->texts[2] = value;
        else if (key == "AEOrganization")
            current->texts[3] = value;
    });
}

void ReadPatientLocations(std::string_view data, std::vector<LocationDesc>& locations,
                          std::vector<FacilityDesc>& facilities)
{
    facilities.clear();
    locations.clear();
    // Both pointers refer to elements inside vectors that grow during the read. Each is set again
    // right after the emplace_back or push_back that could have moved its element.
    FacilityDesc* facility = nullptr;
    LocationDesc* location = nullptr;
    ForEachKeyValue(data, [&](const std::string& key, const std::string& value) {
        if (key == "Glob") {
            if (value == "FacilityList") {
                facilities.emplace_back();
                facility = &facilities.back();
                // The old pointer belongs to the previous facility, whose storage may just have
                // moved. Dropping it also keeps details that come before this facility's first
                // location from landing in the wrong place.
                location = nullptr;
            }
            return;
        }
        if (key == "PatientLocationName") {
            if (value.empty())
                return;
            LocationDesc entry;
            entry.texts[0] = value;
            locations.push_back(entry);
            // A location named before any facility goes into the flat list only. Inside a facility
            // a second copy is stored there, and the detail keys that follow are written to that
            // copy.
            if (facility != nullptr) {
                facility->locations.push_back(entry);
                location = &facility->locations.back();
            }
            return;
        }
        // Pairs each detail key with its position in LocationDesc::texts. Position 0 is the name,
        // set above.
        static const std::pair<const char*, std::size_t> kLocationKeys[] = {
            {"PatientLocationFacName", 3}, {"PatientLocationDescription", 4},  {"PatientLocationContactPhone", 5},
            {"PatientLocationFaxNo", 6},   {"PatientLocationEmailAddress", 7}, {"PatientLocationNotifyReports", 8},
        };
        for (const auto& [name, index] : kLocationKeys) {
            if (key == name) {
                // Without a current location the value is dropped, but the key still counts as
                // handled and is not tried as a facility field.
                if (location != nullptr)
                    location->texts[index] = value;
                return;
            }
        }
        if (facility == nullptr)
            return;
        std::array<std::string, 15>& t = facility->texts;
        if (key == "Name") {
            t[0] = value;
            t[1] = value;
        } else if (key == "Description") {
            t[2] = value;
        } else if (key == "Address") {
            // The parts go to positions 4 to 9, and position 3 gets a display line made of the
            // third to fifth part. "A^B^C^D^E" gives t[4]=A, t[5]=B, t[6]=C, t[7]=D, t[8]=E, an
            // empty t[9] and t[3]="C, D, E". Missing parts become empty texts and parts after the
            // sixth are ignored.
            const std::vector<std::string> parts = SplitString(value, '^');
            for (std::size_t i = 0; i < 6; ++i)
                t[4 + i] = i < parts.size() ? parts[i] : std::string();
            std::string display = t[6];
            for (const std::size_t i : {7u, 8u}) {
                if (t[i].empty())
                    continue;
                // The comma goes only between two texts that are present: with an empty t[6] the
                // line reads "D, E" and not ", D, E".
                if (!display.empty())
                    display += ", ";
                display += t[i];
            }
            t[3] = display;
        } else if (key == "ContactPhone") {
            t[10] = value;
        } else if (key == "OtherPhone") {
            t[11] = value;
        } else if (key == "FaxNumber") {
            t[12] = value;
        } else if (key == "Options") {
            t[13] = value;
        } else if (key == "SendOption") {
            t[14] = value;
        }
    });
}

}  // namespace SessionAnswers
