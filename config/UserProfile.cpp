/*
 * Moves one user's settings between the profile INI file and the shared settings object behind
 * gDataFromINI, and keeps a dated copy of that file. Reading goes through ProfileKeys and ends by
 * clearing the ProfileChanged mark; writing goes through ProfileWrites, does nothing unless that
 * mark is set, and finishes with the backup. The read, write and backup methods take the same
 * profile lock, and the writer calls the backup while holding it, so the lock must let one thread
 * enter twice. The helpers in userprofile translate between the words of the file and the numbers
 * of the settings.
 */
#include "config/UserProfile.h"

#include "config/DataFromINI.h"
#include "config/MonitorTables.h"
#include "config/SavedSearches.h"
#include "config/SettingPaths.h"
#include "config/VostViewIni.h"
#include "foundation/CredentialCipher.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UserActivityLog.h"
#include "foundation/UtilitiesFiles.h"
#include "platform/Notice.h"
#include "platform/Profile.h"
#include "platform/Sync.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <sys/stat.h>

namespace userprofile {

namespace {

// The row position is the mode number, so "fast" is mode 0 and "dicom" mode 4. The profile stores
// the word while the settings hold the number, so moving a row changes what a number means. Row 1
// is also the fallback for numbers out of range.
constexpr std::array<CompressionModeInfo, kCompressionModeCount> kCompressionModes{{
    {"fast", 2, 2},
    {"good", 2, 1},
    {"high", 2, 0},
    {"lossless", 1, 0},
    {"dicom", 0, 0},
}};

std::mutex gClockMutex;
BackupClock gBackupClock;

}  // namespace

// The time that dates the backup of a profile last written at `lastWrite`.
static std::time_t BackupTime(std::time_t lastWrite)
{
    // The clock is called while the mutex is held, and std::mutex is not recursive, so a clock
    // must not call SetBackupClock. Without a clock the backup carries the time of the last write.
    std::lock_guard lock(gClockMutex);
    return gBackupClock ? gBackupClock() : lastWrite;
}

// Returns the table row of the word, so "HIGH" gives 2. The -1 for an unknown word lets the
// profile reader choose the configured default instead of mode 1.
int CompressionModeOfWord(const std::string& word)
{
    for (int mode = 0; mode < kCompressionModeCount; ++mode)
        if (EqualsNoCase(word, kCompressionModes[static_cast<std::size_t>(mode)].word))
            return mode;
    return -1;
}

const CompressionModeInfo& CompressionModeRecord(int mode)
{
    // Keeps the table access in range for any number: -1 yields the "good" record.
    if (mode < 0 || mode >= kCompressionModeCount)
        mode = 1;
    return kCompressionModes[static_cast<std::size_t>(mode)];
}

// Any word other than the three tested, an empty one included, means the top bar. WordOfDockBar
// has the same fallback, so "right" is written back as "RIGHT" and an unknown word as "TOP".
int DockBarOfWord(const std::string& word)
{
    if (EqualsNoCase(word, "RIGHT"))
        return kDockRight;
    if (EqualsNoCase(word, "BOTTOM"))
        return kDockBottom;
    if (EqualsNoCase(word, "LEFT"))
        return kDockLeft;
    return kDockTop;
}

const char* WordOfDockBar(int dockBar)
{
    switch (dockBar) {
    case kDockLeft: return "LEFT";
    case kDockRight: return "RIGHT";
    case kDockBottom: return "BOTTOM";
    default: return "TOP";
    }
}

void SetBackupClock(BackupClock clock)
{
    std::lock_guard lock(gClockMutex);
    gBackupClock = std::move(clock);
}

// Puts the local calendar date before the profile's file name, as in "YYYY-MM-DD-name.ini", so
// name order is also date order. Two calls for the same local day give the same name, which makes
// a later backup of that day replace the earlier one.
std::string BackupFileName(std::time_t when, const std::string& profileFileName)
{
    std::tm local{};
    localtime_r(&when, &local);
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return std::string(date) + "-" + profileFileName;
}

}  // namespace userprofile

namespace {

constexpr int kMaxPresets = 1024;
constexpr int kMaxToolbarButtons = 128;
constexpr int kUserSettingsChanged = 10;  // the activity-log action of a settings change
constexpr const char* kReportButton = "Report";
constexpr const char* kSeparatorButton = "Separator";
constexpr std::array<const char*, 20> kDefaultToolbarButtons{
    "Report",    "Separator",       "NextStudy",  "PrevSeries",    "NextSeries", "NextImage",       "PrevImage",
    "Separator", "Flip/Rotate",     "Separator",  "Magnification", "Format",     "HangingProtolol", "WindowLevel",
    "Separator", "EditAnnotations", "SelectMode", "ResetAll",      "FormatGrid", "StudyFormat",
};
constexpr CDataFromINI::CADMarkingOptionsValue kDefaultCADMarkingOptions{};

// The folders the export keys name are kept without a trailing separator.
void RemoveTrailingSeparators(std::string& path)
{
    // The size test keeps a lone "/" from becoming an empty path: "/a//" becomes "/a" and "//"
    // becomes "/".
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
}

void RemoveTrailingSeparators(SharedSetting<std::string>& setting)
{
    std::string path = setting;
    RemoveTrailingSeparators(path);
    setting = path;
}

// "%d": true and the number when the text scans one.
bool ScanProfileDecimal(const std::string& text, int& number)
{
    // pos is not looked at after the scan, so text following the number does not make the value
    // fail here.
    std::size_t pos = 0;
    return ScanInteger(text, pos, number, 10);
}

// The reads of the profile reader. A missing key leaves the setting alone unless a rule for
// missing keys is given.
class ProfileKeys {
public:
    explicit ProfileKeys(CVostViewIni& ini) : ini_(ini) {}

