// The enciphered DICOM stream on any file: a file enciphered as a medium stores it, read
// through the deciphering stream (values above a small size left on disk and loaded later
// through its factory), gives the same status and the same dataset as the plain file read by
// the toolkit's own file stream.

#include "foundation/BlowfishCipher.h"
#include "imaging/VostDcmFileProducer.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcstack.h"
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

// True when a value left on disk claims more bytes than the file has: loading it could never
// succeed, and the toolkit first allocates the whole claimed length (up to 4 GiB), which
// would only measure the allocator.
bool ClaimsMoreThanTheFile(DcmFileFormat& file, std::size_t fileSize)
{
    DcmStack stack;
    while (file.nextObject(stack, OFTrue).good()) {
        DcmObject* object = stack.top();
        if (object->isLeaf() && !static_cast<DcmElement*>(object)->valueLoaded() && object->getLengthField() > fileSize)
            return true;
    }
    return false;
}

}  // namespace

// The toolkit allocates a value's claimed length (up to 4 GiB) before it finds the file too
// short; it asks without throwing and reports the failure.
VQ_FUZZ_ASAN_OPTIONS(enciphered_dicom)
{
    return vqfuzz::FailLargeAllocations();
}

VQ_FUZZ_TARGET(enciphered_dicom)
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
    DcmFileFormat ours;
    OFCondition result = ReadDeciphering(ours, cipheredPath);
    const bool load = expected.good() && result.good() && !ClaimsMoreThanTheFile(toolkit, size);
    if (load) {
        expected = toolkit.loadAllDataIntoMemory();
        result = ours.loadAllDataIntoMemory();
    }

    if (result.code() != expected.code() || result.module() != expected.module()) {
        std::fprintf(stderr, "status differs: toolkit \"%s\", deciphering stream \"%s\"\n", expected.text(),
                     result.text());
        std::abort();
    }
    if (expected.good())
        VQ_FUZZ_CHECK(Dump(ours) == Dump(toolkit));
    return 0;
}
