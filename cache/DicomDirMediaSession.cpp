/*
 * Carries out the DICOMDIR commands of the download machinery: it reads a medium or the export
 * folder into a monitor's lists, copies series to the export folder, removes them, or empties the
 * folder. ProcessDicomDirCommand takes one snapshot of the settings and passes it down, so a
 * change of settings does not reach a command that is already running. A command answers 200 on
 * success and another number on failure, with an error text, where one was set, waiting for
 * TakeErrorText. The mutex guards the export settings, that text and the state of the medium.
 * Folders are emptied through EmptyFolderGuarded.
 */
#include "cache/DicomDirMediaSession.h"

#include "cache/DicomDirReader.h"
#include "cache/DicomDirWriter.h"
#include "cache/DownloadItem.h"
#include "cache/MediumPath.h"
#include "foundation/EncipheredFile.h"
#include "foundation/GuardedDelete.h"
#include "foundation/Log.h"
#include "foundation/PasswordHash.h"
#include "foundation/PersonName.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "model/UtilitiesStudies.h"
#include "platform/Profile.h"
#include "platform/Window.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kOffLine = "Off-line";
constexpr const char* kStartFileName = "startup.bat";
constexpr const char* kViewerBatchName = "vostquil.bat";
constexpr const char* kViewerScriptName = "vostquil.sh";
constexpr const char* kViewerProgramName = "VostQuil";
constexpr const char* kDefaultViewerCommand = "start vostquil.exe /CL /CDROM /SERVER CDR /RD spoolquil /DRIVE C";

