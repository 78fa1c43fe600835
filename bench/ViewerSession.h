#pragma once
// What the open-a-study benchmarks share: the application started as a user starts it, in a
// folder of its own, logged in to one archive test server on loopback, its main frame shown on
// the offscreen platform; a search for a patient, a study row double-clicked in the patient list
// with the mouse events a double click brings, and a watch over the image frame's view that
// tells when it painted an image (read from the window's painted pixels, not a re-rendering).

#include "app/VostViewApp.h"
#include "browser/PatientFormView.h"
#include "browser/VostListCtrlCustom.h"
#include "frames/BaseFrame.h"
#include "frames/MainFrame.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "platform/Notice.h"
#include "platform/Window.h"
#include "tests/server/ArchiveTestServer.h"

#include "bench/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vqbench {

using SessionClock = std::chrono::steady_clock;

// One pass of the events (posted program messages included), as the program's event loop
// makes it: that loop also deletes the objects handed to deleteLater once control is back in
// it, which processEvents outside a running loop leaves to be asked for (the menus the frame
// replaces would pile up otherwise, and every later rebuild would grow slower).
inline void SessionRunEvents(int milliseconds = 0)
{
    if (milliseconds > 0)
        QApplication::processEvents(QEventLoop::AllEvents, milliseconds);
    else
        QApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the events until `done` or the time is up.
inline bool SessionWaitUntil(const std::function<bool()>& done, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        SessionRunEvents(5);
    return done();
}

// Watches the paints of one widget: whether it painted since Arm(), and when the last of those
// paints ended (the first event the application handles after it, or the caller's clock when
// the loop ran dry first): the picture then in the window is that paint's.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) : widget_(widget) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    void Arm() { painted_ = pending_ = false; }
    bool Painted() const { return painted_; }
    SessionClock::time_point PaintEnd(SessionClock::time_point now) const { return pending_ ? now : ended_; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (pending_) {
            ended_ = SessionClock::now();
            pending_ = false;
        }
        if (object == widget_ && event->type() == QEvent::Paint)
            painted_ = pending_ = true;
        return false;
    }

private:
    QPointer<QWidget> widget_;
    bool painted_ = false;
    bool pending_ = false;
    SessionClock::time_point ended_;
};

