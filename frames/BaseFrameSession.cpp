// The session and display commands of the frame: the session items' update rules, closing a
// study on every monitor, the image to the clipboard, the compression items and the
// preferences items; and the frame's keys.

#include "frames/BaseFrame.h"

#include "app/ContextHelper.h"
#include "app/FeedbackDlg.h"
#include "app/ShowOptionsDialog.h"
#include "app/UserContextHandler.h"
#include "app/VostViewApp.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "display/AImagearea.h"
#include "display/AMouse.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/WindowBitmap.h"
#include "foundation/GuardedDelete.h"
#include "foundation/Log.h"
#include "foundation/SystemInfo.h"
#include "foundation/StringUtils.h"
#include "foundation/UserActivityLog.h"
#include "frames/FrameCommands.h"
#include "frames/FrameKeys.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/ImageFrameMenus.h"
#include "imageframe/MFCQuilToolbar.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "net/NetManager.h"
#include "platform/Notice.h"
#include "platform/Tick.h"
#include "platform/Window.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/ImageClipboard.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>
#include <string>

using platform::UINT;
using platform::ui::CmdUI;

namespace {

// Activity log action of an image copied to the clipboard.
constexpr int kVqsesCopyImageAction = 20;

// Counts as not CD mode while no settings are loaded, so callers that need the settings must test
// the pointer themselves.
bool VqsesCdMode()
{
    return gDataFromINI != nullptr && gDataFromINI->CDMode.load();
}

}  // namespace

// Sets up the menu rules, commands and answer messages of the session items. The rules read the
// application and the settings afresh whenever they run, so a change of server, login or mode
// needs no new registration.
void CBaseFrame::RegisterSessionHandlers()
{
    platform::ui::CommandTarget& t = m_Commands;
    t.OnUpdateCommandUI(ID_LOGIN, [](CmdUI& ui) {
        // Login is offered only while no user context exists, and not in CD mode.
        ui.Enable(!VqsesCdMode() && !GetContextHelper().GetUserHandler().HasUserContext());
    });
    t.OnUpdateCommandUI(ID_CHANGEPASSWORD, [](CmdUI& ui) {
        const CVostViewApp* app = GetVostViewApp();
        // All conditions must hold together: online, settings loaded, no CCOW, password changes
        // not forbidden, and no CD mode.
        ui.Enable(app != nullptr && app->m_bOnline && gDataFromINI != nullptr && !gDataFromINI->UseCCOW.load() &&
                  !gDataFromINI->NoPasswordChange.load() && !VqsesCdMode());
    });
    t.OnUpdateCommandUI(ID_WORK_OFFLINE, [](CmdUI& ui) {
        const CVostViewApp* app = GetVostViewApp();
        if (VqsesCdMode() || app == nullptr) {
            ui.Enable(false);
            return;
        }
        ui.Enable(app->m_bOfflineAllowed);
        // The text offers going offline only if that is both allowed and not yet done. When
        // offline work is not allowed, the item reads "Back to server" but is disabled by the line
        // before.
        ui.SetText(app->m_bOfflineAllowed && app->m_bOnline ? "&Work offline" : "&Back to server");
    });
    // The compression items: checked by the type in force, disabled in CD mode.
    for (UINT id = framecmd::kCompressionDicom; id <= framecmd::kCompressionFast; ++id)
        t.OnUpdateCommandUI(id, [](CmdUI& ui) {
            if (VqsesCdMode()) {
                ui.Enable(false);
                return;
            }
            // Without settings the type is -1, which no item matches, so none is checked.
            const int type = gDataFromINI != nullptr ? gDataFromINI->GetCompressionType() : -1;
            // Item ids run opposite to the types: the last id, kCompressionFast, stands for type
            // 0, the one before it for type 1, and so on down to kCompressionDicom. Reordering the
            // ids would move the check mark to the wrong item.
            ui.SetCheck(type == static_cast<int>(framecmd::kCompressionFast - ui.Id()) ? 1 : 0);
        });
    // The preferences on the server need the current server's feature; a previous profile is
    // never remembered, so restoring it stays off.
    auto preferences = [](CmdUI& ui) {
        const CVostViewApp* app = GetVostViewApp();
        ui.Enable(app != nullptr && app->m_CurrentServer.features.SaveAndReadUserPreferences);
    };
    // Loading and storing share one rule, as both depend on the same server feature.
    t.OnUpdateCommandUI(34989, preferences);
    t.OnUpdateCommandUI(34996, preferences);
    t.OnUpdateCommandUI(34990, [](CmdUI& ui) { ui.Enable(false); });

    t.OnCommand(34989, [this] { OnUserFavoritesLoadFromServer(); });
    t.OnCommand(34996, [this] { OnUserFavoritesStoreToServer(); });
    // The answers' own writer stores what came back; the frame has nothing more to do.
    for (const char* name : {"RWM_DOWNLOAD_USER_FAVORITES_MSG", "RWM_STORE_USER_FAVORITES_MSG"})
        m_Messages->OnMessage(platform::RegisterMessage(name),
                              [](platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });

    t.OnCommand(34170, [this] { OnShowOptionsDialog(); });
    t.OnCommand(framecmd::kSendFeedback, [this] {
        // Errors from the dialog are caught and logged here, so they do not leave the command
        // handler.
        try {
            CFeedbackDlg dialog(this);
            dialog.DoModal();
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSendFeedback() - %s", error.what());
        }
    });
    t.OnUpdateCommandUI(framecmd::kSendFeedback, [](CmdUI& ui) {
        // Feedback goes out by mail, so the item needs both a mail server and a well-formed
        // recipient address.
        ui.Enable(gDataFromINI != nullptr && !gDataFromINI->MailServer.get().empty() &&
                  IsValidEmailAddress(gDataFromINI->EmailTo.get()));
    });
}

