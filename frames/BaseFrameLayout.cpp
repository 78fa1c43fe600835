// CBaseFrame: the view arrangement. The views are children of the central widget and stand at
// rectangles computed from the client size and the view mode, not by Qt layouts: the pixel
// rules below are what the rest of the program and the users rely on.

#include "frames/BaseFrame.h"

#include "app/VostStatusBar.h"
#include "app/VostViewApp.h"
#include "browser/BrowserMessages.h"
#include "browser/PatientFormView.h"
#include "config/DataFromINI.h"
#include "display/PlayCineCtrl.h"
#include "foundation/Log.h"
#include "foundation/SystemInfo.h"
#include "foundation/UtilitiesDrawing.h"
#include "frames/FrameCommands.h"
#include "frames/FrameMessages.h"
#include "imageframe/ImageFrameMenus.h"
#include "imageframe/MFCQuilToolbar.h"
#include "model/AStudy.h"
#include "model/ModalityGroup.h"

#include <QMainWindow>

#include <cmath>

namespace {

// The share of the width left of the study list. A client 1000 pixels wide gives 680 to the left
// side and 320 to the list.
constexpr double kListShare = 0.68;
constexpr double kHalf = 0.5;
constexpr int kOneLineBar = 26;
constexpr int kTwoLineBar = 64;
constexpr int kDicomDirBar = 32;

int RoundPixels(double value)
{
    return static_cast<int>(std::lround(value));
}

// The frame's own item of `id`: an item of the bar or of its popups, not of the image popup,
// whose items are the image menu's.
platform::ui::MenuItem* FrameLayoutOwnItem(platform::ui::Menu& bar, platform::UINT id)
{
    // The bar's own items are tried before the popups. The pointer returned refers to an item
    // inside the menu, so it should not be kept after the menu is rebuilt. Null means that the
    // command is absent.
    if (const int position = bar.FindCommandPosition(id); position >= 0)
        return &bar.Item(position);
    for (int i = 0; i < bar.ItemCount(); ++i)
        if (i != kImagePopupPosition && bar.Item(i).IsPopup())
            if (platform::ui::MenuItem* item = bar.Item(i).popup->FindCommand(id))
                return item;
    return nullptr;
}

// Places and shows a view in one step, which undoes the hiding done at the start of an
// arrangement. A null view is skipped, so callers need not check which views exist. Negative sizes
// become 0: in a client 40 high with a bar of 64, the patient list would get 20 - 64 = -44.
void PlaceView(QWidget* view, int x, int y, int width, int height)
{
    if (view == nullptr)
        return;
    view->setGeometry(x, y, std::max(0, width), std::max(0, height));
    view->show();
}

}  // namespace

// The DICOMDIR bar takes precedence over the other cases and is scaled for the window's DPI. A
// result of 0 means no bar, and the layout methods then place neither the search bar nor the
// monitor view.
int CBaseFrame::TopBarHeight() const
{
    if (m_bDicomdirMode)
        return CUtilities::ScaleForWindowDpiY(this, kDicomDirBar);
    if (m_bUrlMode || m_SearchToolBar == nullptr)
        return 0;
    return m_bMultilineToolbar ? kTwoLineBar : kOneLineBar;
}

// Searches depth first for the popup that directly holds the command, and grays the item that
// opens this popup, not the command itself. The search stops at the first match and returns that
// popup, or null if there is none.
platform::ui::Menu* CBaseFrame::EnableSubMenuOf(platform::ui::Menu& menu, platform::UINT command, bool enable)
{
    for (int i = 0; i < menu.ItemCount(); ++i) {
        platform::ui::MenuItem& item = menu.Item(i);
        if (!item.IsPopup())
            continue;
        if (item.popup->FindCommandPosition(command) >= 0) {
            item.grayed = !enable;
            return item.popup.get();
        }
        if (platform::ui::Menu* found = EnableSubMenuOf(*item.popup, command, enable))
            return found;
    }
    return nullptr;
}

