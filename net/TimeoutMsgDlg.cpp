/*
 * Asks the user whether to go on waiting for a slow server and posts the answer to the thread that
 * asked. ShowTimeoutDialog hands the request to the GUI thread, where ShowRequestedDialog opens a
 * dialog that does not block; its finished signal sends the reply. EndTimeoutDialog withdraws the
 * question with a result of the caller's choice. Both sides share the request, whose mutex guards
 * its window handle, ended mark and end result.
 */
#include "net/TimeoutMsgDlg.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/Notice.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <mutex>

namespace {

std::mutex gObserverMutex;  // guards gObserver
std::function<void(CTimeoutMsgDlg&)> gObserver;

void Reply(const TimeoutDialogRequest& request, int result)
{
    // The serial goes back with the result so that the receiver can match the answer to its
    // request.
    platform::PostThreadMessage(request.replyTo, request.replyMessage, static_cast<platform::WPARAM>(result),
                                static_cast<platform::LPARAM>(request.serial));
}

}  // namespace

platform::UINT RWM_MSGBOX_ENDDIALOG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_MSGBOX_ENDDIALOG");
    return id;
}

CTimeoutMsgDlg::CTimeoutMsgDlg(QWidget* parent) : QDialog(parent), platform::MessageWindow(this)
{
    setWindowTitle(QStringLiteral("VOST Quil"));
    text_ = new QLabel(QString::fromUtf8(kTemplateText), this);
    text_->setObjectName(QString::number(kTextId));
    text_->setAlignment(Qt::AlignCenter);
    wait_ = new QPushButton(QStringLiteral("Wait"), this);
    wait_->setObjectName(QString::number(platform::IDOK));
    wait_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel query"), this);
    cancel_->setObjectName(QString::number(platform::IDCANCEL));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(wait_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    connect(wait_, &QPushButton::clicked, this, [this] { done(platform::IDOK); });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(platform::IDCANCEL); });

    OnMessage(RWM_MSGBOX_ENDDIALOG(), [this](platform::WPARAM wParam, platform::LPARAM) -> platform::LRESULT {
        // A message can still arrive after a button closed the dialog but before it is deleted;
        // calling done again would emit finished and reply twice.
        if (isVisible())
            done(static_cast<int>(wParam));
        return 0;
    });
}

CTimeoutMsgDlg::~CTimeoutMsgDlg()
{
    DestroyHandle();
}

void CTimeoutMsgDlg::OnInitDialog()
{
    // The label holds the raw template until here, so m_strServerName must be set before this
    // call.
    text_->setText(QString::fromUtf8(StrFormat(kTemplateText, m_strServerName.c_str())));
    raise();
    activateWindow();
}

namespace {

void ShowRequestedDialog(const std::shared_ptr<TimeoutDialogRequest>& request)
{
    try {
        {
            std::lock_guard<std::mutex> lock(request->mutex);
            // Withdrawn while the call was still queued: the asker gets the withdrawing result and
            // no window appears.
            if (request->ended) {
                Reply(*request, request->endResult);
                return;
            }
        }
        auto* dialog = new CTimeoutMsgDlg();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setModal(true);
        dialog->m_strServerName = request->serverName;
        // Buttons and the end message all finish through done, so this is the reply path of a
        // dialog that was opened. The captured pointer keeps the request alive as long as the
        // dialog. Clearing the handle and setting ended first makes a later EndTimeoutDialog do
        // nothing.
        QObject::connect(dialog, &QDialog::finished, dialog, [request](int result) {
            {
                std::lock_guard<std::mutex> lock(request->mutex);
                request->dialog = platform::WindowHandle::Null;
                request->ended = true;
            }
            Reply(*request, result);
        });
        {
            std::lock_guard<std::mutex> lock(request->mutex);
            request->dialog = dialog->Handle();
        }
        dialog->OnInitDialog();
        dialog->open();
        std::function<void(CTimeoutMsgDlg&)> observer;
        {
            std::lock_guard<std::mutex> lock(gObserverMutex);
            // Copied under the lock and called outside it, so an observer may replace itself
            // without deadlocking on this non-recursive mutex.
            observer = gObserver;
        }
        if (observer)
            observer(*dialog);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CTimeoutMsgDlg: %s\n", e.what());
        // A failure counts as "Wait", so the asker is not left without an answer.
        Reply(*request, platform::IDOK);
    }
}

}  // namespace

void ShowTimeoutDialog(std::shared_ptr<TimeoutDialogRequest> request)
{
    QCoreApplication* application = QCoreApplication::instance();
    // Without a Qt application nobody can be asked, so the reply is "Wait" at once.
    if (application == nullptr) {
        VQ_LOG(LOG_INFORMATION, "The server %s didn't respond yet (no window to ask in)\n",
               request->serverName.c_str());
        Reply(*request, platform::IDOK);
        return;
    }
    // The request travels through the platform's queue (under its lock), not inside Qt's.
    platform::PostCallToGuiThread([request = std::move(request)] { ShowRequestedDialog(request); });
}

// With IDCANCEL before the dialog exists, ended and endResult are set here and ShowRequestedDialog
// later replies IDCANCEL. With the dialog open, IDCANCEL travels as wParam to done, and the
// finished handler sets ended and replies. A null or already ended request is ignored.
void EndTimeoutDialog(const std::shared_ptr<TimeoutDialogRequest>& request, int result)
{
    if (request == nullptr)
        return;
    platform::WindowHandle dialog = platform::WindowHandle::Null;
    {
        std::lock_guard<std::mutex> lock(request->mutex);
        if (request->ended)
            return;
        request->endResult = result;
        dialog = request->dialog;
        if (dialog == platform::WindowHandle::Null)
            request->ended = true;  // not shown yet: it never will be
    }
    if (dialog != platform::WindowHandle::Null)
        platform::PostMessage(dialog, RWM_MSGBOX_ENDDIALOG(), static_cast<platform::WPARAM>(result), 0);
}

// The observer runs on the GUI thread just after a dialog opens; an empty function turns it off.
void SetTimeoutDialogObserver(std::function<void(CTimeoutMsgDlg&)> observer)
{
    std::lock_guard<std::mutex> lock(gObserverMutex);
    gObserver = std::move(observer);
}
