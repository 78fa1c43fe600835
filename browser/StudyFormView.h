#pragma once
// CStudyFormView: the study list of one monitor frame. For the patient the patient list chose it
// shows one block of rows per study (a header with date, modality and region and the links to key
// images, report and order, a strip of series thumbnails, then description, accession, status and
// a report snippet), drawn by the embedded CVostList1. It keeps its own copy of the shown patient
// (and of the patients whose studies were merged into it), and builds the frame's command batches
// when a patient is loaded. The frame drives it through its operations and registered messages.
// GUI thread only.

#include "browser/FrameLink.h"
#include "browser/PatientListOwner.h"
#include "browser/StudyListOwner.h"
#include "browser/VostList1.h"
#include "foundation/ObjID.h"
#include "model/Allpatients.h"
#include "platform/Window.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class APatient;
class AStudy;
class ASeries;
class ServerInfo;

class CStudyFormView : public QWidget, public StudyListOwner {
public:
    static constexpr int IDD = 149;
    static constexpr int kListId = 1010;
    static constexpr int kSortOptionsCommand = 34349;
    static constexpr int kFilterOptionsCommand = 34350;
    static constexpr int kThumbnailSize = 85;
    static constexpr int kSnippetLength = 100;

    // Thumbnail kinds of a series.
    static constexpr int kNoThumbnail = 0;
    static constexpr int kImageThumbnail = 1;
    static constexpr int kArchiveThumbnail = 3;

    explicit CStudyFormView(QWidget* parent = nullptr);
    ~CStudyFormView() override;

    // ---- set by the frame after creation ---------------------------------------------------------
    void SetFrame(FrameLink* frame) { frame_ = frame; }
    void SetPatientView(QWidget* patientView) { patientView_ = patientView; }
    void SetMonitorIndex(int monitor) { monitorIndex_ = monitor; }
    int GetMonitorIndex() const { return monitorIndex_; }
    // The frame's accession-search record; the view only reads it.
    void SetAccessionSearch(const AccessionSearch* accession) { accession_ = accession; }
    void SetCanRequestFromServer(bool can) { canRequestFromServer_ = can; }
    void SetDicomDirMode(bool on) { dicomdirMode_ = on; }
    bool GetDicomDirMode() const { return dicomdirMode_; }
    // Invoked with the new current patient whenever the view's patient changes.
    void SetFrameCallback(std::function<void(APatient*)> callback);
    // The frame's study-list sort (the login sets it from the profile, the shell stores it back):
    // the mode the user chose last. Setting it applies it to the header.
    void SetChosenSortMode(int mode);
    int GetChosenSortMode() const { return chosenSortMode_; }
    int GetSortMode() const { return sortMode_; }

    void OnInitialUpdate();
    CVostList1& List() { return *list_; }
    platform::WindowHandle Handle() const { return window_->Handle(); }

    // ---- the rows -------------------------------------------------------------------------------
    void SetPatient(APatient* patient);
    bool RefreshList();
    void UpdateStudy();
    // 0 done, 1 nothing shown.
    int LoadMoreStudies(const std::vector<std::string>* selectedKeys, const std::string* firstKey);
    int TakePatient(APatient* patient);
    AStudy* GetFirstSelectedStudy() const override;
    // The series of the selected rows; the array is the caller's, the series the model's.
    std::unique_ptr<CASeriesArray> GetSelectedStudies() const;
    AStudy* FindStudyByUid(const std::string& studyUid) const;
    void SizeColumns();
    void InvalidateList();
    void EditSortOptions();
    void EditFilterOptions();
    // A header click on a column position (0 is the hidden column).
    void OnItemclickMorthumbnails(int column);

    APatient* GetCurrentPatient() const { return currentPatient_; }
    Allpatients& GetPatients() { return patients_; }
    const std::string& GetCurrentStudyKey() const { return currentStudyKey_; }
    bool GetShowAllStudies() const { return showAllStudies_; }
    // The frame's RWM_VIEW_ALL_STUDIES_MSG handler sets it; a reset and the frame's list loading
    // clear it.
    void SetShowAllStudies(bool show) { showAllStudies_ = show; }
    const std::string& GetEnsureVisibleStudy() const { return ensureVisibleStudy_; }
    const std::string& GetStudyToOpen() const { return studyToOpen_; }
    const std::array<int, 4>& GetColumnWidths() const { return columnWidths_; }
    // A header click or a sort change waits for the list's next paint.
    bool IsRelayoutPending() const { return relayoutPending_; }