// The pixels the window system holds for the widget's area of its top-level window: on the
// offscreen platform the screen's grab reads the window's backing store, what was painted.
inline QImage PaintedPixels(QWidget* widget)
{
    QWidget* top = widget->window();
    QScreen* screen = top->screen() != nullptr ? top->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr || top->windowHandle() == nullptr)
        return {};
    const QPoint origin = widget->mapTo(top, QPoint(0, 0));
    return screen->grabWindow(top->winId(), origin.x(), origin.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Whether the area shows an image: pixels of many colours (the frame's background, borders and
// an empty cell are one colour each).
inline bool ShowsAnImage(const QImage& picture, const QRect& area, int colours = 32)
{
    const QRect inside = area.intersected(picture.rect());
    std::set<QRgb> seen;
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            seen.insert(picture.pixel(x, y));
            if (static_cast<int>(seen.size()) >= colours)
                return true;
        }
    return false;
}

// The centres of the images the image frame's cells hold (read, with a size), in the view's
// coordinates, 96 x 96 pixels each, in the cells' order.
inline std::vector<QRect> ImageCentres(CImageFrame& images)
{
    std::vector<QRect> centres;
    const Allscreens* tree = images.GetTree();
    if (tree == nullptr || images.GetView() == nullptr)
        return centres;
    for (const auto& screen : tree->screens)
        for (const auto& viewer : screen->viewers)
            for (const auto& window : viewer->windows)
                for (int i = window->firstVisible; i >= 0 && i < static_cast<int>(window->cells.size()) &&
                                                   i < window->firstVisible + window->cellsPerPage;
                     ++i) {
                    const AImagearea* cell = window->cells[static_cast<std::size_t>(i)].get();
                    const AImage* image = cell != nullptr ? cell->GetImage() : nullptr;
                    QPoint centre;
                    if (image == nullptr || image->width <= 0 || image->height <= 0 ||
                        !cell->ImagePixelToScreen(image->width / 2, image->height / 2, centre))
                        continue;
                    centre -= images.GetView()->pos();
                    centres.emplace_back(centre - QPoint(48, 48), QSize(96, 96));
                }
    return centres;
}

// From a double click on the study's row: seconds until the image frame's view first painted
// an image and until it had painted `images` of them (each at the end of that paint); -1 for
// what did not come within a minute.
struct PaintTimes {
    SessionClock::time_point start;
    double first = -1;
    double all = -1;
};

inline std::string SessionReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The application logged in to an archive of `holdings` (demo/demo), the frame 1920 x 1080 and
// shown. `extraIni` is added to the main INI after its server entry.
class ViewerSession {
public:
    ViewerSession(const std::filesystem::path& holdings, const std::string& extraIni = {})
    {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "vqbench-viewer-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        vqserver::ServerOptions options;
        options.dataFolder = holdings;
        server = std::make_unique<vqserver::ArchiveTestServer>(options);
        server->AddUser(vqserver::Account("demo", "demo"));
        if (!server->Start())
            return;
        const fs::path cwd = dir / "cwd";
        fs::create_directories(cwd);
        fs::create_directories(dir / "home");
        setenv("HOME", (dir / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        fs::current_path(cwd);
        const fs::path source = fs::path(__FILE__).parent_path().parent_path();
        std::ofstream(cwd / "VostQuil.ini")
            << SessionReadText(source / "app/resources/VostQuil.ini")
            << "Server_1_Type=HTTP\nServer_1_Nickname=Bench\nServer_1_Host=127.0.0.1\nServer_1_HTTPPort="
            << server->Port() << "\nServer_1_ServletPath=" << server->ServletPath().substr(1)
            << "\nServer_1_UseHttps=FALSE\nServer_1_Verb=POST\nServer_1_Default=TRUE\n[SEARCH]\nSkipInitialQuery="
               "TRUE\n"
            << extraIni;
        InstallFrameFactory();
        app = std::make_unique<CVostViewApp>(
            std::vector<std::string>{"/CL", "WEB", "/SERVER", "Bench", "/UID", "demo", "/PWD", "demo"});
        if (!app->InitInstance())
            return;
        frame = dynamic_cast<CBaseFrame*>(app->GetMainFrame());
        if (frame == nullptr || !SessionWaitUntil([this] { return frame->GetPendingSearches() == 0; }))
            return;
        frame->Place(0, 0, 1920, 1080, true);
        QWidget* top = frame->window();
        top->show();
        if (!SessionWaitUntil([top] { return top->windowHandle() != nullptr && top->windowHandle()->isExposed(); }))
            return;
        ready = true;
    }
    ~ViewerSession()
    {
        if (app != nullptr)
            app->CloseApplication();
        app.reset();
        SetAppFrameFactory({});
        if (server != nullptr)
            server->Stop();
        server.reset();
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(dir, ignored);
    }
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    std::filesystem::path SpoolRoot() const { return dir / "data" / "VostQuil" / "spoolquil"; }

    // The search for every patient of the archive, until the patient list holds `patients`.
    bool SearchAll(std::size_t patients)
    {
        frame->StartSearch("PatientNameLike=*\r\nMaximumResults=100\r\n");
        return SessionWaitUntil([this, patients] { return frame->GetPendingSearches() == 0 && Listed() >= patients; });
    }
    std::size_t Listed() const
    {
        const Allpatients* list = frame->GetPatientView()->GetPatients();
        return list != nullptr ? list->patients.size() : 0;
    }

    // The centre of the study's row in the patient list's viewport, or (-1, -1).
    QPoint StudyRowPoint(const std::string& studyUID) const
    {
        CVostListCtrlCustom& list = frame->GetPatientView()->List();
        for (int row = 0; row < list.GetItemCount(); ++row) {
            const LS_item* item = list.GetItemData(row);
            if (item == nullptr || item->patient == nullptr || item->studyIndex < 0 ||
                item->studyIndex >= static_cast<int>(item->patient->studies.size()))
                continue;
            const AStudy* study = item->patient->studies[static_cast<std::size_t>(item->studyIndex)].get();
            if (study == nullptr || study->id.GetUID() != studyUID)
                continue;
            // A text column, clear of the mark columns' actions.
            const QRect cell = list.visualRect(list.Model().index(row, list.FindColumnById(4, false)));
            return cell.isValid() ? cell.center() : QPoint(-1, -1);
        }
        return {-1, -1};
    }

    // A left double click as the window system delivers it: press, release, double click, release.
    void DoubleClick(const QPoint& point)
    {
        QWidget* viewport = frame->GetPatientView()->List().viewport();
        const QPointF local(point);
        const QPointF global(viewport->mapToGlobal(point));
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, local, local, global, Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        }
    }

    // Close All, then the events it leaves, until the image frame shows no patient.
    bool CloseAll()
    {
        frame->OnCommand(CBaseFrame::ID_CLOSEALL);
        return SessionWaitUntil([this] {
            CImageFrame* images = frame->GetImageFrame();
            return images == nullptr || images->GetActivePatient() == nullptr;
        });
    }

    // Double-clicks the study's row and runs the events until the view has painted `images`
    // images. VQ_SCREENSHOT_DIR set: the last painted picture is kept there as `picture`.
    PaintTimes OpenAndTimePaints(const std::string& studyUID, std::size_t images, const std::string& picture)
    {
        PaintTimes times;
        const QPoint row = StudyRowPoint(studyUID);
        CImageFrame* imageFrame = frame->GetImageFrame();
        if (row.x() < 0 || imageFrame == nullptr || imageFrame->GetView() == nullptr)
            return times;
        QWidget* view = imageFrame->GetView();
        PaintWatch watch(view);
        watch.Arm();
        const auto start = times.start = SessionClock::now();
        DoubleClick(row);
        const auto deadline = start + std::chrono::seconds(60);
        while (times.all < 0 && SessionClock::now() < deadline) {
            SessionRunEvents();
            if (!watch.Painted())
                continue;
            const double seconds = std::chrono::duration<double>(watch.PaintEnd(SessionClock::now()) - start).count();
            watch.Arm();
            if (!view->isVisible())
                continue;
            const std::vector<QRect> centres = ImageCentres(*imageFrame);
            if (centres.empty())
                continue;
            const QImage painted = PaintedPixels(view);
            std::size_t shown = 0;
            for (const QRect& centre : centres)
                shown += ShowsAnImage(painted, centre) ? 1 : 0;
            if (shown > 0 && times.first < 0)
                times.first = seconds;
            if (shown >= images) {
                times.all = seconds;
                if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
                    painted.save(QString::fromStdString(std::string(keep) + "/" + picture));
            }
        }
        return times;
    }

    // The images the cache folder holds.
    std::size_t CachedImages() const
    {
        namespace fs = std::filesystem;
        std::size_t count = 0;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(SpoolRoot() / "DICOMImages", error);
             !error && it != fs::end(it); it.increment(error))
            count += it->is_regular_file() && it->path().extension() == ".dcm" ? 1 : 0;
        return count;
    }

    // The Utilities menu's deletion of every cached image, its question answered yes, until
    // the cache folder holds no image.
    bool ClearCache()
    {
        boxes.reset();
        {
            platform::ScriptedNoticeAnswerer yes({platform::IDYES});
            frame->OnCommand(CBaseFrame::ID_CACHE_CLEAR_ALL);
        }
        boxes = std::make_unique<platform::ScriptedNoticeAnswerer>();
        if (!SessionWaitUntil([this] { return CachedImages() == 0 && frame->GetPendingSearches() == 0; }))
            return false;
        // The folder empties within the command: the messages the deletion posted to the frame
        // and its lists still wait. The program's loop runs them before the next click does.
        for (int pass = 0; pass < 50 && platform::ProcessPostedMessages() > 0; ++pass)
            SessionRunEvents();
        SessionRunEvents();
        return true;
    }

    std::unique_ptr<platform::ScriptedNoticeAnswerer> boxes = std::make_unique<platform::ScriptedNoticeAnswerer>();
    std::filesystem::path dir;
    std::unique_ptr<vqserver::ArchiveTestServer> server;
    std::unique_ptr<CVostViewApp> app;
    CBaseFrame* frame = nullptr;
    bool ready = false;
};

}  // namespace vqbench
