// The image frame's per-screen toolbar: its buttons from the user's list, and the commands and
// update handlers behind them. Most commands go to the view tree unchanged; some are the monitor
// frame's own menu commands; the series, page, sharpen, CAD-marking and report commands have
// their logic here.

#include "config/DataFromINI.h"
#include "config/ServerInfo.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/CompareMode.h"
#include "display/PlayCineCtrl.h"
#include "foundation/SystemInfo.h"
#include "foundation/Log.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/MFCQuilToolbar.h"
#include "imageframe/ToolbarCustomizeDlg.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/CommandTarget.h"

#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QMainWindow>
#include <QToolButton>

#include <cmath>

// Q_INIT_RESOURCE may not be used inside a namespace, so this wrapper stands at global scope,
// before the unnamed namespace opens.
static void InitToolbarResources()
{
    Q_INIT_RESOURCE(imageframe);
}

namespace {

// The drawing tools' command ids (their commands belong to the drawing tools).
constexpr int kFirstDrawingToolCommand = 36053;
constexpr int kLastDrawingToolCommand = 36077;

void LogFrameToolbarException(const char* where, const std::exception& e)
{
    VQ_LOG(1, "Exception in %s: %s", where, e.what());
}

// A caption wider than 60 pixels loses characters from its end until it fits with "...". What
// follows a tab (the "Big" caption ends with one) is a key's label, which a toolbar button does
// not show.
std::string FitCaption(const std::string& caption, const QFontMetrics& metrics)
{
    // Without a tab, find() gives npos and substr() keeps the whole caption.
    QString text = QString::fromStdString(caption.substr(0, caption.find('\t')));
    if (metrics.horizontalAdvance(text) <= 60)
        return text.toStdString();
    // The dots count in the measured width, so the finished text fits, not just the part kept.
    // With letters 8 pixels wide and dots 4, the dots take 12 and leave 48: a ten-letter caption
    // keeps six letters. If nothing fits, the result is "..." alone.
    while (!text.isEmpty() && metrics.horizontalAdvance(text + "...") > 60)
        text.chop(1);
    return (text + "...").toStdString();
}

}  // namespace

using platform::ui::CmdUI;

// The router and its command table are made on the first call. The table comes first because the
// router takes a plain pointer to it; both are members, so that pointer stays good while the frame
// keeps them.
platform::ui::CommandRouter& CImageFrame::Router()
{
    if (router_ == nullptr) {
        commands_ = std::make_unique<platform::ui::CommandTarget>();
        router_ = std::make_unique<platform::ui::CommandRouter>(mainWindow_.get(), commands_.get());
        // The register functions run once router_ is set, so a call to Router() from inside one of
        // them returns instead of building everything again.
        RegisterAnnotationCommands();
        RegisterToolbarCommands();
        RegisterDrawingCommands();
        RegisterPopupMenuCommands();
    }
    return *router_;
}

void CImageFrame::BindFrameCommands()
{
    // Only the low 16 bits of wParam are the command id; a WM_COMMAND may carry a notification
    // code above them. A wParam of 0x18CA0 runs command 0x8CA0, which is 36000.
    window_.OnMessage(WM_COMMAND, [this](platform::WPARAM wParam, platform::LPARAM) {
        Router().Execute(static_cast<platform::UINT>(wParam & 0xFFFFu));
        return platform::LRESULT{0};
    });
}

bool CImageFrame::RunCommand(int id)
{
    return Router().Execute(static_cast<platform::UINT>(id));
}

void CImageFrame::UpdateToolbar()
{
    Router().UpdateToolbarActions();
}

// The catalogue is built when first asked for and kept while it has entries, so a later change of
// CustomActionNames does not show in it by itself. Without loaded settings it is built with no
// custom names.
const ToolbarCatalogue& CImageFrame::GetCatalogue()
{
    if (catalogue_.entries.empty())
        catalogue_ = MakeToolbarCatalogue(gDataFromINI != nullptr ? gDataFromINI->CustomActionNames
                                                                  : std::vector<std::string>{});
    return catalogue_;
}

int CImageFrame::GetToolbarImageIndex(int n)
{
    // The leading :: is needed: without it the member of the same name would hide the free
    // function.
    return ::GetToolbarImageIndex(GetCatalogue(), n);
}