void CBaseFrame::UpdateMenusForMode()
{
    const int mode = m_nViewMode;
    const bool lightBox = CUtilities::IsLightBoxMode(mode);
    if (platform::ui::MenuItem* item = FrameLayoutOwnItem(m_Menu, framecmd::kShowStudyList)) {
        const bool show = mode == 4 || mode == 8 || mode == 1 || mode == 2 || (mode == 5 && m_bBrowserStudyListHidden);
        item->text = show ? "Show study &list" : "Hide study &list";
        item->grayed = mode == 6;
    }
    if (platform::ui::MenuItem* item = FrameLayoutOwnItem(m_Menu, framecmd::kLightBox))
        item->text = lightBox ? "&Patient list..." : "Light&Box...";
    if (m_Menu.ItemCount() > kImagePopupPosition) {
        platform::ui::MenuItem& image = m_Menu.Item(kImagePopupPosition);
        // The popup is replaced on every call, so pointers to its former items end here. Outside
        // the light box modes it is an empty menu under a grayed item.
        image.popup =
            std::make_unique<platform::ui::Menu>(lightBox ? imageframemenus::ImageContextMenu() : platform::ui::Menu());
        if (!m_bUrlMode)
            image.text = "&Image";
        image.grayed = !lightBox;
    }
    if (m_Menu.ItemCount() > kSavedSearchesPosition)
        m_Menu.Item(kSavedSearchesPosition).grayed = m_bDicomdirMode;
    // This runs after the image popup has been replaced, because the search goes through that
    // popup too and a change made earlier would be lost with the old one.
    EnableSubMenuOf(m_Menu, framecmd::kImageFormats, !m_bDicomdirMode && lightBox);
    RebuildMenuBar();
}

// Applies m_nViewMode to the window, so callers set the mode first and then call this. Until one
// of the two layout methods runs, m_nArrangedViewMode still holds the previous arrangement, 0 for
// the lists or the light box mode. The steps before that compare old and new to detect that the
// frame is leaving the images.
void CBaseFrame::ArrangeViews()
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::ArrangeViews()");
    try {
        ++m_nArrangeCount;
        const int mode = m_nViewMode;
        const bool lightBox = CUtilities::IsLightBoxMode(mode);
        UpdateMenusForMode();

        // The image toolbar goes back to its dock when the frame leaves the images.
        if (m_pImageFrame != nullptr && !lightBox && m_nArrangedViewMode != 0)
            if (CMFCQuilToolbar* toolbar = m_pImageFrame->GetMyToolbar())
                toolbar->SaveBarStyle();

        // The lists load what they wait for.
        if (mode == 3 || mode == 7) {
            // The message is posted rather than sent, so the loading starts from the message queue
            // and does not run inside this arrangement.
            platform::PostMessage(m_Messages->Handle(), RWM_LOAD_PATIENT_THUMBNAILS_MSG(), 0, 0);
        } else if (m_pPatientView != nullptr && mode != 6) {
            if (m_pPatientView->GetSelectedRowData() != nullptr)
                platform::PostMessage(m_pPatientView->Handle(), RWM_LOAD_SELECTED_PATIENT_MSG(), 0, 0);
        }

        // Needed only on the way from the images to the lists. This frame's mode has already
        // changed, so UpdateCineCtrlStatus no longer counts it among the light box frames.
        if (PlayCineCtrl::Instance().IsCreated() && !lightBox && CUtilities::IsLightBoxMode(m_nArrangedViewMode))
            UpdateCineCtrlStatus();

        // Mode 6 leaves the views and m_nArrangedViewMode as they are and only repaints.
        if (mode == 6) {
            update();
            VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::ArrangeViews()");
            return;
        }
        QWidget* client = centralWidget();
        if (client == nullptr)
            return;
        // All views are hidden first, and the layout methods then show those that the mode uses
        // through PlaceView. A view that a mode doesn't place therefore stays hidden.
        for (QWidget* view : std::initializer_list<QWidget*>{m_pPatientView, m_pStudyView, m_pReportView, m_pOrderView,
                                                             m_pMonitorView, m_pDicomdirInfoView, m_SearchToolBar})
            if (view != nullptr)
                view->hide();
        // While a full-screen window exists, the image window is neither hidden here nor placed by
        // ArrangeLightBoxViews.
        if (m_pImageFrame != nullptr && m_pImageFrame->GetMainWindow() != nullptr && m_pFullScreenWnd == nullptr)
            m_pImageFrame->GetMainWindow()->hide();
        m_bStudyListShown = mode != 4 && mode != 8;
        // The status bar shows the counts over the lists and the image readings over the images.
        if (m_StatusBar != nullptr)
            m_StatusBar->m_nDisplayMode = lightBox ? 1 : 0;
        const int width = client->width();
        const int height = client->height();
        const int top = TopBarHeight();
        if (lightBox)
            ArrangeLightBoxViews(mode, width, height, top);
        else
            ArrangeListViews(mode, width, height, top);
        update();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::ArrangeViews() - %s", error.what());
    }
    VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::ArrangeViews()");
}

