// The reader of answers that are not streamed images, and the writers that turn their records
// into working-table rows, files in the cache folder tree and the session's result members.
// Every cache file comes into being by renaming a finished temporary file beside it.

#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "model/StudyListText.h"
#include "model/GlobaQueryFilter.h"
#include "net/BackgroundCopyHook.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "cache/DownloadTables.h"
#include "net/ServerProtocol.h"
#include "net/VostInternetSession.h"
#include "net/VostWorksMessage.h"
#include "platform/Notice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr std::size_t kResponseReadPiece = 16383;
using ServerProtocol::kHeaderWindow;

// A view into the same bytes, not a copy; data shorter than the window is returned whole. Error
// marks and record types are looked for only here, not in the length of the body.
std::string_view Window(std::string_view data)
{
    return data.substr(0, kHeaderWindow);
}

// Writes all bytes to a descriptor; false on any short write.

// Image files are written only for the requests that ask for them.
bool IsImageRequest(const CDownloadItem* item)
{
    // Without an item there is no request for an image, so WriteFile skips image records in that
    // case too.
    if (item == nullptr)
        return false;
    switch (item->CommandCode) {
    case REQUEST_IMAGE_THUMBNAIL:
    case REQUEST_IMAGE_REGULAR:
    case REQUEST_IMAGE_PS:
    case REQUEST_IMAGE_KEY: return true;
    default: return false;
    }
}

// "a/b/c.dcm" gives "c.dcm" and a name without a slash is returned whole. A value ending in a
// slash gives an empty name, which IsSafeNameElement then refuses.
std::string FileNameAfterLastSlash(const std::string& value)
{
    const std::size_t slash = value.rfind('/');
    return slash == std::string::npos ? value : value.substr(slash + 1);
}

}  // namespace

// ---- names and safe files ----------------------------------------------------------------------

bool CVostInternetSession::WriteAllBytes(int fd, const char* data, std::size_t size)
{
    // write() may take fewer bytes than offered, so the loop goes on with the rest: of 100 bytes
    // with 60 taken, the next call offers 40. A call interrupted by a signal is repeated; any
    // other error ends with false, with part of the data possibly written.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Accepts a name only as a single path element, so that joining it to a folder can neither climb
// out nor add a level. Empty names, "." and ".." are refused along with separators, colons and
// control bytes. "a.dcm" passes and "a/b" does not.
bool CVostInternetSession::IsSafeNameElement(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, would count
        // as below 0x20, and would get each UTF-8 name with such bytes refused.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// A reader of `path` sees either the former file or the complete new one, since the bytes are
// finished under another name first. An existing file is replaced. mkstemp creates the file for
// its owner only, and the renamed file keeps that mode.
bool CVostInternetSession::WriteSafeFile(std::string_view data, const std::string& path)
{
    // mkstemp overwrites the six X in place, so `temp` holds the real temporary name afterwards,
    // for both rename and unlink.
    std::string temp = path + ".XXXXXX";
    // The temporary lies beside the target so that the rename never crosses file systems.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        VQ_LOG(LOG_ERROR,
               "Exception in bool CVostInternetSession::WriteSafeFile(char* buf, int size, CString &path)\n");
        return false;
    }
    bool ok = WriteAllBytes(fd, data.data(), data.size());
    // `ok` stands on the right of && so that fsync and close run even after a failed write;
    // otherwise the descriptor would leak. The data is flushed before the rename, so that the
    // final name does not appear ahead of its contents.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    // After any failure the temporary file is removed and the target stays as it was.
    if (!ok) {
        ::unlink(temp.c_str());
        VQ_LOG(LOG_ERROR,
               "Exception in bool CVostInternetSession::WriteSafeFile(char* buf, int size, CString &path)\n");
    }
    return ok;
}

