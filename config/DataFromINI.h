#pragma once
// CDataFromINI: the one settings object of the viewer. It holds every value of the main
// INI "VostQuil.ini" and of the user's profile "Favorites.ini", the lists built from them,
// and the few values that start-up, the command line and the login put there. The
// constructor sets every built-in default, so a key missing from the files keeps it.
//
// Threads: the GUI thread creates, fills and changes the object; download, cache and other
// worker threads read it while the program runs. So that such a read is never a data race:
//  - every scalar member (bool, int, double, colour) is a std::atomic;
//  - every text member is a SharedSetting (its own reader/writer lock, read as a copy);
//  - the lists, rectangles and records are filled by the readers during start-up and after
//    a login, and are read and changed on the GUI thread only.
// No member changes together with another; a reader may see a value from before or after
// a change.

#include "config/Colour.h"
#include "config/EditTable.h"
#include "config/GlobaQueryParameters.h"
#include "config/MonitorTables.h"
#include "config/SharedSetting.h"
#include "config/UserProfile.h"
#include "foundation/CredentialCipher.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The number of monitors the configuration keeps settings for. Every per-monitor table and
// loop is bounded by it, and all of them are written for any value.
inline constexpr int kMonitorLimit = 1;

using TextList = std::vector<std::string>;

// The list colours of [GUI], in member order: X(member, red, green, blue). A member ending
// in "_8bit" is used instead of its plain sister on screens with fewer than 24 bits per pixel.
// clang-format off
#define VQ_LIST_COLOURS(X)                                                                         \
    X(studybackgroundcolor, 251, 237, 221) X(studybackgroundgradcolor, 151, 137, 121)              \
    X(studybackgroundselectedcolor, 151, 137, 121) X(studybackgroundshadedcolor, 201, 187, 171)    \
    X(studybackgroundcolor_8bit, 255, 255, 255) X(studybackgroundgradcolor_8bit, 192, 192, 192)    \
    X(studybackgroundshadedcolor_8bit, 201, 187, 171) X(patienttextbackgroundcolor, 251, 237, 221) \
    X(patienthighlightcolor, 160, 210, 210) X(patienthighlighttextcolor, 0, 0, 0)                  \
    X(patientbackgroundcolor, 251, 237, 221) X(patientbackgroundgradcolor, 151, 137, 121)          \
    X(patienttextbackgroundcolor_8bit, 251, 237, 221) X(patienthighlightcolor_8bit, 160, 210, 210) \
    X(patienthighlighttextcolor_8bit, 0, 0, 0) X(patientbackgroundcolor_8bit, 255, 255, 255)       \
    X(patientbackgroundgradcolor_8bit, 255, 255, 255) X(reportbackgroundcolor, 251, 237, 221)      \
    X(reportbackgroundgradcolor, 151, 137, 121) X(reportbackgroundselectedcolor, 151, 137, 121)    \
    X(reportbackgroundcolor_8bit, 255, 255, 255) X(reportbackgroundgradcolor_8bit, 192, 192, 192)  \
    X(thumbnailselectedcolor, 0, 0, 255) X(thumbnailselectedgradcolor, 0, 255, 0)                  \
    X(thumbnailselectedcolor_8bit, 0, 200, 0) X(thumbnailselectedgradcolor_8bit, 0, 200, 0)        \
    X(statusIconBorderColor, 0, 0, 128) X(statusIconUncachedPieColor, 180, 180, 0)                 \
    X(statusIconUncachedBackgroungColor, 181, 167, 151)                                            \
    X(statusIconPartlyCachedBackgroungColor, 0, 0, 128)                                            \
    X(statusIconLoadingPieColor, 255, 255, 0) X(statusIconLoadingBackgroungColor, 0, 0, 255)       \
    X(statusIconCachedColor, 0, 255, 0) X(statusIconViewedColor, 255, 255, 255)                    \
    X(statusIconReadColor, 128, 128, 128) X(patientListUncachedColor, 251, 237, 221)               \
    X(patientListLoadingColor, 252, 242, 154) X(patientListCachedColor, 175, 242, 154)             \
    X(patientListViewedColor, 255, 255, 255) X(patientListReadColor, 214, 204, 193)                \
    X(statusIconBorderColor_8bit, 0, 0, 128) X(statusIconUncachedPieColor_8bit, 180, 180, 0)       \
    X(statusIconUncachedBackgroungColor_8bit, 0, 0, 128)                                           \
    X(statusIconPartlyCachedBackgroungColor_8bit, 192, 192, 192)                                   \
    X(statusIconLoadingPieColor_8bit, 255, 255, 0) X(statusIconLoadingBackgroungColor_8bit, 0, 0, 255) \
    X(statusIconCachedColor_8bit, 0, 255, 0) X(statusIconViewedColor_8bit, 255, 255, 255)          \
    X(statusIconReadColor_8bit, 128, 128, 128) X(patientListUncachedColor_8bit, 251, 237, 221)     \
    X(patientListLoadingColor_8bit, 252, 242, 154) X(patientListCachedColor_8bit, 175, 242, 154)   \
    X(patientListViewedColor_8bit, 255, 255, 255) X(patientListReadColor_8bit, 214, 204, 193)