// Lays out the patient list on the left, with the report (mode 2) or orders (mode 5) below it, and
// the study list on the right. With 1000 by 800 pixels, a bar of 64 and the study list shown, the
// patient list is 680 wide and runs from 64 to 400, and the report from 400 to 800.
void CBaseFrame::ArrangeListViews(int mode, int width, int height, int top)
{
    BringPatientContextInLine();
    const std::size_t frames = AllFrames().size();
    // A hidden study list gives the left side the full width, and the test list < width below then
    // skips the study view.
    const int list = m_bBrowserStudyListHidden ? width : RoundPixels(kListShare * width);
    if (m_bDicomdirMode) {
        PlaceView(m_pDicomdirInfoView, 0, 0, width, top);
    } else if (m_SearchToolBar != nullptr && top > 0) {
        // With several frames the search bar ends where the patient list ends, which leaves the
        // rest of the strip to the monitor view.
        PlaceView(m_SearchToolBar, 0, 0, frames > 1 ? list : width, top);
    }
    // This is half of the whole client height, not of the part below the bar, so the bar's height
    // comes out of the patient list alone.
    const int half = RoundPixels(kHalf * height);
    const int patientBottom = mode == 1 ? height : half;
    PlaceView(m_pPatientView, 0, top, list, patientBottom - top);
    if (mode == 2)
        PlaceView(m_pReportView, 0, half, list, height - half);
    else if (mode == 5)
        PlaceView(m_pOrderView, 0, half, list, height - half);
    if (list < width)
        PlaceView(m_pStudyView, list, top, width - list, height - top);
    if (m_pPatientView != nullptr)
        m_pPatientView->resetColumnsWidth();
    if (!m_bDicomdirMode && frames > 1 && top > 0)
        PlaceView(m_pMonitorView, list, 0, width - list, top);
    // The docked report pane takes the floating report's place.
    if (mode == 2 && m_FloatingReport.isVisible())
        m_FloatingReport.hide();
    if (m_pImageFrame != nullptr) {
        m_pImageFrame->ZoomSlider().Hide();
        m_pImageFrame->ShowMagGlassSlider(nullptr, false);
    }
    // 0 stands for the lists. The next ArrangeViews reads it to know that there are no images to
    // leave.
    m_nArrangedViewMode = 0;
}