// Builds the toolbar from the picture strip and the user's list and replaces the present one.
// Returns false, with a log line for a missing strip or an exception, and silently when there is
// no main window yet.
bool CImageFrame::CreateMyToolbar(int frameNumber)
{
    try {
        if (mainWindow_ == nullptr)
            return false;
        // The ":/" path below is looked up in the compiled-in resources, so they have to be
        // registered before the strip is loaded.
        InitToolbarResources();
        const QImage strip(":/imageframe/toolbar.png");
        // The strip is tested before the old toolbar is closed, so a failed load leaves the frame
        // with the toolbar it had.
        if (strip.isNull()) {
            VQ_LOG(1, "Failed to create MY toolbar");
            return false;
        }
        // Makes the command table now, while the old toolbar is still there; an exception during
        // registration then leaves that toolbar in place.
        Router();
        CloseMyToolbar();
        myToolbar_ = std::make_unique<CMFCQuilToolbar>(this, "Tools for Screen # " + std::to_string(frameNumber));
        myToolbar_->SetToolbarFont(12, "Arial");
        platform::CommandToolBar* tools = myToolbar_->Tools();
        tools->SetImages(platform::CommandToolBar::CutImageStrip(strip, 32, Qt::white));
        // The toolbar gets its actions from the router by id, so a button and the router's update
        // handlers work on the same action.
        tools->SetActionSource([this](int id) { return Router().Action(static_cast<platform::UINT>(id)); });
        // With tools as the context object, the connection ends when the toolbar is destroyed, and
        // the lambda is not called for an old toolbar.
        QObject::connect(tools, &platform::CommandToolBar::ContextMenuAt, tools,
                         [this](int, const QPoint& point) { OnToolbarContextMenu(point); });
        FillToolbarButtons();
        SetToolbar(myToolbar_->Bar());
        myToolbar_->ApplyStoredDock();
        myToolbar_->Bar()->show();
        UpdateToolbar();
        return true;
    } catch (const std::exception& e) {
        LogFrameToolbarException("BOOL CImageFrame::CreateMyToolbar(int frameNumber)", e);
        return false;
    }
}

// Does nothing without a toolbar, so it can be called before each creation. The frame lets go of
// the bar first, because myToolbar_ owns it and reset() destroys it.
void CImageFrame::CloseMyToolbar()
{
    if (myToolbar_ == nullptr)
        return;
    SetToolbar(nullptr);
    holdButtonIndex_ = -1;
    myToolbar_.reset();
}

// Reads the user's list again and replaces the whole button set; it serves a new toolbar as well
// as an existing one whose list has changed.
void CImageFrame::FillToolbarButtons()
{
    if (myToolbar_ == nullptr)
        return;
    const ToolbarCatalogue& catalogue = GetCatalogue();
    CQuilToolbarInfoList& list = ToolbarInfoList();
    list.Load(&catalogue);
    // Captions are cut to the font the toolbar has at this moment, so a change of font needs
    // another fill.
    const QFontMetrics metrics(myToolbar_->Tools()->font());
    std::vector<platform::ToolBarButton> buttons;
    for (const CQuilToolbarInfoItem& item : list.Items()) {
        // Entries with a negative id get no button. An entry with id 0 does get one, but without
        // picture, caption or drop-down.
        if (item.id < 0)
            continue;
        platform::ToolBarButton button;
        button.id = item.id;
        if (item.id > 0) {
            button.image = ::GetToolbarImageIndex(catalogue, item.image);
            button.caption = FitCaption(item.caption, metrics);
            button.dropDown = item.dropDown;
        }
        buttons.push_back(std::move(button));
    }
    myToolbar_->Tools()->SetButtons(buttons);
    // The index belonged to the old button set. It is cleared before the drop-downs are installed
    // on the new one.
    holdButtonIndex_ = -1;
    InstallToolbarDropDowns();
}

void CImageFrame::OpenCustomizeToolbarDlg()
{
    try {
        CToolbarCustomizeDlg dialog(this, mainWindow_.get());
        // Only a result of 1 has the toolbars made again. The request goes to the parent frame, so
        // this frame does not rebuild its own toolbar here.
        if (dialog.DoModal() == 1)
            platform::SendMessage(GetParentFrameHandle(), platform::RegisterMessage("RWM_RECREATE_TOOLBARS"), 0, 0);
    } catch (const std::exception& e) {
        LogFrameToolbarException("void CImageFrame::OpenCustomizeToolbarDlg()", e);
    }
}

