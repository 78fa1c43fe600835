/*
 * Turns a stored DICOM file into bytes to send: the file as it is, a lossless or lossy compressed
 * version of it, or a small JPEG picture. VariantOf maps the type and quality texts to a variant;
 * SharedVariant looks that up in a cache for the whole process and calls MakeVariant when it is
 * new. MakeVariant falls back to the stored bytes when loading, decoding, encoding or saving
 * fails, and MakeThumbnail to a plain grey square, so neither reports an error.
 */
#include "tests/server/Variants.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>

#include <jpeglib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vqserver {

namespace {

std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    std::string bytes(ec ? 0 : static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Cut to what was really read; a file that cannot be opened or measured gives an empty string.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string EncodeJpeg(const unsigned char* pixels, int width, int height, int components)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates and grows the memory itself. buffer and size are final
    // only after jpeg_finish_compress, and freeing the memory is left to this function.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that is set before; the quality is set after,
    // since the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const int stride = width * components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels + static_cast<std::size_t>(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

}  // namespace

void RegisterCodecs()
{
    // DCMTK keeps its codecs in a global list. call_once lets several threads come here at the
    // same time, and the late ones wait until the list is filled.
    static std::once_flag once;
    std::call_once(once, [] {
        // The server reports through its answers and its log; DCMTK's own warnings stay quiet.
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        DJDecoderRegistration::registerCodecs();
        // Keep the SOP instance UID: the variant must stay the object the list names.
        DJEncoderRegistration::registerCodecs(ECC_lossyYCbCr, EUC_never);
        DJLSDecoderRegistration::registerCodecs();
        DJLSEncoderRegistration::registerCodecs(0, 0, 0, 0, OFTrue, 0, OFTrue, EJLSUC_never);
        DcmRLEDecoderRegistration::registerCodecs();
    });
}

Variant VariantOf(const std::string& imageType, const std::string& imageQuality)
{
    if (imageType == "lossless")
        return Variant::Lossless;
    if (imageType == "lossy") {
        if (imageQuality == "Medium")
            return Variant::LossyMedium;
        if (imageQuality == "Low")
            return Variant::LossyLow;
        // An unknown or empty quality counts as high, and an unknown type, below, as the stored
        // file.
        return Variant::LossyHigh;
    }
    return Variant::Stored;
}

std::string VariantSuffix(Variant variant)
{
    switch (variant) {
    case Variant::Stored: return "";
    case Variant::Lossless: return ".lossless";
    case Variant::LossyHigh: return ".lossyHigh";
    case Variant::LossyMedium: return ".lossyMedium";
    case Variant::LossyLow: return ".lossyLow";
    }
    return "";
}

std::string MakeVariant(const std::filesystem::path& file, Variant variant, const std::filesystem::path& workFolder)
{
    if (variant == Variant::Stored)
        return ReadAll(file);
    RegisterCodecs();
    DcmFileFormat format;
    if (format.loadFile(file.c_str()).bad())
        return ReadAll(file);
    DcmDataset* ds = format.getDataset();
    if (!ds->tagExists(DCM_PixelData))
        return ReadAll(file);
    Uint16 bitsStored = 8;
    ds->findAndGetUint16(DCM_BitsStored, bitsStored);

    E_TransferSyntax target = EXS_JPEGProcess14SV1;
    std::unique_ptr<DcmRepresentationParameter> params;
    const int quality = variant == Variant::LossyHigh ? 90 : variant == Variant::LossyMedium ? 75 : 50;
    if (variant == Variant::Lossless) {
        // EXS_JPEGProcess14SV1 demands predictor 1; the 0 is the point transform, which then drops
        // no bits.
        params = std::make_unique<DJ_RPLossless>(1, 0);
    } else if (bitsStored > 12) {
        // Above 12 bits the lossy JPEG processes no longer fit, so JPEG-LS takes over and
        // nearDeviation bounds the error of each sample. LossyMedium gives a deviation of 4 for 16
        // bits, but quality 75 for 12 bits in EXS_JPEGProcess2_4 and for 8 bits in
        // EXS_JPEGProcess1.
        const Uint16 nearDeviation = variant == Variant::LossyHigh ? 2 : variant == Variant::LossyMedium ? 4 : 8;
        target = EXS_JPEGLSLossy;
        params = std::make_unique<DJLSRepresentationParameter>(nearDeviation, OFFalse);
    } else {
        target = bitsStored > 8 ? EXS_JPEGProcess2_4 : EXS_JPEGProcess1;
        params = std::make_unique<DJ_RPLossy>(quality);
    }
    // Decode first, so that an object stored in another compressed form is re-encoded.
    const E_TransferSyntax original = ds->getOriginalXfer();
    if (DcmXfer(original).isEncapsulated() && ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        return ReadAll(file);
    if (ds->chooseRepresentation(target, params.get()).bad() || !ds->canWriteXfer(target))
        return ReadAll(file);
    // The number keeps threads that transcode at the same time from writing to one file.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path temp = workFolder / ("variant-" + std::to_string(++counter) + ".dcm");
    if (format.saveFile(temp.c_str(), target).bad()) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return ReadAll(file);
    }
    std::string bytes = ReadAll(temp);
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return bytes;
}

std::shared_ptr<const std::string> SharedVariant(const std::filesystem::path& file, Variant variant,
                                                 const std::filesystem::path& workFolder)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const std::string>> made;
    const std::string key = file.string() + VariantSuffix(variant);
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = made.find(key);
        if (it != made.end())
            return it->second;
    }
    // Made outside the lock, so that different objects transcode side by side; a race makes
    // the same bytes twice and keeps the first.
    auto bytes = std::make_shared<const std::string>(MakeVariant(file, variant, workFolder));
    std::lock_guard<std::mutex> lock(mutex);
    // emplace leaves an existing entry alone, so the loser of a race also returns the first bytes.
    // Entries stay until the process ends, fallbacks included, and a file changed later under the
    // same path is not read again for that variant.
    return made.emplace(key, bytes).first->second;
}

