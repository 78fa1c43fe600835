#pragma once
// The updater's one window: caption "Updater", the text "Update is in progress...",
// 183 x 44 dialog units, centred, without a close button. Shown, it starts one worker
// that does all the work; the worker's end closes it. The user cannot close it.

#include <QDialog>

#include <atomic>
#include <functional>
#include <thread>

class QLabel;

namespace updater {

class UpdaterDialog : public QDialog {
    Q_OBJECT
public:
    // `work` runs on the worker thread; its result is Run's.
    explicit UpdaterDialog(std::function<bool()> work, QWidget* parent = nullptr);
    ~UpdaterDialog() override;

    // Shows the dialog modally until the worker has ended; the worker's result.
    bool Run();

    // Escape and close requests do nothing while the worker runs.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();

    std::function<bool()> work_;
    std::thread worker_;
    std::atomic<bool> result_{false};
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace updater