void CImageFrame::OnToolbarContextMenu(const QPoint& globalPoint)
{
    if (myToolbar_ == nullptr)
        return;
    platform::CommandToolBar* tools = myToolbar_->Tools();
    // The event gives a screen position, while ButtonAt() wants one inside the toolbar.
    const int id = tools->ButtonAt(tools->mapFromGlobal(globalPoint));
    // The buttons whose drop-down a right click opens; the format menu not while marks are edited.
    static const int order[] = {36032, 36033, 36108, 36111, 36109, 36122};
    for (int candidate : order) {
        if (candidate != id)
            continue;
        // No other entry can match the id after this, so the loop runs out and the right click
        // opens nothing.
        if (candidate == 36111 && annotationEditMode)
            continue;
        tools->ShowDropDown(candidate);
        return;
    }
}

// ---- commands -------------------------------------------------------------------------------------

bool CImageFrame::WindowCineStill()
{
    AWindow* window = GetSelectedWindow();
    // True also tells the caller that a window is selected; UpdateToolbarCommand relies on this
    // when it reads the window's zoom. Without a window the answer is false, so the buttons tied
    // to it are disabled.
    return window != nullptr && window->cineState != 1;
}

// Fills the command table: first the handlers that run a command, then the update handlers that
// set its enabled and checked state. The handlers hold this frame's pointer, so the table must not
// outlive the frame.
void CImageFrame::RegisterToolbarCommands()
{
    platform::ui::CommandTarget& t = *commands_;
    // Makes a handler that passes a fixed id to the view tree. The id is copied into the inner
    // lambda, which lives on after this function returns, and the view tree is tested at each
    // click because it may be absent then.
    auto tool = [this](int passed) {
        return [this, passed] {
            if (viewTree_ != nullptr)
                viewTree_->ImageTool(passed, nullptr);
        };
    };
    // These ids reach the view tree unchanged.
    for (int id : {36004, 36005, 36006, 36007, 36008, 36009, 36010, 36101, 36011, 36012, 36013, 36014, 36015,
                   36016, 36017, 36018, 36019, 36020, 36024, 36025, 36021, 36022, 36023, 36049, 36113})
        t.OnCommand(static_cast<platform::UINT>(id), tool(id));
    // Two more buttons share a tool: 36109 acts as 36007 and 36111 as 36013. Their update rules
    // have to stay in step with those of the ids they stand for.
    t.OnCommand(36109, tool(36007));
    t.OnCommand(36111, tool(36013));

    // Makes a handler that hands a menu command to the parent frame. A sent command is finished
    // when the handler returns; a posted one waits in the queue until the handler is done. The
    // parent's handle is read at each click.
    auto owner = [this](int command, bool post) {
        return [this, command, post] {
            const platform::WindowHandle parent = GetParentFrameHandle();
            if (post)
                platform::PostMessage(parent, WM_COMMAND, static_cast<platform::WPARAM>(command), 0);
            else
                platform::SendMessage(parent, WM_COMMAND, static_cast<platform::WPARAM>(command), 0);
        };
    };
    // 36102 and 36108 run the same parent command, as do 36033 and 36107.
    t.OnCommand(36102, owner(34113, false));
    t.OnCommand(36108, owner(34113, false));
    t.OnCommand(36033, owner(33885, false));
    t.OnCommand(36107, owner(33885, false));
    t.OnCommand(36103, owner(34168, false));
    t.OnCommand(36104, owner(32800, false));
    t.OnCommand(36105, owner(34176, false));
    t.OnCommand(36100, owner(32816, false));
    // The one command here that is posted, so the parent handles it after this click has been
    // dealt with.
    t.OnCommand(36115, owner(34093, true));

    t.OnCommand(36000, [this] {
        try {
            if (viewTree_ != nullptr)
                viewTree_->ImageTool(122, nullptr);
            // The tool may have made another image active. While marks are edited, the drawing
            // target has to follow it, or drawing would go on in the earlier image.
            if (annotationEditMode && IsActiveTreeStruct())
                SetAnnotationTarget(drawingTarget = GetActiveImagearea());
        } catch (const std::exception& e) {
            LogFrameToolbarException("void CImageFrame::OnStudy()", e);
        }
    });
    t.OnCommand(36001, [this] { OnStepSeries(false); });
    t.OnCommand(36114, [this] { OnStepSeries(true); });
    t.OnCommand(36002, [this] { OnPageCommand(36002); });
    t.OnCommand(36003, [this] { OnPageCommand(36003); });
    for (int id : {36118, 36121, 36122})
        t.OnCommand(static_cast<platform::UINT>(id), [this, id] { OnSharpen(id); });
    // 36123 does the same as 35633, the last id of this range.
    t.OnCommandRange(35619, 35633, [this](platform::UINT id) { OnCadMarkings(static_cast<int>(id)); });
    t.OnCommand(36123, [this] { OnCadMarkings(36123); });
    t.OnCommand(36124, [this] { OnReport(); });
    // Buttons that stay enabled and do nothing here: the monitor frame has its own workflow commands.
    t.OnCommandRange(34998, 35062, [](platform::UINT) {});
    for (int id : {36030, 36032, 36034, 36050, 36051, 36052, 36110, 36112})
        t.OnCommand(static_cast<platform::UINT>(id), [] {});

    // One handler serves the whole range, drawing tools included. 36123 and 36124 lie outside it
    // and get their own handlers below.
    t.OnUpdateCommandUIRange(36000, 36122, [this](CmdUI& ui) { UpdateToolbarCommand(ui); });
    t.OnUpdateCommandUIRange(35619, 35633, [this](CmdUI& ui) { UpdateCadMarkings(ui); });
    t.OnUpdateCommandUI(36123, [this](CmdUI& ui) { UpdateCadMarkings(ui); });
    t.OnUpdateCommandUI(36124, [this](CmdUI& ui) {
        AViewer* viewer = IsActiveTreeStruct() ? GetSelectedViewer() : nullptr;
        AStudy* study = viewer != nullptr ? viewer->study : nullptr;
        // The parent is asked for a server only when the study has something to show; otherwise
        // the button stays disabled without a message being sent.
        bool enabled = false;
        // A study with a report text, a structured report or an attachment, from a known server.
        if (study != nullptr &&
            (study->Reports != "false" || !study->structuredReports.empty() || !study->attachments.empty())) {
            // The monitor frame answers with a new server record, or none; it is ours to free.
            std::unique_ptr<ServerInfo> server(reinterpret_cast<ServerInfo*>(
                platform::SendMessage(GetParentFrameHandle(), platform::RegisterMessage("RWM_GET_STUDY_SERVER_MSG"), 0,
                                      reinterpret_cast<platform::LPARAM>(study))));
            enabled = server != nullptr;
        }
        ui.Enable(enabled);
    });
}

