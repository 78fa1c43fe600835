/*
 * Queues the copies, the removals or the folder read of one operation, then polls until that work
 * has drained. DoModal registers the dialog with the frame, OnInitDialog puts the requests in and
 * starts a timer, and OnTimer works out the progress from the monitor's counter and closes the
 * dialog. Meanwhile SetCurrentItem and StepDone take a series from waiting to running to finished:
 * m_waiting holds the keys still to start, m_strCurrent the running one. The setters have to be
 * called before DoModal, since OnInitDialog reads what they store.
 */
#include "cache/DicomDirProgressDlg.h"

#include "cache/DicomDir.h"
#include "cache/DownloadTables.h"
#include "foundation/Log.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Notice.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <exception>

namespace {

constexpr platform::WPARAM kProgressTimer = 1;

QString ProgressText(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool ProgressSameText(const std::string& a, const std::string& b)
{
    // The sizes are compared first because this form of std::equal would read past the end of a
    // shorter b. The casts are needed since std::tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

CDicomDirProgressDlg::CDicomDirProgressDlg(int operation, IDicomDirFrame* frame, QWidget* parent)
    : QDialog(parent), platform::MessageWindow(this), m_nOperation(operation), m_pFrame(frame),
      m_nMonitorIndex(frame != nullptr ? frame->GetMonitorIndex() : -1)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Export to CD progress"));
    auto* layout = new QVBoxLayout(this);
    m_waitText = new QLabel(this);
    m_waitText->setWordWrap(true);
    layout->addWidget(m_waitText);
    auto* grid = new QGridLayout;
    m_patientLabel = new QLabel(QStringLiteral("Patient:"), this);
    m_patient = new QLabel(this);
    m_imagesLabel = new QLabel(QStringLiteral("Images processed:"), this);
    m_images = new QLabel(this);
    grid->addWidget(m_patientLabel, 0, 0);
    grid->addWidget(m_patient, 0, 1);
    grid->addWidget(m_imagesLabel, 1, 0);
    grid->addWidget(m_images, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    m_status = new QLabel(this);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_status);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    m_largeText = new QLabel(this);
    m_largeText->setWordWrap(true);
    m_largeText->hide();
    layout->addWidget(m_largeText);
    m_button = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    resize(420, 170);

    // Control() looks a widget up by its number as object name, so a new widget needs an entry
    // here to be found that way.
    const std::pair<QWidget*, int> ids[] = {{m_waitText, IDC_WAIT_TEXT},  {m_patientLabel, IDC_PATIENT_LABEL},
                                            {m_patient, IDC_PATIENT},     {m_imagesLabel, IDC_IMAGES_LABEL},
                                            {m_images, IDC_IMAGES},       {m_status, IDC_STATUS},
                                            {m_progress, IDC_PROGRESS},   {m_button, IDC_BUTTON},
                                            {m_largeText, IDC_LARGE_TEXT}};
    for (const auto& [widget, id] : ids)
        widget->setObjectName(QString::number(id));
    QObject::connect(m_button, &QPushButton::clicked, this, [this] { OnCancel(); });
    OnMessage(platform::WM_TIMER, [this](platform::WPARAM id, platform::LPARAM) {
        if (id == kProgressTimer)
            OnTimer();
        return 0;
    });
}

CDicomDirProgressDlg::~CDicomDirProgressDlg()
{
    // Covers a dialog that left DoModal by an exception, so that the frame keeps no pointer to a
    // destroyed object.
    if (m_pFrame != nullptr)
        m_pFrame->SetOpenProgressDialog(nullptr);
    DestroyHandle();
}

QWidget* CDicomDirProgressDlg::Control(int id) const
{
    return findChild<QWidget*>(QString::number(id));
}

void CDicomDirProgressDlg::SetSeriesList(const std::vector<const ASeries*>* series)
{
    // Keeps the caller's pointer, not a copy: the vector and its series have to outlive DoModal.
    // Study and patient are those of the first series; with a null or empty list, or a null first
    // entry, both stay null and the steps that need them are skipped.
    m_pSeries = series;
    m_pStudy = nullptr;
    m_pPatient = nullptr;
    if (series != nullptr && !series->empty() && series->front() != nullptr) {
        m_pStudy = series->front()->study;
        m_pPatient = m_pStudy != nullptr ? m_pStudy->patient : nullptr;
    }
}

void CDicomDirProgressDlg::SetPatientText(const std::string& text, bool nameChanged)
{
    m_strPatientText = text;
    m_bNameChanged = nameChanged;
}

int CDicomDirProgressDlg::DoModal()
{
    // The slot is filled before OnInitDialog because that call already queues work, whose start
    // and finish messages reach the dialog through the frame.
    if (m_pFrame != nullptr)
        m_pFrame->SetOpenProgressDialog(this);
    OnInitDialog();
    const int result = exec();
    // The slot is cleared before the dialog goes: a finish message after the end is dropped.
    if (m_pFrame != nullptr)
        m_pFrame->SetOpenProgressDialog(nullptr);
    KillTimer(kProgressTimer);
    m_waiting.clear();
    return result;
}

void CDicomDirProgressDlg::AddWaiting(const std::string& key)
{
    if (std::find(m_waiting.begin(), m_waiting.end(), key) == m_waiting.end())
        m_waiting.push_back(key);
}

void CDicomDirProgressDlg::OnInitDialog()
{
    try {
        m_images->setText(QString());
        const bool reading = m_nOperation == kReadExportFolder || m_nOperation == kReadMedium;
        m_button->setText(reading ? QStringLiteral("Close") : QStringLiteral("Cancel"));
        if (m_nOperation == kExport) {
            setWindowTitle(QStringLiteral("Copying series to the CD export directory"));
            m_waitText->setText(
                QStringLiteral("Please wait while images are being copied to the CD export directory..."));
        } else if (m_nOperation == kRemove) {
            setWindowTitle(QStringLiteral("Removing series from the CD export directory"));
            m_waitText->setText(
                QStringLiteral("Please wait while images are being removed from the CD export directory..."));
        } else {
            setWindowTitle(QStringLiteral("Reading PDI-compliant CD/DVD content"));
            m_waitText->setText(QStringLiteral("Please wait while Patient List is being loaded..."));
        }

        if (m_nOperation == kExport && m_pSeries != nullptr && m_pDicomDir != nullptr) {
            // An empty text stands for "no name given": the stored name is shown and the flag
            // cleared, which also turns off the warning below.
            if (m_strPatientText.empty() && m_pPatient != nullptr) {
                m_strPatientText = m_pPatient->PatientName;
                m_bNameChanged = false;
            }
            // The two fields are tested in opposite senses: Reports warns unless it says "false",
            // Orders warns when it says "true". An empty Reports therefore brings the warning,
            // while "false" with an empty Orders does not.
            if (m_bNameChanged && m_pStudy != nullptr &&
                (!ProgressSameText(m_pStudy->Reports, "false") || ProgressSameText(m_pStudy->Orders, "true")))
                platform::MessageBox(
                    "The patient's orders and reports will not be available on the CD because the patient's name "
                    "changed.",
                    "Warning", platform::MB_OK);
            for (const ASeries* series : *m_pSeries) {
                if (series == nullptr)
                    continue;
                // The total is counted in images. A series of another kind is queued but adds
                // nothing here, whereas the removal branch counts it as one.
                if (series->ObjectKind == kObjectImage)
                    m_nTotal += static_cast<int>(series->images.size());
                if (m_pDicomDir->CopySeries(series, true)) {
                    ++m_nQueued;
                    AddWaiting(series->SeriesInstanceUID);
                }
            }
            if (m_pStudy != nullptr) {
                const auto imageSeries = std::count_if(m_pStudy->series.begin(), m_pStudy->series.end(),
                                                       [](const auto& s) { return s->ObjectKind == kObjectImage; });
                if (m_nQueued == static_cast<int>(imageSeries))
                    setWindowTitle(QStringLiteral("Copying study to the CD export directory"));
            }
        } else if (m_nOperation == kRemove && m_pSeries != nullptr && m_pDicomDir != nullptr) {
            for (const auto& [series, completion] : CDicomDir::PlanRemoval(*m_pSeries)) {
                m_nTotal += series->ObjectKind == kObjectImage ? static_cast<int>(series->images.size()) : 1;
                if (m_pDicomDir->RemoveSeries(series, completion)) {
                    ++m_nQueued;
                    AddWaiting(series->SeriesInstanceUID);
                }
            }
        } else if (m_nOperation == kReadExportFolder) {
            // Reads leave m_nQueued at 0, so OnTimer waits for the bare counter to fall below 1. A
            // count left over from earlier work would hold the dialog open, hence the reset ahead
            // of the request.
            SetMonitorCounter(m_nMonitorIndex, 0);
            if (m_pFrame != nullptr)
                m_pFrame->ResetDicomDirListState();
            ShowCompact();
            if (m_pDicomDir != nullptr)
                m_pDicomDir->RequestGlobs(true);
        } else if (m_nOperation == kReadMedium) {
            ShowCompact();
            if (m_pDicomDir != nullptr)
                m_pDicomDir->RequestImportGlobs(true);
        }
        m_patient->setText(ProgressText(m_strPatientText));
        // A range of 0 to 0 would turn the Qt bar into a busy indicator, so the maximum is at
        // least 1.
        m_progress->setRange(0, std::max(m_nTotal, 1));
        m_progress->setValue(0);
        // Started after the requests are queued: with the counter still at 0, an earlier tick
        // would find nothing pending and end the dialog.
        SetTimer(kProgressTimer, 100);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDicomDirProgressDlg::OnInitDialog: %s", e.what());
    }
}

void CDicomDirProgressDlg::ShowCompact()
{
    const QPoint topLeft = pos();
    for (QWidget* w : std::initializer_list<QWidget*>{m_progress, m_patientLabel, m_patient, m_imagesLabel, m_images,
                                                      m_status, m_waitText})
        w->hide();
    // Takes its text from m_waitText, so OnInitDialog has to set that label before it calls this
    // method.
    m_largeText->setText(m_waitText->text());
    m_largeText->show();
    setFixedSize(260, 90);
    move(topLeft);
}

void CDicomDirProgressDlg::SetCurrentItem(const std::string& seriesKey)
{
    // Once started, a series is out of OnCancel's reach because it has left m_waiting, and a
    // non-empty m_strCurrent keeps a copy or removal open until StepDone.
    m_strCurrent = seriesKey;
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), seriesKey), m_waiting.end());
}