    // ---- thumbnails and report texts (StudyThumbnails.cpp) --------------------------------------
    static int GetThumbnailType(const ASeries* series);
    // The file the series' thumbnail is read from; empty when the UID names no safe file.
    static std::string GetThumbnailPath(const AStudy* study, const ASeries* series);
    // The 85 x 85 picture of the file, or a placeholder; null only when even that is missing.
    static QImage GetThumbnail(const std::string& path, int kind);
    // The same inside a 5-pixel frame of the selection gradient.
    static QImage GetSelectedThumbnail(const std::string& path, int kind);
    // The highlighted twin of a thumbnail already made; null for a null picture.
    static QImage SelectedThumbnailOf(const QImage& source);
    // The image counts under the thumbnails of the study's series, counted again from the files
    // present (the cache writer has just told the study's state): "3/10" becomes "10" once every
    // file is there. The list is laid out again only when a count changed; true then.
    bool RefreshSeriesCounts(const std::string& studyKey);
    // The picture of one series read again from its thumbnail file (it has just arrived); the
    // other pictures stay as they are. True when the list shows that series.
    bool RefreshSeriesThumbnail(const std::string& studyKey, const std::string& seriesUID);
    // The study's report text: whole (extract false), or its snippet lines (extract true).
    static QString GetReportdata(AStudy* study, bool extract);
    static bool ExtractReportText(const std::vector<std::string>& lines, std::vector<std::string>& out);
    // The report snippet as the list's information row shows it.
    static QString MakeSnippet(const QString& report);

    // ---- loading a patient (StudyFormViewLoad.cpp) ----------------------------------------------
    // True when the list was reloaded.
    bool OnLoadPatientThumbnails(APatient* patient, CObjID study, bool refreshFromServers, bool* forceReload,
                                 bool dicomdirMode, int monitor, const ServerInfo* server, bool ccowOnline);

    // ---- StudyListOwner -------------------------------------------------------------------------
    FrameLink* GetFrame() const override { return frame_; }
    bool IsOnLine() const override { return canRequestFromServer_; }
    bool IsCDExportMode() const override { return dicomdirMode_; }
    QRect GetPatientViewScreenRect() const override;
    void ClearEnsureVisibleStudyKey() override { ensureVisibleStudy_.clear(); }
    platform::WindowHandle GetViewHandle() const override { return window_->Handle(); }

    // The message handlers, reachable for the frame's own calls.
    platform::LRESULT OnStudyListReset();
    platform::LRESULT OnStudyOpen(platform::WPARAM later, const CObjID* study);
    platform::LRESULT OnEnsureStudyVisible(std::unique_ptr<std::string> studyKey);
    platform::LRESULT OnStudyListPaintCompleted();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplySortMode(int mode);
    void ClearPriorityFlags();
    void InsertStudyBlock(AStudy* study, bool first, const std::vector<std::string>* selectedKeys);
    void InsertMoreStudiesBlock(AStudy* first, int more);
    void InsertListViewItem();
    bool FrameAnswers(const char* message, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0) const;
    void PostSelectionChanged() const;
    int CachedCount(const ASeries* series) const;
    QColor ShadedColour() const;

    CVostList1* list_;
    std::unique_ptr<platform::MessageWindow> window_;
    Allpatients patients_;
    APatient* currentPatient_ = nullptr;
    std::string currentStudyKey_;
    bool columnsInserted_ = false;
    bool showAllStudies_ = false;
    int sortMode_ = 2;
    int chosenSortMode_ = 2;
    bool relayoutPending_ = false;
    const AccessionSearch* accession_ = nullptr;
    bool canRequestFromServer_ = false;
    bool dicomdirMode_ = false;
    FrameLink* frame_ = nullptr;
    QWidget* patientView_ = nullptr;
    int monitorIndex_ = -1;
    std::array<int, 4> columnWidths_{};
    std::string ensureVisibleStudy_;
    std::string studyToOpen_;
    std::function<void(APatient*)> frameCallback_;
    int sortColumn_ = 1;
    bool sortAscending_ = false;
};
