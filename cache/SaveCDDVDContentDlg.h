#pragma once
// "Save CD/DVD progress": copies the DICOMDIR of an enciphered medium and every image file of
// the frame's patients into a folder the user chooses, deciphering each file on the way, so
// that the content can be used without the key. The copy runs on a worker thread that reaches
// the dialog only by posted messages; the current-file text and the stop flag are shared
// under the dialog's lock. The worker is always joined before the dialog goes away.

#include "platform/Window.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class Allpatients;
class QLabel;
class QProgressBar;
class QPushButton;

// Posted by the worker to the dialog, without parameters.
inline constexpr platform::UINT WM_SAVECD_SHOW_PROGRESS_TEXT = platform::WM_USER + 1;
inline constexpr platform::UINT WM_SAVECD_STEP = platform::WM_USER + 2;
inline constexpr platform::UINT WM_SAVECD_ERROR = platform::WM_USER + 3;
inline constexpr platform::UINT WM_SAVECD_END = platform::WM_USER + 4;  // wParam IDOK or IDCANCEL

class CSaveCDDVDContentDlg : public QDialog, public platform::MessageWindow {
public:
    static constexpr int IDD = 395;
    static constexpr int IDC_CURRENT_FILE = 1540;
    static constexpr int IDC_PROGRESS = 1269;
    static constexpr int IDC_CANCEL = 1081;

    explicit CSaveCDDVDContentDlg(QWidget* frame = nullptr);
    ~CSaveCDDVDContentDlg() override;

    // The frame's command: asks for the target folder, copies the frame's patients (loaded
    // with their images from the monitor's GLOBB table) and runs the dialog modally.
    void SelectFolderAndStart(int monitorIndex, const Allpatients* patients, const std::string& key);

    // The copy itself, once the folder is chosen: the DICOMDIR below `sourceRoot`, then every
    // listed image file whose file exists, into `targetFolder`. Runs the dialog modally and
    // returns its result (QDialog::Accepted on success); the worker has ended on return.
    int CopyFiles(const std::string& sourceRoot, const std::vector<std::string>& imageFiles,
                  const std::string& targetFolder, const std::string& key);

    // True for an empty path and an existing folder, false for an existing file; otherwise
    // makes the parents and the folder.
    static bool EnsureFolder(const std::string& path);
    // The target of `file` below `targetFolder`, keeping its path relative to `sourceRoot`
    // (compared by path components); none for a file outside the root or a target outside
    // the folder.
    static std::optional<std::string> TargetPath(const std::string& sourceRoot, const std::string& file,
                                                 const std::string& targetFolder);

    QWidget* Control(int id) const;
    int FileCount() const { return m_nFileCount; }
    std::string ErrorText() const;

    // Called after each shown file name on the GUI thread (tests press Cancel from here).
    std::function<void(CSaveCDDVDContentDlg&)> m_onShowText;

    void OnCancelButton();
    void reject() override;

private:
    void OnInitDialog();
    void CopyContent();
    // Deciphers one file; on failure sets the error text naming both paths.
    bool CopyOne(const std::string& source, const std::string& target);
    bool StopRequested();
    void SetError(const std::string& text);
    void JoinWorker();

    QLabel* m_currentText = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;

    int m_nMonitorIndex = -1;
    int m_nFileCount = 0;
    std::string m_strKey;
    std::string m_strSourceRoot;
    std::string m_strTargetFolder;
    std::vector<std::string> m_images;  // the files found, in walk order

    mutable std::mutex m_lock;  // guards the three below
    std::string m_strCurrentFile;
    std::string m_strError;
    bool m_bStop = false;

    std::thread m_worker;
};
