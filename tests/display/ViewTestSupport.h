#pragma once
// The view tree's tests: a small host widget in place of the image frame (its calls recorded,
// its two pictures real QImages), a fake monitor frame (a platform window that records posts,
// sends and commands and answers from a script), a scout-line service that records its calls,
// and a fixture that builds a patient, a study, a series of constructed images and the tree
// above them.

#include "foundation/ScreenDepth.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/Allscreens.h"
#include "display/AWindow.h"
#include "display/ScoutLinks.h"
#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"

#include <QPainter>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqview {

// A platform window that records every message it gets and answers sends from a script.
class RecordingWindow : public platform::MessageWindow {
public:
    struct Entry {
        platform::UINT id;
        platform::WPARAM wParam;
        platform::LPARAM lParam;
    };
    std::vector<Entry> messages;
    std::map<platform::UINT, platform::LRESULT> answers;

    int Count(platform::UINT id) const
    {
        int n = 0;
        for (const Entry& e : messages)
            n += e.id == id ? 1 : 0;
        return n;
    }

protected:
    platform::LRESULT OnUnhandledMessage(platform::UINT id, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        messages.push_back({id, wParam, lParam});
        const auto it = answers.find(id);
        return it != answers.end() ? it->second : 0;
    }
};

// The image frame of the tests: a widget that paints its window picture, with the calls the
// view tree makes recorded by name.
class HostFrame : public QWidget, public CImageFrame {
public:
    explicit HostFrame(int width = 800, int height = 600)
        : window_(width, height, QImage::Format_RGB32), buffer_(width, height, QImage::Format_RGB32)
    {
        window_.fill(Qt::black);
        buffer_.fill(Qt::black);
        resize(width, height);
    }

    QImage* GetFrameDC() override { return &window_; }
    QImage* GetBufferDC() override { return &buffer_; }
    void InvalidateWindow(const QRect& rect, bool now) override
    {
        Record(now ? "repaint" : "update");
        update(rect);
    }
    platform::WindowHandle GetWindowHandle() const override { return frameWindow.Handle(); }
    platform::WindowHandle GetParentFrameHandle() const override { return monitor.Handle(); }
    Allscreens* GetTree() const override { return tree; }
    void SetFocus() override { Record("SetFocus"); }
    int PurgePendingInput() override
    {
        Record("PurgePendingInput");
        return 0;
    }
    void BeginWaitCursor() override { Record("BeginWaitCursor"); }
    void EndWaitCursor() override { Record("EndWaitCursor"); }
    void ShowZoomSlider(AWindow*) override { Record("ShowZoomSlider"); }
    void RefreshZoomSlider() override { Record("RefreshZoomSlider"); }
    void ShowMagGlassSlider(AScreen*, bool show) override
    {
        Record(show ? "ShowMagGlassSlider" : "HideMagGlassSlider");
    }
    void ShowGridFormatWnd(int mode) override { Record("ShowGridFormatWnd " + std::to_string(mode)); }
    bool RunFormatImageDlg(int& columns, int& rows) override
    {
        Record("RunFormatImageDlg " + std::to_string(columns) + "x" + std::to_string(rows));
        columns = dialogColumns;
        rows = dialogRows;
        return dialogOk;
    }

    void Record(const std::string& call) { calls.push_back(call); }
    int Calls(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call ? 1 : 0;
        return n;
    }

    QImage& Window() { return window_; }
    QImage& Buffer() { return buffer_; }

    std::vector<std::string> calls;
    RecordingWindow frameWindow;  // the image frame window (WM_COMMAND goes here)
    RecordingWindow monitor;      // the owning monitor frame
    Allscreens* tree = nullptr;
    int dialogColumns = 3;
    int dialogRows = 2;
    bool dialogOk = true;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, window_);
    }

private:
    QImage window_;
    QImage buffer_;
};

