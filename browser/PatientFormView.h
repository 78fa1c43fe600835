#pragma once
// CPatientFormView: the patient list of one monitor frame. It hosts the patient list control
// and shows the studies of the frame's patient collection, one row per study or one row per
// patient ([GUI] LinePerStudyPatientList), listing a study only when the list filter, the
// frame's uncached-study answer and the last search allow it. It keeps the selection across
// reloads, follows state changes, gives the status bar its counts and builds the combined
// patient the study view shows. Its columns come in two sets (servers and DICOMDIR media), kept
// as texts in the user profile. GUI thread only.

#include "browser/LastSearch.h"
#include "browser/PatientColumnSet.h"
#include "browser/PatientListOwner.h"
#include "browser/PatientViewFrame.h"
#include "browser/VostListCtrlCustom.h"
#include "model/Allpatients.h"
#include "platform/Window.h"

#include <QWidget>

#include <cstdint>
#include <set>
#include <memory>
#include <string>

class AStudy;
class APatient;
class GlobaQueryParameters;

// One study's new state and status text for RefreshRows.
struct PatientRowRefresh {
    std::string patientKey;  // empty: the first patient that has the study
    std::string studyKey;
    std::string serverNickname;
    int state = -2;          // -2 keeps the stored state
    std::string statusText;  // empty keeps the stored text
};

class CPatientFormView : public QWidget, public PatientListOwner {
public:
    static constexpr int IDD = 130;
    static constexpr int kListId = 1000;
    static constexpr int kColumnOptionsCommand = 34188;
    static constexpr int kSortOptionsCommand = 34167;
    static constexpr int kFilterOptionsCommand = 34174;
    static constexpr int kResetListCommand = 35599;
    static constexpr int kApplyListCommand = 35600;
    static constexpr int kRefreshCommand = 35074;

    explicit CPatientFormView(QWidget* parent = nullptr);
    ~CPatientFormView() override;

    // Set by the frame before OnInitialUpdate.
    void SetFrame(PatientViewFrame* frame) { frame_ = frame; }
    void SetStudyView(platform::WindowHandle studyView) { studyView_ = studyView; }
    void SetAccessionPreference(AccessionSearch* accession) { accession_ = accession; }
    void SetCanRequestFromServer(bool can) { canRequestFromServer_ = can; }
    void SetDicomDirMode(bool on) { dicomdirMode_ = on; }
    bool GetDicomDirMode() const { return dicomdirMode_; }

    void OnInitialUpdate();
    // The list's mark pictures: key image, report page and the order's information mark.
    bool InitImageList();
    CVostListCtrlCustom& List() { return *list_; }
    platform::WindowHandle Handle() const { return window_->Handle(); }

    // The collection shown; the view owns it and deletes the one it replaces.
    void SetPatients(std::unique_ptr<Allpatients> patients);
    Allpatients* GetPatients() const { return patients_.get(); }
    // The patient (identity key) selected after the next full load.
    void SetSelectedPatientKey(const std::string& key) { selectedPatientKey_ = key; }

    // ---- rows ----------------------------------------------------------------------------------
    LS_item* loadDataIntoListCtrl();
    bool loadPatient(int row, APatient* patient, int studyIndex);
    bool updatePatient(int row, APatient* patient, int studyIndex);
    bool updateColumns(int row, APatient* patient, int studyIndex, bool* changed);
    LS_item* UpdateDataIntoListCtrl(APatient* patient);
    // Merges a new collection; `changedStudies` (keys only, may be null) stays the caller's.
    template <class Map>
    LS_item* ReloadPatientList(std::unique_ptr<Allpatients> patients, const Map* changedStudies)
    {
        std::set<std::string> keys;
        if (changedStudies != nullptr)
            for (const auto& entry : *changedStudies)
                keys.insert(entry.first);
        return ReloadPatientListByKeys(std::move(patients), changedStudies != nullptr ? &keys : nullptr);
    }
    LS_item* ReloadPatientListByKeys(std::unique_ptr<Allpatients> patients, const std::set<std::string>* changed);
    void RefreshRows(const PatientRowRefresh& record);
    int GetRowStudyIndex(APatient* patient, bool recompute);
    APatient* BuildCombinedPatient(APatient* patient, Allpatients* collection = nullptr);
    bool RedrawStudyRow(const AStudy* study);
    void SelectPatient(APatient* patient);
    LS_item* GetSelectedRowData() const;
    void SortList(int columnId, bool add, bool noToggle);
    void setPatientCount();
    // The row's marker bits: urgent (bit 0), held (bit 1), discordance code (bits 6 to 8).
    static int MarkerBits(const AStudy* study);
    std::string CellText(int columnId, APatient* patient, AStudy* study);