// clang-format on

// One study status, from the main INI or from a server's status list.
struct StudyStatusDesc {
    std::string name;
    std::string displayName;
    bool StatusOrder = false;
    bool StatusStudy = false;
    bool StatusNewOrder = false;
    bool StatusUnread = false;
    bool StatusScheduled = false;
    bool StatusNotScheduled = false;
    bool isDefault = false;   // preselected for a new study
    bool extraFlag1 = false;  // three flags the readers do not set
    bool extraFlag2 = true;
    bool extraFlag3 = true;
    // Orders the statuses when the patient list picks a patient's row study (higher wins).
    unsigned char rank = 1;

    void Reset();
    void Copy(const StudyStatusDesc& source);
};

class CDataFromINI {
public:
    struct Rect {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool IsEmpty() const { return right - left == 0 || bottom - top == 0; }
        bool operator==(const Rect&) const = default;
    };
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    // A time of day; -1, -1 = none.
    struct HourMinute {
        int hour = -1;
        int minute = -1;
        bool operator==(const HourMinute&) const = default;
    };

    // A middle click on a CT image whose pixel value lies in [pixelLow, pixelHigh] takes
    // this window and level.
    struct CCTValue {
        int pixelLow = 0;
        int pixelHigh = 0;
        int window = 0;
        int level = 0;
        bool operator==(const CCTValue&) const = default;
    };
    struct MatchTag {
        std::string tag;  // a DICOM attribute keyword path
        std::string value;
        bool operator==(const MatchTag&) const = default;
    };
    // One rule: an image that matches every pair does not get its recommended window.
    class CIgnoreRecommendedWL {
    public:
        std::vector<MatchTag> tags;
    };
    struct CWindowsPreset {
        std::string Modality;
        std::string Name;
        int Window = 0;
        int Level = 0;
    };
    struct CHelpItem {
        std::string caption;
        std::string pdfFile;
        std::string webAddress;
        bool separator = false;
        bool operator==(const CHelpItem&) const = default;
    };
    struct ToolbarPosition {
        bool floating = false;
        int Align = userprofile::kDockTop;  // the dock bar, one of userprofile::kDock...
        int coordsX = 0;
        int coordsY = 0;
        int fullscreenCoordsX = 0;
        int fullscreenCoordsY = 0;
    };
    // The frame placement of one monitor.
    class CMonitorData {
    public:
        int monitorIndex = 0;
        bool colour = true;
        bool defaultRectangle = false;  // no rectangle configured: the catch-all one was put in
        std::vector<Rect> rectangles;
    };
    // The physical size of one monitor's picture, for true-size display.
    class CMonitorDimensions {
    public:
        int monitorIndex = 0;
        Rect screenRect;            // filled by the monitor set-up
        double physicalWidth = 0;   // millimetres; 0 = not configured
        double physicalHeight = 0;  // millimetres; 0 = not configured
    };
    // The disc-export settings handed by value to the DICOMDIR downloads.
    struct CExportToCDData {
        std::string importFolder;
        std::string exportFolder;
        std::string viewerLogin;
        std::string viewerPassword;
        bool autoRun = true;
        bool autoClean = false;
        bool askForPassword = false;
        bool addViewer = true;
    };
    struct CMouseActions {
        std::string sectionName;
        std::map<std::string, int> clickActions;
        std::map<std::string, int> dragActions;
        void SetDefaults();
    };
    // One information tag of [AdditionalStudyInfo] or [AdditionalSeriesInfo].
    struct AdditionalInfoItem {
        std::vector<std::uint32_t> tags;  // group << 16 | element, in path order
        int level = 0;                    // 0 study, 1 series
        std::string label;
        int tagCount() const { return static_cast<int>(tags.size()); }
    };
    struct CADMarkingOptionsValue {
        bool shownByDefault = false;
        bool optionalMarkings = false;
        bool outlines = false;
        int densityShape = 2;
        int calcificationShape = 1;
        int calcificationClusterShape = 1;
    };