    bool Read(const char* section, const std::string& key, std::string& value)
    {
        return ini_.getStringFromINIfile(section, key, value, true);
    }
    void Text(const char* section, const char* key, SharedSetting<std::string>& setting)
    {
        std::string value;
        if (Read(section, key, value))
            setting = value;
    }
    // A folder, made a Linux path where it is read.
    void Path(const char* section, const char* key, SharedSetting<std::string>& setting)
    {
        std::string value;
        if (Read(section, key, value))
            setting = SettingPath(value, PathForm::DriveFolder);
    }
    void Flag(const char* section, const char* key, std::atomic<bool>& setting)
    {
        std::string value;
        if (Read(section, key, value))
            setting = IsTrueString(value);
    }
    // Assigns in both cases, unlike the overload above: a missing key overwrites what the setting
    // held, so a value from an earlier read cannot linger.
    void Flag(const char* section, const char* key, std::atomic<bool>& setting, bool whenMissing)
    {
        std::string value;
        setting = Read(section, key, value) ? IsTrueString(value) : whenMissing;
    }
    // A key that is present sets the number to whatever ParseInt makes of the text. Where
    // unreadable text needs a fallback, the reader scans the value itself with ScanProfileDecimal.
    void Number(const char* section, const char* key, std::atomic<int>& setting)
    {
        std::string value;
        if (Read(section, key, value))
            setting = ParseInt(value);
    }

private:
    CVostViewIni& ini_;
};

// The writes of the profile writer: every write goes on after a failure, which is remembered.
class ProfileWrites {
public:
    explicit ProfileWrites(CVostViewIni& ini) : ini_(ini) {}

    // Returns the result of this one write and also folds it into ok_, which a later success
    // cannot turn back to true. The caller may thus stop at once on a certain key, or go on and
    // ask Ok() at the end.
    bool Put(const char* section, const std::string& key, const std::string& value)
    {
        const bool done = ini_.setStringToINIfile(section, key, value, true);
        ok_ = ok_ && done;
        return done;
    }
    bool Flag(const char* section, const char* key, bool value) { return Put(section, key, BoolToString(value)); }
    bool Number(const char* section, const std::string& key, int value)
    {
        return Put(section, key, std::to_string(value));
    }
    // Folds in the result of a step that does not go through Put, such as clearing a section or
    // writing the query parameters.
    void Note(bool done) { ok_ = ok_ && done; }
    bool Ok() const { return ok_; }

private:
    CVostViewIni& ini_;
    bool ok_ = true;
};

// Presets in ascending order of modality, then name, byte by byte; of two presets of the same
// modality and name the one read first stays.
void SortPresets(std::vector<CDataFromINI::CWindowsPreset>& presets)
{
    const auto before = [](const CDataFromINI::CWindowsPreset& a, const CDataFromINI::CWindowsPreset& b) {
        if (a.Modality != b.Modality)
            return a.Modality < b.Modality;
        return a.Name < b.Name;
    };
    const auto same = [](const CDataFromINI::CWindowsPreset& a, const CDataFromINI::CWindowsPreset& b) {
        return a.Modality == b.Modality && a.Name == b.Name;
    };
    // std::unique drops only equal neighbours, so the sort has to come first, and it must be
    // stable to keep file order among equals. If Preset_2 and Preset_7 are both "CT" and "Bone",
    // Preset_2 stays with its window and level.
    std::stable_sort(presets.begin(), presets.end(), before);
    presets.erase(std::unique(presets.begin(), presets.end(), same), presets.end());
}

// The tab between nickname and log-in is the test for a usable text. The empty result has no tab
// either, so the reader skips such an entry.
std::string SavedServerText(const std::string& stored)
{
    std::string text = CUtilities::DecryptString(stored);
    if (text.find('\t') != std::string::npos)
        return text;
    // A log-in kept in plain text by an earlier writer; it is written enciphered from now on.
    if (stored.find('\t') != std::string::npos)
        return stored;
    return {};
}

std::string ProfileErrorText(const std::error_code& error)
{
    return error ? error.message() : std::string();
}

}  // namespace