// Steps to the next or previous series, then picks the page: the first one after a step forward,
// the last one after a step back, so that paging backwards goes on without a jump.
void CImageFrame::OnStepSeries(bool previous)
{
    try {
        if (viewTree_ == nullptr)
            return;
        // Kept to find out whether the step changed the window; if it did not, the page shown is
        // left alone.
        AWindow* before = viewTree_->activeWindow;
        // A copy, so that the tool gets the tree's current parameters without being handed the
        // tree's own record.
        FormatParams params = viewTree_->params;
        viewTree_->ImageTool(previous ? 120 : 121, &params);
        if (annotationEditMode && IsActiveTreeStruct())
            SetAnnotationTarget(drawingTarget = GetActiveImagearea());
        AWindow* window = viewTree_->activeWindow;
        if (window == nullptr || window == before)
            return;
        // A fresh record for the page command, so nothing set for the series step is carried over
        // into it.
        FormatParams page;
        if (!previous) {
            page.imageIndex = 0;
            viewTree_->ImageTool(102, &page);
            return;
        }
        // A multi-frame series not cached yet has no cells per page: no page to go to.
        if (window->cellsPerPage <= 0)
            return;
        const int images = window->series != nullptr ? static_cast<int>(window->series->images.size()) : 0;
        // Index of the last page, counted from 0. With 6 cells, 25 images give 25 / 6 = 4, and the
        // page command gets image 24. 24 images also give 4, but the remainder is 0, so the index
        // drops to 3 and the image is 18.
        int last = images / window->cellsPerPage;
        if (images % window->cellsPerPage == 0)
            --last;
        // With one page the index is 0 and with no images it is -1; in both cases no page command
        // is sent.
        if (last > 0) {
            page.imageIndex = last * window->cellsPerPage;  // the view tree goes to an image's page
            viewTree_->ImageTool(102, &page);
        }
    } catch (const std::exception& e) {
        LogFrameToolbarException(previous ? "void CImageFrame::OnPrevSeries()" : "void CImageFrame::OnSeries()", e);
    }
}

