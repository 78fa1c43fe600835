// Regular images are streamed: their answers never sit in memory whole. The bytes go through
// the GET unwrapping first (GET answers arrive inside an HTML page), then are cut into records;
// each record's body goes into a private temporary file that is renamed into the patient's
// cache folder once the body is complete.

#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "cache/DownloadItem.h"
#include "net/ServerProtocol.h"
#include "net/VostInternetSession.h"
#include "platform/ErrorText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace {

constexpr std::size_t kStreamReadPiece = 16383;
// Inside a large image body the reads grow to many of the HTTP layer's pieces (16 KB): each read
// then drives the transfer once for several of them and the file takes them in large writes. A
// read never reaches past the body's end, so an image is placed (and told) as soon as its last
// byte is in.
constexpr std::size_t kLargeBodyReadPiece = 256 * 1024;
// A multiple-image record is read once this much of it (or the answer's end) has arrived; what
// is left after the last record and shorter than this is no record (a closing line end).
constexpr std::size_t kMinimumRecord = 128;
using ServerProtocol::kHeaderWindow;

// Copies a file to a unique temporary beside `path` and renames it there (the source lies on
// another file system).
bool CopyIntoPlace(const std::string& source, const std::string& path)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    std::string temp = path + ".XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    while (ok) {
        const ssize_t count = ::read(in, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        ok = CVostInternetSession::WriteAllBytes(out, buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(in);
    ok = ::close(out) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

}  // namespace

// ---- the output file ---------------------------------------------------------------------------

std::string CVostInternetSession::TempFolder() const
{
    if (!m_strTempFolder.empty())
        return m_strTempFolder;
    if (gDataFromINI != nullptr) {
        const std::string folder = gDataFromINI->GetTempFullPath();
        if (!folder.empty())
            return folder;
    }
    std::error_code error;
    return std::filesystem::temp_directory_path(error).string();
}

bool CVostInternetSession::OpenOutputFile()
{
    RemoveOutputFile();
    const std::string folder = TempFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The name is the program's own: server names never reach the temp folder.
    std::string path = folder + "/vqimage-XXXXXX.tmp";
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) {
        VQ_LOG(LOG_ERROR, "Exception in bool CVostInternetSession::OpenOutputFile: %s",
               platform::ErrorText(errno).c_str());
        return false;
    }
    outputFd_ = fd;
    outputPath_ = path;
    return true;
}

bool CVostInternetSession::WriteOutputData(const char* data, std::size_t length)
{
    if (outputFd_ < 0)
        return false;
    return WriteAllBytes(outputFd_, data, length);
}

bool CVostInternetSession::CloseOutputFile(const std::string& path)
{
    if (outputFd_ < 0)
        return false;
    const bool closed = ::close(outputFd_) == 0;
    outputFd_ = -1;
    bool ok = closed && ::rename(outputPath_.c_str(), path.c_str()) == 0;
    if (!ok && closed && errno == EXDEV)
        ok = CopyIntoPlace(outputPath_, path);
    if (!ok)
        VQ_LOG(LOG_ERROR, "Exception in bool CVostInternetSession::CloseOutputFile: %s",
               platform::ErrorText(errno).c_str());
    ::unlink(outputPath_.c_str());
    outputPath_.clear();
    return ok;
}

bool CVostInternetSession::RemoveOutputFile()
{
    if (outputFd_ < 0)
        return false;
    ::close(outputFd_);
    outputFd_ = -1;
    ::unlink(outputPath_.c_str());
    outputPath_.clear();
    return true;
}

// ---- requests and readers ----------------------------------------------------------------------

std::string CVostInternetSession::BuildMultipleImageRequest(bool get, CDownloadItem* first, ObjectMap& map)
{
    std::vector<std::pair<std::string, std::string>> images;
    for (CDownloadItem* item = first; item != nullptr; item = item->GetNext()) {
        images.emplace_back(item->GetImageName(), item->GetObjectName());
        map[item->GetObjectName()] = item;
    }
    return ServerProtocol::MultipleImageRequest(ServerProtocol::MultipleImageOptions(first->GetPatientID(),
                                                                                     first->GetImageType(),
                                                                                     first->GetImageQuality(), images),
                                                get);
}

