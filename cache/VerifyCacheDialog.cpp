/*
 * Shows the progress of a CVerifyCacheThread in a modal dialog and ties the worker's lifetime to
 * it. DoModal prepares the controls and starts the worker in OnInitDialog, then runs the event
 * loop, where the handlers registered in the constructor turn the worker's messages into progress
 * and text. Cancel, completion and the other ways of closing meet in StopAndForgetWorker, at the
 * latest through done(). That method leaves m_pWorker null, so a repeated call finds nothing to
 * stop.
 */
#include "cache/VerifyCacheDialog.h"

#include "cache/VerifyCacheThread.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace {

QString FromText(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CVerifyCacheDialog::CVerifyCacheDialog(int mode, std::string imageRoot, std::string userName, QWidget* parent)
    : QDialog(parent), platform::MessageWindow(this), m_nMode(mode), m_strImageRoot(std::move(imageRoot)),
      m_strUserName(std::move(userName))
{
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Scanning"), this);
    auto* grid = new QGridLayout(group);
    // These texts are placeholders: OnInitDialog sets the labels by mode, and the values change
    // with the first info message.
    m_label1 = new QLabel(QStringLiteral("Patient:"), group);
    m_label2 = new QLabel(QStringLiteral("Study:"), group);
    m_value1 = new QLabel(QStringLiteral("value 1"), group);
    m_value2 = new QLabel(QStringLiteral("value 2"), group);
    grid->addWidget(m_label1, 0, 0);
    grid->addWidget(m_value1, 0, 1);
    grid->addWidget(m_label2, 1, 0);
    grid->addWidget(m_value2, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(group);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    m_btnVerify = new QPushButton(QStringLiteral("Cancel"), this);
    // As the default button, Enter triggers it and so cancels the run.
    m_btnVerify->setDefault(true);
    layout->addWidget(m_btnVerify, 0, Qt::AlignHCenter);
    resize(360, 150);

    // Control() finds the widgets by these names, the decimal form of their ids.
    m_btnVerify->setObjectName(QString::number(IDC_BUTTON_VERIFY));
    m_progress->setObjectName(QString::number(IDC_PROGRESS));
    m_value1->setObjectName(QString::number(IDC_VALUE1));
    m_value2->setObjectName(QString::number(IDC_VALUE2));
    m_label1->setObjectName(QString::number(IDC_LABEL1));
    m_label2->setObjectName(QString::number(IDC_LABEL2));

    QObject::connect(m_btnVerify, &QPushButton::clicked, this, [this] { OnButtonVerify(); });

    OnMessage(RWM_VERIFY_CACHE_TOTAL_STEPS_MSG(), [this](platform::WPARAM, platform::LPARAM steps) {
        // The whole count: a range cut to 16 bits would show a wrong fraction past 65,535 steps.
        m_progress->setRange(0, static_cast<int>(steps));
        m_progress->setValue(0);
        return 0;
    });
    OnMessage(RWM_VERIFY_CACHE_NEXT_STEP_MSG(), [this](platform::WPARAM, platform::LPARAM) {
        // Steps beyond the announced total leave the bar full.
        if (m_progress->value() < m_progress->maximum())
            m_progress->setValue(m_progress->value() + 1);
        return 0;
    });
    OnMessage(RWM_VERIFY_CACHE_CURRENT_INFO_MSG(), [this](platform::WPARAM, platform::LPARAM lParam) {
        // Takes ownership of the object that PostInfo allocated, so it is freed when the handler
        // returns. The type named here must be the one that was posted.
        const std::unique_ptr<VerifyCacheInfo> info = platform::TakePayload<VerifyCacheInfo>(lParam);
        if (info != nullptr) {
            m_value1->setText(FromText(info->first));
            m_value2->setText(FromText(info->second));
        }
        return 0;
    });
    OnMessage(RWM_VERIFY_CACHE_COMPLETED_MSG(), [this](platform::WPARAM, platform::LPARAM) {
        // The worker is stopped and released first; accept() then comes through done(), whose own
        // stop finds a null pointer and does nothing.
        StopAndForgetWorker();
        accept();
        return 0;
    });
}

CVerifyCacheDialog::~CVerifyCacheDialog()
{
    DestroyHandle();
    // Matters for a dialog destroyed without having been closed; after done() there is no worker
    // left.
    StopAndForgetWorker();
}

QWidget* CVerifyCacheDialog::Control(int id) const
{
    return findChild<QWidget*>(QString::number(id));
}

int CVerifyCacheDialog::DoModal()
{
    // The worker may already be running when exec() begins. The result is Accepted after
    // completion and Rejected after Cancel.
    OnInitDialog();
    return exec();
}

bool CVerifyCacheDialog::OnInitDialog()
{
    try {
        // A provisional range, replaced when the worker posts its step total.
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
        m_bRunning = false;
        if (m_nMode == CVerifyCacheThread::kModeScan) {
            setWindowTitle(QStringLiteral("Scanning for new DICOM files"));
            m_label1->setText(QStringLiteral("Folder:"));
            m_label2->setText(QStringLiteral("File:"));
        } else {
            setWindowTitle(QStringLiteral("Verifying local cache"));
            m_label1->setText(QStringLiteral("Patient:"));
            m_label2->setText(QStringLiteral("Study:"));
        }
        auto worker = std::make_unique<CVerifyCacheThread>(Handle(), m_strImageRoot, m_strUserName, m_nMode);
        // Must be set before Start(), because the worker reads the delay as the first thing it
        // does.
        worker->m_startDelay = m_workerStartDelay;
        // On failure the local pointer destroys the worker, and m_pWorker and m_bRunning keep
        // saying that nothing runs.
        if (!worker->Start()) {
            VQ_LOG(LOG_ERROR, "CVerifyCacheDialog::OnButtonVerify() - Unable to start VerifyCacheThread");
            return false;
        }
        VQ_LOG(LOG_TRACE, "CVerifyCacheDialog::OnButtonVerify() - VerifyCacheThread(0x%04x) has been started",
               static_cast<unsigned>(worker->GetThreadHandle()));
        // Only the pointer moves. The running thread holds the object's address, which stays the
        // same.
        m_pWorker = std::move(worker);
        m_bRunning = true;
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in void CVerifyCacheDialog::OnInitDialog(): %s", e.what());
        return false;
    }
}

void CVerifyCacheDialog::OnButtonVerify()
{
    // False before a successful start and again after a stop, so there is nothing to cancel.
    if (!m_bRunning)
        return;
    try {
        // The stop blocks the GUI thread for up to m_stopTimeout, hence the wait cursor. It is
        // restored before reject() closes the dialog.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        StopAndForgetWorker();
        QApplication::restoreOverrideCursor();
        reject();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in void CVerifyCacheDialog::OnButtonVerify(): %s", e.what());
    }
}

bool CVerifyCacheDialog::StopWorkerThread(CVerifyCacheThread* worker)
{
    if (worker == nullptr)
        return true;
    // The request must come before the wait, or the worker would run through its whole job and
    // likely use up the timeout.
    worker->RequestStop();
    return worker->WaitForEnd(m_stopTimeout);
}

void CVerifyCacheDialog::StopAndForgetWorker()
{
    if (m_pWorker == nullptr)
        return;
    if (!StopWorkerThread(m_pWorker.get())) {
        // The thread still uses the worker object: it stays allocated for the rest of the run.
        VQ_LOG(LOG_ERROR, "CVerifyCacheDialog - VerifyCacheThread did not stop in time and is left running");
        // release() gives up ownership without deleting, so the reset() below has nothing to
        // destroy. Deleting the object here would pull it from under the running thread.
        static_cast<void>(m_pWorker.release());
    }
    m_pWorker.reset();
    m_bRunning = false;
}

void CVerifyCacheDialog::done(int result)
{
    // QDialog's accept() and reject() both end in done(), which makes this the one place that
    // covers each way of closing. The worker has to be dealt with before the base class ends the
    // modal loop.
    StopAndForgetWorker();
    QDialog::done(result);
}