    CDataFromINI();
    virtual ~CDataFromINI();
    CDataFromINI(const CDataFromINI&) = delete;
    CDataFromINI& operator=(const CDataFromINI&) = delete;

    // Folder rules. Every folder and file member holds a Linux path (SettingPaths.h: the
    // readers turn backslashes into "/" and a drive into the drive root); a value is absolute
    // when it starts with "/" and is then returned unchanged. The spool root is Drive + "/" +
    // RootDirectory, Drive being a folder prefix: by default the drive root, so a new user's
    // spool root is ~/.local/share/VostQuil/spoolquil. A relative value lies inside the spool
    // root: ImageDirectory "DICOMImages" gives <spool root>/DICOMImages; the database is always
    // a name inside the spool root.
    std::string GetSpoolRootPath() const;
    std::string GetImageDirectoryFullPath() const;
    std::string GetDatabaseFullFileName() const;
    std::string GetUsersDatabaseFullFileName() const;
    std::string GetUsersProfilesFullPath() const;
    std::string GetUsersProfilesBackupFullPath() const;
    std::string GetUsersActivityLogFullPath() const;
    std::string GetUsersActivityLogBackupFullPath() const;
    std::string GetConfigFullPath() const;
    std::string GetTempFullPath() const;
    std::string GetQuilBinariesPath() const;
    std::string GetStorageProgramFullPath() const;
    std::string GetImageNotificationFullPath() const;
    std::string GetCDExportDirectory() const { return ImageDirectoryPath.get(); }
    std::string GetCDImportDirectory() const { return CDImportDirectory.get(); }
    std::string GetCDExportImagePath() const;
    std::string GetCDImportImagePath(const std::string& folder) const;
    // Size of the cache database file in bytes, -1 when it cannot be examined.
    int GetDatabaseFileSize() const;
    // The compression mode in force for requests: CompressionMode on-line, 0 off-line.
    int GetCompressionType() const;
    // The saved search of that name (letter case ignored), or null. GUI thread only.
    GlobaQueryParameters* FindSavedSearch(const std::string& name);
    // Position of the monitor's record in MonitorDimensions, -1 when none.
    int FindMonitorDimensions(int monitorIndex) const;
    // 10 same login, -2 another login stored, 0 nothing stored and nothing given, -1 otherwise.
    int CompareLogin(const std::string& user, const std::string& password, const std::string& site) const;
    void SetSavedServer(const std::string& nickname, const std::string& user, const std::string& password, int mode);
    CExportToCDData GetExportToCDData() const;

    // CCOW link keys.
    std::atomic<bool> ExitOnUserChange{false};
    SharedSetting<std::string> Firstkey;
    SharedSetting<std::string> LoginTokenkey;
    SharedSetting<std::string> LoginSitekey;
    SharedSetting<std::string> LoginNamekey;
    // What the context manager expects with the application's name when it joins; a secret.
    SharedSetting<std::string> ApplicationPasscode;

#define VQ_DECLARE_LIST_COLOUR(name, r, g, b) std::atomic<platform::COLORREF> name{RGBColour(r, g, b)};
    VQ_LIST_COLOURS(VQ_DECLARE_LIST_COLOUR)
#undef VQ_DECLARE_LIST_COLOUR