void CImageFrame::OnPageCommand(int id)
{
    try {
        if (viewTree_ == nullptr)
            return;
        // Both page ids go to the view tree as they are; below, the id only chooses the name for
        // the log.
        viewTree_->ImageTool(id, nullptr);
        // The page moved the selection: the chain is evaluated again before the target follows it.
        if (annotationEditMode && IsActiveTreeStruct())
            SetAnnotationTarget(drawingTarget = GetSelectedImagearea());
    } catch (const std::exception& e) {
        LogFrameToolbarException(id == 36002 ? "void CImageFrame::OnPgfwd()" : "void CImageFrame::OnPgrev()", e);
    }
}

// Makes 36118 and 36121 work as switches: a click on the one whose level is already set sends
// 36117 instead. At level 4, for example, 36121 sends 36117 while 36118 sends itself. 36122 sends
// 36117 at each level.
void CImageFrame::OnSharpen(int id)
{
    if (viewTree_ == nullptr || !IsActiveTreeStruct())
        return;
    AWindow* window = GetSelectedWindow();
    // Without a selected window the level counts as 0, so 36118 and 36121 are passed on as they
    // are.
    const int level = window != nullptr ? window->sharpenLevel : 0;
    int passed = 36117;
    if (id == 36118 && level != 1)
        passed = 36118;
    else if (id == 36121 && level != 4)
        passed = 36121;
    viewTree_->ImageTool(passed, nullptr);
}

// Changes one marking option of the selected viewer, copies it to the settings as the new default,
// and passes the viewer's options on through the parent frame. The result is true in each case,
// even without a viewer.
bool CImageFrame::OnCadMarkings(int id)
{
    AViewer* viewer = viewTree_ != nullptr ? GetSelectedViewer() : nullptr;
    if (viewer == nullptr)
        return true;
    CDataFromINI::CADMarkingOptionsValue* defaults =
        gDataFromINI != nullptr ? &gDataFromINI->CADMarkingOptions : nullptr;
    bool settingsChanged = false;
    // Each shape has four consecutive ids, and the distance from the first is the stored value 0
    // to 3: 35625 sets the calcification shape to 35625 - 35623 = 2. UpdateCadMarkings uses the
    // same sums for its check marks.
    if (id >= 35619 && id <= 35622) {
        viewer->cadDensityShape = id - 35619;
        if (defaults != nullptr)
            defaults->densityShape = viewer->cadDensityShape;
        settingsChanged = true;
    } else if (id >= 35623 && id <= 35626) {
        viewer->cadCalcificationShape = id - 35623;
        if (defaults != nullptr)
            defaults->calcificationShape = viewer->cadCalcificationShape;
        settingsChanged = true;
    } else if (id >= 35627 && id <= 35630) {
        viewer->cadClusterShape = id - 35627;
        if (defaults != nullptr)
            defaults->calcificationClusterShape = viewer->cadClusterShape;
        settingsChanged = true;
    } else if (id == 35631) {
        viewer->cadOutlines = !viewer->cadOutlines;
        if (defaults != nullptr)
            defaults->outlines = viewer->cadOutlines;
        settingsChanged = true;
    } else if (id == 35632) {
        viewer->cadOptionalShown = !viewer->cadOptionalShown;
        if (defaults != nullptr)
            defaults->optionalMarkings = viewer->cadOptionalShown;
        settingsChanged = true;
    } else if (id == 35633 || id == 36123) {
        // Showing or hiding the markings belongs to this viewer alone: it is not copied to the
        // defaults and does not mark the settings as changed.
        viewer->cadMarkingsShown = !viewer->cadMarkingsShown;
    }
    if (settingsChanged && gDataFromINI != nullptr)
        gDataFromINI->ProfileChanged = true;
    viewTree_->ImageTool(114, nullptr);
    // Sent after the viewer has its new values, since the message carries only a pointer to it.
    // SendMessage waits for the answer, so the pointer is needed no longer than this call.
    platform::SendMessage(GetParentFrameHandle(),
                          platform::RegisterMessage("RWM_COPY_CADMARK_OPT_TO_OTHER_VIEWERS_WITH_SAME_STUDY_MSG"), 1,
                          reinterpret_cast<platform::LPARAM>(viewer));
    return true;
}

