#pragma once
// What the batch tests share: a scripted download manager (requests complete at once or when
// the test says, succeed or fail, are refused) and a monitor frame for batches (a real message
// window whose study view holds patients the test builds, recording what the steps ask of it).
// The real monitor frame's views are not built here; the frame's answers are the ones the
// steps need.

#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "frames/BaseFrameCommands.h"
#include "frames/BatchFrame.h"
#include "frames/FrameBatchRunner.h"
#include "frames/ShowOperationsStandIn.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "net/NetManager.h"
#include "platform/Window.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vqtest {

// The network layer as the steps see it: every push is kept; with `instant` it completes at
// once, failing when its command is in `failing` (as the download threads end a request: a
// success posts every record, a failure only the records that ask for it).
class ScriptedDownloads {
public:
    unsigned Push(const std::string& server, std::unique_ptr<CDownloadItem> item, int priority, bool head)
    {
        pushes.push_back({item->CommandCode, server, item->SeriesUID, item->ImageSopUID, priority, head});
        if (refusing.count(item->CommandCode) != 0)
            return 1;
        items.push_back(std::move(item));
        if (instant)
            Complete(items.size() - 1, failing.count(items.back()->CommandCode) == 0);
        return 0;
    }
    // Ends the request pushed as number `index`.
    void Complete(std::size_t index, bool success)
    {
        CDownloadItem& item = *items.at(index);
        if (success) {
            item.DoneMark = 1;
            item.NotifyRequesters();
        } else {
            for (DownloadNotifyRecord& record : item.Requesters)
                record.PostFailure();
            errorList.push_back(index);
        }
    }
    // A failed request loaded again and now answered.
    void Retry(std::size_t index) { items.at(index)->NotifyRequesters(); }
    std::size_t Count(int code) const
    {
        return static_cast<std::size_t>(
            std::count_if(pushes.begin(), pushes.end(), [code](const Push_& p) { return p.code == code; }));
    }

    struct Push_ {
        int code;
        std::string server;
        std::string series;
        std::string image;
        int priority;
        bool head;
    };
    bool instant = true;
    std::set<int> failing;
    std::set<int> refusing;
    std::vector<Push_> pushes;
    std::vector<std::unique_ptr<CDownloadItem>> items;
    std::vector<std::size_t> errorList;
};

class BatchTestFrame : public platform::MessageWindow, public BatchFrame {
public:
    BatchTestFrame() : runner(*this, pending)
    {
        OnMessage(CBaseFrameCommands::ProcessCommandsMessage(),
                  [this](platform::WPARAM w, platform::LPARAM l) { return runner.OnProcessCommands(w, l); });
    }
    ~BatchTestFrame() override
    {
        runner.FreeAll();
        DestroyHandle();
    }

    platform::WindowHandle GetBatchWindow() const override { return Handle(); }
    int GetMonitorIndex() const override { return monitor; }
    bool IsApplicationOnline() const override { return online; }
    bool IsApplicationCDMode() const override { return cdMode; }
    bool IsDicomDirMode() const override { return dicomDir; }
    bool IsSearchLocal() const override { return searchLocal; }
    int GetViewMode() const override { return viewMode; }
    std::string GetActivityUser() const override { return "demo"; }
    APatient* FindStudyViewPatient(const CObjID& id) override
    {
        for (const auto& patient : studyView)
            if (patient->id == id)
                return patient.get();
        return nullptr;
    }
    void GiveStudyViewPatient(APatient*) override { calls.push_back("GiveStudyViewPatient"); }
    bool StudyViewHasPatient() const override { return !studyView.empty(); }
    void NotifyStudyOpen(const CObjID& study) override { calls.push_back("StudyOpen " + study.GetUID()); }
    void RefreshStudyState(APatient*) override { calls.push_back("RefreshStudyState"); }
    AStudy* FindPatientListStudy(const CObjID& study) override
    {
        for (const auto& patient : studyView)
            if (AStudy* found = patient->FindStudy(study, nullptr))
                return found;
        return nullptr;
    }
    void SelectPatientListStudy(AStudy* study) override { calls.push_back("SelectRow " + study->id.GetUID()); }
    void LoadReportPane(AStudy* study) override { calls.push_back("LoadReportPane " + study->id.GetUID()); }
    void SetReloadListsPending() override { ++reloadListsPending; }
    void RedrawSeriesThumbnail(const CObjID&, const std::string& seriesUID) override
    {
        calls.push_back("RedrawThumbnail " + seriesUID);
    }
    void SetReloadStudyList() override { calls.push_back("ReloadStudyList"); }
    void PostLoadPatientThumbnails() override { calls.push_back("LoadPatientThumbnails"); }
    void LoadStudyReport(AStudy* study) override { calls.push_back("LoadStudyReport " + study->id.GetUID()); }
    void LoadStudyOrder(AStudy* study) override { calls.push_back("LoadStudyOrder " + study->id.GetUID()); }
    void ShowReportPaneText(const std::string& text) override { calls.push_back("ReportPane " + text); }
    void ShowOrderPaneText(const std::string& text) override { calls.push_back("OrderPane " + text); }
    unsigned PushRequest(const std::string& server, std::unique_ptr<CDownloadItem> item, int priority,
                         bool head) override
    {
        if (realNetwork)
            return NetManager::Push(server, std::move(item), priority, head);
        return downloads.Push(server, std::move(item), priority, head);
    }
    CRecordingShowOperations& GetShowOperations() override { return show; }

