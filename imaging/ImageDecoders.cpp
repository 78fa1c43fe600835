/*
 * Fills DCMTK's process-wide codec list with the decoders for compressed pixel data and empties it
 * again. gRegistered, guarded by gLock, both owns the JPEG 2000 objects and records that
 * registration is in place, so Cleanup without Register does nothing and Register works again
 * after Cleanup.
 */
#include "imaging/ImageDecoders.h"

#include "imaging/DJDecoder2000.h"
#include "imaging/ToolkitLog.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcrledrg.h"
#include "dcmtk/dcmjpeg/djcparam.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/dcmjpls/djdecode.h"

#include <memory>
#include <mutex>

namespace ImageDecoders {

namespace {

struct Registered {
    // Declared first so that it is destroyed last, after both decoders that were registered with
    // it.
    std::unique_ptr<DJCodecParameter> parameter;
    std::unique_ptr<DJDecoder2000> lossy;
    std::unique_ptr<DJDecoder2000Lossless> lossless;
};

std::mutex gLock;  // guards gRegistered
std::unique_ptr<Registered> gRegistered;

}  // namespace

void Register()
{
    std::lock_guard lock(gLock);
    if (gRegistered)
        return;
    // The decoders' warnings go into our log, not to the console.
    ToolkitLog::RouteIntoLog();
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();
    auto registered = std::make_unique<Registered>();
    registered->parameter =
        std::make_unique<DJCodecParameter>(ECC_lossyYCbCr, EDC_photometricInterpretation, EUC_default, EPC_default);
    registered->lossy = std::make_unique<DJDecoder2000>();
    registered->lossless = std::make_unique<DJDecoder2000Lossless>();
    DcmCodecList::registerCodec(registered->lossy.get(), nullptr, registered->parameter.get());
    DcmCodecList::registerCodec(registered->lossless.get(), nullptr, registered->parameter.get());
    gRegistered = std::move(registered);
}

void Cleanup()
{
    std::lock_guard lock(gLock);
    if (!gRegistered)
        return;
    // The codec list holds plain pointers to these decoders, so they leave it before reset()
    // deletes them; the reverse order would leave dangling entries.
    DcmCodecList::deregisterCodec(gRegistered->lossy.get());
    DcmCodecList::deregisterCodec(gRegistered->lossless.get());
    gRegistered.reset();
    DcmRLEDecoderRegistration::cleanup();
    DJLSDecoderRegistration::cleanup();
    DJDecoderRegistration::cleanup();
}

}  // namespace ImageDecoders
