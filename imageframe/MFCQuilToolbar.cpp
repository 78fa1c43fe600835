/*
 * Places a frame's command bar on screen, docked, floating or in full screen, and stores those
 * places per monitor. The fields floating, dockSide, x and y are a working copy: ReadBarState
 * fills them from the bar, ApplyStoredDock overlays them with the monitor's record, and the save
 * methods carry them back to the record and the profile. RestorePosition builds on
 * ApplyStoredDock, KeepInsideParent on LoadFullscreenPosition. Code that reads or writes the
 * record asks HasRecord first, which guards both the settings pointer and the index.
 */
#include "imageframe/MFCQuilToolbar.h"

#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "imageframe/ImageFrame.h"
#include "platform/Window.h"

#include <QMainWindow>

// The owner must not be null and must already have its main window, since the initializer list
// asks for it.
CMFCQuilToolbar::CMFCQuilToolbar(CImageFrame* owner, const std::string& title)
    : owner_(owner), bar_(new platform::DockableBar(title, owner->GetMainWindow())),
      tools_(new platform::CommandToolBar(title))
{
    tools_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tools_->setIconSize(QSize(32, 21));
    bar_->SetBarWidget(tools_);
    // The bar is also the context object, so Qt drops the connection with the bar and the captured
    // this is not used after the destructor deletes it.
    QObject::connect(bar_, &platform::DockableBar::PlacementChanged, bar_, [this] { OnPlacementChanged(); });
}

// Must run while the docking host still exists, because bar_ is a plain pointer to a widget the
// host owns. The command bar goes with the dockable bar that owns it.
CMFCQuilToolbar::~CMFCQuilToolbar()
{
    if (bar_ != nullptr) {
        bar_->hide();
        if (owner_ != nullptr && owner_->GetMainWindow() != nullptr)
            owner_->GetMainWindow()->removeDockWidget(bar_);
        delete bar_;
    }
}

void CMFCQuilToolbar::OnPlacementChanged()
{
    // Only a change of side or between floating and docked moves the image area's edge.
    if (owner_ != nullptr && owner_->GetMainWindow() != nullptr && owner_->GetMainWindow()->isVisible())
        platform::PostMessage(owner_->GetWindowHandle(), platform::RegisterMessage("RWM_REFRESH_IMAGE_LAYOUT_MSG"), 0,
                              0);
}

void CMFCQuilToolbar::SetToolbarFont(int height, const std::string& face)
{
    font_ = QFont(QString::fromStdString(face));
    // Pixels, not points, so the caption height does not vary with the screen's DPI.
    font_.setPixelSize(height);
    tools_->setFont(font_);
}

bool CMFCQuilToolbar::HasRecord() const
{
    return owner_ != nullptr && gDataFromINI != nullptr && owner_->monitorIndex >= 0 &&
           owner_->monitorIndex < static_cast<int>(gDataFromINI->ToolbarPositions.size());
}

// Refreshes the working copy from the live bar. While the bar floats, dockSide keeps its last
// docked side, so a later save or restore still knows where to dock.
bool CMFCQuilToolbar::ReadBarState()
{
    if (owner_ == nullptr)
        return false;
    const platform::DockBarPosition position = bar_->CurrentPosition();
    floating = position.floating;
    if (!floating && bar_->DockedSide() != 0)
        dockSide = bar_->DockedSide();
    x = position.coords.x();
    y = position.coords.y();
    return true;
}

bool CMFCQuilToolbar::ApplyStoredDock()
{
    if (!ReadBarState())
        return false;
    // The live state must be kept before the record overwrites the fields; the comparison below
    // needs both. Without a record the live values simply stay.
    const bool wasFloating = floating;
    const int readSide = dockSide;
    if (HasRecord()) {
        const CDataFromINI::ToolbarPosition& record =
            gDataFromINI->ToolbarPositions[static_cast<std::size_t>(owner_->monitorIndex)];
        dockSide = record.Align;
        x = record.coordsX;
        y = record.coordsY;
        floating = record.floating;
    }
    // A floating bar is not moved here; RestorePosition does that with the point just loaded.
    if (floating)
        return true;
    positioning = true;
    // Docks only when something differs: a bar already docked on the recorded side is left alone,
    // while one that was floating, undocked or on another side is docked.
    if (bar_->DockedSide() == 0 || dockSide != readSide || wasFloating)
        bar_->DockOn(dockSide);
    positioning = false;
    return true;
}