// Fills the settings from the profile, section by section. False means either that the file path
// was not found, before any key was read, or that an exception was caught; the values read up to
// then stay, and ProfileChanged is not cleared. Missing or malformed keys do not make it fail.
bool CVostViewIni::getINIUserProfileValues()
{
    platform::CriticalSectionLock lock(profileLock_);
    try {
        if (!getINIUserProfileFile()) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__,
                     "CVostViewIni::getINIUserProfileValues - Unable to get the path to the user profile INI file.");
            return false;
        }
        CDataFromINI& data = *gDataFromINI;
        ProfileKeys keys(*this);
        std::string value;

        data.WindowsLevelPresets.clear();
        for (int i = 1; i <= kMaxPresets; ++i) {
            std::string modality, name, window, level;
            // All four keys must be present. An incomplete preset is dropped and the search
            // continues, so Preset_3 is still found when Preset_2 lacks its level.
            if (!keys.Read("WindowsLevelPresets", StrFormat("Preset_%d_Modality", i), modality) ||
                !keys.Read("WindowsLevelPresets", StrFormat("Preset_%d_Name", i), name) ||
                !keys.Read("WindowsLevelPresets", StrFormat("Preset_%d_Window", i), window) ||
                !keys.Read("WindowsLevelPresets", StrFormat("Preset_%d_Level", i), level))
                continue;
            // The file holds "^" where a name has a space; the writer makes the opposite change.
            // It has to happen before SortPresets, so that "Soft^Tissue" and "Soft Tissue" count
            // as one name.
            std::replace(name.begin(), name.end(), '^', ' ');
            data.WindowsLevelPresets.push_back({modality, name, ParseInt(window), ParseInt(level)});
        }
        SortPresets(data.WindowsLevelPresets);

        // One toolbar for each rectangle of each monitor, so MonitorDataList must be filled before
        // the profile is read. Two monitors with one and two rectangles give three positions; no
        // rectangles at all still give one.
        std::size_t toolbars = 0;
        for (const CDataFromINI::CMonitorData& monitor : data.MonitorDataList)
            toolbars += monitor.rectangles.size();
        data.ToolbarPositions.assign(std::max<std::size_t>(toolbars, 1), CDataFromINI::ToolbarPosition{});
        for (std::size_t t = 1; t <= data.ToolbarPositions.size(); ++t) {
            // Collected in a local and stored only at the end. An entry whose Align, Floating or
            // Coords is missing, or whose Coords do not hold two numbers, leaves the default
            // position in place instead of a half-read one; FullscreenCoords may be absent.
            CDataFromINI::ToolbarPosition position;
            if (!keys.Read("ToolbarPosition", StrFormat("Toolbar_%zu_Align", t), value))
                continue;
            position.Align = userprofile::DockBarOfWord(value);
            if (!keys.Read("ToolbarPosition", StrFormat("Toolbar_%zu_Floating", t), value))
                continue;
            position.floating = IsTrueString(value);
            int coords[2] = {0, 0};
            if (!keys.Read("ToolbarPosition", StrFormat("Toolbar_%zu_Coords", t), value) ||
                ScanIntegers(value, coords, 2, ',', 10) != 2)
                continue;
            position.coordsX = coords[0];
            position.coordsY = coords[1];
            int fullscreen[2] = {0, 0};
            if (keys.Read("ToolbarPosition", StrFormat("Toolbar_%zu_FullscreenCoords", t), value))
                ScanIntegers(value, fullscreen, 2, ',', 10);
            position.fullscreenCoordsX = fullscreen[0];
            position.fullscreenCoordsY = fullscreen[1];
            data.ToolbarPositions[t - 1] = position;
        }

        data.ToolbarLayout.clear();
        bool hasReport = false;
        for (int i = 1; i <= kMaxToolbarButtons; ++i) {
            // The first missing number ends the layout: with buttons 1, 2 and 4 in the file, two
            // are read.
            if (!keys.Read("TOOLBAR", StrFormat("Button_%d_ID", i), value))
                break;
            hasReport = hasReport || value == kReportButton;
            data.ToolbarLayout.push_back(value);
        }
        // The version separates a layout that never knew the report button from one that had it
        // taken out. The writer stores "1", so a removed button stays removed; only a layout with
        // no version, or one below 1, is extended.
        std::string version;
        const bool hasVersion = keys.Read("TOOLBAR", "Version", version);
        if (data.ToolbarLayout.empty()) {
            data.ToolbarLayout.assign(kDefaultToolbarButtons.begin(), kDefaultToolbarButtons.end());
        } else if ((!hasVersion || ParseInt(version) < 1) && !hasReport) {
            // Layouts from before the report button existed get it at the front.
            data.ToolbarLayout.insert(data.ToolbarLayout.begin(), {kReportButton, kSeparatorButton});
        }

        keys.Path("ExportToCD", "ImageDirectoryPath", data.ImageDirectoryPath);
        RemoveTrailingSeparators(data.ImageDirectoryPath);
        bool onCdRom = false;
        std::string volume;
        // The volume check needs the converted and trimmed folder, so it follows the two calls
        // above.
        CUtilities::GetVolumePath(data.ImageDirectoryPath, onCdRom, volume);
        data.ExportFolderOnCDROM = onCdRom;
        keys.Path("ExportToCD", "CDImportDirectory", data.CDImportDirectory);
        RemoveTrailingSeparators(data.CDImportDirectory);
        keys.Flag("ExportToCD", "AutoRun", data.AutoRun);
        keys.Flag("ExportToCD", "AddVostQuilViewer", data.AddVostQuilViewer);
        keys.Text("ExportToCD", "VostQuilLogin", data.VostQuilLogin);
        if (keys.Read("ExportToCD", "VostQuilPassword", value)) {
            // Earlier writers kept the password in plain text, which does not decipher.
            const std::string password = CUtilities::DecryptString(value);
            data.VostQuilPassword = password.empty() ? value : password;
        }
        keys.Flag("ExportToCD", "AutoClean", data.AutoClean);
        keys.Flag("ExportToCD", "AskForPassword", data.AskForPassword);
        keys.Path("ExportToCD", "LastOpenMediaFolder", data.LastOpenMediaFolder);
        RemoveTrailingSeparators(data.LastOpenMediaFolder);

        // Flags with a fourth argument take that value when the key is missing; the others keep
        // what the settings held before this read.
        keys.Flag("GUI", "UseHangingProtocols", data.UseHangingProtocols, false);
        keys.Flag("GUI", "MaximizeImageWhenDrawingMarkups", data.MaximizeImageWhenDrawingMarkups);
        keys.Flag("IMAGELABELS", "On", data.ImageLabelsOn);
        keys.Flag("OVERLAYS", "On", data.OverlaysOn);
        keys.Flag("LOCATEPOINTS", "On", data.LocatePointsOn);
        keys.Flag("STATUSICONS", "On", data.StatusIconsOn);
        keys.Flag("SCOUTLINES", "On", data.ScoutLinesOn);
        keys.Flag("ZOOMSLIDER", "On", data.ZoomSliderOn);
        keys.Flag("GUI", "HaventSeenSeriesWarning", data.HaventSeenSeriesWarning, false);
        // A missing key or a text without a number gives -1. The writer stores a negative value as
        // the text for false instead of a number.
        int number = -1;
        if (!keys.Read("GUI", "LargeImagesDownloadingWarning", value) || !ScanProfileDecimal(value, number))
            number = -1;
        data.LargeImagesDownloadingWarning = number;
        keys.Flag("GUI", "AutoCloseStudies", data.AutoCloseStudies, false);
        keys.Flag("GUI", "CloseStudyWhenDone", data.CloseStudyWhenDone, false);
        number = 1;
        if (!keys.Read("GUI", "DefaultMagGlassValue", value) || !ScanProfileDecimal(value, number))
            number = 1;
        data.DefaultMagGlassValue = number;
        keys.Flag("GUI", "AutoHideStudyList", data.AutoHideStudyList, true);
        int mode = -1;
        if (keys.Read("COMPRESSION", "Quality", value))
            mode = userprofile::CompressionModeOfWord(value);
        // -1 covers both a missing key and an unknown word, and CompressionDefault then applies.
        // save is false because saving here would set the ProfileChanged mark and start writing
        // the profile halfway through the read.
        setCompressionMode(mode < 0 ? data.CompressionDefault.load() : mode, false);
        keys.Flag("PSMARKUPS", "On", data.PSMarkupsOn);
        keys.Flag("PSMARKUPS", "AutoApplyFullPS", data.AutoApplyFullPS);
        keys.Number("PSMARKUPS", "ArrowSize", data.ArrowSize);
        keys.Number("PSMARKUPS", "OutlineWidth", data.OutlineWidth);
        keys.Number("PSMARKUPS", "LineWidth", data.LineWidth);
        keys.Number("PSMARKUPS", "SelectedLineWidth", data.SelectedLineWidth);
        keys.Flag("PSMARKUPS", "MakeArrowBiggerWithLineGrowth", data.MakeArrowBiggerWithLineGrowth);
        keys.Flag("KEYNOTES", "On", data.KeyNotesOn);

        getQueryParameters();
        GetDefaultQueryName();

        keys.Flag("SHORTCUT", "Ask", data.ShortcutAsk);
        keys.Flag("LINKAGE", "ApplyAutoLink", data.ApplyAutoLink, true);
        data.MouseActions.SetDefaults();
        keys.Number("AnnotationFontSize", "TextFont", data.TextFont);
        keys.Number("AnnotationFontSize", "AngleFont", data.AngleFont);
        keys.Number("AnnotationFontSize", "LengthFont", data.LengthFont);
        keys.Number("AnnotationFontSize", "KONotesFont", data.KONotesFont);
        keys.Flag("GUI", "AllowPlacingStudyHold", data.AllowPlacingStudyHold);
        keys.Flag("GUI", "AllowUrgentFindingsManagement", data.AllowUrgentFindingsManagement);
        keys.Flag("GUI", "InitialDiagnosisMgmt", data.InitialDiagnosisMgmt);
        keys.Flag("GUI", "MultiframeAdvancedScroll", data.MultiframeAdvancedScroll);
        keys.Flag("GUI", "SequentialSeriesNumbering", data.SequentialSeriesNumbering);
        keys.Flag("GUI", "AdvancedUSSorting", data.AdvancedUSSorting);
        keys.Text("FEEDBACK", "UserNameFrom", data.UserNameFrom);
        keys.Text("FEEDBACK", "EmailFrom", data.EmailFrom);

        // value is reused for many keys, so it is cleared first: a missing key must not pass on
        // text left from an earlier one.
        value.clear();
        keys.Read("GUI", "MonitorSelection", value);
        ReadMonitorSelection<kMonitorLimit>(data.MonitorSelection, value);
        ReadColumnSettings<kMonitorLimit>(
            [&](const std::string& key, std::string& text) { return keys.Read("ColumnSettings", key, text); },
            data.StudyListSort, data.ColumnSettings, data.ColumnSettingsCD);

        data.SavedServers.clear();
        // Numbers start at 0 and the first missing one ends the list. An entry without a tab is
        // passed over without ending it, so one unreadable log-in does not hide those after it.
        for (int n = 0;; ++n) {
            if (!keys.Read("SavedServers", StrFormat("Server_%d", n), value))
                break;
            const std::string entry = SavedServerText(value);
            const std::size_t tab = entry.find('\t');
            if (tab == std::string::npos)
                continue;
            // Splits at the first tab, so "srv1", a tab and "user1" store "user1" under "srv1". A
            // nickname repeated under a later number replaces the earlier log-in.
            data.SavedServers[entry.substr(0, tab)] = entry.substr(tab + 1);
        }

        // Starts from the built-in options, which stand for what the stored text does not supply.
        // The first three are numbers in the file but switches in the settings, where any value
        // other than 0 means on.
        int options[6] = {
            kDefaultCADMarkingOptions.shownByDefault,     kDefaultCADMarkingOptions.optionalMarkings,
            kDefaultCADMarkingOptions.outlines,           kDefaultCADMarkingOptions.densityShape,
            kDefaultCADMarkingOptions.calcificationShape, kDefaultCADMarkingOptions.calcificationClusterShape};
        value.clear();
        keys.Read("GUI", "CADMarkingOptions", value);
        ScanIntegers(value, options, 6, ',', 10);
        data.CADMarkingOptions = {options[0] != 0, options[1] != 0, options[2] != 0,
                                  options[3],      options[4],      options[5]};

        // Comes last: the settings now count as saved, so a write is skipped until something sets
        // the mark again.
        data.ProfileChanged = false;
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getINIUserProfileValues - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getINIUserProfileValues");
    }
    return false;
}