// ---- the user's preferences on the server ------------------------------------------------------------

namespace {

// The file name given to the server in both directions, so what was stored under it can be read
// back.
constexpr const char* kVqsesFavorites = "Favorites.ini";

// The upload copies an earlier store left: regular files directly inside the user's profile
// folder whose names hold "ini.uploaded". Each goes through the guarded delete with that folder
// as its root, so nothing outside it (no link, no folder) is touched.
void VqsesDeleteUploadCopies(const std::filesystem::path& folder)
{
    // A folder that cannot be opened, or an error while stepping through it, ends the scan without
    // an exception; the copies found so far are still deleted.
    std::error_code error;
    std::vector<std::filesystem::path> copies;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        // A separate error code, so trouble with one entry does not end the loop through the
        // shared one.
        std::error_code kind;
        // The link test is needed beside the file test, because is_regular_file follows a link and
        // would accept one that points to a file.
        if (entry.is_symlink(kind) || !entry.is_regular_file(kind))
            continue;
        if (entry.path().filename().string().find("ini.uploaded") != std::string::npos)
            copies.push_back(entry.path());
    }
    // Deleting waits until the scan is over, since the standard does not say what a directory
    // iterator reports about entries removed while it runs.
    for (const std::filesystem::path& copy : copies)
        CUtilities::DeleteInsideRoot(copy.string(), folder.string());
}

// Fills in what loading and storing have in common. The caller chooses the command and the message
// that reports the end, and a store adds its upload file afterwards.
std::unique_ptr<CDownloadItem> VqsesPreferencesItem(int command, const CVostViewApp& app, int monitor,
                                                    platform::WindowHandle window, platform::UINT message)
{
    auto item = std::make_unique<CDownloadItem>(command);
    item->PreferencesFileName = kVqsesFavorites;
    // Without settings the profiles folder stays empty.
    item->ProfilesFolder = gDataFromINI != nullptr ? gDataFromINI->GetUsersProfilesFullPath() : std::string();
    item->UserName = app.GetUserName();
    item->Server = app.m_CurrentServer;
    item->ServerNickname = app.m_CurrentServer.nickname;
    item->MonitorIndex = monitor;
    item->Requesters.front() = DownloadNotifyRecord(window, message, 1, 0);
    return item;
}

}  // namespace

