/*
 * Shows message boxes described by Windows-style flags and answers through QMessageBox, either
 * blocking or with a callback. Both entry points ask an installed answerer first, fall back to the
 * style's default answer when there is no GUI application, and otherwise build the box with
 * MakeBox on the GUI thread. The answerer is process-wide; a mutex guards its shared pointer, not
 * the call itself. ScriptedNoticeAnswerer uses that hook to replay a list of answers and record
 * the requests. Standard exceptions in the entry points are logged and not passed on.
 */
#include "platform/Notice.h"

#include "platform/PlatformLog.h"
#include "platform/Window.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct ButtonChoice {
    int answer;
    QMessageBox::StandardButton button;
};

// The buttons of a style in the order the box shows them.
std::vector<ButtonChoice> ButtonsOf(unsigned style)
{
    // An unknown type gets a single OK button. The list is never empty, which the fallback to
    // index 0 and the single-button case in MakeBox rely on.
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, QMessageBox::Ok}, {IDCANCEL, QMessageBox::Cancel}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, QMessageBox::Abort}, {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}};
    case MB_YESNOCANCEL: return {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}, {IDCANCEL, QMessageBox::Cancel}};
    case MB_YESNO: return {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}};
    case MB_RETRYCANCEL: return {{IDRETRY, QMessageBox::Retry}, {IDCANCEL, QMessageBox::Cancel}};
    default: return {{IDOK, QMessageBox::Ok}};
    }
}

std::size_t DefaultIndex(unsigned style, std::size_t buttonCount)
{
    // The default button sits in bits 8 to 11: MB_YESNO with MB_DEFBUTTON2 (0x100) gives index 1,
    // the No button. MB_DEFBUTTON3 gives 2, which a two-button box lacks, so the first button is
    // used.
    const std::size_t index = (style & MB_DEFMASK) >> 8;
    return index < buttonCount ? index : 0;
}

QMessageBox::Icon IconOf(unsigned style)
{
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

std::mutex& AnswererMutex()
{
    static std::mutex m;
    return m;
}
// Shared so that a box being answered keeps its answerer alive while another is installed.
std::shared_ptr<const NoticeAnswerer>& Answerer()
{
    static std::shared_ptr<const NoticeAnswerer> answerer;
    return answerer;
}

// Null without an application object, and also for a plain QCoreApplication, which cannot show
// widgets.
QApplication* GuiApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// The box of a request with its buttons; `answers` pairs each button with its answer.
std::unique_ptr<QMessageBox> MakeBox(const NoticeRequest& request, QWidget* parent,
                                     std::vector<std::pair<QAbstractButton*, int>>& answers)
{
    auto box = std::make_unique<QMessageBox>(IconOf(request.style), QString::fromUtf8(request.caption.c_str()),
                                             QString::fromUtf8(request.text.c_str()), QMessageBox::NoButton, parent);
    const std::vector<ButtonChoice> choices = ButtonsOf(request.style);
    for (const ButtonChoice& choice : choices)
        answers.emplace_back(box->addButton(choice.button), choice.answer);
    // `answers` must come in empty, so that its positions match those of `choices`. The cast holds
    // because addButton for a standard button returns a QPushButton.
    box->setDefaultButton(static_cast<QPushButton*>(answers[DefaultIndex(request.style, choices.size())].first));
    // Makes Escape and the window's close control give the only possible answer; with several
    // buttons Qt's own choice of escape button stands.
    if (choices.size() == 1)
        box->setEscapeButton(answers.front().first);
    return box;
}

int AnswerOf(const QMessageBox& box, const std::vector<std::pair<QAbstractButton*, int>>& answers)
{
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, answer] : answers) {
        if (button == clicked)
            return answer;
    }
    // No listed button was clicked. IDCANCEL can thus come back even from a style that has no
    // Cancel button.
    return IDCANCEL;
}

// Runs on the GUI thread.
int ShowBox(const NoticeRequest& request)
{
    std::vector<std::pair<QAbstractButton*, int>> answers;
    std::unique_ptr<QMessageBox> box = MakeBox(request, QApplication::activeWindow(), answers);
    // Runs a nested event loop, so other GUI events are handled before this returns.
    box->exec();
    return AnswerOf(*box, answers);
}

// Returns a copy of the pointer, so the answerer runs without the mutex and may itself install
// another one.
std::shared_ptr<const NoticeAnswerer> InstalledAnswerer()
{
    std::lock_guard lock(AnswererMutex());
    return Answerer();
}

// Opens the box of an asynchronous request (GUI thread); `done` runs once.
void OpenBox(const NoticeRequest& request, QWidget* parent, std::function<void(int)> done)
{
    // Shared with the handler below, which runs after this function has returned.
    auto answers = std::make_shared<std::vector<std::pair<QAbstractButton*, int>>>();
    // Ownership passes to Qt here: the box deletes itself on closing, or goes with its parent.
    QMessageBox* box = MakeBox(request, parent, *answers).release();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Both handlers share this callback, and whichever runs first empties it. A normal close
    // triggers `finished` and later `destroyed`, which then finds nothing to call.
    auto pending = std::make_shared<std::function<void(int)>>(std::move(done));
    QObject::connect(box, &QMessageBox::finished, box, [box, answers, pending](int) {
        if (auto call = std::exchange(*pending, {}))
            call(AnswerOf(*box, *answers));
    });
    // Destroyed with its parent before anyone answered.
    QObject::connect(box, &QObject::destroyed, [pending] {
        // The box is already being destroyed here, so its clicked button cannot be asked.
        if (auto call = std::exchange(*pending, {}))
            call(IDCANCEL);
    });
    // Returns at once; the answer arrives later from the event loop.
    box->open();
}

}  // namespace

