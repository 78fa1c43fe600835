// The enciphered DICOM stream on any file: a file enciphered as a medium stores it, read
// through the deciphering stream (values above a small size left on disk and loaded later
// through its factory), gives the same status and the same dataset as the plain file read by
// the toolkit's own file stream.

#include "foundation/BlowfishCipher.h"
#include "imaging/VostDcmFileProducer.h"
#include "tests/fuzz/FuzzSupport.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/oflog/oflog.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

constexpr const char* kKey = "medium key 4711";
constexpr Uint32 kMaxReadLength = 64;  // larger values stay on disk until they are loaded

std::string Dump(DcmFileFormat& file)
{
    std::ostringstream out;
    file.print(out);
    return out.str();
}

OFCondition ReadDeciphering(DcmFileFormat& file, const std::string& path)
{
    VostDcmInputFileStream stream(path.c_str(), kKey, 0);
    if (!stream.good())
        return stream.status();
    file.transferInit();
    const OFCondition result = file.read(stream, EXS_Unknown, EGL_noChange, kMaxReadLength);
    file.transferEnd();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const vqfuzz::TempDir dir;
    static const bool quiet = [] {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        return true;
    }();
    static_cast<void>(quiet);

    const std::string plainPath = dir / "plain.dcm";
    const std::string cipheredPath = dir / "ciphered.dcm";
    std::string bytes(reinterpret_cast<const char*>(data), size);
    vqfuzz::WriteFile(plainPath, bytes);
    BlowfishCipher cipher;
    cipher.SetKey(kKey);
    cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8);
    vqfuzz::WriteFile(cipheredPath, bytes);

    DcmFileFormat toolkit;
    OFCondition expected = toolkit.loadFile(plainPath.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength);
    if (expected.good())
        expected = toolkit.loadAllDataIntoMemory();

    DcmFileFormat ours;
    OFCondition result = ReadDeciphering(ours, cipheredPath);
    if (result.good())
        result = ours.loadAllDataIntoMemory();

    if (result.code() != expected.code() || result.module() != expected.module()) {
        std::fprintf(stderr, "status differs: toolkit \"%s\", deciphering stream \"%s\"\n", expected.text(),
                     result.text());
        std::abort();
    }
    if (expected.good())
        VQ_FUZZ_CHECK(Dump(ours) == Dump(toolkit));
    return 0;
}