// At least one character stays, so "/" is kept as the root, while "/media/cd//" becomes
// "/media/cd".
std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// The text after the last separator (the whole text without one).
std::string LastName(const std::string& path)
{
    // Trailing separators go first, so "/opt/quil/" gives "quil" and not an empty name. The root
    // "/" alone does give an empty name.
    const std::string trimmed = WithoutTrailingSlash(path);
    const std::size_t slash = trimmed.find_last_of("/\\");
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Letters, digits, "_", "-" and "." only: the names that go into the start files unquoted.
bool IsPlainName(const std::string& name)
{
    // Names made of dots alone, such as "..", would pass the character test below but stand for a
    // folder, so they are refused here together with the empty name.
    if (name.empty() || name.find_first_not_of('.') == std::string::npos)
        return false;
    for (const char c : name) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '_' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// "<root>/<DICOMRootDirectory>/DicomImages/<patient ID trimmed and made safe>/"; empty when the
// ID gives no name.
std::string PatientFolder(const std::string& root, const std::string& dicomRoot, const std::string& patientId)
{
    std::string name = patientId;
    TrimBlanks(name);
    ReplaceInvalidFileNameChars(name);
    if (name.empty())
        return {};
    // An ID of dots alone would lead out of DicomImages or back to it, so ".." becomes "__".
    if (name.find_first_not_of('.') == std::string::npos)
        name.assign(name.size(), '_');
    // The path is only put together, not checked for existence. It ends with a slash, so callers
    // append a file name directly.
    return WithoutTrailingSlash(root) + "/" + dicomRoot + "/DicomImages/" + name + "/";
}

// The transfer syntaxes the viewer decodes; an empty or unknown UID is taken as readable.
bool IsAcceptedTransferSyntax(const std::string& uid)
{
    if (uid.empty())
        return true;
    const DcmXfer xfer(uid.c_str());
    // What is not listed, for example RLE or MPEG, is refused, and PerformCommandGetGlobs then
    // gives up the whole read with -22.
    switch (xfer.getXfer()) {
    case EXS_Unknown:
    case EXS_LittleEndianImplicit:
    case EXS_LittleEndianExplicit:
    case EXS_BigEndianExplicit:
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
    case EXS_JPEGLSLossless:
    case EXS_JPEGLSLossy:
    case EXS_JPEG2000LosslessOnly:
    case EXS_JPEG2000: return true;
    default: return false;
    }
}

bool WriteWholeFile(const std::string& path, const std::string& content, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing before the last check flushes the buffer, so a disk that fills up on the final write
    // is still reported as a failure.
    if (out)
        out.close();
    if (!out) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool MakeFolder(const std::string& path)
{
    std::error_code error;
    // An existing folder is no error for create_directory, hence the second check that the path
    // really is a folder. Only the last level is created, so the parent must exist already.
    fs::create_directory(path, error);
    return !error && fs::is_directory(path, error);
}

// The one place the session empties a folder: every entry inside goes through the guarded
// delete with the folder as its root (links removed as links, never followed), and a folder that
// the guarded delete would refuse itself (a file-system root, the home folder, a link, or a
// folder that holds a protected one) keeps everything.
void EmptyFolderGuarded(const std::string& folderText, std::vector<std::string> protectedFolders)
{
    // The comparisons below work on normalised absolute paths, so that two spellings of the same
    // folder are not taken for different ones.
    const fs::path folder = CUtilities::NormalAbsolutePath(folderText);
    const auto refuse = [&](const char* why) {
        VQ_LOG(LOG_WARNING, "CDicomDirMediaSession: \"%s\" is not emptied: %s", folderText.c_str(), why);
    };
    if (folder.empty())
        return refuse("no path");
    if (folder == folder.root_path())
        return refuse("a file-system root");
    if (const fs::path home = CUtilities::HomeFolderPath(); !home.empty() && folder == home)
        return refuse("the home folder");
    const std::vector<std::string> registered = CUtilities::GetProtectedFolders(CUtilities::kProtectAll);
    protectedFolders.insert(protectedFolders.end(), registered.begin(), registered.end());
    for (const std::string& text : protectedFolders) {
        const fs::path kept = CUtilities::NormalAbsolutePath(text);
        // The test looks downwards only: emptying "/data" is refused when "/data/db" is protected,
        // but "/data/cd" may be emptied when "/data" itself is protected.
        if (!kept.empty() && CUtilities::IsAtOrBelow(folder, kept))
            return refuse("it holds a protected folder");
    }
    struct stat st {};
    // lstat looks at the entry itself, so a link to a folder is seen as a link and refused below
    // instead of being taken for its target.
    if (::lstat(folder.c_str(), &st) != 0)
        return;  // nothing there
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return refuse("not a folder");
    struct stat parent {};
    // A device number that differs from the parent's marks the folder as a mount point, so the
    // contents of a mounted volume are left alone.
    if (::lstat(folder.parent_path().c_str(), &parent) == 0 && parent.st_dev != st.st_dev)
        return refuse("a file-system root");
    std::error_code error;
    // The entries are collected before the first deletion, because changing a folder during its
    // listing leaves it open which entries the iterator still delivers.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    for (const fs::path& entry : entries)
        CUtilities::DeleteInsideRoot(entry.string(), folder.string());
}

// The switches that follow the program's name in the start command ("start vostquil.exe /CL
// ..." gives "/CL ...").
std::vector<std::string> ViewerSwitches(const std::string& command)
{
    // Splits at blanks and drops the empty words that repeated blanks produce. Quotes have no
    // special meaning, so a quoted path with a blank in it falls into two words.
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < command.size()) {
        const std::size_t end = command.find(' ', start);
        const std::string word = command.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!word.empty())
            words.push_back(word);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string lower = LastName(words[i]);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Compares the last path part in lower case and by its beginning, so "VostQuil.exe" and
        // "C:\quil\vostquil.exe" both match. The default command yields /CL, /CDROM, /SERVER, CDR,
        // /RD, spoolquil, /DRIVE and C.
        if (lower.rfind("vostquil", 0) == 0)
            return {words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end()};
    }
    // Without the program's name in the command, just a leading "start" is dropped and the rest is
    // passed on as switches.
    if (!words.empty() && words.front() == "start")
        words.erase(words.begin());
    return words;
}

// A word for the shell, in single quotes.
std::string ShellQuoted(const std::string& word)
{
    // A single quote cannot be escaped inside single quotes, so the quoted text is closed, an
    // escaped quote added and the text opened again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

platform::UINT RWM_DICOMDIR_INFOSIZE_MSG()
{
    // The static registers the message once, on the first call, and later calls return the same
    // number.
    static const platform::UINT id = platform::RegisterMessage("RWM_DICOMDIR_INFOSIZE_MSG");
    return id;
}

CDicomDirMediaSession::CDicomDirMediaSession(DicomDirSessionSettings settings) : threadSettings_(std::move(settings))
{
    // This relative name stands until UpdateExportSettings delivers the real settings.
    // PerformCommandRemoveAll empties a folder only when its path is absolute, so it leaves this
    // default alone.
    settings_.exportFolder = "VostCD";
}

std::unique_ptr<CVostDicomDirSession> CreateDicomDirMediaSession(const DicomDirSessionSettings& settings)
{
    return std::make_unique<CDicomDirMediaSession>(settings);
}

CDicomDirMediaSession::Snapshot CDicomDirMediaSession::TakeSnapshot() const
{
    Snapshot snapshot;
    {
        // The lock covers just the copy of settings_, which UpdateExportSettings may replace from
        // elsewhere. The values from gDataFromINI are read after it is released.
        std::lock_guard<std::mutex> lock(mutex_);
        snapshot.data = settings_;
    }
    // These defaults serve when gDataFromINI is null. The viewer path then stays empty, and an
    // export that asks for the viewer fails in WriteVostQuilToImageDir.
    snapshot.dicomRoot = "spoolquil";
    snapshot.viewerCommand = kDefaultViewerCommand;
    if (gDataFromINI != nullptr) {
        snapshot.dicomRoot = gDataFromINI->DICOMRootDirectory.get();
        snapshot.viewerCommand = gDataFromINI->VostQuilCommand.get();
        snapshot.viewerPath = gDataFromINI->GetQuilBinariesPath();
    }
    return snapshot;
}

void CDicomDirMediaSession::SetError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    errorText_ = text;
}

void CDicomDirMediaSession::SetMedia(bool enciphered, const std::string& key)
{
    // Flag and key change under one lock, so they are replaced together as one state of the
    // medium.
    std::lock_guard<std::mutex> lock(mutex_);
    mediaEnciphered_ = enciphered;
    mediaKey_ = key;
}

std::string CDicomDirMediaSession::TakeErrorText()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    // The swap empties the stored text, so an error is handed out once and a second call returns
    // an empty string until the next failure.
    text.swap(errorText_);
    return text;
}

