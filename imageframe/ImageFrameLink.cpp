// Linking the series of a study: by position (automatically, for all or for this series), by
// image time and manually. Each link command toggles: given while its own kind of link is on, it
// clears the links. The scout-line service holds the links; the studies carry their link type.

#include "config/AppState.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/ScoutLinks.h"
#include "foundation/Log.h"
#include "imageframe/ImageFrame.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Notice.h"
#include "platform/ui/WaitCursor.h"

namespace {

// Switches linking on and off for the selected study by driving the scout-line service in a fixed
// order: check the targets, clear earlier links, then set the reference window, link, calculate
// the scout lines and redraw. The study's LinkType uses the same codes that go to
// LinkOpenedWindows: 1 for all series, 2 for this series, 3 for manual and 4 for image time. The
// overloads without a study get it and the window from LinkTargets and pass them on.
// GetSelectedSeriesLinkState and RestoreSeriesLink carry a link type from one moment to another.
constexpr const char* kLinkCaption = "Link/Locate Series";

void LogFrameLinkException(const char* where, const std::exception& e)
{
    VQ_LOG(1, "Exception in %s: %s", where, e.what());
}

void LinkWarning(const char* text)
{
    platform::MessageBox(text, kLinkCaption, platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace

// The study must not be null. Offline work, or a non-zero answer from the parent frame to the
// local-search message, passes without looking at the series; otherwise each series has to be
// fully cached.
bool CImageFrame::SeriesReadyForLinking(AStudy* study)
{
    if (!gIsOnline)
        return true;
    if (platform::SendMessage(GetParentFrameHandle(), platform::RegisterMessage("RWM_GET_ISSEARCHLOCALMODE"), 0, 0) !=
        0)
        return true;
    for (const auto& series : study->series)
        if (!IsSeriesFullyCached(series.get())) {
            // The loop ends at the first incomplete series, so the user gets one warning however
            // many are missing images.
            LinkWarning("Unable to link/locate series: not all images have been downloaded.");
            return false;
        }
    return true;
}

// Looks at the service's records and not at LinkType, so the commands can also clear records while
// the study's type is 0.
bool CImageFrame::AnyLinks() const
{
    return scoutLines_ != nullptr && !scoutLines_->GetRecords().empty();
}

// Pass false for invalidate when the caller looks after the repaint itself.
void CImageFrame::ClearLinks(bool invalidate)
{
    if (scoutLines_ == nullptr)
        return;
    scoutLines_->ClearLinks();
    scoutLines_->ResetLinks(true, true);
    if (invalidate)
        InvalidateWindow(GetClientRect(), false);
}

void CImageFrame::MagnifierOff()
{
    AScreen* screen = GetSelectedScreen();
    if (screen != nullptr && screen->magnifierOn)
        screen->ShowMagnifier(false);
}

// Both outputs are nulled first and may stay null. Several callers ignore the result and rely on
// the overload they call to reject a null study or window.
bool CImageFrame::LinkTargets(AStudy*& study, AWindow*& window)
{
    study = nullptr;
    window = nullptr;
    if (scoutLines_ == nullptr || !IsActiveTreeStruct())
        return false;
    AViewer* viewer = GetSelectedViewer();
    study = viewer != nullptr ? viewer->study : nullptr;
    window = GetSelectedWindow();
    return study != nullptr && window != nullptr;
}

void CImageFrame::LinkByTime()
{
    try {
        AStudy* study = nullptr;
        AWindow* window = nullptr;
        LinkTargets(study, window);
        LinkByTime(study, window);
    } catch (const std::exception& e) {
        LogFrameLinkException("CImageFrame::LinkByTime()", e);
    }
}

void CImageFrame::LinkByTime(AStudy* study, AWindow* window)
{
    try {
        if (study == nullptr || window == nullptr || scoutLines_ == nullptr || !SeriesReadyForLinking(study))
            return;
        // Read before ClearLinks, so that the test below compares the type that was on when the
        // command arrived.
        const int type = study->LinkType;
        // Type 4 is cleared and the command ends; type 1 is cleared and then replaced by a time
        // link; type 0 with leftover records is cleared and linked as well.
        if (type != 0 || AnyLinks()) {
            ClearLinks(true);
            if (type == 4)
                return;
        }
        platform::ui::WaitCursor wait;
        scoutLines_->SetReferenceWindow(study, window);
        scoutLines_->LinkOpenedWindows(4, 0);
        scoutLines_->SetWindowLinkStatus(window, 1);
        scoutLines_->CalculateScoutLines(window);
        scoutLines_->RedrawLinkedWindows(0);
    } catch (const std::exception& e) {
        LogFrameLinkException("CImageFrame::LinkByTime(AStudy *pCurStudy, AWindow *pCurWindow)", e);
    }
}

void CImageFrame::LinkAutoThis()
{
    try {
        AStudy* study = nullptr;
        AWindow* window = nullptr;
        LinkTargets(study, window);
        LinkAutoThis(study, window);
    } catch (const std::exception& e) {
        LogFrameLinkException("CImageFrame::LinkAutoThis()", e);
    }
}

// The windows are linked first and the scout lines of all of them calculated next; only if that
// succeeds are the magnifier switched off and the selected window's lines drawn.
void CImageFrame::LinkAutoThis(AStudy* study, AWindow* window)
{
    try {
        if (study == nullptr || window == nullptr || scoutLines_ == nullptr || !SeriesReadyForLinking(study))
            return;
        const int type = study->LinkType;
        if (type != 0) {
            scoutLines_->SetReferenceWindow(study, window);
            ClearLinks(true);
            if (type == 2)
                return;
        }
        platform::ui::WaitCursor wait;
        scoutLines_->SetReferenceWindow(study, window);
        scoutLines_->LinkOpenedWindows(2, 0);
        if (scoutLines_->CalculateAllScoutLines()) {
            MagnifierOff();
            scoutLines_->CalculateScoutLines(window);
            scoutLines_->RedrawLinkedWindows(0);
        } else {
            LinkWarning("Failed to find series for linking.");
        }
    } catch (const std::exception& e) {
        LogFrameLinkException("CImageFrame::LinkAutoThis(AStudy *pCurStudy, AWindow *pCurWindow)", e);
    }
}

int CImageFrame::LinkAutoAll(int mode, bool fallBackToTime, bool quiet)
{
    try {
        AStudy* study = nullptr;
        AWindow* window = nullptr;
        LinkTargets(study, window);
        return LinkAutoAll(study, window, mode, fallBackToTime, quiet);
    } catch (const std::exception& e) {
        LogFrameLinkException("CImageFrame::LinkAutoAll()", e);
        return 0;
    }
}

// Returns the series count reported by the parent frame, not whether linking worked; 0 also stands
// for a missing target, series not yet downloaded or an exception.
int CImageFrame::LinkAutoAll(AStudy* study, AWindow* window, int mode, bool fallBackToTime, bool quiet)
{
    try {
        if (study == nullptr || window == nullptr || scoutLines_ == nullptr || !SeriesReadyForLinking(study))
            return 0;
        const int count = static_cast<int>(platform::SendMessage(
            GetParentFrameHandle(), platform::RegisterMessage("RWM_GET_REGULAR_IMAGES_SERIES_COUNT_MSG"),
            reinterpret_cast<platform::WPARAM>(&study->id), 0));
        // With fewer than two series there is nothing to link, and the return comes before
        // existing links are touched.
        if (count < 2)
            return count;
        int total = 0;
        int linked = 0;
        bool allLinked = false;
        bool noneLinked = false;
        // If the counts are unavailable both flags stay false, so any non-zero mode then asks for
        // a relink.
        if (scoutLines_->GetLinkCounts(window, total, linked)) {
            allLinked = total >= 1 && linked == total;
            noneLinked = total >= 1 && linked == 0;
        }
        // Turns the toggle into a relink when the wanted state is not reached. With 3 of 5 windows
        // linked, mode 1 gives true, so type 1 is cleared and linked again; with 5 of 5 it gives
        // false and the links just go off. Mode 0 is a plain toggle.
        const bool relink = (mode > 0 && !allLinked) || (mode < 0 && !noneLinked);
        const int type = study->LinkType;
        if (type != 0 || AnyLinks()) {
            ClearLinks(true);
            if (type == 1 && !relink)
                return count;
        }
        platform::ui::WaitCursor wait;
        scoutLines_->LinkOpenedWindows(1, mode);
        if (scoutLines_->LinkAuto(study)) {
            MagnifierOff();
            scoutLines_->SetReferenceWindow(study, window);
            scoutLines_->CalculateScoutLines(window);
            scoutLines_->RedrawLinkedWindows(0);
            return count;
        }
        // What LinkOpenedWindows set up for the failed attempt is reset before the time link may
        // take over.
        scoutLines_->ResetLinks(true, true);
        if (fallBackToTime) {
            if (!quiet)
                LinkWarning("Failed to find series for linking.\nLinkage by image time will be applied.");
            LinkByTime(study, window);
        }
        if (!quiet)
            LinkWarning("Failed to find series for linking.");
        return count;
    } catch (const std::exception& e) {
        LogFrameLinkException("CImageFrame::LinkAutoAll(AStudy *pCurStudy, AWindow *pCurWindow)", e);
        return 0;
    }
}

// LinkTargets also fails when scoutLines_ is null, so the service can be used below without
// another test.
void CImageFrame::LinkManualModeOnOff()
{
    try {
        AStudy* study = nullptr;
        AWindow* window = nullptr;
        if (!LinkTargets(study, window) || !SeriesReadyForLinking(study))
            return;
        const int type = study->LinkType;
        if (type != 0 || AnyLinks()) {
            ClearLinks(true);
            if (type == 3)
                return;
        }
        platform::ui::WaitCursor wait;
        MagnifierOff();
        scoutLines_->SetReferenceWindow(study, window);
        scoutLines_->LinkOpenedWindows(3, 0);
        scoutLines_->SetWindowLinkStatus(window, 1);
        scoutLines_->CalculateScoutLines(window);
        scoutLines_->RedrawLinkedWindows(0);
        viewTree_->SetSeriesSelectMode(1);
    } catch (const std::exception& e) {
        LogFrameLinkException("CImageFrame::LinkManualModeOnOff()", e);
    }
}

// Sets the link status of the selected window instead of toggling the mode. Links of another type
// are cleared first, while a manual link that is already on is kept.
void CImageFrame::LinkManual(int linkStatus)
{
    try {
        AStudy* study = nullptr;
        AWindow* window = nullptr;
        if (!LinkTargets(study, window))
            return;
        const int type = study->LinkType;
        if (type != 0 && type != 3)
            ClearLinks(true);
        scoutLines_->SetReferenceWindow(study, window);
        // With type 3 the windows are already in manual linking, so only this window's status has
        // to change.
        if (type != 3)
            scoutLines_->LinkOpenedWindows(3, 0);
        scoutLines_->SetWindowLinkStatus(window, linkStatus);
        scoutLines_->CalculateScoutLines(window);
        scoutLines_->RedrawLinkedWindows(0);
    } catch (const std::exception& e) {
        LogFrameLinkException("CImageFrame::LinkManual(int linkStatus)", e);
    }
}

// Reports 0 and 0 when there is no usable selection, a pair that RestoreSeriesLink ignores.
void CImageFrame::GetSelectedSeriesLinkState(int& type, int& flag)
{
    type = 0;
    flag = 0;
    if (!IsActiveTreeStruct() || !AreAllScreenElementsActive())
        return;
    AViewer* viewer = GetSelectedViewer();
    if (viewer == nullptr || viewer->study == nullptr)
        return;
    type = viewer->study->LinkType;
    flag = viewer->study->PagingLocked ? 1 : 0;
}

// Types 1 and 4 are linked anew, type 3 only has its links cleared without a repaint, and type 2
// falls to the default and does nothing.
void CImageFrame::RestoreSeriesLink(int type, int flag)
{
    if ((type == 0 && flag == 0) || !IsActiveTreeStruct() || scoutLines_ == nullptr)
        return;
    AStudy* study = nullptr;
    AWindow* window = nullptr;
    LinkTargets(study, window);
    switch (type) {
    case 1:
        // LinkAutoAll toggles: with mode 0 and LinkType 1 it would clear the links and return, so
        // the old state is reset first.
        scoutLines_->ResetLinks(true, true);
        LinkAutoAll(study, window, 0, false, false);
        break;
    case 3: ClearLinks(false); break;
    case 4:
        scoutLines_->ResetLinks(true, true);
        LinkByTime(study, window);
        break;
    default: break;
    }
}
