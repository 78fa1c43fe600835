#pragma once
// A stand-in monitor frame for the patient view, until the frames exist: a real message window
// that answers the view's questions (uncached studies in local-search mode, a study's server),
// takes the status records it is posted, routes the list menu's commands to the view, keeps the
// status bar's count text and searches through the frame's study-list requests. On a search's completion it reads
// a new patient collection from the monitor's working table, as the frame does, hands it to the
// view and fills the list; a reload merges the working table's collection with a map of
// changed studies.

#include "app/VostStatusBar.h"
#include "browser/PatientFormView.h"
#include "browser/PatientViewFrame.h"
#include "browser/UpdateStudyStatusParameters.h"
#include "config/GlobaQueryParameters.h"
#include "foundation/StringUtils.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "frames/BaseFrame.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "platform/Window.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/CommandTarget.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqtest {

class StandInFrame : public platform::MessageWindow, public PatientViewFrame {
public:
    explicit StandInFrame(CPatientFormView& view, int monitor = 1)
        : view_(view), monitor_(monitor), router_(&owner_, &commands_)
    {
        OnMessage(platform::RegisterMessage("RWM_DO_FILTER_UNCACHED"),
                  [this](platform::WPARAM state, platform::LPARAM) {
                      const int s = static_cast<int>(state);
                      return static_cast<platform::LRESULT>(localSearch && (s <= 0 || s == 4) ? 1 : 0);
                  });
        OnMessage(
            platform::RegisterMessage("RWM_UPDATE_STATUS_COMPLETE_MSG"), [this](platform::WPARAM, platform::LPARAM l) {
                statusRecords.push_back(
                    *std::unique_ptr<UpdateStudyStatusParameters>(reinterpret_cast<UpdateStudyStatusParameters*>(l)));
                return platform::LRESULT(1);
            });
        OnMessage(platform::RegisterMessage("RWM_GET_STUDY_SERVER_MSG"), [this](platform::WPARAM, platform::LPARAM l) {
            const auto* study = reinterpret_cast<const AStudy*>(l);
            for (const ServerInfo& server : servers)
                if (study != nullptr && server.nickname == study->id.GetServerNick())
                    return reinterpret_cast<platform::LRESULT>(new ServerInfo(server));
            return platform::LRESULT(0);
        });
        OnMessage(platform::RegisterMessage("RWM_LOAD_PATIENT_LIST_MSG"),
                  [this](platform::WPARAM ok, platform::LPARAM) {
                      if (pending > 0)
                          --pending;
                      completions.push_back(ok != 0);
                      if (pending == 0 && reloadOnCompletion)
                          Reload(&changedStudies);
                      else if (pending == 0)
                          LoadPatientList();
                      return platform::LRESULT(0);
                  });
        OnMessage(0x0111, [this](platform::WPARAM command, platform::LPARAM) {
            frameCommands.push_back(static_cast<int>(command));
            return platform::LRESULT(0);
        });
        // The list menu's commands as the frame handles them.
        view_.InitImageList();
        commands_.OnCommand(CPatientFormView::kColumnOptionsCommand, [this] { view_.EditColumnOptions(); });
        commands_.OnCommand(CPatientFormView::kSortOptionsCommand, [this] { view_.EditSortOptions(); });
        commands_.OnCommand(CPatientFormView::kFilterOptionsCommand, [this] { view_.EditFilterOptions(); });
        commands_.OnCommand(CPatientFormView::kResetListCommand, [this] { view_.ResetListPreferences(); });
        commands_.OnCommand(CPatientFormView::kApplyListCommand, [this] { ++applied; });
        commands_.OnCommand(CPatientFormView::kRefreshCommand, [this] { ++refreshed; });
    }
    ~StandInFrame() override { DestroyHandle(); }

    // The frame's search: the view's copy first, then one request per visible server.
    int Search(const GlobaQueryParameters& search)
    {
        view_.SetLastSearch(search);
        CDownloadItem request(REQUEST_GLOBA);
        request.SetQueryParameters(search);
        request.MonitorIndex = monitor_;
        request.Requesters.clear();
        request.Requesters.emplace_back(Handle(), platform::RegisterMessage("RWM_LOAD_PATIENT_LIST_MSG"), 1, 0);
        pending += CBaseFrame::PushStudyListRequests(servers, request);
        return pending;
    }
    // A full load from the working table.
    void LoadPatientList()
    {
        view_.SetPatients(ReadWorkingTable());
        view_.loadDataIntoListCtrl();
    }
    // A reload: the view merges the working table's new collection; the map stays ours.
    LS_item* Reload(const std::map<std::string, int>* changed)
    {
        return view_.ReloadPatientList(ReadWorkingTable(), changed);
    }
    std::unique_ptr<Allpatients> ReadWorkingTable() const
    {
        auto patients = std::make_unique<Allpatients>();
        if (view_.GetPatients() != nullptr)
            patients->FilterFlags = view_.GetPatients()->FilterFlags;
        std::vector<std::string> order;
        for (const ServerInfo& server : servers)
            order.push_back(server.nickname);
        patients->OpenPatientListByGlobA(monitor_, nullptr, "", order, CObjID(), true);
        return patients;
    }

    platform::WindowHandle GetWindowHandle() const override { return Handle(); }
    bool IsCDExportMode() const override { return false; }
    bool ShowsExportContent() const override { return false; }
    CImageFrame* GetImageFrame() const override { return nullptr; }
    void KeepPatientCopy(APatient*) override {}
    std::unique_ptr<FrameCommandBatch> StartBatch(AStudy*) override { return nullptr; }
    void HandOverBatch(std::unique_ptr<FrameCommandBatch>) override {}

    int GetFrameIndex() const override { return 0; }
    int GetMonitorIndex() const override { return monitor_; }
    const std::vector<ServerInfo>& GetServerList() const override { return servers; }
    platform::WindowHandle GetMainWindowHandle() const override { return Handle(); }
    // The frame's status bar takes the counts and repaints unless told not to.
    void SetPatientsStudiesText(int patients, int studies) override
    {
        statusBar.SetPatientsStudiesText(patients, studies);
        statusText = statusBar.m_strPatientsStudiesText;
        if (!statusBar.m_bNoRepaint)
            statusBar.update();
    }
    bool AreListViewsVisible() const override { return viewsVisible; }
    bool IsUrlOrCDAutoViewMode() const override { return urlMode; }
    platform::ui::CommandRouter* GetCommandRouter() override { return &router_; }

    std::vector<ServerInfo> servers;
    bool localSearch = false;
    // A completion merges the answer into the list (with this map of changed studies) instead of
    // loading it anew.
    bool reloadOnCompletion = false;
    std::map<std::string, int> changedStudies;
    bool viewsVisible = true;
    bool urlMode = false;
    int pending = 0;
    int applied = 0;
    int refreshed = 0;
    CVostStatusBar statusBar;
    std::string statusText;  // the bar's counts text as last set
    std::vector<bool> completions;
    std::vector<int> frameCommands;
    std::vector<UpdateStudyStatusParameters> statusRecords;

private:
    CPatientFormView& view_;
    int monitor_;
    QObject owner_;
    platform::ui::CommandTarget commands_;
    platform::ui::CommandRouter router_;
};

}  // namespace vqtest
