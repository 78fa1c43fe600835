#pragma once
// What the steps of a command batch ask of the monitor frame they run on: its identity and
// modes, its study and patient views, its report and order panes, the network layer and the
// show operations. The monitor frame implements it; so does the tests' frame.

#include "platform/Types.h"
#include "platform/Window.h"

#include <memory>
#include <string>
#include <vector>

class APatient;
class AStudy;
class BatchFrame;
class CDownloadItem;
class CObjID;
class CRecordingShowOperations;

// Target frames of a display step: the frames belong to the application, the array to its maker.
using CBatchFrameArray = std::vector<BatchFrame*>;

class BatchFrame {
public:
    virtual ~BatchFrame() = default;

    // The window that completion records name.
    virtual platform::WindowHandle GetBatchWindow() const = 0;
    virtual int GetMonitorIndex() const = 0;
    // The application works with its servers (not off-line).
    virtual bool IsApplicationOnline() const = 0;
    // The application was started from a disc.
    virtual bool IsApplicationCDMode() const = 0;
    virtual bool IsDicomDirMode() const = 0;
    virtual bool IsSearchLocal() const = 0;
    virtual int GetViewMode() const = 0;
    virtual std::string GetActivityUser() const = 0;

    // The study view's patient of that identity, or null.
    virtual APatient* FindStudyViewPatient(const CObjID& patient) = 0;
    // The study view shows the patient again (it may have changed).
    virtual void GiveStudyViewPatient(APatient* patient) = 0;
    virtual bool StudyViewHasPatient() const = 0;
    // The study view hears that the study is open.
    virtual void NotifyStudyOpen(const CObjID& study) = 0;
    // The frame's download state of the patient's studies.
    virtual void RefreshStudyState(APatient* patient) = 0;
    // The patient list's study of that identity, or null; selecting its row.
    virtual AStudy* FindPatientListStudy(const CObjID& study) = 0;
    virtual void SelectPatientListStudy(AStudy* study) = 0;
    // The report pane shows the study's new reports and attachments.
    virtual void LoadReportPane(AStudy* study) = 0;

    virtual void SetReloadListsPending() = 0;
    // A series' thumbnail file has arrived: the study lists draw that picture anew.
    virtual void RedrawSeriesThumbnail(const CObjID& study, const std::string& seriesUID) = 0;
    virtual void SetReloadStudyList() = 0;
    virtual void PostLoadPatientThumbnails() = 0;
    virtual void LoadStudyReport(AStudy* study) = 0;
    virtual void LoadStudyOrder(AStudy* study) = 0;
    // A failed download: the pane shows the text instead.
    virtual void ShowReportPaneText(const std::string& text) = 0;
    virtual void ShowOrderPaneText(const std::string& text) = 0;

    // The network layer's push; non-zero: refused (the item is gone).
    virtual unsigned PushRequest(const std::string& server, std::unique_ptr<CDownloadItem> item, int priority,
                                 bool addAtHead) = 0;
    virtual CRecordingShowOperations& GetShowOperations() = 0;
};