// Writes the whole profile, not only what changed, then backs it up. False is also returned when
// ProfileChanged is not set and nothing was written, so a caller that changes a setting must set
// the mark first. A failed key normally lets the rest go on, but UseHangingProtocols,
// MaximizeImageWhenDrawingMarkups and CADMarkingOptions end the method at once, before the backup
// and with the mark still set.
bool CVostViewIni::setINIUserProfileValues()
{
    platform::CriticalSectionLock lock(profileLock_);
    try {
        CDataFromINI& data = *gDataFromINI;
        if (!data.ProfileChanged) {
            LogWrite(LOG_TRACE, true, __FILE__, __LINE__,
                     "CVostViewIni::setINIUserProfileValues - No data changed, exit from the method.");
            return false;
        }
        // Logged before the file is touched, so the record also exists for a change whose writing
        // fails afterwards.
        UserActivityLog::LogAction(data.LastUserID, "", kUserSettingsChanged);
        if (!getINIUserProfileFile()) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__,
                     "CVostViewIni::setINIUserProfileValues - Unable to get the path to the user profile INI file.");
            return false;
        }
        ProfileWrites put(*this);

        // Presets are renumbered from 1, so the old keys have to go. With five presets in the file
        // and three left in the settings, Preset_4 and Preset_5 would otherwise survive and be
        // read back.
        put.Note(ClearIniFileSection(profilePath_, "WindowsLevelPresets", false));
        int i = 1;
        for (const CDataFromINI::CWindowsPreset& preset : data.WindowsLevelPresets) {
            std::string name = preset.Name;
            std::replace(name.begin(), name.end(), ' ', '^');
            put.Put("WindowsLevelPresets", StrFormat("Preset_%d_Modality", i), preset.Modality);
            put.Put("WindowsLevelPresets", StrFormat("Preset_%d_Name", i), name);
            put.Put("WindowsLevelPresets", StrFormat("Preset_%d_Window", i), std::to_string(preset.Window));
            put.Put("WindowsLevelPresets", StrFormat("Preset_%d_Level", i), std::to_string(preset.Level));
            ++i;
        }

        // These folders may have changed since the read, so their trailing separators are removed
        // again before they are stored.
        RemoveTrailingSeparators(data.ImageDirectoryPath);
        RemoveTrailingSeparators(data.CDImportDirectory);
        RemoveTrailingSeparators(data.LastOpenMediaFolder);
        put.Put("ExportToCD", "ImageDirectoryPath", data.ImageDirectoryPath);
        put.Put("ExportToCD", "CDImportDirectory", data.CDImportDirectory);
        put.Flag("ExportToCD", "AutoRun", data.AutoRun);
        put.Flag("ExportToCD", "AddVostQuilViewer", data.AddVostQuilViewer);
        put.Put("ExportToCD", "VostQuilLogin", data.VostQuilLogin);
        put.Put("ExportToCD", "VostQuilPassword", CUtilities::EncryptString(data.VostQuilPassword));
        put.Flag("ExportToCD", "AutoClean", data.AutoClean);
        put.Flag("ExportToCD", "AskForPassword", data.AskForPassword);
        put.Put("ExportToCD", "LastOpenMediaFolder", data.LastOpenMediaFolder);

        // Stopping here leaves the toolbar and column sections as they were, since they are
        // cleared further down.
        if (!put.Flag("GUI", "UseHangingProtocols", data.UseHangingProtocols)) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__,
                     "CVostViewIni::setINIUserProfileValues - Unable to save UseHangingProtocols key to the user "
                     "profile INI file.");
            return false;
        }
        if (!put.Flag("GUI", "MaximizeImageWhenDrawingMarkups", data.MaximizeImageWhenDrawingMarkups)) {
            LogWrite(LOG_INFORMATION, true, __FILE__, __LINE__,
                     "CVostViewIni::setINIUserProfileValues - Unable to save MaximizeImageWhenDrawingMarkups key to "
                     "the user profile INI file.");
            return false;
        }

        put.Flag("IMAGELABELS", "On", data.ImageLabelsOn);
        put.Flag("OVERLAYS", "On", data.OverlaysOn);
        put.Flag("LOCATEPOINTS", "On", data.LocatePointsOn);
        put.Flag("STATUSICONS", "On", data.StatusIconsOn);
        put.Flag("SCOUTLINES", "On", data.ScoutLinesOn);
        put.Flag("ZOOMSLIDER", "On", data.ZoomSliderOn);
        put.Flag("GUI", "HaventSeenSeriesWarning", data.HaventSeenSeriesWarning);
        const int warning = data.LargeImagesDownloadingWarning;
        put.Put("GUI", "LargeImagesDownloadingWarning", warning < 0 ? BoolToString(false) : std::to_string(warning));
        put.Flag("GUI", "AutoCloseStudies", data.AutoCloseStudies);
        put.Flag("GUI", "CloseStudyWhenDone", data.CloseStudyWhenDone);
        put.Number("GUI", "DefaultMagGlassValue", data.DefaultMagGlassValue);
        put.Flag("GUI", "AutoHideStudyList", data.AutoHideStudyList);
        // The record lookup turns even a number outside the table into a word the reader knows,
        // "good".
        put.Put("COMPRESSION", "Quality", userprofile::CompressionModeRecord(data.CompressionMode).word);
        put.Flag("PSMARKUPS", "On", data.PSMarkupsOn);
        put.Flag("PSMARKUPS", "AutoApplyFullPS", data.AutoApplyFullPS);
        put.Number("PSMARKUPS", "ArrowSize", data.ArrowSize);
        put.Number("PSMARKUPS", "OutlineWidth", data.OutlineWidth);
        put.Number("PSMARKUPS", "LineWidth", data.LineWidth);
        put.Number("PSMARKUPS", "SelectedLineWidth", data.SelectedLineWidth);
        put.Flag("PSMARKUPS", "MakeArrowBiggerWithLineGrowth", data.MakeArrowBiggerWithLineGrowth);
        put.Flag("KEYNOTES", "On", data.KeyNotesOn);

        put.Note(setQueryParameters());
        put.Note(SetDefaultQueryName());

        put.Flag("SHORTCUT", "Ask", data.ShortcutAsk);
        put.Flag("LINKAGE", "ApplyAutoLink", data.ApplyAutoLink);
        put.Number("AnnotationFontSize", "TextFont", data.TextFont);
        put.Number("AnnotationFontSize", "AngleFont", data.AngleFont);
        put.Number("AnnotationFontSize", "LengthFont", data.LengthFont);
        put.Number("AnnotationFontSize", "KONotesFont", data.KONotesFont);

        // The reader goes on to the first missing button number, so old buttons beyond a shorter
        // layout would be appended to it. Clearing also removes Version, which is why it is
        // written again each time.
        put.Note(ClearIniFileSection(profilePath_, "TOOLBAR", false));
        i = 1;
        for (const std::string& button : data.ToolbarLayout)
            put.Put("TOOLBAR", StrFormat("Button_%d_ID", i++), button);
        put.Put("TOOLBAR", "Version", "1");

        put.Note(ClearIniFileSection(profilePath_, "ToolbarPosition", false));
        i = 1;
        // Index 0 is written as Toolbar_1, matching the t - 1 of the reader.
        for (const CDataFromINI::ToolbarPosition& position : data.ToolbarPositions) {
            put.Put("ToolbarPosition", StrFormat("Toolbar_%d_Align", i), userprofile::WordOfDockBar(position.Align));
            put.Put("ToolbarPosition", StrFormat("Toolbar_%d_Coords", i),
                    StrFormat("%d,%d", position.coordsX, position.coordsY));
            put.Put("ToolbarPosition", StrFormat("Toolbar_%d_FullscreenCoords", i),
                    StrFormat("%d,%d", position.fullscreenCoordsX, position.fullscreenCoordsY));
            put.Put("ToolbarPosition", StrFormat("Toolbar_%d_Floating", i), BoolToString(position.floating));
            ++i;
        }

        put.Flag("GUI", "AllowPlacingStudyHold", data.AllowPlacingStudyHold);
        put.Flag("GUI", "AllowUrgentFindingsManagement", data.AllowUrgentFindingsManagement);
        put.Flag("GUI", "InitialDiagnosisMgmt", data.InitialDiagnosisMgmt);
        put.Flag("GUI", "MultiframeAdvancedScroll", data.MultiframeAdvancedScroll);
        put.Flag("GUI", "SequentialSeriesNumbering", data.SequentialSeriesNumbering);
        put.Flag("GUI", "AdvancedUSSorting", data.AdvancedUSSorting);
        put.Put("FEEDBACK", "UserNameFrom", data.UserNameFrom);
        put.Put("FEEDBACK", "EmailFrom", data.EmailFrom);

        put.Put("GUI", "MonitorSelection",
                MonitorSelectionText<kMonitorLimit>(data.MonitorSelection, data.MonitorCount));

        const CDataFromINI::CADMarkingOptionsValue& cad = data.CADMarkingOptions;
        // The order must match the options array of the reader. With only the first switch on and
        // the shapes 0, 1 and 2, the text is "1,0,0,0,1,2".
        if (!put.Put("GUI", "CADMarkingOptions",
                     StrFormat("%d,%d,%d,%d,%d,%d", cad.shownByDefault ? 1 : 0, cad.optionalMarkings ? 1 : 0,
                               cad.outlines ? 1 : 0, cad.densityShape, cad.calcificationShape,
                               cad.calcificationClusterShape))) {
            LogWrite(LOG_INFORMATION, true, __FILE__, __LINE__,
                     "CVostViewIni::setINIUserProfileValues - Unable to save CADMarkingOptions key to the user "
                     "profile INI file.");
            return false;
        }

        put.Note(ClearIniFileSection(profilePath_, "ColumnSettings", false));
        WriteColumnSettings<kMonitorLimit>(
            [&](const std::string& key, const std::string& text) { put.Put("ColumnSettings", key, text); },
            data.StudyListSort, data.ColumnSettings, data.ColumnSettingsCD);

        // The map only grows or changes values, so every earlier entry is rewritten.
        int n = 0;
        // Numbers run from 0 without a gap because the reader stops at the first missing one.
        // Nickname and log-in are joined by a tab before enciphering, the form SavedServerText
        // looks for.
        for (const auto& [nickname, login] : data.SavedServers)
            put.Put("SavedServers", StrFormat("Server_%d", n++), CUtilities::EncryptString(nickname + "\t" + login));

        bool result = put.Ok();
        // The changed mark stays until every key is on disk, so the next write tries again.
        if (result)
            data.ProfileChanged = false;
        // Runs even when a key failed. A failed backup makes the result false but does not set the
        // mark again, so it alone does not cause another write.
        if (!backupUserProfile()) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__,
                     "CVostViewIni::setINIUserProfileValues - Unable to back up the user profile INI file.");
            result = false;
        }
        if (!result)
            LogWrite(LOG_WARNING, true, __FILE__, __LINE__, "CVostViewIni::setINIUserProfileValues returned false.");
        return result;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::setINIUserProfileValues - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::setINIUserProfileValues");
    }
    return false;
}