std::string CDicomDirMediaSession::GetMediaKey() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mediaKey_;
}

bool CDicomDirMediaSession::IsMediaEnciphered() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mediaEnciphered_;
}

void CDicomDirMediaSession::EmptyFolder(const std::string& folder) const
{
    // These folders are kept in addition to the registered protected ones: if one of them lies at
    // or below the folder to empty, nothing is deleted. The database counts by its parent folder,
    // so "/data/db/quil.db" protects "/data/db".
    std::vector<std::string> kept{threadSettings_.spoolRoot, threadSettings_.imageDirectory};
    if (!threadSettings_.databaseFile.empty())
        kept.push_back(fs::path(threadSettings_.databaseFile).parent_path().string());
    if (gDataFromINI != nullptr)
        kept.push_back(gDataFromINI->GetQuilBinariesPath());
    EmptyFolderGuarded(folder, kept);
}

// A new folder chosen during the session empties the old one and leaves the new one as it is. At
// login it is the other way round: the old folder is left alone, and the configured one is emptied
// if autoClean is set and its path is absolute.
void CDicomDirMediaSession::UpdateExportSettings(const CDataFromINI::CExportToCDData& settings, bool atLogin)
{
    std::string oldFolder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        oldFolder = settings_.exportFolder;
        settings_ = settings;
    }
    // The folders are emptied outside the lock: a command may be reading the settings meanwhile.
    if (settings.exportFolder != oldFolder && !atLogin)
        EmptyFolder(oldFolder);
    if (atLogin && settings.autoClean && CUtilities::IsAbsolutePath(settings.exportFolder))
        EmptyFolder(settings.exportFolder);
}

