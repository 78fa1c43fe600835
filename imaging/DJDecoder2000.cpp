/*
 * Decodes single JPEG 2000 frames from a DICOM pixel sequence into the caller's buffer, at the
 * dataset's sample width and in little-endian order. decodeFrame reads the image attributes, finds
 * the frame's first fragment and feeds fragments to a DJDecompressIJG2000 for as long as that
 * answers EJ_Suspension. The decompressor gathers bytes until a fragment holds the end marker,
 * passes the whole stream to J2KCodeStream and remembers the colour model. decodeFrame then
 * rearranges planes and bytes, and reports the colour model and the next frame's first fragment. A
 * decompressor serves one frame and needs its layout set before the first decode call.
 */
#include "imaging/DJDecoder2000.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcswap.h"
#include "dcmtk/dcmjpeg/djcparam.h"
#include "dcmtk/dcmjpeg/djutils.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// The end-of-codestream marker anywhere in the fragment, searched from its end.
bool HoldsEndOfCodeStream(const Uint8* data, Uint32 length)
{
    // Padding may follow the marker, so looking at the last two bytes alone would miss it.
    // Stopping at i == 2 keeps the unsigned index i - 2 from wrapping, and a fragment shorter than
    // two bytes gives false.
    for (Uint32 i = length; i >= 2; --i) {
        if (data[i - 2] == 0xFF && data[i - 1] == 0xD9)
            return true;
    }
    return false;
}

OFString TrimmedJ2kValue(OFString text)
{
    // DICOM pads strings to an even length; left in place, the padding would make the exact
    // comparisons with names such as "YBR_FULL" fail.
    while (!text.empty() && (text[text.size() - 1] == ' ' || text[text.size() - 1] == '\0'))
        text.erase(text.size() - 1);
    return text;
}

bool IsYBRInterpretation(const OFString& pi)
{
    // Exact matches, so the value must be trimmed first. YBR_ICT and YBR_RCT give false: they name
    // transforms inside the codestream, which OpenJPEG undoes itself.
    return pi == "YBR_FULL" || pi == "YBR_FULL_422" || pi == "YBR_PARTIAL_422";
}

// Interleaved samples of three components into three planes, through a copy.
template <typename Sample>
OFCondition MakePlanar(void* buffer, std::size_t pixels)
{
    auto* samples = static_cast<Sample*>(buffer);
    // The copy is needed because the planes overlap samples not yet read. With two pixels, R0 G0
    // B0 R1 G1 B1 becomes R0 R1 G0 G1 B0 B1, and writing G0 to index 2 for the first pixel would
    // already destroy B0.
    std::unique_ptr<Sample[]> copy(new (std::nothrow) Sample[pixels * 3]);
    if (!copy)
        return EC_MemoryExhausted;
    std::memcpy(copy.get(), samples, pixels * 3 * sizeof(Sample));
    for (std::size_t i = 0; i < pixels; ++i) {
        samples[i] = copy[3 * i];
        samples[pixels + i] = copy[3 * i + 1];
        samples[2 * pixels + i] = copy[3 * i + 2];
    }
    return EC_Normal;
}

}  // namespace

// ---- DJDecoder2000 --------------------------------------------------------------------------

E_TransferSyntax DJDecoder2000::supportedTransferSyntax() const
{
    return EXS_JPEG2000;
}

OFBool DJDecoder2000::isLosslessProcess() const
{
    // This transfer syntax admits lossy streams too, so losslessness cannot be promised.
    return OFFalse;
}

DJDecoder* DJDecoder2000::createDecoderInstance(const DcmRepresentationParameter* /*toRepParam*/,
                                                const DJCodecParameter* cp, Uint8 bitsPerSample, OFBool isYBR) const
{
    if (cp == nullptr)
        return nullptr;
    // Stored depths up to 8 bits get one byte per sample, deeper ones two: 12 bits gives 2. The
    // result is null when memory runs out.
    return new (std::nothrow) DJDecompressIJG2000(*cp, isYBR, bitsPerSample > 8 ? 2 : 1);
}