void CDicomDirProgressDlg::StepDone()
{
    m_strCurrent.clear();
    ++m_nFinished;
}

void CDicomDirProgressDlg::OnTimer()
{
    const int counter = GetMonitorCounter(m_nMonitorIndex);
    // Example with 120 images in two queued series: a counter of 122 gives pending 120 and done 0.
    // With one series finished and the counter at 61, pending is 59 and done is 120 - 1 - 59 = 60.
    const int pending = counter - m_nQueued;
    const int done = m_nTotal - m_nFinished - pending;
    m_images->setText(QStringLiteral("%1 of %2").arg(done).arg(m_nTotal));
    // The difference drops below 0 when the counter exceeds what this operation accounts for, so
    // the bar gets a bounded value.
    m_progress->setValue(std::clamp(done, 0, m_progress->maximum()));
    if (m_nOperation == kExport || m_nOperation == kRemove) {
        // Ends when no series is running and either the counter is down to the queued number or
        // nothing waits to start. The second case lets a cancelled operation close once its
        // running series is done, whatever the counter still says; that rest is then set to 0.
        if (m_strCurrent.empty() && (pending < 1 || m_waiting.empty())) {
            if (counter >= 1 && m_waiting.empty())
                SetMonitorCounter(m_nMonitorIndex, 0);
            KillTimer(kProgressTimer);
            accept();
        }
    } else if (pending < 1) {
        KillTimer(kProgressTimer);
        accept();
    }
}