std::string MakeThumbnail(const std::filesystem::path& file, int maxSide)
{
    RegisterCodecs();
    {
        DicomImage image(file.c_str(), CIF_UsePartialAccessToPixelData, 0, 1);
        if (image.getStatus() == EIS_Normal && image.getWidth() > 0 && image.getHeight() > 0) {
            if (image.isMonochrome()) {
                // Grey values may be deeper than 8 bits, so the file's first window, or else the
                // full range of values, decides what is spread over the output.
                if (image.getWindowCount() > 0)
                    image.setWindow(0);
                else
                    image.setMinMaxWindow();
            }
            const unsigned long w = image.getWidth();
            const unsigned long h = image.getHeight();
            const unsigned long side = static_cast<unsigned long>(maxSide);
            // The longer side becomes maxSide and the other follows: 512 x 256 with maxSide 100
            // gives a height of 256 * 100 / 512 = 50. A strip of 2000 x 10 would come out at
            // height 0, hence the minimum of 1.
            const unsigned long tw = w >= h ? side : std::max(1UL, w * side / h);
            const unsigned long th = w >= h ? std::max(1UL, h * side / w) : side;
            std::unique_ptr<DicomImage> scaled(image.createScaledImage(tw, th, 1));
            if (scaled && scaled->getStatus() == EIS_Normal) {
                const int components = scaled->isMonochrome() ? 1 : 3;
                // scaled owns the returned memory, so the JPEG is made before it goes out of
                // scope; the last 0 asks for interleaved colour, as EncodeJpeg expects.
                const void* data = scaled->getOutputData(8, 0, 0);
                if (data != nullptr) {
                    return EncodeJpeg(static_cast<const unsigned char*>(data), static_cast<int>(scaled->getWidth()),
                                      static_cast<int>(scaled->getHeight()), components);
                }
            }
        }
    }
    std::vector<unsigned char> grey(static_cast<std::size_t>(maxSide) * maxSide, 128);
    return EncodeJpeg(grey.data(), maxSide, maxSide, 1);
}

}  // namespace vqserver