// Copies the profile into the user's own folder below the backup folder. It looks up the path and
// takes the lock itself, so it does not depend on being called from the writer.
bool CVostViewIni::backupUserProfile()
{
    platform::CriticalSectionLock lock(profileLock_);
    try {
        if (!getINIUserProfileFile()) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__,
                     "CVostViewIni::backupUserProfile - Unable to get the path to the user profile INI file.");
            return false;
        }
        struct stat status {};
        // stat shows that the file exists and also supplies the modification time that dates the
        // copy when no clock is set.
        if (::stat(profilePath_.c_str(), &status) != 0) {
            VQ_LOG(LOG_ERROR, "CVostViewIni::backupUserProfile() - Couldn't find the user profile INI file \"%s\".",
                   profilePath_.c_str());
            return false;
        }
        // The profile's folder is named by the user part.
        const std::string userPart = std::filesystem::path(profilePath_).parent_path().filename().string();
        // For a profile at "/p/u1/x.ini" userPart is "u1", so users whose profiles share a file
        // name still get separate backups.
        const std::string folder = gDataFromINI->GetUsersProfilesBackupFullPath() + "/" + userPart;
        std::error_code error;
        std::string errorText;
        if (!CreateSettingFolder(folder, errorText)) {
            const std::string text = StrFormat("Could not create user profile backup directory \"%s\":\n%s",
                                               folder.c_str(), errorText.c_str());
            VQ_LOG(LOG_ERROR, "CVostViewIni::backupUserProfile - %s", text.c_str());
            platform::MessageBox(text, "INI File Error", platform::MB_OK | platform::MB_ICONERROR);
            return false;
        }
        const std::string target =
            folder + "/" + userprofile::BackupFileName(userprofile::BackupTime(status.st_mtime), profileFileName_);
        // Without overwrite_existing the second backup of a day would fail, because its name is
        // already taken.
        std::filesystem::copy_file(profilePath_, target, std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            VQ_LOG(LOG_ERROR,
                   "CVostViewIni::backupUserProfile - Couldn't backup (copy) the user profile file \"%s\" "
                   "to \"%s\": %s",
                   profilePath_.c_str(), target.c_str(), ProfileErrorText(error).c_str());
            return false;
        }
        // The copy holds the same enciphered log-ins as the profile.
        platform::EnsureProfileFile(target, 0600);
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::backupUserProfile - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::backupUserProfile");
    }
    return false;
}

