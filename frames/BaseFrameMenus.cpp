// CBaseFrame: the menu bar, the search toolbar and the image toolbars. The menu bar is a model
// (menu 128, or 405 in URL mode) built from the command table; run-time changes are made on the
// model and the Qt bar is built again from it. Qt menu bars have no right-aligned items: those
// items become tool buttons in the bar's corner, bound to the same commands.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "display/AImagearea.h"
#include "display/AWindow.h"
#include "display/ScoutLinks.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "frames/FrameCommands.h"
#include "imageframe/MFCQuilToolbar.h"
#include "imageframe/QuilToolbarInfoList.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "model/ModalityGroup.h"
#include "platform/ui/MenuBuilder.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>

namespace {

// Builds the frame's menus and toolbars and adapts them at run time. InitMenus makes the model
// m_Menu, removes what the mode, monitor and settings rule out, adds the help and favourite items,
// and ends with RebuildMenuBar, which divides the model between the Qt bar and its corner buttons.
// OnInitMenuPopup then adjusts a single popup and refills m_OverlayWindows, whose order gives the
// overlay items their ids. Changes to m_Menu reach the screen through RebuildMenuBar, which does
// nothing until m_Router exists. Settings may be absent, so each use of gDataFromINI has its own
// fallback; for the resize switch that is "on".
bool FrameMenusResizeSwitch()
{
    return gDataFromINI == nullptr || gDataFromINI->resize.load();
}

// RebuildMenuBar applies this to top-level commands only; an id listed here leaves the bar and
// becomes a corner button.
bool FrameMenusIsRightAligned(platform::UINT id)
{
    return id == framecmd::kShowStudyList || id == framecmd::kMinimize || id == framecmd::kClose;
}

}  // namespace

// The line mode is stored before the central widget is looked for, so the choice is kept even when
// no bar can be made yet. In URL mode nothing is stored or created.
void CBaseFrame::InitToolbar(bool multiline)
{
    try {
        if (m_bUrlMode)
            return;
        m_bMultilineToolbar = multiline;
        if (centralWidget() == nullptr)
            return;
        // A second call (the line mode changed) makes the bar again.
        delete m_SearchToolBar;
        m_SearchToolBar = new CSearchToolBar(centralWidget());
        m_SearchToolBar->setObjectName("search_toolbar");
        m_SearchToolBar->setProperty("control_id", kSearchToolBarId);
        // After a failure the pointer is cleared, so the delete in the next call has nothing to
        // free twice.
        if (!m_SearchToolBar->Init(m_Messages->Handle(), multiline)) {
            VQ_LOG(LOG_WARNING, "Failed to create toolbar\n");
            delete m_SearchToolBar;
            m_SearchToolBar = nullptr;
            return;
        }
        // The new bar knows nothing of the old one's state, so the check box setting is applied
        // again. The bar is left hidden even if the deleted one was visible; showing it is up to
        // the caller.
        m_SearchToolBar->ShowLocalOnlyCheck(m_bLocalOnlyShown);
        m_SearchToolBar->hide();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::InitToolbar(bool multiline) - %s", error.what());
    }
}