    // Export, spool and start-up.
    SharedSetting<std::string> VostQuilCommand{"start vostquil.exe /CL /CDROM /SERVER CDR /RD spoolquil /DRIVE C"};
    SharedSetting<std::string> VostQuilBinaries;
    SharedSetting<std::string> DICOMRootDirectory{"spoolquil"};
    SharedSetting<std::string> Drive;  // the drive root by default
    std::atomic<bool> DeleteOnExit{false};
    std::atomic<int> DeleteImagesOlderThan{0};
    SharedSetting<std::string> InitialQuery;
    std::atomic<bool> SkipInitialQuery{true};
    std::atomic<int> ThreadsNum;
    std::atomic<bool> AutoCopyForOfflineServer{true};
    SharedSetting<std::string> RequestVerb;

    // CCOW.
    std::atomic<bool> UseCCOW{false};
    std::atomic<bool> UseUserContext{false};
    SharedSetting<std::string> PatientIDkey;
    SharedSetting<std::string> PatientDFNkey;
    SharedSetting<std::string> PatientICNkey;
    SharedSetting<std::string> PatientSSNkey;
    SharedSetting<std::string> PatientNamekey;
    std::atomic<int> PatientIDSearchOrder{0};
    std::atomic<int> PatientDFNSearchOrder{0};
    std::atomic<int> PatientICNSearchOrder{0};
    std::atomic<int> PatientSSNSearchOrder{0};
    std::atomic<int> PatientNameSearchOrder{0};
    std::atomic<int> PatientICNorDFNSearchOrder{0};
    std::atomic<bool> DFNasSSN{true};
    SharedSetting<std::string> CCOWUserID;
    std::atomic<int> UserAccessLevel{0};
    std::atomic<bool> PatientIDisSSN{false};
    SharedSetting<std::string> LoginUser;
    SharedSetting<std::string> LoginPassword;  // in memory only
    SharedSetting<std::string> LoginSite;

    // Window and list behaviour.
    std::atomic<bool> NoPasswordChange{false};
    std::atomic<bool> resize{true};
    std::atomic<bool> ExitOnClose{false};
    // Notices as balloons rather than message boxes (the desktop switch of that name on Windows).
    std::atomic<bool> EnableBalloonTips{true};
    std::atomic<bool> AutodetectMonitorSize{true};
    Size minsize{800, 600};
    std::atomic<bool> useHardwareInterpolation{true};

    // Search and workflow lists.
    TextList SearchQueries;
    TextList BodyParts;
    TextList Modalities;
    std::vector<TextList> ModalityValues;  // one list per entry of Modalities
    std::vector<TextList> BodyPartValues;  // one list per entry of BodyParts
    TextList StudiesOriginTitle;
    TextList SearchForGroup;
    TextList HoldReasons;
    TextList UrgentReasons;
    TextList DiscordanceDiagnoses;

