/*
 * Turns posted messages into a small state machine on a worker thread. An arm message starts a
 * timer that fires once, its expiry puts up the dialog, and the answer returns as a message that
 * ends the wait or starts another period. Two counters guard against late messages: a serial ties
 * an answer to its dialog, and an arm count ties the question to the request it was asked about.
 * Start comes before any post, and the destructor quits and joins.
 */
#include "net/MsgBoxThread.h"

#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "net/DownloadThread.h"
#include "platform/Notice.h"

#include <algorithm>

CMsgBoxThread::CMsgBoxThread(CDownloadThread* owner) : owner_(owner), worker_("download message box")
{
    worker_.OnStart([this] {
        started_.Set();
        return true;
    });
    worker_.OnMessage(WM_MSGBOX_SHOW_TEXT, [this](platform::WPARAM, platform::LPARAM lParam) { OnShowText(lParam); });
    worker_.OnMessage(WM_MSGBOX_CLOSE, [this](platform::WPARAM, platform::LPARAM) { OnClose(); });
    worker_.OnMessage(platform::WM_TIMER, [this](platform::WPARAM wParam, platform::LPARAM) { OnTimer(wParam); });
    worker_.OnMessage(WM_MSGBOX_DIALOG_ENDED, [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        OnDialogEnded(static_cast<int>(wParam), static_cast<std::uint64_t>(lParam));
    });
    worker_.OnExit([this] { ExitInstance(); });
}

CMsgBoxThread::~CMsgBoxThread()
{
    Quit();
}

bool CMsgBoxThread::Start()
{
    if (!worker_.Start())
        return false;
    return started_.Wait(platform::kInfinite);
}

bool CMsgBoxThread::PostShowText(const std::string& serverName)
{
    return worker_.PostThreadMessage(WM_MSGBOX_SHOW_TEXT, 0, std::make_unique<std::string>(serverName));
}

bool CMsgBoxThread::PostClose()
{
    return worker_.PostThreadMessage(WM_MSGBOX_CLOSE);
}

void CMsgBoxThread::Quit()
{
    if (worker_.IsRunning())
        worker_.PostQuitMessage(0);
    worker_.Join(platform::kInfinite);
}

std::uint32_t CMsgBoxThread::PeriodMs()
{
    const int seconds = gDataFromINI != nullptr ? gDataFromINI->UserTimeout.load() : 30;
    // A setting of 0 or below counts as 1 second and gives 1000 ms; with no settings loaded, 30
    // gives 30000.
    return static_cast<std::uint32_t>(std::max(seconds, 1)) * 1000u;
}

void CMsgBoxThread::SetPeriodTimer()
{
    timerSet_ = worker_.SetTimer(kTimerId, PeriodMs());
}

void CMsgBoxThread::KillPeriodTimer()
{
    if (timerSet_)
        worker_.KillTimer(kTimerId);
    timerSet_ = false;
}

void CMsgBoxThread::OnShowText(platform::LPARAM lParam)
{
    try {
        const std::unique_ptr<std::string> text = platform::TakePayload<std::string>(lParam);
        if (text != nullptr)
            serverName_ = *text;
        // Counted even while a dialog is up: if the question was asked at arm 3 and this makes it
        // 4, a late "Cancel" to the old question no longer matches and cannot stop the new
        // request.
        ++arms_;
        KillPeriodTimer();
        idle_ = false;
        if (dialog_ != nullptr)
            EndTimeoutDialog(dialog_, 0);  // the answer re-arms once the dialog has closed
        else
            SetPeriodTimer();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in MsgBoxThreadFunc\n");
        static_cast<void>(e);
    }
}

void CMsgBoxThread::OnClose()
{
    KillPeriodTimer();
    idle_ = true;
    if (dialog_ != nullptr)
        EndTimeoutDialog(dialog_, 0);
}

void CMsgBoxThread::OnTimer(platform::WPARAM timerId)
{
    // A timer message can still be in the queue after its timer was killed; the cleared timerSet_
    // drops it.
    if (timerId != kTimerId || !timerSet_)
        return;
    KillPeriodTimer();
    if (dialog_ != nullptr)
        return;
    try {
        auto request = std::make_shared<TimeoutDialogRequest>();
        request->serverName = serverName_;
        request->replyTo = worker_.Handle();
        request->replyMessage = WM_MSGBOX_DIALOG_ENDED;
        request->serial = ++serial_;
        dialog_ = request;
        questionArm_ = arms_;
        ++asked_;
        ShowTimeoutDialog(std::move(request));
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in MsgBoxThreadFunc\n");
        static_cast<void>(e);
        dialog_.reset();
    }
}

void CMsgBoxThread::OnDialogEnded(int result, std::uint64_t serial)
{
    // Answers to a dialog already given up are dropped here.
    if (dialog_ == nullptr || dialog_->serial != serial)
        return;
    dialog_.reset();
    // "Cancel query": the running request ends with -7. A request that ended meanwhile, or
    // one that started after the question was asked, is left alone.
    if (result == platform::IDCANCEL && !idle_ && questionArm_ == arms_) {
        // Set before the stop, so the cancelled request gets no further period.
        idle_ = true;
        if (owner_ != nullptr)
            owner_->StopRequest();
        return;
    }
    // Reached after "Wait" and after a new arm closed the old dialog: both get a full new period.
    if (!idle_)
        SetPeriodTimer();
}

void CMsgBoxThread::ExitInstance()
{
    KillPeriodTimer();
    idle_ = true;
    if (dialog_ != nullptr)
        EndTimeoutDialog(dialog_, 0);
    dialog_.reset();
}
