// The compression quality of image requests ("&Compress Quality" of the Utilities menu) and the
// menu commands of the open path: clone series, the automatic link items' updates.

#include "frames/BaseFrame.h"

#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "model/APatient.h"
#include "model/Allpatients.h"
#include "net/NetManager.h"
#include "platform/ui/CmdUI.h"

#include <stdexcept>
#include <string>

namespace {

// The menu items from "Dicom" (type 4) to "Fast" (type 0).
constexpr int kFrameCompressItems = 5;

// Maps a menu id to its quality type, which runs against the menu order: the first item gives 0 +
// 5 - 1 = 4 and the last, four ids further on, gives 0. An id outside the five items would give a
// type outside 0 to 4.
int FrameCompressTypeOfItem(int id)
{
    return CBaseFrame::ID_COMPRESS_DICOM + kFrameCompressItems - 1 - id;
}

}  // namespace

void CBaseFrame::SetCompressQuality(int quality)
{
    try {
        if (gDataFromINI == nullptr)
            return;
        CVostViewIni ini;
        ini.setCompressionMode(quality, true);
        // Files asked for in the old quality are of no use any more; every list shows the
        // download states anew.
        NetManager::PopAll(false);
        // The states are cleared before the loop, so that the reload of each list below starts
        // from the cleared ones.
        ClearStudyDownloadedStates();
        for (CBaseFrame* frame : AllFrames()) {
            if (frame->m_bDicomdirMode)
                continue;
            const APatient* shown = frame->m_pStudyView != nullptr ? frame->m_pStudyView->GetCurrentPatient() : nullptr;
            // The key is copied as text because the reload may replace the patient objects; the
            // selection is then found again by key, not by the old pointer.
            const std::string key = shown != nullptr ? shown->id.GetKey() : std::string();
            frame->loadDataIntoListCtrl();
            Allpatients* list = frame->m_pPatientView != nullptr ? frame->m_pPatientView->GetPatients() : nullptr;
            // An empty key means that no patient was shown before, so there is no selection to
            // bring back.
            if (key.empty() || list == nullptr)
                continue;
            for (const auto& patient : list->patients)
                if (patient != nullptr && patient->id.GetKey() == key) {
                    frame->m_pPatientView->SelectPatient(patient.get());
                    break;
                }
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::SetCompressQuality(int quality)\n - %s", error.what());
    }
}

void CBaseFrame::OnUpdateCompressQuality(platform::ui::CmdUI& ui, int quality)
{
    // Without settings there is no current quality to compare with, so the item is greyed and its
    // check mark removed.
    if (IsApplicationCDMode() || gDataFromINI == nullptr) {
        ui.Enable(false);
        ui.SetCheck(0);
        return;
    }
    ui.Enable(true);
    ui.SetCheck(gDataFromINI->CompressionMode.load() == quality ? 1 : 0);
}

void CBaseFrame::RegisterOpenPathCommands()
{
    platform::ui::CommandTarget& t = m_Commands;
    for (int id = ID_COMPRESS_DICOM; id < ID_COMPRESS_DICOM + kFrameCompressItems; ++id) {
        // Worked out once for each item and captured by value, so both handlers of an item keep
        // their own quality after the loop has moved on.
        const int quality = FrameCompressTypeOfItem(id);
        t.OnCommand(static_cast<platform::UINT>(id), [this, quality] { SetCompressQuality(quality); });
        t.OnUpdateCommandUI(static_cast<platform::UINT>(id),
                            [this, quality](platform::ui::CmdUI& ui) { OnUpdateCompressQuality(ui, quality); });
    }
    t.OnCommand(ID_CLONESERIES, [this] { OnCloneseries(); });
    // These two items get only their update handler here; their commands are not bound in this
    // method.
    t.OnUpdateCommandUI(34108, [this](platform::ui::CmdUI& ui) { OnUpdateLinkAutoAll(ui); });
    t.OnUpdateCommandUI(34995, [this](platform::ui::CmdUI& ui) { OnUpdateLinkNoScout(ui); });
}