// Returns the status of the command it ran, -6 for an unknown command code and 0 when an exception
// gets this far. The thread argument is not used.
int CDicomDirMediaSession::ProcessDicomDirCommand(CDownloadItem& item, CDownloadThread& thread)
{
    static_cast<void>(thread);
    try {
        const Snapshot settings = TakeSnapshot();
        switch (item.CommandCode) {
        case DICOMDIR_GET_GLOBS: return PerformCommandGetGlobs(item, settings, false);
        case DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS: return PerformCommandGetGlobs(item, settings, true);
        case DICOMDIR_COPY_SERIES: {
            // The folder is prepared before every single series, which also brings the viewer and
            // the start files in line with the current settings. A status other than 200 ends the
            // command before any image is copied.
            const int ready = CreateCDImageDir(settings);
            if (ready != 200)
                return ready;
            return PerformCommandCopySeries(item, settings);
        }
        case DICOMDIR_REMOVE_SERIES: return PerformCommandRemoveSeries(item, settings);
        case DICOMDIR_REMOVE_ALL: return PerformCommandRemoveAll(settings);
        default: return -6;
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDicomDirMediaSession::ProcessDicomDirCommand: %s", e.what());
        return 0;
    }
}

// Reads the DICOMDIR and fills the monitor's lists from it: studies collects one row per study,
// seriesList the files of one study. The result is 200, -20 when the folder or its DICOMDIR is
// missing or unreadable, -22 for a transfer syntax that is not accepted, or -2 after an exception.
int CDicomDirMediaSession::PerformCommandGetGlobs(CDownloadItem& item, const Snapshot& settings, bool import)
{
    try {
        int status = 200;
        std::string folder = settings.data.exportFolder;
        // A media folder named in the request takes precedence over the configured import folder.
        if (import)
            folder = item.GetMediaFolder().empty() ? settings.data.importFolder : item.GetMediaFolder();
        folder = WithoutTrailingSlash(folder);

        GLOBAFile studies;
        // Clearing comes before the folder is examined, so a failed read does not leave the
        // previous medium's patients on the monitor.
        studies.DeleteAllPatientsForMonitor(item.MonitorIndex, false);
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            // An export folder that does not exist yet just means that nothing was exported: the
            // list is empty and the command succeeds. For an import the same case is an error, and
            // so is a missing DICOMDIR below.
            if (!import)
                return 200;
            SetError(StrFormat("Folder %s not exists", folder.c_str()));
            return -20;
        }
        const std::string dicomDirPath = MediumFilePath(folder, "DICOMDIR");
        if (dicomDirPath.empty() || !fs::is_regular_file(dicomDirPath, error)) {
            if (!import)
                return 200;
            SetError(std::strerror(ENOENT));
            return -20;
        }

        // Resets the state left by an earlier medium, so a read that fails from here on does not
        // keep the old key.
        SetMedia(false, {});
        // The reader gets the file name as MediumFilePath returned it, not the literal "DICOMDIR".
        // It is held by pointer because the reader of a deciphered copy may take its place.
        auto reader = std::make_unique<DicomDirReader>(folder, LastName(dicomDirPath));
        if (!reader->IsRead()) {
            // An enciphered medium: read a deciphered copy instead; its images are found under
            // the medium's own folder all the same.
            const std::string copy = CUtilities::GetDecryptedTempCopy(dicomDirPath, item.GetMediaKey(), "");
            bool read = false;
            if (!copy.empty()) {
                auto clear = std::make_unique<DicomDirReader>(fs::path(copy).parent_path().string(), LastName(copy));
                // The temporary copy can go at once, since the constructor has already read it. It
                // is released whether or not that reading worked.
                CUtilities::ReleaseDecryptedTempCopy(copy);
                read = clear->IsRead();
                if (read)
                    reader = std::move(clear);
            }
            if (!read) {
                SetError("Invalid DICOMDIR file format");
                return -20;
            }
            SetMedia(true, item.GetMediaKey());
        }

        const int monitor = item.MonitorIndex;
        // The status is part of the condition of the patient, study and series loops, so a refused
        // image, whose break leaves just the innermost loop, ends the whole walk.
        for (int p = 0; p < reader->GetRecordCount() && status == 200; ++p) {
            const DicomDirPatientRecord& patient = *reader->GetRecord(p);
            const std::string patientFolder = PatientFolder(folder, settings.dicomRoot, patient.id);
            for (int s = 0; s < patient.GetStudyCount() && status == 200; ++s) {
                const DicomDirStudyRecord& study = *patient.GetStudy(s);
                // These copies serve for building file names only. The rows stored in the lists
                // keep the UID and accession number as they stand on the medium.
                std::string safeUid = study.studyInstanceUID;
                std::string safeAccession = study.accessionNumber;
                ReplaceInvalidFileNameChars(safeUid);
                ReplaceInvalidFileNameChars(safeAccession);
                std::string reportPath;
                // A report counts when its file is found in the patient's folder, where 4 is the
                // answer for none, or when the DICOMDIR lists a structured report for the study.
                const bool hasReport =
                    (!patientFolder.empty() &&
                     CUtilities::GetReportFileName(patientFolder, safeAccession, safeUid, reportPath, false) != 4) ||
                    study.hasStructuredReport;
                // Without the test for an empty accession number the code would look for a file
                // named just ".ord". For accession "A17" it looks for "A17.ord" in the patient's
                // folder.
                const bool hasOrder = !patientFolder.empty() && !safeAccession.empty() &&
                                      fs::is_regular_file(patientFolder + safeAccession + ".ord", error);
                // Counted ahead of the image loop because the study's row is written at its first
                // suitable image, when the later series have not been visited yet. Entries skipped
                // below are included in the number.
                int imageCount = 0;
                for (int r = 0; r < study.GetSeriesCount(); ++r)
                    imageCount += study.GetSeries(r)->GetImageCount();

                GLOBBFile seriesList("", CObjID(kOffLine, CFacility(), patient.id), study.studyInstanceUID);
                bool updated = false;
                for (int r = 0; r < study.GetSeriesCount() && status == 200; ++r) {
                    const DicomDirSeriesRecord& series = *study.GetSeries(r);
                    for (int i = 0; i < series.GetImageCount(); ++i) {
                        const DicomDirImageRecord& image = *series.GetImage(i);
                        if (!IsAcceptedTransferSyntax(image.transferSyntaxUID)) {
                            VQ_LOG(LOG_WARNING, "CDicomDirMediaSession: %s of study %s has the transfer syntax %s",
                                   image.sopInstanceUID.c_str(), study.studyInstanceUID.c_str(),
                                   image.transferSyntaxUID.c_str());
                            status = -22;
                            break;
                        }
                        const std::string path = MediumFilePath(folder, image.referencedFileID);
                        // A file ID that resolves to nothing inside the medium costs this one
                        // image; the rest of the series is still read.
                        if (path.empty()) {
                            VQ_LOG(LOG_WARNING, "CDicomDirMediaSession: the file ID \"%s\" leaves the medium; skipped",
                                   image.referencedFileID.c_str());
                            continue;
                        }
                        seriesList.AddSeriesImage(path, image.sopInstanceUID, image.sopClassUID,
                                                  series.seriesInstanceUID, series.seriesDescription, "", false, 0);
                        // The study gets one row, at its first object of class type 1, and takes
                        // modality and body part from that object's series. A study without such
                        // an object adds its files to the series list but gets no row in studies.
                        if (!updated && GetImageSopClassType(image.sopClassUID) == 1) {
                            updated = true;
                            studies.Update(patient.id, patient.name, StrFormat("%i", patient.GetStudyCount()),
                                           patient.sex, patient.birthDate == "N-A" ? std::string() : patient.birthDate,
                                           "", "", study.studyInstanceUID, study.studyDate, series.modality,
                                           series.bodyPart, study.studyDescription, "",
                                           study.hasKeyObject ? "true" : "false", hasReport ? "true" : "false",
                                           hasOrder ? "true" : "false", study.accessionNumber, study.studyTime, "",
                                           StrFormat("%0d", imageCount), "", "", "", "", "", "", "", 0, "", "", "", "",
                                           "", "", "", MakeNicePersonName(study.referringPhysician), "", "");
                        }
                    }
                }
                if (status == 200) {
                    // The study's old rows go before the new ones are stored, so reading the same
                    // medium twice does not double its series.
                    seriesList.DeleteStudyFromDB(monitor);
                    seriesList.StoreToDB(monitor);
                }
            }
        }
        // The study rows are written at the very end and only after a complete walk, whereas the
        // series lists were stored study by study.
        if (status == 200) {
            studies.StoreToDB(monitor, kOffLine, true);
            studies.UpdateCacheRecordsWithHashCheck();
        }
        reader->Clear();

        const auto& requesters = item.GetRequesters();
        // The size goes to the first requester's window, also when the walk ended with -22. Both
        // halves of the 64-bit total are sent separately: 4700000000 bytes travel as 1 in the
        // first parameter and 405032704 in the second.
        if (!requesters.empty() && requesters.front().window != platform::WindowHandle::Null) {
            std::uint64_t total = 0;
            if (GetFolderSize(folder, total))
                platform::PostMessage(requesters.front().window, RWM_DICOMDIR_INFOSIZE_MSG(),
                                      static_cast<platform::WPARAM>(total >> 32),
                                      static_cast<platform::LPARAM>(total & 0xFFFFFFFFu));
        }
        return status;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDicomDirMediaSession::PerformCommandGetGlobs: %s", e.what());
        return -2;
    }
}