bool CMFCQuilToolbar::RestorePosition()
{
    if (!ApplyStoredDock())
        return false;
    QMainWindow* frame = owner_->GetMainWindow();
    // The frame's area in screen coordinates, to match the floating point, which is a screen
    // position too.
    const QRect client(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    positioning = true;
    if (floating) {
        platform::DockBarPosition position;
        position.floating = true;
        // A bar that has no known side yet gets the top as the side to go with its floating place.
        position.side = dockSide != 0 ? dockSide : platform::kDockBarTop;
        position.coords = QPoint(x, y);
        position.fullscreenCoords = QPoint(fullscreenX, fullscreenY);
        bar_->ApplyPosition(position, client);
        return true;
    }
    if (platform::MustDockInFrame(bar_->size(), client))
        bar_->DockOn(dockSide);
    positioning = false;
    return true;
}

// Loads only the fields and does not move the bar. Without a record the earlier point and floating
// flag stay, and the result is still true.
bool CMFCQuilToolbar::LoadFullscreenPosition()
{
    if (owner_ == nullptr)
        return false;
    if (HasRecord()) {
        const CDataFromINI::ToolbarPosition& record =
            gDataFromINI->ToolbarPositions[static_cast<std::size_t>(owner_->monitorIndex)];
        fullscreenX = record.fullscreenCoordsX;
        fullscreenY = record.fullscreenCoordsY;
        floating = true;
    }
    return true;
}

bool CMFCQuilToolbar::KeepInsideParent()
{
    if (!LoadFullscreenPosition())
        return false;
    QMainWindow* frame = owner_->GetMainWindow();
    const QRect ownerRect(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    positioning = true;
    // Starts from the current position so that values not set below, such as the side, are carried
    // over.
    platform::DockBarPosition position = bar_->CurrentPosition();
    position.floating = true;
    // The bar goes to an origin worked out from the stored point and the owner's rectangle, while
    // the stored point itself is passed on unchanged.
    position.coords = platform::FullscreenBarOrigin(QPoint(fullscreenX, fullscreenY), ownerRect);
    position.fullscreenCoords = QPoint(fullscreenX, fullscreenY);
    bar_->ApplyPosition(position, ownerRect);
    bar_->FloatInFullScreen(ownerRect);
    return true;
}

namespace {

void LogToolbarException(const char* where, const std::exception& e)
{
    VQ_LOG(1, "Exception in %s: %s", where, e.what());
}

// Callers must have checked HasRecord, because the settings pointer is used without a test. The
// changed flag is set before the profile is written.
bool WriteToolbarProfile()
{
    gDataFromINI->ProfileChanged = true;
    CVostViewIni ini;
    return ini.setINIUserProfileValues();
}

}  // namespace

bool CMFCQuilToolbar::SaveBarStyle()
{
    try {
        if (!HasRecord())
            return false;
        // Works on a copy of the whole record, so the full-screen point, which is not assigned
        // here, returns unchanged when the copy is stored.
        CDataFromINI::ToolbarPosition record =
            gDataFromINI->ToolbarPositions[static_cast<std::size_t>(owner_->monitorIndex)];
        ReadBarState();
        record.floating = floating;
        // Side 0 means no docked side is known; the recorded side is then kept.
        if (dockSide != 0)
            record.Align = dockSide;
        record.coordsX = x;
        record.coordsY = y;
        gDataFromINI->ToolbarPositions[static_cast<std::size_t>(owner_->monitorIndex)] = record;
        WriteToolbarProfile();
        return true;
    } catch (const std::exception& e) {
        LogToolbarException("CMFCQuilToolbar::SaveBarStyle()", e);
        return false;
    }
}

bool CMFCQuilToolbar::SaveFullscreenBarStyle()
{
    try {
        if (!HasRecord())
            return false;
        // Reads the bar where it is now, so this has to run before the bar is moved back to its
        // normal place.
        ReadBarState();
        if (!floating)
            return false;
        CDataFromINI::ToolbarPosition& record =
            gDataFromINI->ToolbarPositions[static_cast<std::size_t>(owner_->monitorIndex)];
        record.fullscreenCoordsX = x;
        record.fullscreenCoordsY = y;
        fullscreenX = x;
        fullscreenY = y;
        WriteToolbarProfile();
        return true;
    } catch (const std::exception& e) {
        LogToolbarException("CMFCQuilToolbar::SaveFullscreenBarStyle()", e);
        return false;
    }
}

void CMFCQuilToolbar::CloseButtonMenus(int id)
{
    tools_->CloseDropDowns(id);
}
