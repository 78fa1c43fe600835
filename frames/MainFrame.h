#pragma once
// CMainFrame: the frame of the first monitor, the application's main window. Besides what every
// frame does it runs the user-activity log's backup schedule, follows the application's
// activation, turns the clinical context's patient into a search, takes the command line of a
// second start (forwarded through the application's local socket) and keeps the floating
// windows' rectangles when it closes.

#include "cache/AutoBackup.h"
#include "config/CommandLineValues.h"
#include "config/GlobaQueryParameters.h"
#include "frames/BaseFrame.h"

#include <functional>
#include <optional>
#include <string>

class CMainFrame : public CBaseFrame {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    void OnActivateApp(bool active) override;
    // The number of activation changes taken (a repeated flag is not one).
    int GetActivateAppCount() const { return m_nActivateApp; }
    bool IsAppActive() const { return m_bAppActive != 0; }
    const AutoBackup& GetAutoBackup() const { return m_AutoBackup; }

    // Minimised or restored: the cover windows and every frame's open search tab follow the
    // main window.
    void OnMainWindowShown(bool minimized);

    // The clinical context's patient changed: 0, or 1 when nothing was done.
    platform::LRESULT OnUpdatePatientContext();
    // The search text the last context change ran; empty before any.
    const std::string& GetContextSearchText() const { return m_strContextSearch; }

    // A second start's command line has been parsed and made current; `raised` (the window
    // came to the front) also lets its server and user switches change the session. A new
    // study in URL mode closes what is shown and runs the command line's search; outside URL
    // mode the search runs while on-line.
    void OnUpdateCommandLine(bool raised) override;
    // The URL-mode question (current then new patient ID and accession); true: open the new
    // study. By default the dialog asks.
    using OpenNewStudyQuestion = std::function<bool(const CommandLineValues& current, const CommandLineValues& next)>;
    void SetOpenNewStudyQuestion(OpenNewStudyQuestion question) { m_AskOpenNewStudy = std::move(question); }

    // Stores the floating windows' rectangles of the frame of monitor 0 (the only slot the
    // settings have) and writes the main INI when one was stored; true when one was.
    bool StoreFloatingRects();
    // How the main INI is written after a stored rectangle (tests count it); by default the
    // settings' INI file.
    void SetIniWriter(std::function<void()> writer) { m_WriteIni = std::move(writer); }

    // ---- the network queue's commands (MainFrameQueues.cpp) -------------------------------------
    // (BEGIN queue handlers)
    // wParam of the series commands: a SeriesQueueKey* that the sender keeps (none: nothing is
    // done). lParam non-zero: only the failed items (for load-again: the upload queues).
    platform::LRESULT OnDownloadManagerPopAll(platform::LPARAM lParam);
    platform::LRESULT OnDownloadManagerPopAllForSeries(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnDownloadManagerLoadAgainSeries(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnUploadManagerPopAll(platform::LPARAM lParam);
    platform::LRESULT OnUploadManagerPopAllForSeries(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnDownloadManagerMoveSeriesToHead(platform::WPARAM wParam);
    platform::LRESULT OnDownloadManagerPopMonitorId(platform::WPARAM monitor);

private:
    void RegisterQueueHandlers();
    // (END queue handlers)

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // ---- a second start's session and search (BEGIN second start) ----
    // The command line's settings; with `raised`, its server and user switch the session (a
    // new login) or are forgotten.
    void TakeCommandLineSession(bool raised);
    // The command line's search of the new study, run as the first search of a login is.
    void RunCommandLineSearch();
    // ---- (END second start) ----

    int m_bAppActive = 0;
    AutoBackup m_AutoBackup;
    int m_nActivateApp = 0;
    std::string m_strContextSearch;
    // The command line taken last: its text (to go back to) and its values.
    std::string m_strCommandLineText;
    std::optional<CommandLineValues> m_CommandLine;
    OpenNewStudyQuestion m_AskOpenNewStudy;
    std::function<void()> m_WriteIni;
};

// The search a clinical context's patient identifier gives; none for a kind without a search.
// `dfnAsSsn`: [CCOW] DFNasSSN.
std::optional<GlobaQueryParameters> PatientContextQuery(int kind, const std::string& patientId, const std::string& dfn,
                                                        const std::string& icn, const std::string& ssn,
                                                        const std::string& name, bool dfnAsSsn);

// (BEGIN queue and sheet messages: MainFrameQueues.cpp) The main frame's further registered
// messages; no window of the viewer sends the last three (wParam: the monitor, the tab).
platform::UINT RWM_UPLOAD_MANAGER_POP_ALL_MSG();
platform::UINT RWM_DOWNLOAD_MANAGER_POP_MONITOR_ID_MSG();
platform::UINT RWM_SHOW_NETWORK_QUEUE_DLG();
platform::UINT RWM_SHOW_OPTIONS_DLG();
// (END queue and sheet messages)

// Installs the factory through which the application object makes its frames: a frame is made,
// given the URL mode and created; one whose creation fails is not handed out.
void InstallFrameFactory();