// The scout-line service of the tests: records its calls; the linked windows come from a list.
class RecordingScoutLines : public AScoutLines {
public:
    void SetReferenceWindow(AStudy*, AWindow*) override { calls.push_back("SetReferenceWindow"); }
    int CalculateScoutLines(AWindow*) override
    {
        calls.push_back("CalculateScoutLines");
        return 0;
    }
    void SyncZoom(AWindow*) override { calls.push_back("SyncZoom"); }
    void SyncLayout(AWindow*) override { calls.push_back("SyncLayout"); }
    void RedrawLinkedWindows(int) override { calls.push_back("RedrawLinkedWindows"); }
    std::vector<AWindow*> GetLinkedWindows(AWindow*) override { return linked; }
    void RemoveWindow(AWindow*, bool) override { calls.push_back("RemoveWindow"); }

    std::vector<std::string> calls;
    std::vector<AWindow*> linked;
};

// A tree whose handlers of later parts record that they were reached.
class RecordingTree : public Allscreens {
public:
    using Allscreens::Allscreens;
    std::vector<std::string> reached;

protected:
    void ResetAll() override { reached.push_back("ResetAll"); }
    void NavigationCommand(int toolID) override { reached.push_back("Navigation " + std::to_string(toolID)); }
    void CompareCommand() override { reached.push_back("Compare"); }
};

// A constructed image: attributes known, no file.
inline std::unique_ptr<AImage> MakeImage(int instance, int columns = 512, int rows = 512)
{
    auto image = std::make_unique<AImage>();
    image->metaInfoLoaded = 1;
    image->imgnum = instance;
    image->width = columns;
    image->height = rows;
    image->seriesNumber = 4;
    image->ImageSopUID = "1.2.3." + std::to_string(instance);
    return image;
}

// Settings, a host frame with its tree, and a patient with one study of one series above a
// screen, a viewer and a window whose cells show the series' images.
class ViewFixture {
public:
    explicit ViewFixture(int images = 10, int frameWidth = 800, int frameHeight = 600)
        : frame(frameWidth, frameHeight), patient(CObjID("srv", "site", "PID-7"), "", "", nullptr)
    {
        gDataFromINI = &settings;
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
        tree = std::make_unique<RecordingTree>(&frame, &scoutLines, nullptr);
        frame.tree = tree.get();
        tree->outerWidth = tree->innerWidth = frameWidth;
        tree->outerHeight = tree->innerHeight = frameHeight;
        patient.PatientName = "DOE^JANE";
        study = patient.AddStudy(std::make_unique<AStudy>());
        study->StudyNumber = 1;
        study->Modality = "CT";
        series = study->AddSeries(std::make_unique<ASeries>());
        series->SeriesDescription = "AXIAL";
        series->SeriesInstanceUID = "1.2.3.900";
        for (int i = 0; i < images; ++i)
            series->AddImage(MakeImage(i + 1));
        screen = tree->AddScreen(std::make_unique<AScreen>(0));
        screen->patient = &patient;
        screen->outerWidth = frameWidth;
        screen->outerHeight = frameHeight;
        viewer = screen->AddViewer(std::make_unique<AViewer>());
        viewer->study = study;
        window = AddWindow(viewer, series);
        screen->SetLayout(14, 0, 0, 0, 3);
    }
    ~ViewFixture()
    {
        tree.reset();
        gDataFromINI = nullptr;
    }

    // A window of the viewer with one cell per image of the series.
    static AWindow* AddWindow(AViewer* owner, ASeries* shown)
    {
        AWindow* w = owner->AddWindow(std::make_unique<AWindow>());
        w->series = shown;
        for (const auto& image : shown->images) {
            auto cell = std::make_unique<AImagearea>();
            cell->SetImage(image.get());
            w->AddImagearea(std::move(cell));
        }
        w->UpdateCaption();
        return w;
    }

    CDataFromINI settings;
    HostFrame frame;
    RecordingScoutLines scoutLines;
    std::unique_ptr<RecordingTree> tree;
    APatient patient;
    AStudy* study = nullptr;
    ASeries* series = nullptr;
    AScreen* screen = nullptr;
    AViewer* viewer = nullptr;
    AWindow* window = nullptr;
};

}  // namespace vqview
