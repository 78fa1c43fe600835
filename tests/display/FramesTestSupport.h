#pragma once
// Two image frames on the two simulated monitors of screens.json (the suites using this run in a
// process of their own with that configuration), each with its view tree, its patient and one
// screen, sharing the program's one scout-line service. The monitor frame of each is a platform
// window that records every message and answers from a script. Studies, series, viewers and
// windows are built on demand, with constructed images or with real files.

#include "display/CompareMode.h"
#include "display/Navigation.h"
#include "display/ScoutLinks.h"
#include "tests/display/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqframes {

inline platform::UINT Msg(const char* name)
{
    return platform::RegisterMessage(name);
}

// The monitor frame: records what it gets; a send takes the next scripted answer for its id (the
// fallback answer once the script is used up).
class ScriptedMonitor : public platform::MessageWindow {
public:
    struct Entry {
        platform::UINT id;
        platform::WPARAM wParam;
        platform::LPARAM lParam;
    };
    std::vector<Entry> messages;
    std::map<platform::UINT, std::deque<platform::LRESULT>> script;
    std::map<platform::UINT, platform::LRESULT> fallback;
    // Until the monitor frames exist: what RWM_RECREATE_TOOLBARS does (close and re-create each
    // frame's image toolbar), set by the tests that show toolbars.
    std::function<void()> recreateToolbars;
    // Until the monitor frames exist: what RWM_SAVE_ANNOTATION_FONT_SIZE does (the four annotation
    // font sizes of the settings written into the profile), set by the tests of the font command.
    std::function<void()> saveAnnotationFontSize;

    int Count(platform::UINT id) const
    {
        int n = 0;
        for (const Entry& e : messages)
            n += e.id == id ? 1 : 0;
        return n;
    }
    // The messages with this id, in order.
    std::vector<Entry> Of(platform::UINT id) const
    {
        std::vector<Entry> out;
        for (const Entry& e : messages)
            if (e.id == id)
                out.push_back(e);
        return out;
    }
    // The ids in the order they came, restricted to the given ones.
    std::vector<platform::UINT> Sequence(const std::vector<platform::UINT>& ids) const
    {
        std::vector<platform::UINT> out;
        for (const Entry& e : messages)
            for (platform::UINT id : ids)
                if (e.id == id)
                    out.push_back(id);
        return out;
    }

protected:
    platform::LRESULT OnUnhandledMessage(platform::UINT id, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        messages.push_back({id, wParam, lParam});
        if (recreateToolbars && id == platform::RegisterMessage("RWM_RECREATE_TOOLBARS"))
            recreateToolbars();
        if (saveAnnotationFontSize && id == platform::RegisterMessage("RWM_SAVE_ANNOTATION_FONT_SIZE"))
            saveAnnotationFontSize();
        auto it = script.find(id);
        if (it != script.end() && !it->second.empty()) {
            const platform::LRESULT answer = it->second.front();
            it->second.pop_front();
            return answer;
        }
        const auto fb = fallback.find(id);
        return fb != fallback.end() ? fb->second : 0;
    }
};

// The frame of the tests: the monitor is scripted, RWM_CHANGE_SERIES_STATE reaches it, and the
// drawing-tool command of the frame passes the tool on to the other frames of its study format
// (as the frame's own handler does).
class TestFrame : public vqview::HostFrame {
public:
    using vqview::HostFrame::HostFrame;
    platform::WindowHandle GetParentFrameHandle() const override { return scripted.Handle(); }
    platform::LRESULT SendToParentFrame(platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        return platform::SendMessage(scripted.Handle(), Msg("RWM_CHANGE_SERIES_STATE"), wParam, lParam);
    }
    void AnnotationsEditModeOnOff() override
    {
        // The plain switch of the host: these suites follow the view tree's side of edit mode, the
        // image frame's own switching has its suite beside the frame.
        CImageFrameHost::AnnotationsEditModeOnOff();
        Record(annotationEditMode ? "EditModeOn" : "EditModeOff");
    }
    void RenderActiveViewer() override { Record("RenderActiveViewer"); }
    void RunDrawingToolCommand(int command) override
    {
        Record("Tool " + std::to_string(command) + (toolPropagationGuard ? " guarded" : ""));
        for (int tool = 1; tool <= 22; ++tool)
            if (DrawingToolCommand(tool) == command)
                currentDrawingTool = tool;
        if (format != nullptr)
            format->SyncDrawingTool(this);
    }

