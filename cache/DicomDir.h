#pragma once
// The DICOMDIR side of a monitor frame: turns the frame's actions (add series or studies to the
// CD/DVD export folder, remove series, read the export folder or a medium) into DICOMDIR
// requests for the download machinery, and remembers for the whole process the patient names
// chosen for the medium. GUI thread only.

#include "cache/SeriesQueueKey.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <optional>
#include <string>
#include <vector>

class Allpatients;
class APatient;
class ASeries;
class AStudy;
class CDicomDirProgressDlg;

platform::UINT RWM_DICOMDIR_GET_GLOBS_MSG();
platform::UINT RWM_DICOMDIR_ADD_SERIES_MSG();
platform::UINT RWM_DICOMDIR_REMOVE_SERIES_MSG();

// What the export list needs of its frame; the monitor frame implements it.
class QWidget;

class IDicomDirFrame {
public:
    virtual ~IDicomDirFrame() = default;
    virtual bool IsDicomDirMode() const = 0;
    virtual bool IsDicomDirReadOnly() const = 0;
    virtual const Allpatients* GetDicomDirPatients() const = 0;
    // The window that receives the completion messages.
    virtual platform::WindowHandle GetDicomDirWindow() const = 0;
    virtual int GetMonitorIndex() const = 0;
    // The password the user logged in with (the key of the read requests).
    virtual std::string GetLoginPassword() const = 0;

    // The rename dialog's answer: none when closed other than with OK.
    struct PatientNameAnswer {
        std::string name;
        bool keep = false;
    };
    virtual std::optional<PatientNameAnswer> AskPatientName(const std::string& currentName) = 0;
    // Shown when the name the user gave cannot be used (an error box).
    virtual void ShowPatientNameError(const std::string& text) = 0;

    // The application's main window (it removes queued requests of a series).
    virtual platform::WindowHandle GetMainWindow() const = 0;
    // The progress dialog that is open on this frame (null when none): the start and finish
    // messages of the download thread go to it. Cleared before the dialog is destroyed.
    virtual void SetOpenProgressDialog(CDicomDirProgressDlg* dialog) = 0;
    // Forgets the loaded DICOMDIR list before it is read again.
    virtual void ResetDicomDirListState() = 0;
};

// The frames' way of asking: the rename dialog (CEditPatientName) run modally over `parent`;
// none when it was closed other than with OK.
std::optional<IDicomDirFrame::PatientNameAnswer> AskPatientNameByDialog(const std::string& currentName,
                                                                        QWidget* parent);

// RWM_UPLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG passes a SeriesQueueKey by wParam.
platform::UINT RWM_UPLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG();

class CDicomDir {
public:
    CDicomDir() = default;
    virtual ~CDicomDir() = default;

    void Attach(IDicomDirFrame* frame) { m_pFrame = frame; }
    void SetMediaFolder(const std::string& folder) { m_strMediaFolder = folder; }
    const std::string& GetMediaFolder() const { return m_strMediaFolder; }

    // Exports the series (all cached, at least one of an exportable kind) under the name the
    // rename dialog gives, then reads the export folder again; OnAddSeries for a whole study.
    void AddSeries(const std::vector<const ASeries*>& series);
    void OnAddSeries(const AStudy* study);
    // The frame's add messages: ignored (traced) unless it is in DICOMDIR mode, silently when
    // its content is read-only. True when the series went to AddSeries.
    bool OnSendSeriesToDicomDir(const std::vector<const ASeries*>& series);
    bool OnSendStudyToDicomDir(const AStudy* study);
    // The frame's command 33884 (button "Remove") in DICOMDIR mode.
    void RemoveSeriesList(const std::vector<const ASeries*>& series);

    bool RequestGlobs(bool withCompletion);
    bool RequestImportGlobs(bool withCompletion);
    bool CopySeries(const ASeries* series, bool reuse);
    bool RemoveSeries(const ASeries* series, bool withCompletion);

    // The name to use on the medium for the patient; `cancelled` when the user closed the
    // rename dialog.
    std::string ValidatePatient(const APatient* patient, const AStudy* study, bool& nameChanged, bool& cancelled,
                                bool reuse);

    bool IsPatientListed(const APatient* patient) const;
    bool IsSeriesPatientListed(const ASeries* series) const;

    // The series a removal takes out: the listed image series and, when no image series of
    // their study stays, the study's other series too. The bool is whether that request asks
    // for the completion message (only the last of the extra series does).
    static std::vector<std::pair<const ASeries*, bool>> PlanRemoval(const std::vector<const ASeries*>& series);

    // Forgets the remembered names (tests; the program keeps them for the whole process).
    static void ForgetRememberedNames();

private:
    void ReadExportFolder();
    bool Push(int command, const ASeries* series, platform::UINT completion, const std::string& key,
              const std::string& folder);

    IDicomDirFrame* m_pFrame = nullptr;
    std::string m_strMediaFolder;
};