void CBaseFrame::ArrangeLightBoxViews(int mode, int width, int height, int top)
{
    // Sent, not posted, so the handler has finished before the views are moved.
    platform::SendMessage(m_Messages->Handle(), RwmDestroyCine(), 0, 0);
    BringPatientContextInLine();
    const bool monitorBar = !m_bDicomdirMode && AllFrames().size() > 1 && top > 0;
    // Null while full screen is on, and PlaceView then skips the image window.
    QWidget* images =
        m_pImageFrame != nullptr && m_pFullScreenWnd == nullptr ? m_pImageFrame->GetMainWindow() : nullptr;
    const double share = kListShare * width;
    // Fills the column from x to the right edge. If the monitor view is shown it takes the top of
    // the column and the study list starts below it, otherwise the list uses the full height.
    auto placeStudyList = [&](int x) {
        if (monitorBar)
            PlaceView(m_pMonitorView, x, 0, width - x, top);
        const int listTop = monitorBar ? top : 0;
        PlaceView(m_pStudyView, x, listTop, width - x, height - listTop);
    };
    switch (mode) {
    case 3: {
        const int left = RoundPixels(share);
        PlaceView(images, 0, 0, left, height);
        placeStudyList(left);
        break;
    }
    case 4: PlaceView(images, 0, 0, width, height); break;
    case 7: {
        // The left share is split evenly between images and report: at a width of 1000, both get
        // 340 and the study list starts at 680.
        const int imageWidth = RoundPixels(share - kHalf * share);
        const int reportWidth = RoundPixels(kHalf * share);
        PlaceView(images, 0, 0, imageWidth, height);
        PlaceView(m_pReportView, imageWidth, 0, reportWidth, height);
        placeStudyList(RoundPixels(share));
        break;
    }
    case 8: {
        const int imageWidth = RoundPixels(width - kHalf * width);
        PlaceView(images, 0, 0, imageWidth, height);
        // The report takes what is left over instead of a second rounded half, so an odd width is
        // filled exactly: 1001 splits into 501 and 500.
        PlaceView(m_pReportView, imageWidth, 0, width - imageWidth, height);
        break;
    }
    default: break;
    }
    if (m_pImageFrame != nullptr) {
        // The images are resized only after their window has its new geometry. The toolbar
        // position is then restored, the counterpart of the SaveBarStyle calls made before a mode
        // change.
        m_pImageFrame->ResizeAndRedrawImages(true);
        if (CMFCQuilToolbar* toolbar = m_pImageFrame->GetMyToolbar())
            toolbar->RestorePosition();
    }
    // Kept so that OnShowHideLightbox can return to the same light box mode after the lists.
    m_nPrevViewMode = mode;
    m_nArrangedViewMode = mode;
}

void CBaseFrame::BringPatientContextInLine()
{
    // The clinical-context patient follows the patient the study view holds; the study view
    // that holds one is built beside this frame and brings it in line once it lands.
}

// Chooses the mode for showing images. With an active patient, the current or last light box mode
// is kept. Otherwise the mode is a sum: 3 as the base, 4 more for a report and 1 more for a hidden
// study list. A study with a report and a hidden list gives 3 + 4 + 1 = 8.
int CBaseFrame::GetViewModeForImageView(const AStudy* study) const
{
    if (m_pImageFrame != nullptr && m_pImageFrame->GetActivePatient() != nullptr)
        return CUtilities::IsLightBoxMode(m_nViewMode) ? m_nViewMode : m_nPrevViewMode;
    bool wantsReport = false;
    if (study != nullptr && !study->structuredReports.empty()) {
        const bool mammo = CUtilities::GetModalityGroup(study->Modality) == "MG";
        // Mammography reports open by themselves only if the setting is loaded and on. Reports of
        // other modalities need no setting.
        wantsReport = !mammo || (gDataFromINI != nullptr && gDataFromINI->AutoShowMammoReports.load());
    }
    const bool hideList = gDataFromINI == nullptr || gDataFromINI->AutoHideStudyList.load();
    return 3 + (wantsReport ? 4 : 0) + (hideList ? 1 : 0);
}

void CBaseFrame::OnShowHideLightbox()
{
    try {
        if (CUtilities::IsLightBoxMode(m_nViewMode)) {
            // Full screen is ended while the mode is still a light box mode, before the
            // arrangement for the lists, which leaves the image window alone as long as a
            // full-screen window exists.
            if (IsFullScreen())
                OnFullScreen();
            m_nViewMode = 1;
        } else {
            m_nViewMode = m_nPrevViewMode;
        }
        ArrangeViews();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnShowHideLightbox() - %s", error.what());
    }
}