    ScriptedMonitor scripted;
    SyncViewerSet* format = nullptr;  // the format whose frames this frame's tool commands reach
};

struct Monitor {
    std::unique_ptr<TestFrame> host;
    std::unique_ptr<APatient> patient;
    std::unique_ptr<Allscreens> tree;
    AScreen* screen = nullptr;
};

class TwoFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.size() < 2)
            GTEST_SKIP() << "needs QT_QPA_PLATFORM=offscreen:configfile=screens.json";
        gDataFromINI = &settings;
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
        for (int i = 0; i < 2; ++i) {
            const QRect area = screens[i]->geometry();
            Monitor& m = monitors[i];
            m.host = std::make_unique<TestFrame>(area.width(), area.height());
            m.host->setGeometry(area);
            m.host->screenNumber = i;
            m.host->show();
            m.patient = std::make_unique<APatient>(CObjID("srv", "site", "PID-" + std::to_string(i)), "", "", nullptr);
            m.patient->PatientName = "DOE^JANE";
            m.tree = std::make_unique<Allscreens>(m.host.get(), &scout, nullptr);
            m.host->tree = m.tree.get();
            m.tree->outerWidth = m.tree->innerWidth = area.width();
            m.tree->outerHeight = m.tree->innerHeight = area.height();
            m.screen = m.tree->AddScreen(std::make_unique<AScreen>(0));
            m.screen->patient = m.patient.get();
            m.screen->outerWidth = area.width();
            m.screen->outerHeight = area.height();
            scout.AddFrame(m.host.get());
        }
    }
    void TearDown() override
    {
        ComparedWindows().clear();
        for (Monitor& m : monitors) {
            m.tree.reset();
            if (m.host)  // null when the set-up skipped
                m.host->tree = nullptr;
        }
        scout.DeleteAllRecords();
        for (Monitor& m : monitors) {
            m.patient.reset();
            m.host.reset();
        }
        gDataFromINI = nullptr;
    }

    Allscreens& Tree(int i) { return *monitors[i].tree; }
    AScreen& Screen(int i) { return *monitors[i].screen; }
    TestFrame& Host(int i) { return *monitors[i].host; }
    ScriptedMonitor& MonitorOf(int i) { return monitors[i].host->scripted; }

    AStudy* AddStudy(int monitor, const std::string& uid)
    {
        AStudy* study = monitors[monitor].patient->AddStudy(std::make_unique<AStudy>());
        study->id = CObjID("srv", "site", uid);
        study->Modality = "CT";
        return study;
    }
    // A series of constructed images (attributes known, no file).
    static ASeries* AddSeries(AStudy* study, const std::string& uid, int images)
    {
        ASeries* series = study->AddSeries(std::make_unique<ASeries>());
        series->SeriesInstanceUID = uid;
        series->SeriesDescription = "S " + uid;
        for (int i = 0; i < images; ++i) {
            auto image = vqview::MakeImage(i + 1, 64, 64);
            image->parentSeries = series;
            series->AddImage(std::move(image));
        }
        return series;
    }
    // A series of the files, in order; their attributes are read when linking needs them.
    static ASeries* AddFileSeries(AStudy* study, const std::string& uid,
                                  const std::vector<std::filesystem::path>& files)
    {
        ASeries* series = study->AddSeries(std::make_unique<ASeries>());
        series->SeriesInstanceUID = uid;
        int n = 0;
        for (const auto& file : files) {
            auto image = std::make_unique<AImage>();
            image->fullLocalPath = file.string();
            image->fileName = file.filename().string();
            image->ImageSopUID = uid + "." + std::to_string(++n);
            image->parentSeries = series;
            series->AddImage(std::move(image));
        }
        return series;
    }
    AViewer* AddViewer(int monitor, AStudy* study)
    {
        AViewer* viewer = monitors[monitor].screen->AddViewer(std::make_unique<AViewer>());
        viewer->study = study;
        return viewer;
    }
    static AWindow* AddWindow(AViewer* viewer, ASeries* series)
    {
        return vqview::ViewFixture::AddWindow(viewer, series);
    }
    // Lays out and draws every screen.
    void LayOut()
    {
        for (Monitor& m : monitors) {
            m.screen->SetLayout(14, 0, 0, 0, 3);
            m.screen->RenderToFrame(4, 1);
        }
    }

    CDataFromINI settings;
    AScoutLines scout;
    Monitor monitors[2];
};

}  // namespace vqframes