void CImageFrame::OnReport()
{
    if (!IsActiveTreeStruct())
        return;
    AViewer* viewer = GetSelectedViewer();
    if (viewer == nullptr || viewer->study == nullptr)
        return;
    // 372 tells the monitor frame that the request comes from an image frame.
    platform::SendMessage(GetParentFrameHandle(), platform::RegisterMessage("RWM_SHOW_REPORT_MSG"), 372,
                          reinterpret_cast<platform::LPARAM>(viewer->study));
}

// ---- update handlers --------------------------------------------------------------------------------

void CImageFrame::UpdateToolbarCommand(CmdUI& ui)
{
    const int id = static_cast<int>(ui.Id());
    // 36056 lies within the drawing tools' range but has its own rule, so it is taken out before
    // the range test further down.
    if (id == 36056) {
        OnUpdateDrawPerpendicular(ui);
        return;
    }
    // The selection is asked for only when the chain is complete; otherwise window stays null and
    // still is false.
    const bool chain = IsActiveTreeStruct();
    AWindow* window = chain ? GetSelectedWindow() : nullptr;
    const bool still = chain && WindowCineStill();
    // Cases that return here have their full rule here. The others fall through to the tests
    // below, and an id that matches none of them, such as 36110, keeps the state it came with.
    switch (id) {
    case 36000:
    case 36114:
    case 36001:
    case 36033:
    case 36115: ui.Enable(chain); return;
    case 36002:
    case 36003: ui.Enable(window != nullptr && window->GetCellCount() > 1); return;
    case 36004:
    case 36005:
    case 36006:
    case 36007:
    case 36109: ui.Enable(still); return;
    case 36008:
        ui.Enable(still);
        // The limit of 0.1 is below the smallest fixed zoom, 0.5, so this button and a fixed zoom
        // button are not checked together.
        if (chain && window != nullptr)
            ui.SetCheck(window->zoom < 0.1f ? 1 : 0);
        return;
    case 36009:
    case 36010:
    case 36101:
    case 36011:
    case 36012: {
        ui.Enable(still);
        // A true still means that a window is selected, so it can be read without another test.
        if (still) {
            const float wanted = id == 36009   ? 1.0f
                                 : id == 36010 ? 2.0f
                                 : id == 36101 ? 3.0f
                                 : id == 36011 ? 4.0f
                                               : 0.5f;
            // Zooms are floats and may miss the exact value slightly: 2.00005 still checks the
            // button for 2, while 2.001 does not.
            ui.SetCheck(std::fabs(window->zoom - wanted) < 1e-4f ? 1 : 0);
        }
        return;
    }
    case 36102:
    case 36108: {
        ui.Enable(still);
        AScreen* screen = chain ? GetSelectedScreen() : nullptr;
        // The check mark follows the screen even while a running cine disables the button.
        if (chain)
            ui.SetCheck(screen != nullptr && screen->magnifierOn ? 1 : 0);
        return;
    }
    case 36118:
    case 36121:
    case 36122: {
        // The sharpening filter works on grey images and on colour of at most 8 bits a sample.
        const AImagearea* cell = still && window != nullptr ? window->GetActiveImagearea() : nullptr;
        const AImage* image = cell != nullptr ? cell->GetImage() : nullptr;
        // A window whose image is not there yet keeps the buttons enabled. An image with 3 samples
        // of 16 bits disables them.
        ui.Enable(
            still && window != nullptr &&
            (image == nullptr || image->sampsperpix == 1 || (image->sampsperpix == 3 && image->bitsallocated <= 8)));
        // The level is shown even when the buttons are disabled. 36122 is checked at each level
        // but 0, so it can be checked along with one of the other two.
        if (window != nullptr)
            ui.SetCheck(id == 36118   ? window->sharpenLevel == 1
                        : id == 36121 ? window->sharpenLevel == 4
                                      : window->sharpenLevel != 0);
        return;
    }
    case 36113: {
        const bool enabled = chain && GetSelectedViewer() != nullptr;
        ui.Enable(enabled);
        ui.SetCheck(enabled && !StudyFormats().empty() ? 1 : 0);
        return;
    }
    case 36103:
    case 36104:
    case 36105:
    case 36107: UpdateWindowLevelCommand(ui); return;
    case 36030:
    case 36050:
    case 36051:
    case 36052: UpdateWorkflowCommand(ui); return;
    default: break;
    }
    if (id >= kFirstDrawingToolCommand && id <= kLastDrawingToolCommand) {
        UpdateDrawingToolCommand(ui);
        return;
    }
    // These tools need a still window and are closed while marks are edited. 36111 is listed
    // because it runs as 36013.
    if (id == 36013 || (id >= 36014 && id <= 36025) || id == 36049 || id == 36111) {
        ui.Enable(still && !annotationEditMode);
        return;
    }
    if (id == 36100) {
        // Marks are not edited under the magnifying glass or while the cine player exists.
        AViewer* viewer = chain ? GetSelectedViewer() : nullptr;
        AScreen* screen = chain ? GetSelectedScreen() : nullptr;
        ui.Enable(viewer != nullptr && owner_ != nullptr && screen != nullptr && !screen->magnifierOn &&
                  !PlayCineCtrl::Instance().IsCreated());
        ui.SetCheck(annotationEditMode ? 1 : 0);
        return;
    }
}

