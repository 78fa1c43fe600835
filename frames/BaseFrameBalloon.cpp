// Balloon notices of the frames: the platform's notice when the user allows them, else a
// message box; the texts of the notices' string ids.

#include "frames/BaseFrame.h"

#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "platform/Notice.h"
#include "platform/ui/BalloonNotice.h"

#include <QApplication>
#include <QThread>

// Turns a notice, given as text or as string ids, into a balloon or a message box and reports how
// it ended. The id form looks up both strings and passes them to the text form, which makes every
// decision. The result is the box's answer, IDOK for a balloon, or 0 when the text is empty or an
// exception was caught. Settings that are not loaded count as balloons allowed.
bool CBaseFrame::IsBalloonTipsEnabled()
{
    return gDataFromINI == nullptr || gDataFromINI->EnableBalloonTips.load();
}

std::string CBaseFrame::LoadResourceString(int id)
{
    switch (id) {
    case 171: return "The study has no image series to display.";
    case 61216: return "Warning";
    // An unknown id gives an empty string: as the text id it means no notice and a result of 0, as
    // the title id only an empty title.
    default: return {};
    }
}

int CBaseFrame::BalloonMessageBox(unsigned flags, const std::string& title, const std::string& text, QWidget* window)
{
    try {
        // A tooltip without text never shows: nothing is raised.
        if (text.empty()) {
            VQ_LOG(LOG_TRACE, "CBaseFrame::BalloonMessageBox - a notice without text (title \"%s\") is not shown",
                   title.c_str());
            return 0;
        }
        const bool enabled = IsBalloonTipsEnabled();
        // QApplication::activeWindow belongs to the GUI thread, so the test below asks for it only
        // when this is true. A worker thread with balloons enabled gets the balloon even without a
        // window.
        const bool guiThread = QCoreApplication::instance() != nullptr &&
                               QThread::currentThread() == QCoreApplication::instance()->thread();
        if (!enabled || (guiThread && window == nullptr && QApplication::activeWindow() == nullptr))
            return platform::MessageBox(text, title, flags);
        platform::BalloonMessageBox(flags, title, text, window, true);
        // The balloon gives no answer to pass on, so callers cannot read IDOK as the user's
        // consent.
        return platform::IDOK;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::BalloonMessageBox - %s", error.what());
        return 0;
    }
}

int CBaseFrame::BalloonMessageBoxRes(unsigned flags, int titleId, int textId, QWidget* window)
{
    return BalloonMessageBox(flags, LoadResourceString(titleId), LoadResourceString(textId), window);
}