// Adds to total instead of setting it, so the caller starts with zero. False means that the folder
// could not be listed or an exception occurred, and total is then unchanged.
bool CDicomDirMediaSession::GetFolderSize(const std::string& folder, std::uint64_t& total)
{
    try {
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error)
            return false;
        std::uint64_t sum = 0;
        for (fs::directory_iterator end; it != end; it.increment(error)) {
            if (error)
                break;
            const fs::file_status own = it->symlink_status(error);
            // Links to folders are not followed, which keeps a link that points back up the tree
            // from causing an endless descent.
            if (fs::is_symlink(own)) {
                // A link counts only as the file it names.
                const fs::file_status target = it->status(error);
                if (!error && fs::is_regular_file(target))
                    sum += fs::file_size(it->path(), error);
                error.clear();
                continue;
            }
            if (fs::is_directory(own)) {
                // The subfolder adds straight into sum. Its result is ignored, so a subfolder that
                // cannot be listed counts as nothing and the walk goes on.
                GetFolderSize(it->path().string(), sum);
            } else if (fs::is_regular_file(own)) {
                const std::uintmax_t size = it->file_size(error);
                if (!error)
                    sum += size;
            }
            // An error on one entry must not reach the check at the head of the loop, where it
            // would end the listing.
            error.clear();
        }
        total += sum;
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDicomDirMediaSession::GetFolderSize: %s", e.what());
        return false;
    }
}