void CImageFrame::UpdateWindowLevelCommand(CmdUI& ui)
{
    // The window/level buttons act on the image light box only.
    const int id = static_cast<int>(ui.Id());
    // CImageFrame's owner_ may be null, so it is tested before its view mode is read.
    const bool lightBox =
        IsActiveTreeStruct() && owner_ != nullptr && CUtilities::IsLightBoxMode(owner_->GetViewMode());
    // This button needs only the right view mode, not an image.
    if (id == 36103) {
        ui.Enable(lightBox);
        return;
    }
    AWindow* window = lightBox ? GetSelectedWindow() : nullptr;
    const AImagearea* cell = nullptr;
    // 36105 looks at the selected image area, the other two at the window's active one, and these
    // can differ.
    if (window != nullptr)
        cell = id == 36105 ? GetSelectedImagearea() : window->GetActiveImagearea();
    const AImage* image = cell != nullptr ? cell->GetImage() : nullptr;
    // The value range has to span at least 8: 0 to 7 gives 7 and disables the button, 0 to 8
    // enables it.
    if (id == 36107) {
        ui.Enable(image != nullptr && image->winlevMax - image->winlevMin >= 8);
        return;
    }
    // An image's invert and sigmoid state lives with its series.
    const bool hasState = image != nullptr && image->parentSeries != nullptr;
    ui.Enable(hasState);
    if (hasState)
        ui.SetCheck(id == 36104 ? image->IsShownInverted() : image->IsShownSigmoid());
}

