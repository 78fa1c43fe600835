/*
 * Saves a deciphered copy of a disc's content while a modal dialog shows the progress.
 * SelectFolderAndStart gathers the image paths and hands them to CopyFiles, which stores the job,
 * starts the worker through OnInitDialog and blocks in exec(). CopyContent runs on the worker: it
 * deciphers DICOMDIR first, which also tests the key, then the images one by one, and ends by
 * posting either WM_SAVECD_ERROR or WM_SAVECD_END. The handlers registered in the constructor join
 * the worker and close the dialog. The job fields are set before the thread starts and are only
 * read while it runs.
 */
#include "cache/SaveCDDVDContentDlg.h"

#include "foundation/EncipheredFile.h"
#include "foundation/Log.h"
#include "foundation/SystemInfo.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "platform/Notice.h"
#include "platform/ui/ChooseFolder.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

QString SaveCdText(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string SaveCdQuoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// A deciphered DICOMDIR is a DICOM file; anything else means the key was wrong (the cipher
// has no check of its own and turns any input into bytes of the same length).
bool HasDicomPreamble(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    // The four magic bytes follow a 128-byte preamble. A file that is missing or ends early, say
    // after 130 bytes, gives a gcount below 4 and so counts as not DICOM.
    in.seekg(128);
    in.read(magic, 4);
    return in.gcount() == 4 && std::string(magic, 4) == "DICM";
}

}  // namespace

CSaveCDDVDContentDlg::CSaveCDDVDContentDlg(QWidget* frame) : QDialog(frame), platform::MessageWindow(this)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Save CD/DVD progress"));
    auto* layout = new QVBoxLayout(this);
    m_currentText = new QLabel(this);
    m_currentText->setMinimumWidth(360);
    layout->addWidget(m_currentText);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    // The decimal id becomes the object name, which is the key Control() searches by.
    m_currentText->setObjectName(QString::number(IDC_CURRENT_FILE));
    m_progress->setObjectName(QString::number(IDC_PROGRESS));
    m_cancel->setObjectName(QString::number(IDC_CANCEL));
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancelButton(); });

    // The handlers are registered here, before a worker exists, so none of its messages can arrive
    // without one.
    OnMessage(WM_SAVECD_SHOW_PROGRESS_TEXT, [this](platform::WPARAM, platform::LPARAM) {
        {
            // The lock covers only the read of the shared text. It must be released before
            // m_onShowText runs, because that callback may call OnCancelButton, which takes the
            // same non-recursive mutex and would deadlock.
            const std::lock_guard<std::mutex> guard(m_lock);
            m_currentText->setText(SaveCdText(m_strCurrentFile));
        }
        if (m_onShowText)
            m_onShowText(*this);
        return 0;
    });
    OnMessage(WM_SAVECD_STEP, [this](platform::WPARAM, platform::LPARAM) {
        m_progress->setValue(m_progress->value() + 1);
        return 0;
    });
    OnMessage(WM_SAVECD_ERROR, [this](platform::WPARAM, platform::LPARAM) {
        // The worker posts this message as its last act, so the join is short. Once it is joined,
        // nothing else writes the error text.
        JoinWorker();
        const std::string error = ErrorText();
        std::string line = error;
        // Error texts span several lines; line breaks become blanks so that the log gets one line
        // per error, while the message box keeps the original layout.
        for (char& c : line)
            if (c == '\r' || c == '\n')
                c = ' ';
        VQ_LOG(LOG_ERROR, "CSaveCDDVDContentDlg: %s", line.c_str());
        platform::MessageBox(error, "Error", platform::MB_OK);
        QDialog::done(QDialog::Rejected);
        return 0;
    });
    OnMessage(WM_SAVECD_END, [this](platform::WPARAM result, platform::LPARAM) {
        JoinWorker();
        // Calls the base class directly with the outcome from wParam: IDOK gives Accepted,
        // anything else Rejected.
        QDialog::done(result == static_cast<platform::WPARAM>(platform::IDOK) ? QDialog::Accepted : QDialog::Rejected);
        return 0;
    });
}

CSaveCDDVDContentDlg::~CSaveCDDVDContentDlg()
{
    {
        // The order matters: raise the flag, wait for the worker, then destroy the handle it posts
        // to. Destroying a std::thread that is still joinable would terminate the program.
        const std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
    }
    JoinWorker();
    DestroyHandle();
}

QWidget* CSaveCDDVDContentDlg::Control(int id) const
{
    // Null when no child carries this id as its name.
    return findChild<QWidget*>(QString::number(id));
}

std::string CSaveCDDVDContentDlg::ErrorText() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_strError;
}

void CSaveCDDVDContentDlg::SetError(const std::string& text)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_strError = text;
}

bool CSaveCDDVDContentDlg::StopRequested()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_bStop;
}