// Makes target a fresh copy of source, including its subfolders. A folder that cannot be created
// or listed gives false, while a single file that cannot be copied is logged and the result stays
// true.
bool CDicomDirMediaSession::CopyFolder(const std::string& source, const std::string& target)
{
    std::error_code error;
    if (!fs::create_directory(target, error)) {
        // False without an error means that the path exists already. It is accepted only if it is
        // a real folder; a link to one is refused, since the copy would otherwise land wherever
        // the link points.
        if (error || !fs::is_directory(fs::symlink_status(target, error)))
            return false;
        // Emptying removes files that the source no longer has. Naming the source as protected
        // stops this when the source lies at or below the target.
        EmptyFolderGuarded(target, {source});
    }
    fs::directory_iterator it(source, error);
    if (error) {
        VQ_LOG(LOG_ERROR, "CDicomDirMediaSession::CopyFolder: cannot list \"%s\": %s", source.c_str(),
               error.message().c_str());
        return false;
    }
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return false;
        const fs::path to = fs::path(target) / it->path().filename();
        const fs::file_status own = it->symlink_status(error);
        if (fs::is_directory(own)) {
            if (!CopyFolder(it->path().string(), to.string()))
                return false;
            continue;
        }
        // A link to a regular file is copied as that file's content. Links to folders and dangling
        // links are left out.
        if (fs::is_symlink(own) && !fs::is_regular_file(it->status(error))) {
            VQ_LOG(LOG_WARNING, "CDicomDirMediaSession::CopyFolder: the link \"%s\" is not followed",
                   it->path().c_str());
            error.clear();
            continue;
        }
        // A separate error variable keeps a failed copy from ending the loop, which tests its own.
        std::error_code copyError;
        fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, copyError);
        if (copyError)
            VQ_LOG(LOG_ERROR, "CDicomDirMediaSession::CopyFolder: \"%s\" is not copied: %s", it->path().c_str(),
                   copyError.message().c_str());
    }
    return true;
}

// Checks and prepares the export folder, then adds or removes the viewer. The result is 200 when
// ready, 0 for an unusable login or viewer folder name, and otherwise -32, -33 or -34.
int CDicomDirMediaSession::CreateCDImageDir(const Snapshot& settings)
{
    VQ_LOG(LOG_TRACE, "Enter into CDicomDirMediaSession::CreateCDImageDir");
    const std::string folder = WithoutTrailingSlash(settings.data.exportFolder);
    // Picks the failure code by the write state of the volume: state 1 gives -33, state 2 gives
    // -34 and the others the general -32.
    const auto notReady = [&]() {
        switch (CUtilities::GetVolumeWriteState(folder)) {
        case 1: return -33;
        case 2: return -34;
        default: return -32;
        }
    };
    if (settings.data.addViewer) {
        // Both names go unquoted into the start files, so they are checked before anything is
        // written. An empty viewer path passes here and fails later in WriteVostQuilToImageDir.
        if (!IsPlainName(settings.data.viewerLogin) ||
            (!settings.viewerPath.empty() && !IsPlainName(LastName(settings.viewerPath)))) {
            SetError("Invalid CD viewer login or folder name.");
            return 0;
        }
        const fs::path viewer = CUtilities::NormalAbsolutePath(settings.viewerPath);
        const fs::path target = CUtilities::NormalAbsolutePath(folder);
        // The viewer folder is copied into the export folder. If the export folder lay inside it,
        // the copy would descend into its own output.
        if (!viewer.empty() && !target.empty() && CUtilities::IsAtOrBelow(viewer, target)) {
            SetError(StrFormat("The CD/DVD export folder %s lies inside the viewer folder %s.", target.c_str(),
                               viewer.c_str()));
            return -32;
        }
    }
    std::error_code error;
    // Creates the last level only: for "/mnt/out/cd" the folder "/mnt/out" has to exist, otherwise
    // the command ends here.
    fs::create_directory(folder, error);
    if (error || !fs::is_directory(folder, error))
        return notReady();
    // A folder without any write bit is read-only for the export even to a user whom the
    // system would let write.
    struct stat st {};
    // The mask picks the write bits of owner, group and others: mode 0555 leaves 0 and is refused,
    // 0755 leaves 0200 and passes.
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 0222) == 0)
        return -33;
    if (::access(folder.c_str(), W_OK) != 0)
        return errno == EROFS || errno == EACCES ? -33 : notReady();

    bool ready = true;
    if (settings.data.addViewer) {
        SavePassword(settings);
        // The autorun file names the start file, so it is written only after the viewer and its
        // start files are in place.
        ready = WriteVostQuilToImageDir(settings);
        if (ready)
            WriteAutorunFile(settings, settings.data.autoRun);
    } else {
        // An earlier export may have left a viewer here. Its start files and the autorun entry
        // have to go with it, or the disc would try to start a program that is not there.
        RemoveVostQuilFromImageDir(settings);
        WriteAutorunFile(settings, false);
    }
    VQ_LOG(LOG_TRACE, "Exit from CDicomDirMediaSession::CreateCDImageDir");
    return ready ? 200 : notReady();
}