    // Compression, saved searches and display switches.
    std::atomic<int> ImageTransferFormat{2};
    std::atomic<int> LossyQuality{1};
    std::vector<GlobaQueryParameters> SavedSearches;
    // The search form each saved search was saved from, by stored name ([SEARCHFORMS]).
    std::map<std::string, int> SavedSearchForms;
    SharedSetting<std::string> DefaultSearch;
    std::atomic<bool> KeyNotesOn{true};
    std::atomic<bool> PSMarkupsOn{true};
    std::atomic<bool> StatusIconsOn{true};
    std::atomic<bool> LocatePointsOn{true};
    std::atomic<bool> ScoutLinesOn{true};
    std::atomic<bool> ZoomSliderOn{true};
    std::atomic<bool> OverlaysOn{true};
    SharedSetting<std::string> LastUserID;
    std::atomic<bool> refresh{false};
    std::atomic<bool> ImageLabelsOn{true};
    std::atomic<bool> SplitSeries{true};
    std::atomic<bool> CDMode{false};
    // In disc mode: the disc's own spool folder (disc root and the /RD name), where the disc
    // export left the users' password files.
    SharedSetting<std::string> DiscSpoolPath;
    std::atomic<bool> LoadAllStudies{false};
    std::atomic<int> DeleteOldImages{3};
    std::atomic<int> limitstudyview{0};
    std::atomic<int> MakeShortcut{0};
    std::atomic<bool> ShortcutAsk{true};
    std::atomic<bool> ApplyAutoLink{true};
    std::atomic<bool> floatingreport{false};
    Rect floatingreportrect;
    std::atomic<bool> floatingorder{false};
    Rect floatingorderrect;
    SharedSetting<std::string> TempPath;
    std::atomic<bool> AutoCreateLogins{true};
    std::atomic<bool> AutoApplyFullPS{true};
    std::atomic<bool> LinePerStudyPatientList{true};
    std::atomic<int> RequestTimeout{120};
    // An answer slower than MinimumTransferRate bytes a second over each MinimumTransferRateWindow
    // seconds ends as a time-out (0: no minimum), so a trickling server frees its download thread.
    std::atomic<int> MinimumTransferRate{1024};
    std::atomic<int> MinimumTransferRateWindow{30};
    SharedSetting<std::string> TrustedCertificatesFile;  // PEM certificates trusted besides the system's
    std::atomic<int> UserTimeout{30};
    std::atomic<int> ShowNetworkErrorTimeout{120};
    std::atomic<int> ShowGeneralErrorTimeout{120};
    std::atomic<int> AutoCompleteStudyTimeout{10};
    std::vector<AdditionalInfoItem> AdditionalInfoItems;
    std::vector<CMonitorData> MonitorDataList;
    MonitorSelectionTable<kMonitorLimit> MonitorSelection{};  // row-major, kMonitorLimit by kMonitorLimit
    std::atomic<int> MonitorCount{1};
    std::atomic<bool> UseAllMonitors{false};
    std::atomic<bool> HaventSeenSeriesWarning{false};
    std::atomic<int> LargeImagesDownloadingWarning{-1};
    std::atomic<bool> AutoCloseStudies{false};
    std::atomic<bool> CloseStudyWhenDone{false};
    std::atomic<int> DefaultMagGlassValue{1};
    std::atomic<bool> AutoHideStudyList{true};

    // Folders, access and lists of the main INI.
    SharedSetting<std::string> UsersActivityLogPath;  // the defaults of the folders: see the constructor
    SharedSetting<std::string> UsersActivityLogBackupPath;
    SharedSetting<std::string> UsersProfilesPath;
    SharedSetting<std::string> UsersProfilesBackupPath;
    SharedSetting<std::string> ConfigPath;
    SharedSetting<std::string> Database;
    std::atomic<int> PasswordExpirationTime{30};
    std::vector<CHelpItem> HelpItems;
    std::atomic<bool> UseHangingProtocols{false};
    std::atomic<int> IdleLogoutSeconds{0};
    std::vector<CCTValue> CTValueRanges;
    std::vector<StudyStatusDesc> StudyStatuses;
    std::vector<CEditAttributeInfo> QCEditAttributes;
    TextList CDPatientFormat;
    TextList CDStudyFormat;
    SharedSetting<std::string> SetStudyStatusTo;
    std::vector<CWindowsPreset> WindowsLevelPresets;

    // Disc export and import.
    SharedSetting<std::string> ImageDirectoryPath;
    std::atomic<bool> ExportFolderOnCDROM{false};
    SharedSetting<std::string> CDImportDirectory;
    std::atomic<bool> AddVostQuilViewer{true};
    std::atomic<bool> AutoRun{true};
    SharedSetting<std::string> VostQuilLogin;
    SharedSetting<std::string> VostQuilPassword{"kelpo"};
    // The pass phrase of the credential cipher; never logged or shown. The settings object
    // hands it to the cipher when it is created.
    SharedSetting<std::string> CredentialPassPhrase{CUtilities::DefaultCredentialPassPhrase()};
    std::atomic<bool> AutoClean{false};
    std::atomic<bool> AskForPassword{false};
    SharedSetting<std::string> LastOpenMediaFolder;

