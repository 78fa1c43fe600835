#pragma once
// A DICOM file parsed from the bytes of one fuzz input, with the toolkit's log silenced and
// the dictionary supplement loaded once.

#include "imaging/PrivateDictionary.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/oflog/oflog.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

namespace vqfuzz {

// LeakSanitizer's suppressions of a target that reads through ReadDicom: when the toolkit's
// parser throws, what it had read stays allocated inside the toolkit. Those leaks are the
// toolkit's; every other leak is still reported.
inline const char* ToolkitParserLeaks()
{
    return "leak:libdcmdata.so\n";
}

// Null when the bytes are no DICOM file, or when the toolkit's parser throws on them (it does on
// some damaged directory records), as the viewer's own readers treat such a file; elements
// longer than `maxReadLength` bytes are read too (the toolkit's read length for loading large
// values later).
inline std::unique_ptr<DcmFileFormat> ReadDicom(const std::uint8_t* data, std::size_t size,
                                                std::uint32_t maxReadLength = 4096)
{
    static const bool once = [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        LoadPrivateDictionary();
        return true;
    }();
    (void)once;
    DcmInputBufferStream stream;
    stream.setBuffer(data, static_cast<offile_off_t>(size));
    stream.setEos();
    auto file = std::make_unique<DcmFileFormat>();
    try {
        file->transferInit();
        const OFCondition status = file->read(stream, EXS_Unknown, EGL_noChange, maxReadLength);
        file->transferEnd();
        if (status.bad())
            return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    return file;
}

}  // namespace vqfuzz