// Copies the viewer below the export folder and writes three files around it: the batch file
// inside the viewer folder, and one start file each for Windows and for a Unix shell in the root.
bool CDicomDirMediaSession::WriteVostQuilToImageDir(const Snapshot& settings)
{
    try {
        if (settings.viewerPath.empty())
            return false;
        const std::string folder = WithoutTrailingSlash(settings.data.exportFolder);
        const std::string viewerName = LastName(settings.viewerPath);
        const std::string target = folder + "/" + viewerName;
        // The copy has to come before the files are written, since CopyFolder empties an existing
        // target and would take the batch file with it.
        if (!CopyFolder(WithoutTrailingSlash(settings.viewerPath), target))
            return false;

        const std::string& login = settings.data.viewerLogin;
        // The script first changes to its own folder, so the relative program path works wherever
        // the disc is mounted. The login is added without quotes, which relies on the name check
        // in CreateCDImageDir.
        std::string script = "#!/bin/sh\n"
                             "# Starts the viewer of this disc with the disc's root as its folder.\n"
                             "cd \"$(dirname \"$0\")\" || exit 1\n"
                             "exec ./" +
                             viewerName + "/" + kViewerProgramName;
        for (const std::string& word : ViewerSwitches(settings.viewerCommand))
            script += " " + ShellQuoted(word);
        script += " /UID " + login + "\n";

        // With a viewer folder "quil" the Windows start file reads "cd quil" and "call
        // vostquil.bat", and the batch file then runs the configured command from there. The shell
        // script must stay third, because files[2] is the one made executable afterwards.
        const struct {
            std::string path;
            std::string content;
        } files[] = {
            {target + "/" + kViewerBatchName, settings.viewerCommand + " /UID " + login},
            {folder + "/" + kStartFileName, "cd " + viewerName + "\r\ncall " + kViewerBatchName},
            {folder + "/" + kViewerScriptName, script},
        };
        // The first file that cannot be written ends the export of the viewer, and its path and
        // reason become the error text.
        for (const auto& file : files) {
            std::string error;
            if (!WriteWholeFile(file.path, file.content, error)) {
                const std::string text = StrFormat("File %s error, %s ", file.path.c_str(), error.c_str());
                VQ_LOG(LOG_ERROR, "%s", text.c_str());
                SetError(text);
                return false;
            }
        }
        ::chmod(files[2].path.c_str(), 0755);
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDicomDirMediaSession::WriteVostQuilToImageDir: %s", e.what());
        return false;
    }
}