    // Delivers posted messages until none is left.
    static void Drain()
    {
        while (platform::ProcessPostedMessages() > 0) {}
    }

    // Requests go to the real network layer instead of the scripted one.
    bool realNetwork = false;
    int monitor = 1;
    bool online = true;
    bool cdMode = false;
    bool dicomDir = false;
    bool searchLocal = false;
    int viewMode = 1;
    int reloadListsPending = 0;
    std::vector<std::unique_ptr<APatient>> studyView;
    std::vector<std::string> calls;
    ScriptedDownloads downloads;
    CRecordingShowOperations show;
    std::vector<std::uint64_t> pending;
    CFrameBatchRunner runner;
};

// A study of `seriesCount` image series (two images each) under a patient of the study view,
// with objects of the given kinds in a series of their own each. Files are not on disk.
struct BatchTestStudy {
    APatient* patient = nullptr;
    AStudy* study = nullptr;
};

inline AImage* AddBatchTestImage(ASeries& series, const std::string& sop, int kind)
{
    auto image = std::make_unique<AImage>();
    image->ImageSopUID = sop;
    image->objectKind = kind;
    image->relativePath = "study/" + sop + ".dcm";
    image->fileName = sop + ".dcm";
    return series.AddImage(std::move(image));
}

inline BatchTestStudy MakeBatchTestStudy(BatchTestFrame& frame, const std::string& folder, int seriesCount,
                                         const std::vector<int>& objectKinds = {},
                                         const std::string& studyUID = "1.2.3")
{
    auto patient = std::make_unique<APatient>(CObjID("Archive", "", "PAT1"), folder, folder);
    patient->PatientName = "Doe^Jane";
    auto study = std::make_unique<AStudy>();
    study->id = CObjID("Archive", "", studyUID);
    study->AccessionNumber = "ACC1";
    study->Reports = "false";
    AStudy* s = patient->AddStudy(std::move(study));
    for (int i = 0; i < seriesCount; ++i) {
        auto series = std::make_unique<ASeries>();
        series->SeriesInstanceUID = studyUID + "." + std::to_string(i + 1);
        ASeries* added = s->AddSeries(std::move(series));
        for (int j = 0; j < 2; ++j)
            AddBatchTestImage(*added, added->SeriesInstanceUID + "." + std::to_string(j + 1), kObjectImage);
    }
    int n = 0;
    for (const int kind : objectKinds) {
        auto series = std::make_unique<ASeries>();
        series->SeriesInstanceUID = studyUID + ".9" + std::to_string(++n);
        series->ObjectKind = kind;
        ASeries* added = s->AddSeries(std::move(series));
        AddBatchTestImage(*added, added->SeriesInstanceUID + ".1", kind);
    }
    BatchTestStudy made{patient.get(), s};
    frame.studyView.push_back(std::move(patient));
    return made;
}

}  // namespace vqtest