// The order matters: the help and favourite steps edit the model, so the Qt bar is built from it
// last.
void CBaseFrame::InitMenus()
{
    if (m_bUrlMode) {
        m_Menu = BuildFrameMenu(kUrlModeMenuResource);
    } else {
        m_Menu = BuildFrameMenu(kMainMenuResource);
        // The minimise and close buttons stand in the main monitor's bar while it has no caption.
        if (m_nMonitor != 0 || FrameMenusResizeSwitch()) {
            // Both commands survive only on monitor 0 with the resize switch off. Missing settings
            // count as "on" and remove them.
            m_Menu.RemoveCommand(framecmd::kMinimize);
            m_Menu.RemoveCommand(framecmd::kClose);
        }
        if (platform::ui::MenuItem* item = m_Menu.FindCommand(framecmd::kSearchMore))
            item->grayed = false;
        if (m_Menu.ItemCount() > kImagePopupPosition) {
            const CVostViewApp* app = GetVostViewApp();
            // A missing application object counts as off-line.
            EnableSubMenuOf(m_Menu, framecmd::kCompressionFast, app != nullptr && app->m_bOnline);
        }
        // Position 2 is the third top-level item, found by place and not by id, so reordering the
        // menu resource would break this step. Missing settings leave the scan command in.
        if (gDataFromINI != nullptr && !gDataFromINI->AllowScanForNewFiles.load() && m_Menu.ItemCount() > 2 &&
            m_Menu.Item(2).IsPopup())
            m_Menu.Item(2).popup->RemoveCommand(framecmd::kScanLocalCache);
    }
    CreateHelpMenuItems();
    ReCreateFavoriteSearchMenuItems();
    RebuildMenuBar();
}

// The help popup is found by the About command it holds, not by position. Nothing here takes out
// items added by an earlier call, so it relies on the fresh model InitMenus has just built.
void CBaseFrame::CreateHelpMenuItems()
{
    try {
        platform::ui::Menu* help = m_Menu.FindPopupHolding(framecmd::kAbout);
        if (help == nullptr)
            return;
        if (platform::ui::MenuItem* about = help->FindCommand(framecmd::kAbout))
            about->grayed = false;
        if (gDataFromINI == nullptr)
            return;
        const std::vector<CDataFromINI::CHelpItem>& items = gDataFromINI->HelpItems;
        // Entries beyond the limit are dropped, which keeps the ids inside the range reserved for
        // help items.
        const int count = std::min(static_cast<int>(items.size()), framecmd::kMaxHelpItems);
        // Items go in from position 3 onwards, in the order of the settings. A separator uses up
        // its index too: for caption, separator, caption the commands get kFirstHelpItem + 0 and +
        // 2, so id minus kFirstHelpItem is still the index into HelpItems.
        for (int i = 0; i < count; ++i) {
            if (items[static_cast<std::size_t>(i)].separator)
                help->InsertSeparator(i + 3);
            else
                help->InsertCommand(i + 3, framecmd::kFirstHelpItem + static_cast<platform::UINT>(i),
                                    items[static_cast<std::size_t>(i)].caption);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::CreateHelpMenuItems() - %s", error.what());
    }
}

void CBaseFrame::RebuildMenuBar()
{
    if (m_Router == nullptr)
        return;
    // The bar shows the popups; the right-aligned items go to the corner.
    m_BarMenu = platform::ui::Menu();
    std::vector<platform::UINT> corner;
    for (const platform::ui::MenuItem& item : m_Menu.Items()) {
        if (item.IsCommand() && FrameMenusIsRightAligned(item.id)) {
            corner.push_back(item.id);
            // Text and enabled state are set on the shared action, so a button that is kept below
            // shows them without being made again.
            m_Router->Action(item.id)->setText(QString::fromStdString(item.text));
            m_Router->Action(item.id)->setEnabled(!item.grayed);
            continue;
        }
        m_BarMenu.Insert(m_BarMenu.ItemCount(), item);
    }
    platform::ui::BuildMenuBar(*menuBar(), m_BarMenu, *m_Router);

    // The corner widget is created once and kept; later calls only change its buttons.
    if (m_pCorner == nullptr) {
        m_pCorner = new QWidget(menuBar());
        m_pCorner->setObjectName("menu_bar_corner");
        auto* layout = new QHBoxLayout(m_pCorner);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        menuBar()->setCornerWidget(m_pCorner, Qt::TopRightCorner);
    }
    std::vector<platform::UINT> shown;
    for (QToolButton* button : m_pCorner->findChildren<QToolButton*>())
        shown.push_back(platform::ui::CommandRouter::CommandId(button->defaultAction()));
    // Buttons are replaced only when the list of ids or its order differs. On the first call the
    // shown list is empty, so any corner item causes them to be made.
    if (shown != corner) {
        for (QToolButton* button : m_pCorner->findChildren<QToolButton*>())
            delete button;
        for (platform::UINT id : corner) {
            auto* button = new QToolButton(m_pCorner);
            button->setObjectName(QString("menu_bar_button_%1").arg(id));
            button->setAutoRaise(true);
            button->setDefaultAction(m_Router->Action(id));
            // The icon is set after setDefaultAction, because that call takes the icon from the
            // action.
            if (id == framecmd::kMinimize)
                button->setIcon(style()->standardIcon(QStyle::SP_TitleBarMinButton));
            else if (id == framecmd::kClose)
                button->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
            if (id != framecmd::kShowStudyList)
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            m_pCorner->layout()->addWidget(button);
        }
    }
    m_pCorner->adjustSize();
}

// Empty until RebuildMenuBar has made the corner. The pointers should not be kept: a later rebuild
// with other corner items deletes the buttons.
std::vector<QToolButton*> CBaseFrame::GetMenuBarButtons() const
{
    std::vector<QToolButton*> buttons;
    if (m_pCorner != nullptr)
        for (QToolButton* button : m_pCorner->findChildren<QToolButton*>())
            buttons.push_back(button);
    return buttons;
}

// Works on the toolbars of all frames, not just this one. The try block encloses the loop, so an
// exception in one frame leaves the following frames with their old toolbars.
platform::LRESULT CBaseFrame::OnReCreateToolbars()
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::OnReCreateToolbars()");
    try {
        std::vector<CBaseFrame*> frames = AllFrames();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            VQ_LOG(LOG_TRACE, "Enter into cycle i=%d", static_cast<int>(i));
            CImageFrame* imageFrame = frames[i]->m_pImageFrame.get();
            if (imageFrame == nullptr)
                continue;
            // The toolbar list is loaded from this frame's catalogue before its bar is created.
            // Toolbars are numbered from 1, so frame index 0 passes 1.
            ToolbarInfoList().Load(&imageFrame->GetCatalogue());
            imageFrame->CloseMyToolbar();
            imageFrame->CreateMyToolbar(static_cast<int>(i) + 1);
            if (imageFrame->GetMyToolbar() != nullptr && CUtilities::IsLightBoxMode(frames[i]->m_nViewMode))
                imageFrame->GetMyToolbar()->RestorePosition();
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnReCreateToolbars() - %s", error.what());
    }
    VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::OnReCreateToolbars()");
    return 0;
}