    // Mark drawing, cine, memory and fonts.
    std::atomic<int> ArrowSize{6};
    std::atomic<int> OutlineWidth{1};
    std::atomic<int> SelectedLineWidth{2};
    std::atomic<int> LineWidth{1};
    std::atomic<bool> MakeArrowBiggerWithLineGrowth{false};
    std::atomic<double> CineDefaultFrameRate{25.0};
    std::atomic<int> MemoryUsagePercent{80};
    std::atomic<bool> ProfileChanged{false};
    std::atomic<int> TextFont{0};
    std::atomic<int> AngleFont{0};
    std::atomic<int> LengthFont{0};
    std::atomic<int> KONotesFont{0};

    SharedSetting<std::string> HarnwickmorePath;

    // Remaining members.
    TextList ReportSnipKeywords;
    std::vector<CIgnoreRecommendedWL> IgnoreRecommendedWLRules;
    std::vector<ToolbarPosition> ToolbarPositions;
    TextList ToolbarLayout;
    std::atomic<bool> AllowScanForNewFiles{true};
    CMouseActions MouseActions;
    std::vector<CMonitorDimensions> MonitorDimensions;
    std::atomic<bool> AllowEditServerList{true};
    std::atomic<bool> AllowCreateOfflineUsers{true};
    std::atomic<bool> AllowChangeAETitleSettings{true};
    std::atomic<bool> AllowManageHangingProtocols{true};
    std::atomic<bool> AllowSetIdleTime{true};
    std::atomic<bool> AllowClearCacheOnExit{true};
    std::atomic<bool> AllowRememberUserID{true};
    std::atomic<bool> AllowPlacingStudyHold{false};
    std::atomic<bool> AllowUrgentFindingsManagement{false};
    std::atomic<bool> InitialDiagnosisMgmt{false};
    TextList CustomActionNames;
    TextList CustomActionCommands;
    std::atomic<bool> RememberUserID{true};
    SharedSetting<std::string> MailServer;
    SharedSetting<std::string> EmailTo;
    std::atomic<int> MailPort{0};
    std::atomic<bool> MailUseTLS{false};    // STARTTLS before the feedback mail (off: plain SMTP)
    SharedSetting<std::string> MailCAFile;  // its CA certificates; empty: the system's store
    SharedSetting<std::string> EmailFrom;
    SharedSetting<std::string> UserNameFrom;
    TextList ColumnSettings;    // the study-list column layout text of each frame, by frame index
    TextList ColumnSettingsCD;  // the same in CD mode
    std::atomic<bool> GetURLFromServer{true};
    std::atomic<bool> GetURLFromIni{false};
    SharedSetting<std::string> URLForUpdates;
    std::atomic<bool> NotCloseBrowser{false};
    StudyListSortTable<kMonitorLimit> StudyListSort{};
    std::map<std::string, std::string> SavedServers;  // nickname -> user, or user TAB password
    std::atomic<int> CleanImagesOlderThan{-1};
    HourMinute CleanEveryday;
    std::array<HourMinute, 7> CleanDay;
    std::atomic<bool> MaximizeImageWhenDrawingMarkups{false};
    std::atomic<bool> MultiframeAdvancedScroll{true};
    std::atomic<bool> SequentialSeriesNumbering{false};
    std::atomic<bool> AdvancedUSSorting{false};
    std::atomic<bool> XMLRPCEnable{false};
    std::atomic<int> XMLRPCPort{3080};
    std::atomic<bool> XMLRPCHttps{true};
    std::atomic<bool> AutoShowMammoReports{false};
    CADMarkingOptionsValue CADMarkingOptions;
    SharedSetting<std::string> RootDirectory;  // "spoolquil" by default
    SharedSetting<std::string> ImageDirectory;
    SharedSetting<std::string> ImageNotificationPath;
    std::atomic<bool> UseUNC{false};
    std::atomic<int> CompressionMode{1};
    std::atomic<int> CompressionDefault{1};

private:
    std::string RootRelative(const std::string& value) const;
};

// The code of `name` in a mouse-action map, -1 when absent.
int LookupMouseAction(const std::map<std::string, int>& map, const std::string& name);

// The process-wide instance: null before CreateDataFromINI and after DestroyDataFromINI.
// It is replaced only during start-up, before any worker thread runs.
extern CDataFromINI* gDataFromINI;
void CreateDataFromINI();
void DestroyDataFromINI();
int GetProcessorCount();
