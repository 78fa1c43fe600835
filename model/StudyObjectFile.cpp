#include "model/StudyObjectFile.h"

#include "foundation/Log.h"
#include "imaging/VostDcmFileProducer.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

// Longer values are read from the file when first asked for (the stream's factory keeps the key).
constexpr Uint32 kStudyObjectMaxReadLength = 4096;

}  // namespace

std::unique_ptr<DcmFileFormat> ReadStudyObjectFile(const std::string& path, const std::string& key)
{
    if (path.empty())
        return nullptr;
    VostDcmInputFileStream stream(path.c_str(), key.empty() ? nullptr : key.c_str(), 0);
    if (!stream.good())
        return nullptr;
    auto file = std::make_unique<DcmFileFormat>();
    // The toolkit's parser throws on some damaged files (a standard-library exception out of its
    // value checks, as on a directory record of a bad length); such an object counts as one that
    // does not load. Running out of memory is left to the caller.
    try {
        file->transferInit();
        const OFCondition status = file->read(stream, EXS_Unknown, EGL_noChange, kStudyObjectMaxReadLength);
        file->transferEnd();
        if (status.bad())
            return nullptr;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in ReadStudyObjectFile: %s", e.what());
        return nullptr;
    }
    return file;
}

bool StudyObjectFileExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}