// Asks first, then queues the read and returns at once. The result is handled when the item
// completes, not here.
void CBaseFrame::OnUserFavoritesLoadFromServer()
{
    try {
        CVostViewApp* app = GetVostViewApp();
        // The menu rule only disables the item, so the command checks the feature for itself.
        if (app == nullptr || !app->m_CurrentServer.features.SaveAndReadUserPreferences)
            return;
        const std::string question =
            StrFormat("Do you want to load preferences from the server: %s?", app->m_CurrentServer.nickname.c_str());
        if (platform::MessageBox(question, "", platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
            return;
        NetManager::Push(app->m_CurrentServer.nickname,
                         VqsesPreferencesItem(DM_COMMAND_READ_USER_PREFERENCES, *app, m_nMonitor, m_Messages->Handle(),
                                              platform::RegisterMessage("RWM_DOWNLOAD_USER_FAVORITES_MSG")),
                         0, false);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUserFavoritesLoadFromServer() - %s", error.what());
    }
}

// Uploads a copy of the profile, not the profile itself, so later changes to the profile do not
// reach a file that is waiting to be sent. The steps run in order: clean up, ask, save the toolbar
// styles, copy, queue.
void CBaseFrame::OnUserFavoritesStoreToServer()
{
    try {
        CVostViewApp* app = GetVostViewApp();
        CVostViewIni ini;
        std::string profile;
        if (app == nullptr || !ini.getUserProfileFilePath(profile))
            return;
        const std::filesystem::path profilePath(profile);
        // Runs before the feature test and the question, so old copies go even when the user then
        // answers No.
        VqsesDeleteUploadCopies(profilePath.parent_path());
        if (!app->m_CurrentServer.features.SaveAndReadUserPreferences)
            return;
        const std::string question =
            StrFormat("Do you want to store preferences on the server: %s?", app->m_CurrentServer.nickname.c_str());
        if (platform::MessageBox(question, "", platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
            return;
        // In light box mode the toolbar styles of all frames are saved before the copy is made, so
        // whatever that writes to the profile is part of the upload.
        if (CUtilities::IsLightBoxMode(m_nViewMode))
            for (CBaseFrame* frame : AllFrames())
                if (CImageFrame* images = frame->GetImageFrame();
                    images != nullptr && images->GetMyToolbar() != nullptr)
                    images->GetMyToolbar()->SaveBarStyle();
        // A copy beside the profile under a name of its own: an existing file is never
        // overwritten, the next tick is tried instead.
        std::uint32_t tick = platform::GetTickCount();
        std::filesystem::path copy;
        bool copied = false;
        // At most 100 names are tried. If the copies for ticks 5000 and 5001 exist, the third
        // attempt uses 5002. The counter is unsigned, so running past its end wraps to 0 and does
        // no harm.
        for (int attempt = 0; attempt < 100 && !copied; ++attempt, ++tick) {
            // Starts again from the profile path on each attempt, because += below would otherwise
            // pile up suffixes.
            copy = profilePath;
            // Appends to the name without a separator: user.ini becomes user.ini.uploaded5000.
            // That keeps "ini.uploaded" in the name, which VqsesDeleteUploadCopies searches for,
            // so the two must change together.
            copy += ".uploaded" + std::to_string(tick);
            std::error_code error;
            // With copy_options::none an existing target is reported as an error and left alone.
            copied = std::filesystem::copy_file(profilePath, copy, std::filesystem::copy_options::none, error);
            // Only a name already taken is worth another try; other errors, such as a full disk,
            // end the store.
            if (error && error != std::errc::file_exists)
                return;
        }
        if (!copied)
            return;
        std::unique_ptr<CDownloadItem> item =
            VqsesPreferencesItem(DM_COMMAND_SAVE_USER_PREFERENCES, *app, m_nMonitor, m_Messages->Handle(),
                                 platform::RegisterMessage("RWM_STORE_USER_FAVORITES_MSG"));
        // The copy stays on disk after this method returns, because the queued item still needs
        // it. The next store removes it.
        item->UploadFileName = copy.string();
        NetManager::Push(app->m_CurrentServer.nickname, std::move(item), 0, false);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUserFavoritesStoreToServer() - %s", error.what());
    }
}

// ---- the Show dialog ---------------------------------------------------------------------------------

void CBaseFrame::OnShowOptionsDialog()
{
    try {
        if (m_pImageFrame == nullptr || m_pImageFrame->GetTree() == nullptr || !m_pImageFrame->IsActiveTreeStruct())
            return;
        // A reference to the tree's own options, so the assignments after the dialog change the
        // display settings directly.
        DisplayOptions& flags = m_pImageFrame->GetTree()->options;
        CShowOptionsDialog dialog(this);
        dialog.m_bAll = flags.showAllTexts;
        // All wins over None: if both flags are set, the dialog opens with All checked and None
        // clear.
        dialog.m_bNone = !flags.showAllTexts && flags.hideAllTexts;
        dialog.m_bStatusIcons = flags.statusIcons;
        dialog.m_bScoutLines = flags.scoutLines;
        dialog.m_bPresentationState = flags.psMarkups;
        dialog.m_bKeyNotes = flags.keyNotes;
        dialog.m_bImageLabels = flags.imageLabels;
        dialog.m_bSmoothZoomSlider = flags.zoomSlider;
        dialog.m_bOverlays = flags.overlays;
        dialog.m_bCarried = flags.locatePoints;
        // Leaving the dialog any other way than with OK returns before a flag has been written.
        if (dialog.DoModal() != platform::IDOK)
            return;
        flags.showAllTexts = dialog.m_bAll;
        flags.hideAllTexts = dialog.m_bNone;
        flags.statusIcons = dialog.m_bStatusIcons;
        flags.scoutLines = dialog.m_bScoutLines;
        flags.psMarkups = dialog.m_bPresentationState;
        flags.keyNotes = dialog.m_bKeyNotes;
        flags.imageLabels = dialog.m_bImageLabels;
        flags.zoomSlider = dialog.m_bSmoothZoomSlider;
        flags.overlays = dialog.m_bOverlays;
        flags.locatePoints = dialog.m_bCarried;
        // Has to come after the flags are written, so that the tree works with the new values.
        m_pImageFrame->GetTree()->ImageTool(115, nullptr);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnShowOptionsDialog() - %s", error.what());
    }
}

// ---- closing a study on every monitor -------------------------------------------------------------

void CBaseFrame::OnStudyclose()
{
    // Finds the study from the selected window's image and closes it in every frame that shows it,
    // not just this one.
    try {
        CImageFrame* images = m_pImageFrame.get();
        if (images == nullptr || images->GetTree() == nullptr || !images->IsActiveTreeStruct())
            return;
        AWindow* window = images->GetSelectedWindow();
        AImagearea* cell = window != nullptr ? window->GetActiveImagearea() : nullptr;
        if (cell == nullptr)
            return;
        // The study under a point just inside the selected window's image.
        AMouse& mouse = images->Mouse();
        // The point lies 20 to the right of and 20 below the image's corner: an image at 100, 50
        // is probed at 120, 70. PointAt has to run first, as it decides what Pointed returns.
        if (!mouse.PointAt(cell->imageX + 20, cell->imageY + 20) || mouse.Pointed().viewer == nullptr ||
            mouse.Pointed().viewer->study == nullptr)
            return;
        // The id and key are copied out here, because closing the study may destroy the viewer and
        // study they were read from.
        const CObjID id = mouse.Pointed().viewer->study->id;
        const std::string key = id.GetKey();
        CVostViewApp* app = GetVostViewApp();
        // The pushed study notice is held back while frames close the study one after another, and
        // resumed after the last. The two calls belong together.
        if (app != nullptr)
            app->GetPushedStudyNotice().Suspend();
        for (CBaseFrame* frame : AllFrames()) {
            CImageFrame* other = frame->GetImageFrame();
            AViewer* viewer = nullptr;  // the viewer that shows it there
            // Frames without an image frame, or not showing the study, are skipped; the lookup
            // serves only as that test.
            AStudy* found = other != nullptr ? other->GetStudyByUID(id, &viewer) : nullptr;
            if (found == nullptr)
                continue;
            other->StudyCloseByUID(key);
        }
        if (app != nullptr)
            app->GetPushedStudyNotice().Resume(this);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnStudyclose() - %s", error.what());
    }
}

// ---- the image to the clipboard ----------------------------------------------------------------------

void CBaseFrame::OnCopyToClipboard()
{
    // Draws the selected window into an image, puts it on the clipboard and records the copy in
    // the activity log. Each step that fails is logged and ends the method.
    try {
        AWindow* window = m_pImageFrame != nullptr ? m_pImageFrame->GetSelectedWindow() : nullptr;
        if (window == nullptr) {
            VQ_LOG(LOG_INFORMATION, "CBaseFrame::OnCopyToClipboard: the image does not exist");
            return;
        }
        const QImage picture = RenderWindowToBitmap(window);
        if (picture.isNull()) {
            VQ_LOG(LOG_INFORMATION, "CBaseFrame::OnCopyToClipboard: the window could not be drawn");
            return;
        }
        if (!platform::CopyImageToClipboard(picture)) {
            VQ_LOG(LOG_INFORMATION, "CBaseFrame::OnCopyToClipboard: the clipboard did not take the image");
            return;
        }
        // Reached only once the clipboard has taken the image, so failed copies leave no activity
        // entry. The entry needs the whole chain from series to study to patient; if a link is
        // missing, the copy still stands but goes unrecorded.
        const ASeries* series = window->series;
        const AStudy* study = series != nullptr ? series->study : nullptr;
        const APatient* patient = study != nullptr ? study->patient : nullptr;
        if (patient == nullptr)
            return;
        const CVostViewApp* app = GetVostViewApp();
        UserActivityLog::LogPatientActionEx(app != nullptr ? app->GetUserName() : std::string(), kVqsesCopyImageAction,
                                            patient->PatientName, patient->id, study->id, study->StudyDescription,
                                            "seriesUID: " + series->SeriesInstanceUID +
                                                " seriesDescription: " + series->SeriesDescription);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCopyToClipboard() - %s", error.what());
    }
}

// ---- keys --------------------------------------------------------------------------------------------

void CBaseFrame::InstallFrameKeys()
{
    // Everything below needs the router, so a call made before it exists does nothing and has to
    // be repeated later.
    if (m_Router == nullptr)
        return;
    if (m_pAccelerators != nullptr)
        m_pAccelerators->SetTable(FrameKeyTable());
    // The null test keeps a repeated call from installing a second table on the same window, and
    // lets a later call add the table once the image frame has a main window.
    if (m_pImageKeys == nullptr && m_pImageFrame != nullptr && m_pImageFrame->GetMainWindow() != nullptr)
        m_pImageKeys = new CImageFrameKeyTable(this, m_pImageFrame->GetMainWindow(), *m_Router);
    // The menus show each key beside its item: the frame's actions and the image frame's
    // popup actions carry it for display only (the tables above run the keys).
    for (const auto* table : {&FrameKeyTable(), &ImageFrameKeyTable()})
        for (const platform::ui::Accelerator& entry : *table) {
            // Both routers are asked for each entry of both tables, since an item may appear in
            // the frame's menus, the image frame's popups, or both. A null answer means that
            // router has no action for the id.
            QAction* actions[] = {m_Router->Action(entry.id),
                                  m_pImageFrame != nullptr ? m_pImageFrame->Router().Action(entry.id) : nullptr};
            for (QAction* action : actions) {
                if (action == nullptr)
                    continue;
                // Replaces any shortcut set before, so if several keys share an id, the menu shows
                // the one that comes last in the tables.
                action->setShortcut(QKeySequence(entry.key));
                // With Qt's default window context, Qt would trigger the action on the key press
                // itself and compete with the key tables.
                action->setShortcutContext(Qt::WidgetShortcut);
            }
        }
}