int NoticeDefaultAnswer(unsigned style)
{
    const std::vector<ButtonChoice> choices = ButtonsOf(style);
    return choices[DefaultIndex(style, choices.size())].answer;
}

void SetNoticeAnswerer(NoticeAnswerer answerer)
{
    // Declared before the lock and so destroyed after it: the previous answerer, swapped in here,
    // is released with the mutex already free. An empty function leaves this null, which
    // uninstalls.
    std::shared_ptr<const NoticeAnswerer> installed;
    if (answerer)
        installed = std::make_shared<const NoticeAnswerer>(std::move(answerer));
    std::lock_guard lock(AnswererMutex());
    Answerer().swap(installed);
}

int MessageBox(const std::string& text, const std::string& caption, unsigned style)
{
    const NoticeRequest request{caption, text, style};
    try {
        // Asked before looking for a GUI and on the calling thread, so an answerer also works in a
        // process without one.
        const std::shared_ptr<const NoticeAnswerer> answerer = InstalledAnswerer();
        if (answerer)
            return (*answerer)(request);

        QApplication* app = GuiApplication();
        if (app == nullptr) {
            PlatformLog(LogLevel::Warning, "Message box without a GUI (" + caption + "): " + text);
            return NoticeDefaultAnswer(style);
        }
        // From a worker this waits like a sent message, so a GUI thread that waits for the
        // worker with WaitKeepingSentMessages still shows the box.
        return static_cast<int>(
            CallOnGuiThread([&request] { return static_cast<LRESULT>(ShowBox(request)); }, NoticeDefaultAnswer(style)));
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, std::string("Exception in MessageBox: ") + e.what());
    }
    return NoticeDefaultAnswer(style);
}

void MessageBoxAsync(const std::string& text, const std::string& caption, unsigned style, std::function<void(int)> done,
                     QWidget* parent)
{
    const NoticeRequest request{caption, text, style};
    // Lets every path below call `done` without testing it.
    if (!done)
        done = [](int) {};
    try {
        if (const std::shared_ptr<const NoticeAnswerer> answerer = InstalledAnswerer()) {
            const int answer = (*answerer)(request);
            // The answerer ran on the calling thread, but `done` is handed to the GUI thread,
            // where a real box would report too.
            PostCallToGuiThread([done = std::move(done), answer] { done(answer); });
            return;
        }
        if (GuiApplication() == nullptr) {
            PlatformLog(LogLevel::Warning, "Message box without a GUI (" + caption + "): " + text);
            const int answer = NoticeDefaultAnswer(style);
            PostCallToGuiThread([done = std::move(done), answer] { done(answer); });
            return;
        }
        if (QThread::currentThread() == GuiApplication()->thread()) {
            OpenBox(request, parent, std::move(done));
            return;
        }
        // The QPointer turns null if the parent is destroyed before this call runs, and
        // `hadParent` tells that case from a box that never had one. A lost parent answers
        // IDCANCEL, just as a box destroyed with its parent does.
        PostCallToGuiThread([request, parent = QPointer<QWidget>(parent), hadParent = parent != nullptr,
                             done = std::move(done)]() mutable {
            // The outer try block has been left by the time a posted call runs, so it needs its
            // own.
            try {
                if (hadParent && parent == nullptr)
                    done(IDCANCEL);
                else
                    OpenBox(request, parent, std::move(done));
            } catch (const std::exception& e) {
                PlatformLog(LogLevel::Error, std::string("Exception in MessageBoxAsync: ") + e.what());
            }
        });
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, std::string("Exception in MessageBoxAsync: ") + e.what());
    }
}

ScriptedNoticeAnswerer::ScriptedNoticeAnswerer(std::vector<int> answers) : answers_(answers.begin(), answers.end())
{
    // The installed function holds `this`, so the object must outlive every message box call that
    // can still reach it.
    SetNoticeAnswerer([this](const NoticeRequest& request) { return Answer(request); });
}

ScriptedNoticeAnswerer::~ScriptedNoticeAnswerer()
{
    // Leaves no answerer installed; one that was there before this object is not restored.
    SetNoticeAnswerer({});
}

std::vector<NoticeRequest> ScriptedNoticeAnswerer::Requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// May run on whichever thread asks, hence the mutex. Answers are used in order without being
// checked against the style: with {IDNO}, the first request gets IDNO and the second its style's
// default.
int ScriptedNoticeAnswerer::Answer(const NoticeRequest& request)
{
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (answers_.empty())
        return NoticeDefaultAnswer(request.style);
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

}  // namespace platform
