#pragma once
// "Export to CD progress": the modal dialog that queues the DICOMDIR requests of one operation
// (export, remove, read the export folder, read a medium) and follows them to the end through
// the monitor's pending counter and the start and finish messages the frame hands on.

#include "platform/Window.h"

#include <QDialog>

#include <string>
#include <vector>

class ASeries;
class AStudy;
class APatient;
class CDicomDir;
class IDicomDirFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class CDicomDirProgressDlg : public QDialog, public platform::MessageWindow {
public:
    static constexpr int IDD = 328;
    static constexpr int IDC_WAIT_TEXT = 1292;
    static constexpr int IDC_PATIENT_LABEL = 1272;
    static constexpr int IDC_PATIENT = 1270;
    static constexpr int IDC_IMAGES_LABEL = 1273;
    static constexpr int IDC_IMAGES = 1271;
    static constexpr int IDC_STATUS = 1291;
    static constexpr int IDC_PROGRESS = 1269;
    static constexpr int IDC_BUTTON = 1268;
    static constexpr int IDC_LARGE_TEXT = 1293;

    enum Operation { kExport = 0, kRemove = 1, kReadExportFolder = 5, kReadMedium = 6 };

    CDicomDirProgressDlg(int operation, IDicomDirFrame* frame, QWidget* parent = nullptr);
    ~CDicomDirProgressDlg() override;

    void SetDicomDir(CDicomDir* dicomDir) { m_pDicomDir = dicomDir; }
    void SetSeriesList(const std::vector<const ASeries*>* series);
    void SetPatientText(const std::string& text, bool nameChanged);

    // OnInitDialog, then the modal loop; the frame's slot points here meanwhile.
    int DoModal();

    void SetCurrentItem(const std::string& seriesKey);
    void StepDone();
    void OnTimer();
    void OnCancel();
    void reject() override;

    QWidget* Control(int id) const;
    int Total() const { return m_nTotal; }
    int Queued() const { return m_nQueued; }
    int Finished() const { return m_nFinished; }
    const std::vector<std::string>& Waiting() const { return m_waiting; }

private:
    void OnInitDialog();
    void AddWaiting(const std::string& key);
    void ShowCompact();

    int m_nOperation;
    IDicomDirFrame* m_pFrame;
    int m_nMonitorIndex;
    CDicomDir* m_pDicomDir = nullptr;
    const std::vector<const ASeries*>* m_pSeries = nullptr;
    const AStudy* m_pStudy = nullptr;
    const APatient* m_pPatient = nullptr;
    bool m_bNameChanged = false;
    std::string m_strPatientText;
    std::vector<std::string> m_waiting;
    std::string m_strCurrent;
    int m_nTotal = 0;
    int m_nQueued = 0;
    int m_nFinished = 0;

    QLabel* m_waitText = nullptr;
    QLabel* m_patientLabel = nullptr;
    QLabel* m_patient = nullptr;
    QLabel* m_imagesLabel = nullptr;
    QLabel* m_images = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_largeText = nullptr;
};