// Writes the hash of the viewer password to "<export folder>/<dicomRoot>/User/<login>/ptemp.dat".
bool CDicomDirMediaSession::SavePassword(const Snapshot& settings)
{
    try {
        std::string folder = WithoutTrailingSlash(settings.data.exportFolder) + "/" + settings.dicomRoot;
        std::string login = settings.data.viewerLogin;
        ReplaceInvalidFileNameChars(login);
        // MakeFolder creates one level at a time, so the path grows part by part. The empty first
        // part makes the root folder itself.
        for (const std::string& part : {std::string(), std::string("/User"), "/" + login}) {
            folder += part;
            if (!MakeFolder(folder))
                return false;
        }
        const std::string stored = CUtilities::MakePasswordHash(settings.data.viewerPassword);
        // An empty hash counts as a failure, and an existing file is then left as it was.
        if (stored.empty())
            return false;
        std::string error;
        if (!WriteWholeFile(folder + "/ptemp.dat", stored, error)) {
            VQ_LOG(LOG_ERROR, "CDicomDirMediaSession::SavePassword: %s", error.c_str());
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDicomDirMediaSession::SavePassword: %s", e.what());
        return false;
    }
}

// With autorun the file's "open" entry names the start file; without it the file is deleted. A
// file that was not there is no failure, so that branch returns true in either case.
bool CDicomDirMediaSession::WriteAutorunFile(const Snapshot& settings, bool autorun)
{
    const std::string path = WithoutTrailingSlash(settings.data.exportFolder) + "/autorun.inf";
    if (autorun)
        return platform::WriteProfileString(path, "AUTORUN", "open", kStartFileName);
    std::error_code error;
    fs::remove(path, error);
    return true;
}

void CDicomDirMediaSession::RemoveVostQuilFromImageDir(const Snapshot& settings)
{
    const std::string folder = WithoutTrailingSlash(settings.data.exportFolder);
    std::error_code error;
    if (!settings.viewerPath.empty()) {
        const std::string viewerFolder = folder + "/" + LastName(settings.viewerPath);
        // Checks the entry itself, so a link that bears the viewer's name is neither emptied nor
        // removed.
        if (fs::is_directory(fs::symlink_status(viewerFolder, error))) {
            EmptyFolder(viewerFolder);
            // remove deletes a folder only when it is empty, so if the guarded emptying kept
            // something, the folder stays as well.
            fs::remove(viewerFolder, error);
        }
    }
    // The batch file lies in the viewer folder and goes with it, so just the two start files in
    // the root are left to delete. Missing files are no error here.
    fs::remove(folder + "/" + kStartFileName, error);
    fs::remove(folder + "/" + kViewerScriptName, error);
}

// Answers 200 in each case: a folder with a relative path is not touched, and a refusal by the
// guarded emptying shows up in the log only.
int CDicomDirMediaSession::PerformCommandRemoveAll(const Snapshot& settings)
{
    if (CUtilities::IsAbsolutePath(settings.data.exportFolder))
        EmptyFolder(settings.data.exportFolder);
    return 200;
}

// Gathers the request, the snapshot and the thread's cache folder into one description, from which
// CopySeriesToMedium does the work. ProcessDicomDirCommand has prepared the export folder by then.
int CDicomDirMediaSession::PerformCommandCopySeries(CDownloadItem& item, const Snapshot& settings)
{
    VQ_LOG(LOG_TRACE, "Enter into CDicomDirMediaSession::PerformCommandCopySeries");
    DicomDirSeriesCopy copy;
    copy.exportFolder = WithoutTrailingSlash(settings.data.exportFolder);
    copy.dicomRoot = settings.dicomRoot;
    copy.cacheRoot = threadSettings_.imageDirectory;
    copy.patient = item.GetPatientObjID();
    copy.studyUid = item.GetStudyUID();
    copy.accessionNumber = item.GetStudyAccessionNumber();
    copy.seriesUid = item.GetSeriesUID();
    copy.nameChanged = item.TargetPatientIDChanged;
    copy.patientName = item.GetPatientName();
    // A target ID set in the request replaces the patient's own ID on the medium; copy.patient
    // still carries the original identity.
    copy.patientId = item.TargetPatientID.empty() ? item.GetPatientID() : item.TargetPatientID;
    copy.cacheKey = item.GetMediaKey();
    std::string detail;
    const int status = CopySeriesToMedium(copy, detail);
    // The detail text is kept only on failure, so a success does not overwrite an error that has
    // not been fetched yet.
    if (status != 200)
        SetError(detail);
    VQ_LOG(LOG_TRACE, "Exit from CDicomDirMediaSession::PerformCommandCopySeries with return value = %d", status);
    return status;
}

// The series is found by its UID alone. Unlike a copy, a removal does not prepare the export
// folder first, so the viewer and the start files stay as they are.
int CDicomDirMediaSession::PerformCommandRemoveSeries(CDownloadItem& item, const Snapshot& settings)
{
    std::string detail;
    const int status =
        RemoveSeriesFromMedium(WithoutTrailingSlash(settings.data.exportFolder), item.GetSeriesUID(), detail);
    if (status != 200)
        SetError(detail);
    return status;
}