void CSaveCDDVDContentDlg::JoinWorker()
{
    // A joined thread is no longer joinable, so the handlers, CopyFiles and the destructor can
    // each call this without checking whether another one already did.
    if (m_worker.joinable())
        m_worker.join();
}

void CSaveCDDVDContentDlg::SelectFolderAndStart(int monitorIndex, const Allpatients* patients, const std::string& key)
{
    try {
        if (monitorIndex < 0 || patients == nullptr)
            return;
        const std::optional<std::string> folder =
            platform::ChooseFolder(parentWidget(), "Select folder to save CD/DVD content", "");
        if (!folder)
            return;
        m_nMonitorIndex = monitorIndex;

        // Our own deep copy, loaded with every image: the worker walks it while the frame's
        // list stays free to change.
        Allpatients own;
        for (const auto& patient : patients->patients) {
            APatient* copy = own.AddPatient(patient->Clone(true));
            if (copy != nullptr)
                copy->LoadAllStudiesSeriesFromGlobb(monitorIndex);
        }
        std::string root;
        if (!own.patients.empty()) {
            root = own.patients.front()->PatientFolder;
            // The source root is the parent of the first patient's folder: "/cd/images/P1/" loses
            // its trailing slash and then its last component, leaving "/cd/images". A folder name
            // without any slash gives an empty root.
            while (!root.empty() && root.back() == '/')
                root.pop_back();
            const std::size_t slash = root.rfind('/');
            root = slash == std::string::npos ? std::string() : root.substr(0, slash);
        }
        std::vector<std::string> files;
        for (const auto& patient : own.patients)
            for (const auto& study : patient->studies)
                for (const auto& series : study->series)
                    for (const auto& image : series->images) {
                        // A series can hold other kinds of objects; only images go into the copy
                        // list.
                        if (image->objectKind != kObjectImage)
                            continue;
                        bool found = false;
                        const std::string path = image->GetFullLocalFileName(found);
                        if (found)
                            files.push_back(path);
                    }
        CopyFiles(root, files, *folder, key);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CSaveCDDVDContentDlg::SelectFolderAndStart: %s", e.what());
    }
}

int CSaveCDDVDContentDlg::CopyFiles(const std::string& sourceRoot, const std::vector<std::string>& imageFiles,
                                    const std::string& targetFolder, const std::string& key)
{
    m_strSourceRoot = sourceRoot;
    m_strTargetFolder = targetFolder;
    m_strKey = key;
    m_images.clear();
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path a plain false instead of an
    // exception, so such files simply drop out of the job.
    for (const std::string& file : imageFiles)
        if (fs::is_regular_file(file, ec))
            m_images.push_back(file);
    // The extra one is DICOMDIR: three images found give a range of 4.
    m_nFileCount = 1 + static_cast<int>(m_images.size());
    {
        // Cleared before the worker starts; a flag left from an earlier cancelled run would end
        // the new one before its first image.
        const std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = false;
    }
    OnInitDialog();
    const int result = exec();
    JoinWorker();
    return result;
}

void CSaveCDDVDContentDlg::OnInitDialog()
{
    m_progress->setRange(0, m_nFileCount);
    m_progress->setValue(0);
    m_currentText->setText(QStringLiteral("Starting..."));
    // CopyContent takes any non-empty error text as a failure, so the text of an earlier run has
    // to go before the thread starts.
    SetError("");
    m_cancel->setEnabled(true);
    m_worker = std::thread([this] { CopyContent(); });
}

void CSaveCDDVDContentDlg::OnCancelButton()
{
    // Called on the GUI thread by the button and reject(), and on the worker after a failed copy.
    // It only raises the flag; the worker looks at it between files, so the file in progress is
    // finished first.
    const std::lock_guard<std::mutex> guard(m_lock);
    m_bStop = true;
}

void CSaveCDDVDContentDlg::reject()
{
    // Escape and the close box stop the copy; the worker's last message closes the dialog.
    if (m_worker.joinable()) {
        OnCancelButton();
        return;
    }
    // Reached only with no worker to wait for: none was started, or it has been joined.
    QDialog::reject();
}

bool CSaveCDDVDContentDlg::CopyOne(const std::string& source, const std::string& target)
{
    if (CUtilities::DecryptFile(source, target, m_strKey))
        return true;
    // The reason is fetched straight after the failure, before other calls can replace it.
    const std::string reason = CUtilities::GetLastErrorText();
    SetError("Cannot copy file " + SaveCdQuoted(source) + "\nto " + SaveCdQuoted(target) + "\n\n" + reason);
    return false;
}