// Over the lists this flips the flag for the browser's study list. Over the images it switches
// between paired modes, 3 with 4 and 7 with 8, where the second of each pair has no study list.
// ArrangeViews then does the visible work.
void CBaseFrame::OnShowstudylist()
{
    try {
        // Saves the toolbar before a switch between two light box modes. ArrangeViews saves it
        // only when the frame leaves the images, yet restores its position after every light box
        // layout.
        auto saveStyle = [this] {
            if (m_pImageFrame != nullptr)
                if (CMFCQuilToolbar* toolbar = m_pImageFrame->GetMyToolbar())
                    toolbar->SaveBarStyle();
        };
        const int mode = m_nViewMode;
        if (mode == 1 || mode == 2 || mode == 5) {
            m_bBrowserStudyListHidden = !m_bBrowserStudyListHidden;
        } else if (mode == 7 || mode == 8) {
            if (m_bStudyListShown) {
                m_bStudyListShown = false;
                if (mode == 7) {
                    saveStyle();
                    m_nViewMode = 8;
                }
            } else {
                m_bStudyListShown = true;
                if (mode == 8) {
                    saveStyle();
                    m_nViewMode = 7;
                }
            }
        } else if (m_bStudyListShown) {
            // In mode 6 only this flag changes, because ArrangeViews returns there before it sets
            // the flag from the mode.
            m_bStudyListShown = false;
            if (mode == 3) {
                saveStyle();
                m_nViewMode = 4;
            }
        } else {
            m_bStudyListShown = true;
            if (mode == 4) {
                saveStyle();
                m_nViewMode = 3;
            }
        }
        ArrangeViews();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnShowstudylist() - %s", error.what());
    }
}

void CBaseFrame::OnUpdateShowstudylist(platform::ui::CmdUI& ui)
{
    // The menu can be null, so it is checked before it is dereferenced.
    if (m_pImageFrame != nullptr && ui.GetMenu() != nullptr)
        DisableItemsForEditAnnotationMode(*ui.GetMenu(), false);
    ui.SetText(m_bStudyListShown ? "Hide Study List" : "Show Study List");
}

// Records the current view for a later restore. Report and orders count as shown whether they are
// docked, in modes 2 and 5, or floating. A selectedRow of -1 means that no patient was selected or
// the list was missing or empty.
void CBaseFrame::SaveViewState()
{
    m_SavedViewState.restorePending = false;
    m_SavedViewState.selectedRow = -1;
    m_SavedViewState.reportShown = m_nViewMode == 2 || m_FloatingReport.isVisible();
    m_SavedViewState.orderShown = m_nViewMode == 5 || m_FloatingOrder.isVisible();
    m_SavedViewState.searchLocal = m_bSearchLocal;
    m_SavedViewState.viewMode = m_nViewMode;
    if (m_pPatientView != nullptr && m_pPatientView->GetPatients() != nullptr &&
        !m_pPatientView->GetPatients()->patients.empty())
        if (APatient* patient = m_pPatientView->List().GetSelectedPatient())
            m_SavedViewState.selectedRow = m_pPatientView->List().FindPatientIndex(patient);
}

// Ends the cine control once no frame shows images. With two frames, one back at the lists and the
// other in mode 4, the count is 1 and the control stays.
void CBaseFrame::UpdateCineCtrlStatus()
{
    try {
        int count = 0;
        for (CBaseFrame* frame : AllFrames())
            if (CUtilities::IsLightBoxMode(frame->m_nViewMode))
                ++count;
        if (PlayCineCtrl::Instance().IsCreated() && count == 0)
            platform::SendMessage(m_Messages->Handle(), RwmDestroyCine(), 1, 0);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::UpdateCineCtrlStatus()\n - %s", error.what());
    }
}
