#include "platform/Notice.h"

#include "platform/PlatformLog.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <memory>
#include <utility>

namespace platform {
namespace {

struct ButtonSpec {
    int answer;
    QMessageBox::StandardButton button;
};

// The buttons of a style in the order the box shows them.
std::vector<ButtonSpec> ButtonsOf(unsigned style)
{
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, QMessageBox::Ok}, {IDCANCEL, QMessageBox::Cancel}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, QMessageBox::Abort}, {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}};
    case MB_YESNOCANCEL:
        return {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}, {IDCANCEL, QMessageBox::Cancel}};
    case MB_YESNO:
        return {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, QMessageBox::Retry}, {IDCANCEL, QMessageBox::Cancel}};
    default:
        return {{IDOK, QMessageBox::Ok}};
    }
}

std::size_t DefaultIndex(unsigned style, std::size_t buttonCount)
{
    const std::size_t index = (style & MB_DEFMASK) >> 8;
    return index < buttonCount ? index : 0;
}

QMessageBox::Icon IconOf(unsigned style)
{
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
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

QApplication* GuiApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Runs on the GUI thread.
int ShowBox(const NoticeRequest& request)
{
    QMessageBox box(IconOf(request.style), QString::fromUtf8(request.caption.c_str()),
                    QString::fromUtf8(request.text.c_str()), QMessageBox::NoButton,
                    QApplication::activeWindow());
    const std::vector<ButtonSpec> specs = ButtonsOf(request.style);
    std::vector<std::pair<QAbstractButton*, int>> answers;
    for (const ButtonSpec& spec : specs)
        answers.emplace_back(box.addButton(spec.button), spec.answer);
    box.setDefaultButton(static_cast<QPushButton*>(answers[DefaultIndex(request.style, specs.size())].first));
    if (specs.size() == 1)
        box.setEscapeButton(answers.front().first);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, answer] : answers) {
        if (button == clicked)
            return answer;
    }
    return IDCANCEL;
}

// Asks the GUI thread to show the box and waits for its answer.
int ShowBoxFromWorker(QApplication* app, const NoticeRequest& request)
{
    struct Reply {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        int answer = IDCANCEL;
    };
    // Answers the worker when the call is dropped unrun (the application ending) as well
    // as when it ran, so the worker never waits for a box that will not come.
    struct Completion {
        Completion(std::shared_ptr<Reply> r, int a) : reply(std::move(r)), answer(a) {}
        Completion(const Completion&) = delete;
        Completion& operator=(const Completion&) = delete;
        std::shared_ptr<Reply> reply;
        int answer;
        ~Completion()
        {
            {
                std::lock_guard lock(reply->mutex);
                reply->answer = answer;
                reply->answered = true;
            }
            reply->done.notify_all();
        }
    };
    auto reply = std::make_shared<Reply>();
    {
        auto completion = std::make_shared<Completion>(reply, NoticeDefaultAnswer(request.style));
        const bool queued = QMetaObject::invokeMethod(
            app,
            [completion, request] {
                try {
                    completion->answer = ShowBox(request);
                } catch (const std::exception& e) {
                    PlatformLog(LogLevel::Error, std::string("Exception in MessageBox: ") + e.what());
                }
            },
            Qt::QueuedConnection);
        if (!queued)
            PlatformLog(LogLevel::Warning, "Message box could not reach the GUI (" + request.caption + ")");
    }
    std::unique_lock lock(reply->mutex);
    reply->done.wait(lock, [&] { return reply->answered; });
    return reply->answer;
}

}  // namespace

int NoticeDefaultAnswer(unsigned style)
{
    const std::vector<ButtonSpec> specs = ButtonsOf(style);
    return specs[DefaultIndex(style, specs.size())].answer;
}

void SetNoticeAnswerer(NoticeAnswerer answerer)
{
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
        std::shared_ptr<const NoticeAnswerer> answerer;
        {
            std::lock_guard lock(AnswererMutex());
            answerer = Answerer();
        }
        if (answerer)
            return (*answerer)(request);

        QApplication* app = GuiApplication();
        if (app == nullptr) {
            PlatformLog(LogLevel::Warning, "Message box without a GUI (" + caption + "): " + text);
            return NoticeDefaultAnswer(style);
        }
        if (QThread::currentThread() == app->thread())
            return ShowBox(request);
        return ShowBoxFromWorker(app, request);
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, std::string("Exception in MessageBox: ") + e.what());
    }
    return NoticeDefaultAnswer(style);
}

ScriptedNoticeAnswerer::ScriptedNoticeAnswerer(std::vector<int> answers) : answers_(answers.begin(), answers.end())
{
    SetNoticeAnswerer([this](const NoticeRequest& request) { return Answer(request); });
}

ScriptedNoticeAnswerer::~ScriptedNoticeAnswerer()
{
    SetNoticeAnswerer({});
}

std::vector<NoticeRequest> ScriptedNoticeAnswerer::Requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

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