bool CSaveCDDVDContentDlg::EnsureFolder(const std::string& path)
{
    if (path.empty())
        return true;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status))
        return fs::is_directory(status);
    const std::size_t slash = path.rfind('/');
    // Makes the parents first by recursion: for "/out/a/b" with only "/out" present, the calls go
    // down to "/out", find it, then create "a" and "b" on the way back. A file in place of a
    // parent stops the chain with false.
    if (slash != std::string::npos && slash > 0 && !EnsureFolder(path.substr(0, slash)))
        return false;
    // create_directory returns false when the folder already exists, for instance because someone
    // else made it since the check above; the second test accepts that case.
    return fs::create_directory(path, ec) || fs::is_directory(path, ec);
}

std::optional<std::string> CSaveCDDVDContentDlg::TargetPath(const std::string& sourceRoot, const std::string& file,
                                                            const std::string& targetFolder)
{
    const fs::path root = fs::path(sourceRoot).lexically_normal();
    // With root "/cd/images", the file "/cd/images/P1/a.dcm" gives "P1/a.dcm", while
    // "/cd/images2/a.dcm" gives "../images2/a.dcm" and is refused below. A plain prefix comparison
    // would let the second one through. The result is empty when one path is absolute and the
    // other is not.
    const fs::path relative = fs::path(file).lexically_normal().lexically_relative(root);
    if (relative.empty() || relative == ".")
        return std::nullopt;
    for (const fs::path& part : relative)
        if (part == "..")
            return std::nullopt;
    const fs::path target = (fs::path(targetFolder) / relative).lexically_normal();
    // The same question asked of the finished target: seen from the chosen folder it must not
    // begin with "..". The empty test comes first because an empty path has no first component to
    // read.
    const fs::path back = target.lexically_relative(fs::path(targetFolder).lexically_normal());
    if (back.empty() || *back.begin() == "..")
        return std::nullopt;
    return target.generic_string();
}

void CSaveCDDVDContentDlg::CopyContent()
{
    const platform::WindowHandle window = Handle();
    try {
        std::string source;
        std::string target;
        {
            // The GUI thread reads m_strCurrentFile, so each change to it on the worker needs the
            // lock; the roots are constant during the run.
            const std::lock_guard<std::mutex> guard(m_lock);
            m_strCurrentFile = "DICOMDIR";
            source = m_strSourceRoot + "/" + m_strCurrentFile;
            target = m_strTargetFolder + "/" + m_strCurrentFile;
        }
        platform::PostMessage(window, WM_SAVECD_SHOW_PROGRESS_TEXT);
        // A wrong key still makes CopyOne succeed, so the result is inspected. The useless file is
        // removed and the error set, which keeps the images from being tried at all.
        if (CopyOne(source, target) && !HasDicomPreamble(target)) {
            std::error_code ec;
            fs::remove(target, ec);
            SetError("The CD/DVD content cannot be deciphered with this key.");
        }
        if (ErrorText().empty()) {
            platform::PostMessage(window, WM_SAVECD_STEP);
            for (const std::string& file : m_images) {
                if (StopRequested())
                    break;
                // A file outside the source root is logged and passed over; the rest of the copy
                // goes on.
                const std::optional<std::string> imageTarget = TargetPath(m_strSourceRoot, file, m_strTargetFolder);
                if (!imageTarget) {
                    VQ_LOG(LOG_ERROR, "CSaveCDDVDContentDlg: \"%s\" is outside \"%s\" and is not copied", file.c_str(),
                           m_strSourceRoot.c_str());
                    continue;
                }
                {
                    const std::lock_guard<std::mutex> guard(m_lock);
                    m_strCurrentFile =
                        fs::path(file).lexically_normal().lexically_relative(m_strSourceRoot).generic_string();
                }
                const std::string folder = fs::path(*imageTarget).parent_path().generic_string();
                if (!EnsureFolder(folder)) {
                    SetError("Cannot create directory " + SaveCdQuoted(folder) + "\n\n" +
                             CUtilities::GetLastErrorText());
                    OnCancelButton();
                    break;
                }
                // The name is posted before the copy and the step after it, so the dialog shows
                // the file being worked on and counts only finished ones.
                platform::PostMessage(window, WM_SAVECD_SHOW_PROGRESS_TEXT);
                if (!CopyOne(file, *imageTarget)) {
                    OnCancelButton();
                    break;
                }
                platform::PostMessage(window, WM_SAVECD_STEP);
            }
        }
    } catch (const std::exception& e) {
        // Exceptions must end here, since one leaving a thread function terminates the program. As
        // error text they reach the user through WM_SAVECD_ERROR.
        SetError(std::string(e.what()).substr(0, 512));
    } catch (...) {
        SetError("Unknown exception");
    }
    // An error takes precedence over the stop flag, which a failed copy raises too. Without an
    // error the flag decides, so a Cancel during the last file still ends as IDCANCEL. Files
    // already copied stay in the target folder.
    if (!ErrorText().empty())
        platform::PostMessage(window, WM_SAVECD_ERROR);
    else
        platform::PostMessage(window, WM_SAVECD_END, StopRequested() ? platform::IDCANCEL : platform::IDOK);
}