int CVostInternetSession::WriteSingleImage(CDownloadItem* item)
{
    const int result = StreamImages(item, nullptr);
    VQ_LOG(LOG_TRACE, "Exit from CVostInternetSession::WriteSingleImage() result=%d", result);
    return result;
}

int CVostInternetSession::WriteMultipleImage(ObjectMap& map)
{
    const int result = StreamImages(nullptr, &map);
    VQ_LOG(LOG_TRACE, "Exit from CVostInternetSession::WriteMultipleImage() result=%d", result);
    return result;
}

int CVostInternetSession::StreamImages(CDownloadItem* single, ObjectMap* map)
{
    if (m_pFile == nullptr)
        return 0;
    const bool multiple = map != nullptr;
    std::vector<char> buffer(kLargeBodyReadPiece);
    ServerProtocol::GetPageUnwrapper unwrapper;
    std::string unwrapped;
    std::string staged;  // the current record's bytes while its header is not taken
    std::string carry;

    struct Record {
        bool open = false;
        bool skip = false;
        std::int64_t bodySize = 0;
        std::int64_t written = 0;
        CDownloadItem* item = nullptr;
        std::string fileName;
    } record;

    constexpr int kGoOn = 1;
    constexpr int kDone = 2;
    std::uint64_t total = 0;

    // Places the finished record's file; false when that fails.
    auto place = [&]() {
        m_nLastGlobType = ServerProtocol::GLOB_IMAGE_FILE;
        m_strFacilityKey = record.item->GetFacility();
        return WriteImageFile(record.item, record.item->GetPatientID(), record.fileName, nullptr);
    };

    // Cuts the next bytes of the payload; kGoOn, kDone or the request's result.
    auto cut = [&](std::string_view view, bool atEnd) -> int {
        while (true) {
            if (!record.open) {
                staged.append(view);
                view = {};
                if (staged.empty())
                    return atEnd ? kDone : kGoOn;
                if (!atEnd && staged.size() < kHeaderWindow)
                    return kGoOn;
                if (multiple && atEnd && staged.size() < kMinimumRecord)
                    return kDone;
                const std::string_view window = std::string_view(staged).substr(0, kHeaderWindow);
                std::string errorText;
                const bool errorRecord = ServerProtocol::ErrorMark(window, errorText);
                if (errorRecord) {
                    m_strMessage = errorText;
                    if (!multiple) {
                        VQ_LOG(LOG_ERROR, "CheckHeaderForError error!!!");
                        return -3;
                    }
                }
                const std::size_t headerSize = ServerProtocol::HeaderSize(window);
                if (headerSize == 0)
                    return multiple ? -3 : -13;
                const std::string_view header = window.substr(0, headerSize);
                record = Record();
                record.bodySize = ServerProtocol::BodySize(header);
                if (record.bodySize == 0 && !errorRecord)
                    return multiple ? -3 : -13;
                std::string name;
                if (!errorRecord) {
                    if (ServerProtocol::RecordType(header) != ServerProtocol::GLOB_IMAGE_FILE)
                        return multiple ? -6 : -13;
                    if (!ServerProtocol::HeaderValue(header, "ImageFilename", name))
                        return multiple ? -3 : -13;
                    const std::size_t slash = name.rfind('/');
                    record.fileName = slash == std::string::npos ? name : name.substr(slash + 1);
                }
                if (!multiple) {
                    record.item = single;
                } else if (!errorRecord) {
                    const std::size_t dcm = name.find(".dcm");
                    const std::string key = dcm != std::string::npos ? name.substr(0, dcm + 4) : name.substr(0, 3);
                    const auto it = map->find(key);
                    if (it == map->end()) {
                        VQ_LOG(LOG_ERROR,
                               "CVostInternetSession::WriteMultipleImage - Unable to find a download item for this "
                               "filename");
                        return 0;
                    }
                    record.item = it->second;
                }
                // An error record and a second copy of an image already placed pass unstored.
                record.skip = errorRecord || (multiple && record.item->DoneMark == 1);
                record.open = true;
                if (!record.skip && !OpenOutputFile())
                    return 0;
                carry.swap(staged);
                staged.clear();
                view = std::string_view(carry).substr(headerSize);
            }
            const std::uint64_t need = multiple ? static_cast<std::uint64_t>(record.bodySize - record.written)
                                                : static_cast<std::uint64_t>(view.size());
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(need, view.size()));
            if (!record.skip && !WriteOutputData(view.data(), take))
                return 0;
            record.written += static_cast<std::int64_t>(take);
            view.remove_prefix(take);
            if (multiple && record.written == record.bodySize) {
                if (!record.skip && !place())
                    return 0;
                record = Record();
                if (view.empty())
                    return atEnd ? kDone : kGoOn;
                continue;
            }
            if (!atEnd)
                return kGoOn;
            // The answer ended inside the body.
            if (multiple || record.written < record.bodySize) {
                RemoveOutputFile();
                return -13;
            }
            return place() ? kDone : 0;
        }
    };

    int result = 200;
    while (true) {
        std::size_t piece = kStreamReadPiece;
        if (record.open && !m_bGetMode && record.bodySize - record.written > static_cast<std::int64_t>(piece))
            piece = static_cast<std::size_t>(std::min<std::int64_t>(record.bodySize - record.written,
                                                                    static_cast<std::int64_t>(kLargeBodyReadPiece)));
        const long count = m_pFile->Read(buffer.data(), piece);
        const bool stopped = m_bStop || m_bCancel || abortRequested_;
        if (stopped) {
            VQ_LOG(LOG_INFORMATION, "Operation canceled!!!");
            RemoveOutputFile();
            if (m_bStop)
                return -1;
            m_bCancel = false;
            return -7;
        }
        if (count < 0) {
            // The HTTP layer could not deliver the whole answer: the image under way is lost.
            m_strMessage = m_pFile->LastResult().message;
            RemoveOutputFile();
            result = -13;
            break;
        }
        const bool atEnd = count == 0;
        total += static_cast<std::uint64_t>(count);
        std::string_view view(buffer.data(), static_cast<std::size_t>(count));
        if (m_bGetMode) {
            unwrapped.clear();
            unwrapper.Feed(view, atEnd, unwrapped);
            view = unwrapped;
        }
        const int step = cut(view, atEnd);
        if (step == kDone)
            break;
        if (step != kGoOn) {
            result = step;
            break;
        }
    }
    RemoveOutputFile();
    if (!multiple) {
        if (total == 0)
            result = -13;
        return result;
    }
    VQ_LOG(LOG_TRACE, "End read the data into a buffer multipletotalread=%llu", static_cast<unsigned long long>(total));
    if (total == 0) {
        static const char* kText = "Most probably server does not support a multiple image downloading. Set this "
                                   "parameter to 1.";
        VQ_LOG(LOG_WARNING, "CVostInternetSession::WriteMultipleImage - %s", kText);
        m_strMessage = std::string(kText) + "\n";
        return -13;
    }
    VQ_LOG(LOG_TRACE, "Checking for number of downloaded images...");
    int done = 0;
    for (const auto& [name, item] : *map)
        done += item->DoneMark == 1 ? 1 : 0;
    const int requested = static_cast<int>(map->size());
    VQ_LOG(LOG_TRACE, "Downloaded %d of %d requested files.", done, requested);
    if (done < requested && (result == 200 || result == -13)) {
        m_strMessage = StrFormat("Downloaded only %d of %d requested files", done, requested);
        m_nFailedObjects = requested - done;
        VQ_LOG(LOG_ERROR, "CVostInternetSession::WriteMultipleImage - %s", m_strMessage.c_str());
        result = -13;
    }
    return result;
}