// Nothing tells this method which popup is opening, so its steps look for their own command ids in
// whatever popup they get.
void CBaseFrame::OnInitMenuPopup(platform::ui::Menu& popup)
{
    try {
        popup.RemoveCommand(framecmd::kLinkByTime);
        const CVostViewApp* app = GetVostViewApp();
        const bool discReady =
            m_bDicomdirMode && gDataFromINI != nullptr && gDataFromINI->CDMode.load() && app != nullptr;
        if (!discReady)
            popup.RemoveCommand(framecmd::kSaveDiscContent);
        AImagearea* area = m_pImageFrame != nullptr ? m_pImageFrame->GetActiveImagearea() : nullptr;
        const AImage* image = area != nullptr ? area->GetImage() : nullptr;
        // Without an active image the modality is unknown and the CAD popup stays.
        if (image != nullptr && image->GetModalityGroup() != "MG") {
            // The CAD markings are offered for mammography images only.
            for (int i = 0; i < popup.ItemCount(); ++i)
                if (popup.Item(i).IsPopup() &&
                    popup.Item(i).popup->FindCommand(framecmd::kOptionalMarkings) != nullptr) {
                    popup.RemoveAt(i);
                    break;
                }
        }
        // The overlay steps follow this update, so the states they set are the last word.
        m_Router->UpdateMenu(popup);

        // The overlay popup: the windows that can be laid over the selected one.
        m_OverlayWindows.clear();
        AWindow* selected = m_pImageFrame != nullptr ? m_pImageFrame->GetSelectedWindow() : nullptr;
        if (selected != nullptr && selected->linkRecord != nullptr && selected->linkRecord->owner != nullptr) {
            const int own = selected->linkRecord->linkKind;
            // Link kinds fall into two groups, {2, 3} and {1, 4}, and windows pair only within a
            // group. A selected window of kind 2 accepts 2 and 3 but not 1 or 4; any other kind
            // pairs with nothing.
            auto pairs = [own](int other) {
                return ((own == 2 || own == 3) && (other == 2 || other == 3)) ||
                       ((own == 1 || own == 4) && (other == 1 || other == 4));
            };
            for (const tagLinkedSeries_struct* entry : *selected->linkRecord->owner)
                if (entry != nullptr && entry->window != nullptr && entry->window != selected && pairs(entry->linkKind))
                    m_OverlayWindows.push_back(entry->window);
        }
        platform::ui::Menu* overlay = EnableSubMenuOf(popup, framecmd::kOverlayPopup, !m_OverlayWindows.empty());
        if (overlay == nullptr)
            return;
        if (m_OverlayWindows.empty()) {
            overlay->CheckCommand(framecmd::kOverlayTop, false);
            overlay->CheckCommand(framecmd::kOverlayBottom, false);
            return;
        }
        // Removes the window items of the previous opening, which would otherwise pile up.
        overlay->RemoveRange(framecmd::kFirstOverlayWindow, framecmd::kLastOverlayWindow);
        const int count = std::min(static_cast<int>(m_OverlayWindows.size()), framecmd::kMaxOverlayWindows);
        // The id carries the index into m_OverlayWindows: the third window gets
        // kFirstOverlayWindow + 2. Windows past the limit stay in the vector but get no item.
        for (int i = 0; i < count; ++i) {
            const ASeries* series = m_OverlayWindows[static_cast<std::size_t>(i)]->series;
            std::string text;
            // A window without a series still gets an item, with empty text, so ids and indexes
            // stay in step. Without a description, series number 7 reads "Series #7".
            if (series != nullptr)
                text = series->SeriesDescription.empty() ? StrFormat("Series #%d", series->ImageSeriesNumber)
                                                         : series->SeriesDescription;
            overlay->AppendCommand(framecmd::kFirstOverlayWindow + static_cast<platform::UINT>(i), text);
        }
        // Two independent bits: mode 2 checks top, 4 checks bottom, 6 checks both. The selected
        // window cannot be null here, since the list would then be empty.
        overlay->CheckCommand(framecmd::kOverlayTop, (selected->overlayMode & 2) != 0);
        overlay->CheckCommand(framecmd::kOverlayBottom, (selected->overlayMode & 4) != 0);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnInitMenuPopup - %s", error.what());
    }
}

// Items are recognised by their visible caption, without mnemonics and in upper case, so "&Format"
// matches and a reworded or translated caption may not. Only the model's flags change here; the Qt
// bar is not rebuilt.
void CBaseFrame::DisableItemsForEditAnnotationMode(platform::ui::Menu& menu, bool disable)
{
    try {
        for (int i = 0; i < menu.ItemCount(); ++i) {
            platform::ui::MenuItem& item = menu.Item(i);
            const std::string text = ToUpper(platform::ui::MenuTextWithoutMnemonics(item.text));
            if (text.find("FORMAT") == std::string::npos && text.find("MAG GLASS") == std::string::npos &&
                text.find("LINK SERIES") == std::string::npos)
                continue;
            item.grayed = disable;
            // Goes one level down: the direct children are greyed, deeper submenus keep their own
            // flags.
            if (item.IsPopup())
                for (int j = 0; j < item.popup->ItemCount(); ++j)
                    item.popup->Item(j).grayed = disable;
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::DisableItemsForEditAnnotationMode(CCmdUI* pCmdUI)\n - %s",
               error.what());
    }
}
