// The monitor frame's thumbnail handling: a changed thumbnail image marks every frame's lists
// for reloading.

#include "app/VostViewApp.h"
#include "foundation/Log.h"
#include "frames/BaseFrame.h"

#include <exception>

platform::LRESULT CBaseFrame::OnUpdateThumbnailImage(platform::WPARAM /*wParam*/, platform::LPARAM /*lParam*/)
{
    try {
        CVostViewApp* app = GetVostViewApp();
        if (app == nullptr)
            return 1;
        for (std::size_t i = 0; i < app->GetFrameCount(); ++i) {
            if (auto* frame = dynamic_cast<CBaseFrame*>(app->GetFrame(i)))
                frame->SetReloadListsPending();
        }
        return 0;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateThumbnailImage(WPARAM wParam, LPARAM lParam): %s",
               e.what());
        return 2;
    }
}