OFCondition DJDecoder2000::decodeFrame(const DcmRepresentationParameter* /*fromParam*/, DcmPixelSequence* fromPixSeq,
                                       const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo,
                                       Uint32& startFragment, void* buffer, Uint32 bufSize,
                                       OFString& decompressedColorModel) const
{
    if (dataset == nullptr || (dataset->ident() != EVR_dataset && dataset->ident() != EVR_item))
        return EC_InvalidTag;
    if (fromPixSeq == nullptr || cp == nullptr || buffer == nullptr)
        return EC_IllegalCall;
    // The codec list hands every codec the parameter it was registered with.
    const auto* jpegParameter = static_cast<const DJCodecParameter*>(cp);

    Uint16 samplesPerPixel = 0;
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint16 bitsAllocated = 0;
    Uint16 bitsStored = 0;
    Uint16 highBit = 0;
    Uint16 pixelRepresentation = 0;
    Uint16 planarConfiguration = 0;
    OFString photometric;
    // Each lookup runs only while the earlier ones succeeded, so result ends up holding the first
    // failure. Planar configuration is read only for several samples per pixel and otherwise stays
    // 0.
    OFCondition result = dataset->findAndGetUint16(DCM_SamplesPerPixel, samplesPerPixel);
    if (result.good())
        result = dataset->findAndGetUint16(DCM_Rows, rows);
    if (result.good())
        result = dataset->findAndGetUint16(DCM_Columns, columns);
    if (result.good())
        result = dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    if (result.good())
        result = dataset->findAndGetUint16(DCM_BitsStored, bitsStored);
    if (result.good())
        result = dataset->findAndGetUint16(DCM_HighBit, highBit);
    if (result.good())
        result = dataset->findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation);
    if (result.good())
        result = dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    if (result.good() && samplesPerPixel > 1)
        result = dataset->findAndGetUint16(DCM_PlanarConfiguration, planarConfiguration);
    if (result.bad())
        return result;
    photometric = TrimmedJ2kValue(photometric);
    const bool isSigned = pixelRepresentation != 0;
    // The lookup status is ignored on purpose: an absent, zero or negative frame count is treated
    // as a single frame.
    Sint32 numberOfFrames = 0;
    (void)dataset->findAndGetSint32(DCM_NumberOfFrames, numberOfFrames);
    if (numberOfFrames < 1)
        numberOfFrames = 1;
    const bool isYBR = IsYBRInterpretation(photometric);

    // Item 0 of a pixel sequence is the offset table, so 0 can stand for "not known yet". Any
    // other value is taken as this frame's first fragment, normally the one left by decoding the
    // frame before it.
    if (startFragment == 0) {
        result = DcmCodec::determineStartFragment(frameNo, numberOfFrames, fromPixSeq, startFragment);
        if (result.bad())
            return result;
    }
    DcmPixelItem* item = nullptr;
    result = fromPixSeq->getItem(item, startFragment);
    if (result.bad())
        return result;
    Uint8* fragment = nullptr;
    result = item->getUint8Array(fragment);
    if (result.bad())
        return result;
    const Uint32 fragmentLength = item->getLength();
    if (fragment == nullptr || fragmentLength == 0)
        return EC_CorruptedData;

    // The stream header is checked before a decoder is made, so an unreadable first fragment is
    // refused without touching the output buffer.
    if (J2KCodeStream::ReadPrecision(fragment, fragmentLength) == 0)
        return EC_CannotChangeRepresentation;

    // The frame is written at the dataset's sample width, whatever the stream's precision.
    const unsigned bytesPerSample = bitsAllocated > 8 ? 2 : 1;
    // The product is formed in 64 bits because 16-bit dimensions can exceed 32 bits: 65535 x 65535
    // x 3 x 2 is about 25.8e9. Once it is known not to exceed the 32-bit bufSize, the later casts
    // of frameSize to Uint32 lose nothing.
    const std::uint64_t frameSize = std::uint64_t{columns} * rows * samplesPerPixel * bytesPerSample;
    if (bufSize < frameSize)
        return EC_IllegalCall;

    std::unique_ptr<DJDecompressIJG2000> decoder(new (std::nothrow)
                                                     DJDecompressIJG2000(*jpegParameter, isYBR, bytesPerSample));
    if (!decoder)
        return EC_MemoryExhausted;
    decoder->SetFrameLayout(columns, rows, samplesPerPixel, isSigned);
    decoder->SetThreads(J2KCodeStream::DefaultThreadCount());

    // Only the log depends on this test; the decoding below is the same either way.
    if (isYBR && bitsStored < bitsAllocated && jpegParameter->getDecompressionColorSpaceConversion() != EDC_never) {
        DCMJPEG_WARN("BitsStored < BitsAllocated for JPEG compressed image with YCbCr color model, color space "
                     "conversion will probably not work properly");
        DCMJPEG_DEBUG("workaround: use option --conv-never (for command line tools) or EDC_never (for the "
                      "DJDecoderRegistration::registerCodecs() call)");
    }

    // Kept apart because startFragment moves on after a success, while the clean-up at the end
    // still needs the beginning of the range.
    const Uint32 firstFragment = startFragment;
    Uint32 current = startFragment;
    result = decoder->init();
    if (result.good()) {
        // Starting as suspended makes the loop run at least once. For a frame in fragments 1 and
        // 2, the first call suspends, the second decodes, and current ends at 3, which is where
        // the next frame begins.
        result = EJ_Suspension;
        while (result == EJ_Suspension) {
            result = fromPixSeq->getItem(item, current);
            if (result.good())
                result = item->getUint8Array(fragment);
            // Running past the last fragment makes getItem fail, which ends the loop for a frame
            // whose end marker never comes.
            if (result.bad())
                break;
            result = decoder->decode(fragment, item->getLength(), static_cast<Uint8*>(buffer),
                                     static_cast<Uint32>(frameSize), isSigned);
            // Counted even when decode fails, so that the fragment just loaded is also compacted
            // below.
            ++current;
        }
    }

    if (result.good() && samplesPerPixel == 3 && planarConfiguration == 1) {
        const std::size_t pixels = std::size_t{columns} * rows;
        result = bytesPerSample == 1 ? MakePlanar<Uint8>(buffer, pixels) : MakePlanar<Uint16>(buffer, pixels);
    }
    // Converts from the machine's byte order to little endian, which changes nothing on a
    // little-endian host. Single-byte samples need no swap.
    if (result.good() && bytesPerSample == 2)
        result = swapIfNecessary(EBO_LittleEndian, gLocalByteOrder, buffer, static_cast<Uint32>(frameSize), 2);
    if (result.good()) {
        // Moved on only after a success; a failed frame does not send the caller on to the next
        // one.
        startFragment = current;
        decompressedColorModel = photometric;
        // A model not listed here leaves the dataset's own photometric interpretation in place.
        switch (decoder->getDecompressedColorModel()) {
        case EPI_Monochrome2: decompressedColorModel = "MONOCHROME2"; break;
        case EPI_RGB: decompressedColorModel = "RGB"; break;
        case EPI_YBR_Full: decompressedColorModel = "YBR_FULL"; break;
        default: break;
        }
        // Placed after the switch so that it has the last word: the decoded frame has a full
        // chroma pair for every pixel, which the 422 names would contradict.
        if (photometric == "YBR_FULL_422" || photometric == "YBR_PARTIAL_422")
            decompressedColorModel = "YBR_FULL";
    }
    decoder.reset();

    // The toolkit reloads these from the file when they are wanted again; a multi-frame
    // object does not keep all its compressed data in memory.
    for (Uint32 i = firstFragment; i < current; ++i) {
        // This also runs after a failed decode. The lookup is tested on its own and leaves result
        // alone, so the caller still gets the status of the decode.
        if (fromPixSeq->getItem(item, i).good())
            item->compact();
    }
    return result;
}