// The folder depends on the server nickname, the facility key and the patient ID, so
// m_strFacilityKey must be current before this is called; WriteFile sets it from the item. The
// folder is created if it is not there.
bool CVostInternetSession::PatientFolder(const std::string& patientID, std::string& folder)
{
    const CObjID patient(m_strServerNickname, m_strFacilityKey, patientID);
    if (!CUtilities::GetCacheFolderChecked(m_strImageDirectory, patient, folder))
        return false;
    // Callers append "/" and a file name, so trailing slashes go; the length test keeps a bare "/"
    // intact.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::error_code error;
    // The error of the creation is not examined. The directory test after it decides, and it also
    // covers a folder that already existed.
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

// ---- the reader --------------------------------------------------------------------------------

int CVostInternetSession::WriteFile(CDownloadItem* item, bool isPasswordChange)
{
    // Results are 200 for an answer that was handled, 0 for no open file, an oversized answer or a
    // handler that failed, and negative codes for the rest: -1 stop, -7 cancel, -3 error mark or
    // unusable answer, -13 empty answer, -10 and -14 an error record. A failed read returns what
    // FailureResult makes of it.
    if (m_pFile == nullptr)
        return 0;
    std::string data;
    char buffer[kResponseReadPiece + 1];
    bool checked = false;
    // m_strMessage changes only when a mark is found, so a check that finds nothing leaves an
    // earlier message alone.
    auto errorMark = [this](std::string_view window) {
        std::string text;
        if (!ServerProtocol::ErrorMark(window, text))
            return false;
        m_strMessage = text;
        return true;
    };
    while (true) {
        const long count = m_pFile->Read(buffer, kResponseReadPiece);
        if (count < 0)
            return FailureResult(m_pFile->LastResult(), m_bGetMode);
        // Tested before the append, so the buffer never grows past the limit; an answer of exactly
        // m_nMaxAnswerSize bytes is still accepted.
        if (data.size() + static_cast<std::size_t>(count) > m_nMaxAnswerSize) {
            VQ_LOG(LOG_ERROR, "CVostInternetSession::WriteFile - the answer exceeds %zu bytes", m_nMaxAnswerSize);
            m_strMessage = "The server's answer is too large";
            return 0;
        }
        data.append(buffer, static_cast<std::size_t>(count));
        // The error check runs while the data still arrives, so an error answer ends early.
        if (!checked && data.size() >= kHeaderWindow) {
            std::string_view window(data);
            if (m_bGetMode) {
                // By GET the answer is wrapped in a page, and the text to check starts after the
                // <pre> tag. As long as the tag has not arrived the window is empty, `checked`
                // stays false, and the next piece tries again.
                const std::size_t pre = window.find("<pre>");
                window = pre == std::string_view::npos || pre + 7 > window.size() ? std::string_view()
                                                                                  : window.substr(pre + 7);
            }
            if (!window.empty() || !m_bGetMode) {
                checked = true;
                if (errorMark(Window(window))) {
                    VQ_LOG(LOG_ERROR, "CheckHeaderForError error!!!");
                    return -3;
                }
            }
        }
        // Looked at after each read, the last one included, so a stop or cancel wins over an
        // answer that has just been completed. m_bStop stays set and would end a later call too,
        // while m_bCancel is used up here.
        if (m_bStop || m_bCancel || abortRequested_) {
            VQ_LOG(LOG_INFORMATION, "Operation canceled!!!");
            if (m_bStop)
                return -1;
            m_bCancel = false;
            return -7;
        }
        if (count == 0)
            break;
    }
    VQ_LOG(LOG_TRACE, "End read the data into a buffer totalread=%zu", data.size());
    if (data.empty())
        return -13;
    std::string_view payload(data);
    if (m_bGetMode) {
        // If there is no wrapping to take off, the result is empty and the answer is used as it
        // came.
        const std::string_view inner = ServerProtocol::StripGetWrapping(payload);
        if (!inner.empty())
            payload = inner;
    }
    const std::string_view window = Window(payload);
    // Catches the answers the loop did not check: those shorter than the header window, and GET
    // answers in which the tag never appeared.
    if (!checked && errorMark(window)) {
        VQ_LOG(LOG_ERROR, "CheckHeaderForError error!!! 2");
        return -3;
    }
    int type = ServerProtocol::RecordType(window);
    // An image record in the answer to another request is not ours to write: it is skipped,
    // and the records after it are read as the answer.
    while (type == ServerProtocol::GLOB_IMAGE_FILE && !IsImageRequest(item)) {
        // Each pass cuts the payload at its second record, so it shrinks and the loop ends. An
        // image, another image and a list take two passes. Offsets count from the payload just
        // split, which is why the split is repeated.
        const std::vector<ServerProtocol::Record> records = ServerProtocol::SplitRecords(payload);
        VQ_LOG(LOG_ERROR, "CVostInternetSession::WriteFile - an image record in the answer to a %s request is skipped",
               GetDownloadCommandName(item != nullptr ? item->CommandCode : 0).c_str());
        if (records.size() < 2) {
            m_strMessage = "The server answered with an image file that was not asked for.";
            return -3;
        }
        payload = payload.substr(records[1].offset);
        type = ServerProtocol::RecordType(Window(payload));
    }
    // Has to come before the handlers, since the object IDs and cache folders they form contain
    // this key. Without an item the session's earlier key stays in force.
    if (item != nullptr)
        m_strFacilityKey = item->GetFacility();
    // A handler reports through `outcome`, and true always gives 200. `code` counts only while
    // `outcome` is false, and its start value 0 is the result of a handler that failed.
    bool outcome = false;
    int code = 0;
    switch (type) {
    case ServerProtocol::GLOB_PATIENT_LIST: {
        m_nLastGlobType = type;
        std::unique_ptr<GlobaQueryFilter> filter;
        // Only a request widened by PrepareRequest is filtered. The filter takes the criteria from
        // the item, including the maximum the user asked for and not the enlarged one that was
        // sent. In other cases a null filter is passed on.
        if (item != nullptr && item->WidenedSearch) {
            filter = std::make_unique<GlobaQueryFilter>();
            filter->MaximumResults = item->GetMaximumResults();
            filter->StudyBodyPart = item->GetStudyBodyPart();
            filter->StudyModality = item->GetStudyModality();
            filter->StudiesOriginTitle = item->GetStudiesOriginTitle();
            filter->StudyAccessionNumberLike = item->GetStudyAccessionNumberLike();
            filter->StudyStatus = item->GetStudyStatus();
            filter->LocationName = item->GetLocationName();
            filter->Priority = item->GetStudyPriority();
            filter->SiteKey = item->GetFacility();
            filter->FacilityAETitles = item->GetFacilityFilter();
            filter->StudyDate = item->GetStudyDate();
            filter->StudyTime = item->GetStudyTime();
            filter->StudyLastDays = item->GetStudyLastDays();
            filter->StudyLastHours = item->GetStudyLastHours();
            filter->SearchByDate = item->GetSearchByDate();
            // Seconds since the epoch, taken once, so that the whole list is measured against the
            // same moment.
            filter->Now =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
        }
        outcome = WriteGlobAFiles(payload, item != nullptr && item->SearchFlag, filter.get());
        break;
    }
    case ServerProtocol::GLOB_STUDY_INFORMATION:
        m_nLastGlobType = type;
        outcome = WriteGlobBFiles(payload);
        break;
    case ServerProtocol::GLOB_IMAGE_FILE:
        m_nLastGlobType = type;
        outcome = WriteImageFiles(payload, item);
        break;
    case ServerProtocol::GLOB_STUDY_REPORT:
        m_nLastGlobType = type;
        outcome = WriteTextFiles(payload, true);
        break;
    case ServerProtocol::GLOB_ORDER_LIST:
        m_nLastGlobType = type;
        outcome = WriteTextFiles(payload, false);
        break;
    case ServerProtocol::GLOB_LOGON:
        m_nLastGlobType = type;
        outcome = GetLoginInformation(payload);
        break;
    case ServerProtocol::GLOB_LOGOFF:
        m_nLastGlobType = type;
        outcome = true;
        break;
    case ServerProtocol::GLOB_INFORMATION:
        m_nLastGlobType = type;
        outcome = GetGlobInformation(payload);
        if (!m_strMessage.empty())
            m_strInformation = m_strMessage;
        if (item != nullptr && item->CommandCode == REQUEST_GLOBA) {
            // The list shows the answer as an empty result of this server.
            GLOBAFile list;
            list.RemoveDummyStudyToDB(m_nMonitorIndex, m_strServerNickname);
            list.InsertDummyStudyToDB(m_nMonitorIndex, m_strServerNickname);
        }
        break;
    case ServerProtocol::GLOB_ERROR:
        // `outcome` stays false here, so the code below is returned even when the message was read
        // without trouble. A refused status change gets its own code, -14, recognised by the
        // server's wording.
        m_nLastGlobType = type;
        GetGlobInformation(payload);
        if (isPasswordChange)
            m_UserAccount.extra1 = m_strMessage;
        code = m_strMessage.find("Failed to change the study status") != std::string::npos ? -14 : -10;
        break;
    case ServerProtocol::GLOB_FEATURES:
        m_nLastGlobType = type;
        outcome = GetServerFeatures(payload);
        break;
    case ServerProtocol::GLOB_USER_FAVORITES:
        m_nLastGlobType = type;
        outcome = WriteFavoritesFile(payload, item);
        break;
    case ServerProtocol::GLOB_STUDY_STATUS:
        m_nLastGlobType = type;
        outcome = GetServerStudyStatuses(payload);
        break;
    // Unlike the other known types, an update check leaves m_nLastGlobType as it was.
    case ServerProtocol::GLOB_CHECK_UPDATES: outcome = ProcessCheckUpdates(payload, item); break;
    case ServerProtocol::GLOB_APPLICATION_ENTITY_LIST:
        m_nLastGlobType = type;
        outcome = GetLocations(payload);
        break;
    case ServerProtocol::GLOB_FACILITY_LIST:
        m_nLastGlobType = type;
        outcome = GetPatientLocations(payload);
        break;
    default:
        VQ_LOG(LOG_INFORMATION, "default section globtype=%d", type);
        // The result of the dump is ignored: a dump that cannot be written changes neither the
        // message nor the code.
        DumpAnswer(payload);
        m_strMessage = "The server returned: " + std::string(payload.substr(0, 128));
        code = -3;
        break;
    }
    const int result = outcome ? 200 : code;
    VQ_LOG(LOG_TRACE, "Exit from CVostInternetSession::WriteFile() result=%d", result);
    return result;
}

// Keeps only the latest unknown answer, because the file name is constant and each call replaces
// the file.
bool CVostInternetSession::DumpAnswer(std::string_view data)
{
    if (m_strImageDirectory.empty())
        return false;
    std::string folder = m_strImageDirectory;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return WriteSafeFile(data, folder + "/dump.txt");
}

// ---- study and series lists --------------------------------------------------------------------

bool CVostInternetSession::WriteGlobAFiles(std::string_view data, bool keepRows, const GlobaQueryFilter* filter)
{
    const std::string_view window = Window(data);
    const std::size_t headerSize = ServerProtocol::HeaderSize(window);
    // The type is read from the header alone, which is stricter than the look at the whole window
    // in WriteFile. A list type that shows up only after the header therefore ends in the warning.
    if (ServerProtocol::RecordType(window.substr(0, headerSize)) != ServerProtocol::GLOB_PATIENT_LIST) {
        // A Warning first: the user sees the server's text; nothing is stored.
        const std::vector<ServerProtocol::Record> records = ServerProtocol::SplitRecords(data);
        // When the answer does not split into records, up to 1024 bytes after the header serve as
        // the text.
        const std::string text =
            records.empty() ? std::string(data.substr(headerSize, 1024)) : std::string(records.front().body);
        platform::MessageBox(text, "Warning", platform::MB_OK | platform::MB_ICONWARNING);
        return true;
    }
    GLOBAFile list;
    list.RemoveDummyStudyToDB(m_nMonitorIndex, m_strServerNickname);
    if (!list.Parse(data, m_strServerNickname)) {
        VQ_LOG(LOG_ERROR, "CVostInternetSession::WriteGlobAFiles - %s", list.ErrorText.c_str());
        return false;
    }
    // Must run before StoreToDB, so that the additional studies of a widened request do not reach
    // the tables.
    list.ApplyQueryFilter(filter);
    if (!list.NoticeText.empty())
        m_strInformation = list.NoticeText;
    // Old rows are deleted only after the answer has been parsed, so an unreadable answer does not
    // cost the user the current list. With keepRows the new rows join the old ones.
    if (!keepRows && !list.DeletePatientsFromDB(m_nMonitorIndex, m_strServerNickname))
        return false;
    if (!list.StoreToDB(m_nMonitorIndex, m_strServerNickname, false))
        return false;
    list.UpdatePowerModeStatusFromCache();
    list.UpdateCacheRecordsWithHashCheck();
    return true;
}

bool CVostInternetSession::WriteGlobBFiles(std::string_view data)
{
    bool malformed = false;
    const std::vector<ServerProtocol::Record> records = ServerProtocol::SplitRecords(data, &malformed);
    // A malformed answer is refused before its first record is stored. A failure further down
    // still leaves the records before it in the tables.
    if (records.empty() || malformed)
        return false;
    for (const ServerProtocol::Record& record : records) {
        std::string patientID;
        if (record.body.empty() || !ServerProtocol::HeaderValue(record.header, "PatientID", patientID))
            return false;
        // The body's last byte is its closing line end.
        if (!WriteGlobBFile(record.body.substr(0, record.body.size() - 1), patientID))
            return false;
    }
    return true;
}

// The study is identified by the text itself: its first line must be StudyUID. That line is read
// only for the key, and Parse then receives the text from its beginning again.
bool CVostInternetSession::WriteGlobBFile(std::string_view text, const std::string& patientID)
{
    (void)patientID;
    std::string studyUID;
    std::size_t pos = 0;
    std::string_view line;
    std::string key;
    if (!ReadTextLine(text, pos, line) || !SplitGlobbKeyValueLine(line, key, studyUID) || key != "StudyUID")
        return false;
    const CObjID study(m_strServerNickname, m_strFacilityKey, studyUID);
    GLOBBFile list("", study, studyUID);
    list.Parse(text);
    unsigned char hash[GLOBBFile::kGlobbHashBufferSize] = {};
    if (!list.CalcGlobbHash(hash))
        return false;
    GLOBAFile studies;
    // The hash is recorded with the study in the study list, while the series rows go to their own
    // table. Deleting before storing makes the new rows replace the old ones.
    studies.UpdateGlobbMD5(m_nMonitorIndex, study, hash);
    list.DeleteStudyFromDB(m_nMonitorIndex);
    return list.StoreToDB(m_nMonitorIndex);
}

// ---- files -------------------------------------------------------------------------------------

bool CVostInternetSession::WriteImageFiles(std::string_view data, CDownloadItem* item)
{
    bool malformed = false;
    const std::vector<ServerProtocol::Record> records = ServerProtocol::SplitRecords(data, &malformed);
    if (records.empty() || malformed)
        return false;
    for (const ServerProtocol::Record& record : records) {
        // A record of another type is passed over without failing the answer, whereas a bad image
        // record ends the loop and leaves the files written before it in place.
        if (ServerProtocol::RecordType(record.header) != ServerProtocol::GLOB_IMAGE_FILE) {
            VQ_LOG(LOG_ERROR, "CVostInternetSession::WriteImageFiles - a record of another type is skipped");
            continue;
        }
        std::string patientID;
        if (record.body.empty() || !ServerProtocol::HeaderValue(record.header, "PatientID", patientID))
            return false;
        std::string fileName;
        const std::string_view header = record.header;
        // The extension is searched for in the whole header, JPEG first. A JPEG takes the name the
        // session already holds; a DICOM file takes the last part of the server's ImageFilename.
        // Other spellings such as ".Jpg" are not recognised and fail.
        if (header.find(".jpg") != std::string_view::npos || header.find(".JPG") != std::string_view::npos) {
            fileName = m_strJpegFileName;
        } else if (header.find(".dcm") != std::string_view::npos || header.find(".DCM") != std::string_view::npos) {
            std::string value;
            if (!ServerProtocol::HeaderValue(header, "ImageFilename", value))
                return false;
            fileName = FileNameAfterLastSlash(value);
        } else {
            return false;
        }
        const std::string_view body = record.body;
        if (!WriteImageFile(item, patientID, fileName, &body))
            return false;
    }
    return true;
}

// Completes one image from either of two sources: with `body` the bytes are in memory and are
// written here, and with a null `body` they are already in outputFd_, which CloseOutputFile brings
// to the final path. Naming, copying and notification are the same for both.
bool CVostInternetSession::WriteImageFile(CDownloadItem* item, const std::string& patientID,
                                          const std::string& fileName, const std::string_view* body)
{
    if (m_pCacheManager == nullptr) {
        VQ_LOG(LOG_ERROR, "CVostInternetSession::WriteImageFile - Invalid cache manager instance");
        return false;
    }
    std::string folder;
    // The name is tested first, so an unacceptable file name does not even create the patient's
    // folder.
    if (!IsSafeNameElement(fileName) || !PatientFolder(patientID, folder)) {
        VQ_LOG(LOG_ERROR, "CVostInternetSession::WriteImageFile - Unsafe file or folder name from the server");
        return false;
    }
    const std::string path = folder + "/" + fileName;
    // A second check on the joined path, as the folder part was derived from a patient ID that
    // came with the answer.
    if (!CUtilities::IsInsideFolder(m_strImageDirectory, path))
        return false;
    m_strLastFileDescription = "\r\n" + patientID + "\r\n" + fileName;
    if (body != nullptr) {
        if (!WriteSafeFile(*body, path)) {
            VQ_LOG(LOG_ERROR, "CVostInternetSession::WriteImageFile - Unable to write image file: %s", path.c_str());
            return false;
        }
    } else if (outputFd_ < 0 || !CloseOutputFile(path)) {
        return false;
    }
    const bool thumbnail = item != nullptr && item->CommandCode == REQUEST_IMAGE_THUMBNAIL;
    const CObjID patient(m_strServerNickname, m_strFacilityKey, patientID);
    QueueBackgroundCopy(patient, fileName, !thumbnail);
    // Comes after the file has its final name, so a requester woken here can open it. Thumbnails
    // take no part in the counters, the done mark or the notification.
    if (item != nullptr && !thumbnail) {
        // Only regular images move the counters: one less to load for the monitor, and one study
        // image from waiting to cached. The other image requests are just marked and announced.
        if (item->CommandCode == REQUEST_IMAGE_REGULAR) {
            DecreaseMonitorCounter(item->MonitorIndex, 1);
            const std::string studyKey = item->GetStudyObjID().GetKey();
            AddStudyCachedImages(studyKey, 1);
            SubtractStudyImagesWaiting(studyKey, 1);
        }
        // The mark is set before the notification, so that whoever is notified finds the item
        // done.
        item->DoneMark = 1;
        item->NotifyRequesters();
        // The password is logged as a constant mask, which does not give away its length either.
        VQ_LOG(LOG_TRACE, "OK: %s\r\nServer: %s\r\nPort: %d\r\nUser: %s\r\nPass: %s\r\nFile: %s",
               GetDownloadCommandName(item->CommandCode).c_str(), m_strHost.c_str(), m_nPort, m_strUserName.c_str(),
               "************", item->Describe().c_str());
    }
    return true;
}

bool CVostInternetSession::WriteTextFiles(std::string_view data, bool report)
{
    // Walks the records by their own header and body sizes. Files already written stay when a
    // later record fails, although the result is then false.
    std::size_t offset = 0;
    bool any = false;
    while (offset < data.size()) {
        const std::string_view rest = data.substr(offset);
        const std::size_t headerSize = ServerProtocol::HeaderSize(rest);
        // Bytes without a header end the walk. They are no failure if at least one record was
        // written before them.
        if (headerSize == 0)
            return any;
        const std::string_view header = rest.substr(0, headerSize);
        bool missing = false;
        const std::int64_t bodySize = ServerProtocol::BodySize(header, &missing);
        // An explicit size of 0 is valid for a report and gives an empty file. For an order, or
        // when the size is missing altogether, it is an error.
        if (bodySize == 0 && (missing || !report)) {
            m_strMessage = "BodySize=0";
            return false;
        }
        // The comparison is unsigned, so a negative size becomes a huge number and is refused
        // together with a body longer than what was received.
        if (static_cast<std::uint64_t>(bodySize) > rest.size() - headerSize)
            return false;
        const std::string_view body = rest.substr(headerSize, static_cast<std::size_t>(bodySize));
        // Each record is named by its own PatientID and accession number.
        std::string patientID;
        std::string accession;
        ServerProtocol::HeaderValue(header, "PatientID", patientID);
        if (!ServerProtocol::HeaderValue(header, report ? "StudyAccessionNumber" : "OrderAccessionNumber", accession))
            return false;
        // Unsuitable characters are replaced first, and the result is then tested, because a
        // replacement does not help an accession number that is empty.
        ReplaceInvalidFileNameChars(accession);
        const std::string fileName = accession + (report ? ".rpt" : ".ord");
        std::string folder;
        if (!IsSafeNameElement(accession) || !PatientFolder(patientID, folder))
            return false;
        const std::string path = folder + "/" + fileName;
        if (!CUtilities::IsInsideFolder(m_strImageDirectory, path) || !WriteSafeFile(body, path))
            return false;
        QueueBackgroundCopy(CObjID(m_strServerNickname, m_strFacilityKey, patientID), fileName, false);
        any = true;
        offset += headerSize + static_cast<std::size_t>(bodySize);
    }
    return any;
}

// Stores the first record's body only, in the user's folder below the item's profiles folder.
// Folder "/p", user "ann" and name "set" give "/p/ann/set.downloaded".
bool CVostInternetSession::WriteFavoritesFile(std::string_view data, CDownloadItem* item)
{
    if (item == nullptr)
        return false;
    const std::vector<ServerProtocol::Record> records = ServerProtocol::SplitRecords(data);
    if (records.empty() || records.front().body.empty())
        return false;
    const std::string folder = item->GetProfilesFolder();
    const std::string user = item->GetUserName();
    const std::string name = item->GetPreferencesFileName();
    if (folder.empty() || !IsSafeNameElement(user) || !IsSafeNameElement(name))
        return false;
    const std::string path = StrFormat("%s/%s/%s.downloaded", folder.c_str(), user.c_str(), name.c_str());
    // Checked before the user's folder is created, so a refused path leaves no directory behind.
    if (!CUtilities::IsInsideFolder(folder, path))
        return false;
    std::error_code error;
    // An error here needs no test of its own: without the folder WriteSafeFile cannot create its
    // temporary file and returns false.
    std::filesystem::create_directories(folder + "/" + user, error);
    return WriteSafeFile(records.front().body, path);
}

// ---- messages ----------------------------------------------------------------------------------

bool CVostInternetSession::GetGlobInformation(std::string_view data)
{
    bool malformed = false;
    const std::vector<ServerProtocol::Record> records = ServerProtocol::SplitRecords(data, &malformed);
    if (records.empty())
        return false;
    for (const ServerProtocol::Record& record : records) {
        if (record.body.empty())
            return false;
        // Each record overwrites the message, so the last one remains. The text stops at the first
        // NUL, or runs to the end of the body if there is none.
        m_strMessage = std::string(record.body.substr(0, record.body.find('\0')));
    }
    // With a malformed answer the message is set all the same, and only the result says false.
    // WriteFile relies on the message alone for error records.
    return !malformed;
}

bool CVostInternetSession::ProcessCheckUpdates(std::string_view data, CDownloadItem* item)
{
    auto messages = std::make_unique<VostWorksMessageList>();
    bool any = false;
    std::size_t pos = 0;
    std::string_view line;
    std::string key;
    std::string value;
    while (pos < data.size()) {
        const std::size_t lineStart = pos;
        // If no line can be read and the position has not moved, one byte is skipped, since
        // otherwise the loop would never end.
        if (!ReadTextLine(data, pos, line)) {
            if (pos == lineStart)
                ++pos;
            continue;
        }
        // A Glob line marks the start of a record. The one with the value CheckUpdates is the
        // envelope around the others, so the scan goes on inside it.
        if (!SplitGlobbKeyValueLine(line, key, value) || key != "Glob" || value == "CheckUpdates")
            continue;
        // The header is measured from the Glob line itself, not from the position behind it,
        // because that line is part of the header.
        const std::string_view rest = data.substr(lineStart);
        const std::size_t headerSize = ServerProtocol::HeaderSize(rest);
        const std::int64_t bodySize = headerSize == 0 ? 0 : ServerProtocol::BodySize(rest.substr(0, headerSize));
        // A record without a usable size is not fatal: the scan goes on with the line after its
        // Glob line and picks up at the next record.
        if (headerSize == 0 || bodySize == 0 || static_cast<std::uint64_t>(bodySize) > rest.size() - headerSize)
            continue;
        const std::string_view record = rest.substr(0, headerSize + static_cast<std::size_t>(bodySize));
        if (ServerProtocol::RecordType(rest.substr(0, headerSize)) == ServerProtocol::GLOB_PATIENT_LIST) {
            GLOBAFile list;
            if (list.Parse(record, m_strServerNickname)) {
                std::vector<std::uint32_t> monitors;
                GLOBAFile::GetActiveMonitorsIndexes(monitors);
                // The same parsed list goes to each active monitor, with the old studies deleted
                // before the new ones are stored.
                for (const std::uint32_t monitor : monitors) {
                    list.DeleteStudiesFromDB(static_cast<int>(monitor), m_strServerNickname);
                    list.StoreToDB(static_cast<int>(monitor), m_strServerNickname, false);
                }
                // Every PatientList record adds its messages.
                for (GLOBAFile::Patient* p = list.GetFirstPatient(); p != nullptr; p = GLOBAFile::GetNextPatient(p)) {
                    for (GLOBAFile::Study* s = p->GetFirstStudy(); s != nullptr; s = GLOBAFile::GetNextStudy(s)) {
                        // One message per study of the list, made whether or not a monitor is
                        // active.
                        auto message = std::make_unique<VostWorksMessage>();
                        message->type = "MORDALIX";
                        message->command = "UPDATESTUDY";
                        message->source = "Internal";
                        message->flag = 1;
                        message->patientID = p->GetUID();
                        message->studyUID = s->GetStudyUID();
                        message->serverNickname = m_strServerNickname;
                        message->facilityKey = s->Facility.GetKey();
                        messages->push_back(std::move(message));
                        any = true;
                    }
                }
            }
        }
        // Jumps over the whole record, body included, so that a Glob line within a body is not
        // taken for a new record. Records of other types are skipped the same way.
        pos = lineStart + record.size();
    }
    // Without any study the item keeps the messages it had. The method still returns true, because
    // an answer with no updates is a normal one.
    if (item != nullptr && any)
        item->SetUpdateMessages(std::move(messages));
    return true;
}