    // ---- last search ---------------------------------------------------------------------------
    void SetLastSearch(const GlobaQueryParameters& search);
    void SetLastSearch(const GlobaQueryParameters& search, std::int64_t now);
    const LastSearch& GetLastSearch() const { return lastSearch_; }
    bool StudyMatchesLastSearch(const AStudy* study, bool skipDates) const;

    // ---- columns ---------------------------------------------------------------------------------
    bool setColumns(const int* ids, int count);
    bool resetColumnsWidthDef();
    bool resetColumnsWidth();
    void SwapColumnSets();
    void SerializeColumnSettings(std::string& normal, std::string& dicomDir) const;
    void ApplyColumnSet(const std::string& normal, const std::string& dicomDir);
    void ResetListPreferences();
    void EditColumnOptions();
    void EditSortOptions();
    // The frame's "&Filter options": the patient filter dialog over the shown collection's flags.
    void EditFilterOptions();
    void ShowListMenu(const QPoint& screenPoint);
    void OnHeaderClicked(int columnIndex, bool ctrl);
    // The active set as the list holds it.
    ColumnSet ActiveColumnSet() const;
    const ColumnSet& StoredColumnSet() const { return storedSet_; }
    double WidthScale() const { return widthScale_; }

    // ---- PatientListOwner --------------------------------------------------------------------
    FrameLink* GetFrame() const override { return frame_; }
    platform::WindowHandle GetStudyViewHandle() const override { return studyView_; }
    AccessionSearch GetAccessionSearch() const override;
    bool IsDicomDirMode() const override { return dicomdirMode_; }
    bool IsOnLine() const override { return canRequestFromServer_; }
    void ShowContextMenu(const QPoint& screenPoint) override { ShowListMenu(screenPoint); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool LinePerStudy() const;
    int StudyState(const AStudy* study) const;
    bool FrameHidesUncached(int state) const;
    // The full listing rule of a study for its stored state.
    bool IsListed(const AStudy* study, int state) const;
    bool IsListed(const AStudy* study) const { return IsListed(study, StudyState(study)); }
    std::string RowKey(const APatient* patient, const std::string& studyKey) const;
    std::string RowKey(const LS_item* row) const;
    void ShowList(bool show);
    void SelectRow(int row);
    void ApplyListColors();
    void ApplyStoredLayout(const ColumnSet& set);
    void RefillOrReload(bool filterChanged);
    void SendToStudyView(platform::UINT id, bool post);
    void LogFailure(const char* where, const std::exception& e) const;

    CVostListCtrlCustom* list_;
    std::unique_ptr<platform::MessageWindow> window_;
    PatientViewFrame* frame_ = nullptr;
    platform::WindowHandle studyView_ = platform::WindowHandle::Null;
    AccessionSearch* accession_ = nullptr;
    bool canRequestFromServer_ = false;
    bool dicomdirMode_ = false;
    std::unique_ptr<Allpatients> patients_;
    std::string selectedPatientKey_;
    std::string selectedStudyKey_;
    LastSearch lastSearch_;
    bool initialised_ = false;
    double widthScale_ = 1.0;
    ColumnSet storedSet_;
    Allpatients combined_;
};