// ---- DJDecoder2000Lossless ------------------------------------------------------------------

E_TransferSyntax DJDecoder2000Lossless::supportedTransferSyntax() const
{
    return EXS_JPEG2000LosslessOnly;
}

OFBool DJDecoder2000Lossless::isLosslessProcess() const
{
    // Besides the transfer syntax, this answer is all that differs from the base class;
    // decodeFrame is inherited as it is.
    return OFTrue;
}

// ---- DJDecompressIJG2000 --------------------------------------------------------------------

DJDecompressIJG2000::DJDecompressIJG2000(const DJCodecParameter& /*cp*/, bool isYBR, unsigned bytesPerSample)
    : threads_(J2KCodeStream::DefaultThreadCount())
{
    layout_.bytesPerSample = bytesPerSample;
    layout_.isYBR = isYBR;
}

void DJDecompressIJG2000::SetFrameLayout(std::uint32_t columns, std::uint32_t rows, std::uint32_t samples,
                                         bool signedSamples)
{
    layout_.columns = columns;
    layout_.rows = rows;
    layout_.samples = samples;
    layout_.signedSamples = signedSamples;
}

OFCondition DJDecompressIJG2000::init()
{
    // Nothing is reset here, and accumulated_ is not emptied after a decode either, so another
    // frame needs a new object.
    return EC_Normal;
}