void CDicomDirProgressDlg::OnCancel()
{
    // A read is simply left, without withdrawing its request. QDialog::reject is named in full
    // because the override in this class would lead straight back here.
    if (m_nOperation != kExport && m_nOperation != kRemove) {
        KillTimer(kProgressTimer);
        QDialog::reject();
        return;
    }
    m_button->setEnabled(false);
    m_status->setText(QStringLiteral("Finishing the last series..."));
    const platform::WindowHandle main = m_pFrame != nullptr ? m_pFrame->GetMainWindow() : platform::WindowHandle::Null;
    for (const std::string& key : m_waiting) {
        // The record is a local passed by address, so the message must be handled before the call
        // returns; a posted one would carry a dangling pointer.
        SeriesQueueKey record{key, "", ""};
        platform::SendMessage(main, RWM_UPLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(),
                              reinterpret_cast<platform::WPARAM>(&record), 0);
    }
    // Withdrawn requests leave the queued count as well: with 5 queued and 3 waiting, 2 remain for
    // OnTimer to set against the counter. As m_waiting is then empty, a second cancel subtracts
    // nothing.
    m_nQueued -= static_cast<int>(m_waiting.size());
    m_waiting.clear();
}

void CDicomDirProgressDlg::reject()
{
    // Qt calls reject() for Escape and for the window's close button, so both take the path of the
    // Cancel button and cannot end a copy or removal in the middle of a series.
    OnCancel();
}
