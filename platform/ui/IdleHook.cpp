#include "platform/ui/IdleHook.h"

#include "platform/PlatformLog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui {

namespace {

// Watches the GUI thread's event dispatcher. A dispatcher may say "about to block" at every
// turn of its loop (the GLib one does) or only when it really waits, so a turn is counted
// as activity and the callbacks run from a timer once the turns have stopped for a moment;
// the turn that ran the callbacks is not activity of its own.
class IdleWatch {
public:
    static IdleWatch& Instance()
    {
        static IdleWatch watch;
        return watch;
    }

    int Add(std::function<void()> callback)
    {
        Attach();
        const int id = nextId_++;
        callbacks_.emplace(id, std::move(callback));
        return id;
    }

    void Remove(int id) { callbacks_.erase(id); }

private:
    void Attach()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr || !timer_.isNull())
            return;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread());
        if (dispatcher == nullptr)
            return;
        timer_ = new QTimer(app);
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);  // a coarse one may fire before the least interval
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { Run(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, timer_, [this] { OnAboutToBlock(); });
        sinceRun_.start();
    }

    void OnAboutToBlock()
    {
        if (skipTurn_) {
            skipTurn_ = false;
            return;
        }
        if (callbacks_.empty() || timer_->isActive())
            return;
        const auto waited = std::chrono::milliseconds(sinceRun_.isValid() ? sinceRun_.elapsed() : 0);
        timer_->start(waited >= IdleHook::kInterval ? std::chrono::milliseconds(0) : IdleHook::kInterval - waited);
    }

    void Run()
    {
        sinceRun_.restart();
        skipTurn_ = true;
        std::vector<std::function<void()>> callbacks;
        for (const auto& [id, callback] : callbacks_)
            callbacks.push_back(callback);
        for (const auto& callback : callbacks) {
            try {
                callback();
            } catch (const std::exception& e) {
                PlatformLog(LogLevel::Error, std::string("Exception in IdleHook: ") + e.what());
            } catch (...) {
                PlatformLog(LogLevel::Error, "Exception in IdleHook");
            }
        }
    }

    QPointer<QTimer> timer_;
    QElapsedTimer sinceRun_;
    bool skipTurn_ = false;
    int nextId_ = 1;
    std::map<int, std::function<void()>> callbacks_;
};

}  // namespace

IdleHook::IdleHook(std::function<void()> callback) : id_(IdleWatch::Instance().Add(std::move(callback)))
{}

IdleHook::~IdleHook()
{
    IdleWatch::Instance().Remove(id_);
}

}  // namespace platform::ui