// Sets the mode with the transfer format and quality that belong to it. Asking for the current
// mode returns true at once, without touching the other two and without saving, whatever save
// says.
bool CVostViewIni::setCompressionMode(int mode, bool save)
{
    CDataFromINI& data = *gDataFromINI;
    if (mode == data.CompressionMode)
        return true;
    if (mode < 0 || mode >= userprofile::kCompressionModeCount)
        mode = 1;
    const userprofile::CompressionModeInfo& record = userprofile::CompressionModeRecord(mode);
    data.CompressionMode = mode;
    data.ImageTransferFormat = record.imageTransferFormat;
    data.LossyQuality = record.lossyQuality;
    if (!save)
        return true;
    // The mark must be set first, or the writer would find nothing changed and return false. Its
    // result is handed on, so false can mean a failed backup although the new mode is already in
    // effect.
    data.ProfileChanged = true;
    return setINIUserProfileValues();
}

// Takes a password and a user name out of the enciphered text in Firstkey. The deciphered text
// starts with the password, ended by a tab, and has the user name from offset 24, ended by a
// second tab. The outputs are assigned only after the checks, so a failed check leaves them as
// they were.
bool CVostViewIni::decryptUsernamePassword(std::string& userName, std::string& password)
{
    // The minimum length keeps substr(24) within the text. The limits 4 and 16 hold for both
    // parts, so the first tab lies before the user name's offset.
    constexpr std::size_t kMinimumLength = 26;
    constexpr std::size_t kUserNameStart = 24;
    constexpr std::size_t kShortestPart = 4;
    constexpr std::size_t kLongestPart = 16;
    try {
        const std::string handOver = gDataFromINI->Firstkey;
        if (handOver.empty()) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__,
                     "CVostViewIni::decryptUsernamePassword - Decrypting returned an EMPTY key!");
            return false;
        }
        const std::string text = CUtilities::DecryptString(handOver);
        if (text.size() < kMinimumLength) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__,
                     "CVostViewIni::decryptUsernamePassword - Decrypting returned a SHORT key!");
            return false;
        }
        // The index of the tab equals the password's length: a tab at index 8 means eight
        // characters.
        const std::size_t first = text.find('\t');
        if (first == std::string::npos || first < kShortestPart || first > kLongestPart) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__,
                     "CVostViewIni::decryptUsernamePassword - Decrypting returned the first key!");
            return false;
        }
        const std::string rest = text.substr(kUserNameStart);
        // Searched in rest, so the index counts from offset 24. A tab at 29 of the whole text is 5
        // here and gives the five characters 24 to 28.
        const std::size_t second = rest.find('\t');
        if (second == std::string::npos || second < kShortestPart || second > kLongestPart) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__,
                     "CVostViewIni::decryptUsernamePassword - Decrypting returned an EMPTY key! (2)");
            return false;
        }
        userName = rest.substr(0, second);
        password = text.substr(0, first);
        // The user only: neither the password nor anything about it reaches the log.
        VQ_LOG(LOG_TRACE, "CVostViewIni::decryptUsernamePassword - User %s", userName.c_str());
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::decryptUsernamePassword - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::decryptUsernamePassword");
    }
    return false;
}
