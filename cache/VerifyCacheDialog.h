#pragma once
// The modal progress dialog of the cache verification (mode 1) and the scan for new files
// (mode 2). It starts a CVerifyCacheThread and shows what the worker posts: the number of
// steps, each step, the current patient and study (or folder and file), and the end, which
// closes it. Every way of closing it (Cancel, Escape, Enter, the close box, the end) stops
// the worker first and waits for it.

#include "platform/Window.h"

#include <QDialog>

#include <chrono>
#include <memory>
#include <string>

class CVerifyCacheThread;
class QLabel;
class QProgressBar;
class QPushButton;

class CVerifyCacheDialog : public QDialog, public platform::MessageWindow {
public:
    static constexpr int IDD = 326;
    static constexpr int IDC_BUTTON_VERIFY = 1268;
    static constexpr int IDC_PROGRESS = 1269;
    static constexpr int IDC_VALUE1 = 1270;
    static constexpr int IDC_VALUE2 = 1271;
    static constexpr int IDC_LABEL1 = 1272;
    static constexpr int IDC_LABEL2 = 1273;

    CVerifyCacheDialog(int mode, std::string imageRoot, std::string userName, QWidget* parent = nullptr);
    ~CVerifyCacheDialog() override;

    // OnInitDialog, then the dialog runs modally until it is closed.
    int DoModal();
    // Caption and labels by mode, then the worker is started; false when it could not be
    // (the dialog then stays open with nothing running).
    bool OnInitDialog();
    // The Cancel button: while the worker runs, stops it, waits for it and closes.
    void OnButtonVerify();
    // Asks the worker to stop and waits for it; a worker that does not end in time is left
    // to end on its own with a log line. True when it ended.
    bool StopWorkerThread(CVerifyCacheThread* worker);

    // Escape, the close box and every other end of the dialog stop the worker first.
    void done(int result) override;

    bool IsRunning() const { return m_bRunning; }
    QWidget* Control(int id) const;

    // How long a stop waits for the worker (2 minutes) and the worker's pause before it
    // starts (tests lengthen it to stop a worker before it begins).
    std::chrono::milliseconds m_stopTimeout{120000};
    std::chrono::milliseconds m_workerStartDelay{100};

private:
    void StopAndForgetWorker();

    bool m_bRunning = false;
    QPushButton* m_btnVerify = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_label2 = nullptr;
    QLabel* m_value1 = nullptr;
    QLabel* m_value2 = nullptr;
    int m_nMode;
    std::unique_ptr<CVerifyCacheThread> m_pWorker;
    std::string m_strImageRoot;
    std::string m_strUserName;
};