OFCondition DJDecompressIJG2000::decode(Uint8* compressedFrameBuffer, Uint32 compressedFrameBufferSize,
                                        Uint8* uncompressedFrameBuffer, Uint32 uncompressedFrameBufferSize,
                                        OFBool /*isSigned*/)
{
    if (compressedFrameBuffer == nullptr || compressedFrameBufferSize == 0)
        return EC_IllegalParameter;
    if (!HoldsEndOfCodeStream(compressedFrameBuffer, compressedFrameBufferSize)) {
        try {
            // The bytes are copied because the frame cannot be decoded yet. The exception is
            // turned into a status here, as the callers work with OFCondition.
            accumulated_.insert(accumulated_.end(), compressedFrameBuffer,
                                compressedFrameBuffer + compressedFrameBufferSize);
        } catch (const std::bad_alloc&) {
            return EC_MemoryExhausted;
        }
        return EJ_Suspension;
    }
    const Uint8* stream = compressedFrameBuffer;
    std::size_t length = compressedFrameBufferSize;
    if (!accumulated_.empty()) {
        try {
            accumulated_.insert(accumulated_.end(), compressedFrameBuffer,
                                compressedFrameBuffer + compressedFrameBufferSize);
        } catch (const std::bad_alloc&) {
            return EC_MemoryExhausted;
        }
        // Taken only after the insert, which may move the vector's storage.
        stream = accumulated_.data();
        length = accumulated_.size();
    }
    J2KCodeStream::Colour colour = J2KCodeStream::Colour::Monochrome2;
    const std::size_t decoded = J2KCodeStream::Decode(stream, length, uncompressedFrameBuffer,
                                                      uncompressedFrameBufferSize, layout_, threads_, colour);
    // A result of 0 bytes means failure; colorModel_ then keeps its earlier value, EPI_Unknown on
    // a new object.
    if (decoded == 0)
        return EC_IllegalParameter;
    switch (colour) {
    case J2KCodeStream::Colour::Monochrome2: colorModel_ = EPI_Monochrome2; break;
    case J2KCodeStream::Colour::RGB: colorModel_ = EPI_RGB; break;
    case J2KCodeStream::Colour::YBRFull: colorModel_ = EPI_YBR_Full; break;
    }
    return EC_Normal;
}