void CImageFrame::UpdateWorkflowCommand(CmdUI& ui)
{
    // The tests run from cheap to costly: selection and study first, then the settings, and last a
    // message to the parent for the server's features. Each one can only take the permission away.
    const int id = static_cast<int>(ui.Id());
    AViewer* viewer = IsActiveTreeStruct() ? GetSelectedViewer() : nullptr;
    AStudy* study = viewer != nullptr ? viewer->study : nullptr;
    // A study compared with another one is not worked on from here.
    bool enabled = study != nullptr && owner_ != nullptr && !owner_->IsDicomDirMode() && study->Comparison.empty();
    // The download state is asked for only when enabled is true, which also proves owner_ and
    // study are not null.
    if (id == 36030) {
        ui.Enable(enabled && owner_->FindStudyDownloadedStateByID(study->id.GetKey()) == 2);
        return;
    }
    const CDataFromINI* ini = gDataFromINI;
    const bool allowed = ini != nullptr && (id == 36050   ? ini->AllowUrgentFindingsManagement.load()
                                            : id == 36051 ? ini->InitialDiagnosisMgmt.load()
                                                          : ini->AllowPlacingStudyHold.load());
    enabled = enabled && allowed;
    // Update handlers run often, so the parent is asked for a server record only when nothing else
    // has ruled the command out.
    if (enabled) {
        // The monitor frame answers with a new server record, or none; it is ours to free.
        std::unique_ptr<ServerInfo> server(reinterpret_cast<ServerInfo*>(
            platform::SendMessage(GetParentFrameHandle(), platform::RegisterMessage("RWM_GET_STUDY_SERVER_MSG"), 0,
                                  reinterpret_cast<platform::LPARAM>(study))));
        // No server record means no features, and the button is disabled.
        const ServerFeatures* features = server != nullptr ? &server->features : nullptr;
        enabled = features != nullptr && (id == 36050   ? features->UrgentFindingsForStudy
                                          : id == 36051 ? features->DiscordanceForStudy
                                                        : features->HoldUnholdStudy);
    }
    // For the caption below, enabled must be tested before study is read, because study may be
    // null when it is false.
    ui.Enable(enabled);
    // The hold button's caption follows the selected study's hold ("Hold" while disabled).
    if (id == 36052)
        ui.SetText(enabled && !study->Held.empty() ? "Unhold" : "Hold");
}

void CImageFrame::UpdateDrawingToolCommand(CmdUI& ui)
{
    // The drawing tools' buttons and the tool each one checks (0: no check mark of its own).
    struct ToolButton {
        int id;
        int tool;
    };
    static constexpr ToolButton kTools[] = {
        {36066, 1},  {36053, 19}, {36059, 11}, {36054, 7},  {36055, 6},  {36057, 12}, {36058, 18},
        {36069, 20}, {36077, 21}, {36070, 14}, {36071, 13}, {36072, 16}, {36073, 15}, {36074, 8},
        {36076, 10}, {36075, 9},  {36063, 0},  {36060, 0},  {36065, 0},
    };
    const int id = static_cast<int>(ui.Id());
    // An id in the range but not in the table, such as 36061, ends the loop untouched: neither
    // enabled nor checked here.
    for (const ToolButton& button : kTools) {
        if (button.id != id)
            continue;
        ui.Enable(annotationEditMode);
        // The tool numbers in the table differ from each other, so at most one button is checked.
        // Entries with 0 keep the check state they came with.
        if (button.tool != 0)
            ui.SetCheck(currentDrawingTool == button.tool ? 1 : 0);
        return;
    }
}

void CImageFrame::UpdateCadMarkings(CmdUI& ui)
{
    const int id = static_cast<int>(ui.Id());
    AViewer* viewer = IsActiveTreeStruct() ? GetSelectedViewer() : nullptr;
    // "MG" is the DICOM code for mammography; for other studies the commands are disabled and
    // their check marks left alone.
    const bool mammo = viewer != nullptr && viewer->study != nullptr && viewer->study->Modality == "MG";
    if (!mammo) {
        ui.Enable(false);
        return;
    }
    ui.Enable(true);
    // Each group of four behaves like radio buttons: with a density shape of 2, only 35621 is
    // checked.
    if (id >= 35619 && id <= 35622)
        ui.SetCheck(viewer->cadDensityShape == id - 35619);
    else if (id >= 35623 && id <= 35626)
        ui.SetCheck(viewer->cadCalcificationShape == id - 35623);
    else if (id >= 35627 && id <= 35630)
        ui.SetCheck(viewer->cadClusterShape == id - 35627);
    else if (id == 35631) {
        // Outlines and optional markings keep their check marks while the markings are hidden, but
        // can be changed only while they are shown. The later Enable() replaces the one above.
        ui.SetCheck(viewer->cadOutlines);
        ui.Enable(viewer->cadMarkingsShown);
    } else if (id == 35632) {
        ui.SetCheck(viewer->cadOptionalShown);
        ui.Enable(viewer->cadMarkingsShown);
    } else
        ui.SetCheck(viewer->cadMarkingsShown);
}
