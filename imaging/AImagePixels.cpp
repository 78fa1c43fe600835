// Pixel loading of AImage: decoding the current frame through the toolkit's registered
// decoders, grey rescaling, colour conversions, palettes, overlays, rotation, mirroring and
// the sharpened copy.

#include "imaging/AImage.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/ColourSamples.h"
#include "imaging/DcmItemAccess.h"
#include "imaging/ImageFilters.h"
#include "imaging/MemoryManager.h"
#include "imaging/PixelTransforms.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The value truncated toward zero and kept inside low..high (also for values a cast could not hold).
int TruncateClamped(double value, int low, int high)
{
    // Both range comparisons are false for NaN, so without this test it would reach the cast,
    // which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value <= low)
        return low;
    if (value >= high)
        return high;
    // Only values strictly inside the range get here, so the cast can't overflow as long as low
    // and high are ints: 12.9 gives 12 and -12.9 gives -12.
    return static_cast<int>(value);
}

std::uint8_t ClampByte(double value)
{
    // Clamping comes before rounding so the narrowing cast can't wrap: 254.6 becomes 255, and 300
    // becomes 255 rather than 44.
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

// The bytes of a 16-bit sample at index i, read as signed or unsigned.
int Sample16(const std::uint8_t* buffer, std::uint64_t i, bool isSigned)
{
    std::uint16_t raw;
    // Copying the two bytes avoids any alignment demand on the buffer. They are taken in host
    // order, the same order PutSample16 writes.
    std::memcpy(&raw, buffer + 2 * i, 2);
    return isSigned ? static_cast<int>(static_cast<std::int16_t>(raw)) : static_cast<int>(raw);
}

void PutSample16(std::uint8_t* buffer, std::uint64_t i, int value)
{
    // Keeps the low 16 bits, so -1 is stored as 0xFFFF and reads back as -1 or 65535 depending on
    // the isSigned passed to Sample16. Callers bring the value into range beforehand.
    const std::uint16_t raw = static_cast<std::uint16_t>(value);
    std::memcpy(buffer + 2 * i, &raw, 2);
}

int Sample8(const std::uint8_t* buffer, std::uint64_t i, bool isSigned)
{
    return isSigned ? static_cast<int>(static_cast<std::int8_t>(buffer[i])) : static_cast<int>(buffer[i]);
}

// The bytes of an element's value in the order of a little-endian stream (the order in which
// overlay bits and 8-bit table entries are packed), whatever its VR and the host.
bool GetStreamBytes(DcmElement* element, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    const Uint32 length = element->getLength();
    if (element->ident() == EVR_OW || element->ident() == EVR_US || element->ident() == EVR_SS ||
        element->ident() == EVR_xs || element->ident() == EVR_lt) {
        Uint16* words = nullptr;
        if (element->getUint16Array(words).bad() || words == nullptr) {
            // Signed elements deliver their value through the signed getter only. The cast below
            // changes the view and not the bits, which is all the byte split needs.
            Sint16* signedWords = nullptr;
            if (element->getSint16Array(signedWords).bad() || signedWords == nullptr)
                return false;
            words = reinterpret_cast<Uint16*>(signedWords);
        }
        bytes.resize(length);
        // Splitting by arithmetic rather than copying memory makes the result independent of the
        // host: the word 0x1234 always yields 0x34 and then 0x12.
        for (Uint32 i = 0; i < length; ++i)
            bytes[i] = static_cast<std::uint8_t>(i % 2 == 0 ? words[i / 2] & 0xFF : words[i / 2] >> 8);
        return true;
    }
    Uint8* data = nullptr;
    // A null pointer with length zero is an empty value and succeeds with no bytes; null with a
    // length is a failed read.
    if (element->getUint8Array(data).bad() || (data == nullptr && length > 0))
        return false;
    bytes.assign(data, data + length);
    return true;
}

// The 16-bit entries of a table element as numbers.
bool GetWords(DcmElement* element, std::vector<std::uint16_t>& words)
{
    // The element length is in bytes, two for each entry.
    const std::size_t count = element->getLength() / 2;
    Uint16* data = nullptr;
    if (element->getUint16Array(data).good() && data != nullptr) {
        words.assign(data, data + count);
        return true;
    }
    Sint16* signedData = nullptr;
    if (element->getSint16Array(signedData).good() && signedData != nullptr) {
        words.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            words[i] = static_cast<std::uint16_t>(signedData[i]);
        return true;
    }
    // Last resort for tables stored under a byte VR: pairs are joined low byte first, so 0x34,
    // 0x12 becomes 0x1234.
    std::vector<std::uint8_t> bytes;
    if (!GetStreamBytes(element, bytes))
        return false;
    words.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        words[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return true;
}

}  // namespace

std::uint64_t AImage::PixelCount() const
{
    // A negative dimension would turn into a huge count in the unsigned cast, so anything without
    // an area counts as zero pixels. Callers use that zero to skip their loops or refuse the work.
    if (width <= 0 || height <= 0)
        return 0;
    // Each factor is widened before the multiplication, because 50000 x 50000 already exceeds a
    // 32-bit int.
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
}

// ---- buffers -----------------------------------------------------------------------------

void AImage::FreeSharpened()
{
    // GetSharpenedPixels hands out an existing copy without comparing it to the pixels, so code
    // that alters the pixels or the strength has to drop the copy here.
    CMemoryManager::FreeBuffer(sharpenedBuffer, sharpenedBufferSize);
}

void AImage::FreePixelBuffers()
{
    FreeSharpened();
    CMemoryManager::FreeBuffer(pixelBuffer, pixelBufferSize);
    // Clearing the flag makes the next LoadPixelData decode the frame again instead of reporting
    // success without a buffer.
    pixelsLoaded = 0;
}

// The pin is a local object and so covers the allocation only, not the caller's later work. The
// size goes by reference, and callers pass that same variable on when they store or free the
// buffer.
std::uint8_t* AImage::AllocatePinningPixels(std::uint64_t& size)
{
    // A purge inside the allocation must not take the pixels this call goes on to read.
    const CMemoryManager::Pin pin({pixelBuffer});
    return CMemoryManager::AllocateBuffer(size);
}

// Takes ownership of newBuffer and releases the old pixels, so everything needed from the old
// buffer must have been read before the call. Dimensions, sample count and bit depth are left for
// the caller to update.
void AImage::ReplacePixelBuffer(std::uint8_t* newBuffer, std::uint64_t newSize)
{
    FreeSharpened();
    CMemoryManager::FreeBuffer(pixelBuffer, pixelBufferSize);
    pixelBuffer = newBuffer;
    pixelBufferSize = newSize;
}

// ---- loading -----------------------------------------------------------------------------

bool AImage::LoadPixelData()
{
    // The conversions below rewrite the buffer in place and must not run twice on one decode; a
    // slope, for instance, would be applied again.
    if (pixelsLoaded)
        return true;
    if (!DecodeCurrentFrame())
        return false;
    // These overlay bits lie above the high stored bit of the raw words. The grey conversion can
    // mask them away, so they have to be collected first.
    if (overlayPixelBits != 0)
        ExtractPixelBitOverlays();
    // With overlay attributes present but still no plane, the decoded buffer itself is tried as
    // the overlay. LoadOverlay accepts it only if the length fits and all nonzero words of the
    // first frame use the same single bit; the pixels are then cleared so the overlay doesn't also
    // show up as image content.
    if (overlayBitsAllocated >= 1 && overlayPlane.empty() && LoadOverlay(pixelBuffer, pixelBufferSize))
        std::memset(pixelBuffer, 0, pixelBufferSize);
    if (!ConvertColorPixels()) {
        FreePixelBuffers();
        return false;
    }
    pixelsLoaded = 1;
    return true;
}

bool AImage::DecodeCurrentFrame()
{
    // The meta information supplies the dimensions, bit layout and colour model used below, so it
    // is loaded on demand before anything else.
    if (!metaInfoLoaded && !LoadImageMetaInfo(false))
        return false;
    if (currentFrame < 0 || !OpenFile(false))
        return false;
    DcmDataset* data = dataset_->getDataset();
    const DcmItemAccess item(data);
    DcmPixelData* pixelData = item.GetPixelData();
    if (pixelData == nullptr)
        return false;

    // A missing or zero sample count is treated as one sample per pixel.
    sampsperpix = std::max(1, static_cast<int>(item.GetSint32(DCM_SamplesPerPixel)));
    // Colour data needs this attribute, and a missing one is filled in as 0, samples interleaved
    // by pixel. The change is made to the dataset in memory.
    if (sampsperpix >= 2 && !item.FindElement(DCM_PlanarConfiguration))
        data->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    if (bitsallocated <= 0)
        data->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(8 * sampsperpix));
    // Native 4:2:2 data holds one chroma pair for every two pixels, so a plain frame copy would
    // not give three bytes per pixel. It gets its own expansion.
    if (!isCompressed && sampsperpix == 3 && bitsallocated == 8 && Trim(photometricinterpretation) == "YBR_FULL_422")
        return DecodeNativeYbr422(pixelData);

    Uint32 frameSize = 0;
    if (item.GetUncompressedFrameSize(frameSize).bad() || frameSize == 0)
        return false;
    // This has to be asked before the decoder is started, since control would not come back from
    // such a frame.
    if (item.JpegFrameStallsTheToolkit(static_cast<Uint32>(currentFrame))) {
        VQ_LOG(LOG_ERROR,
               "AImage::DecodeCurrentFrame: frame %d of %s is damaged JPEG data that the decoder never ends on",
               currentFrame, fileName.c_str());
        FreePixelBuffers();
        return false;
    }
    // Pixel data is handled in 16-bit units, so an odd frame is rounded up: 3 x 5 grey pixels of 8
    // bits get 16 bytes instead of 15.
    std::uint64_t size = frameSize;
    if (size % 2 != 0)
        ++size;
    // The previous frame is released before the new allocation, so the two never have to fit in
    // memory together. From here on a failure leaves the image without pixels.
    FreePixelBuffers();
    pixelBuffer = CMemoryManager::AllocateBuffer(size);
    if (pixelBuffer == nullptr)
        return false;
    pixelBufferSize = size;

    // Must come before the decode, because the corrected attribute is written to the very dataset
    // that is handed to the decoder.
    AdjustCompressedColourModel(data);

    // Zero leaves it to the toolkit to find the fragment at which the frame starts.
    Uint32 startFragment = 0;
    OFString colourModel;
    const OFCondition decoded =
        pixelData->getUncompressedFrame(data, static_cast<Uint32>(currentFrame), startFragment, pixelBuffer,
                                        static_cast<Uint32>(pixelBufferSize), colourModel, nullptr);
    if (decoded.bad()) {
        FreePixelBuffers();
        return false;
    }
    // Records the colour model the decoder actually delivered. ConvertColorPixels goes by this and
    // not by the header when it decides whether YBR samples remain to be converted.
    decodedColorModel_.assign(colourModel.c_str(), colourModel.length());
    return true;
}

bool AImage::DecodeNativeYbr422(DcmPixelData* pixelData)
{
    const std::uint64_t n = PixelCount();
    const std::uint64_t frameBytes = ColourSamples::Ybr422FrameBytes(n);
    // Frames lie back to back, so frame k starts k whole frames into the value. The product is
    // formed in 64 bits.
    const std::uint64_t offset = frameBytes * static_cast<std::uint64_t>(currentFrame);
    FreePixelBuffers();
    // The frame has to lie entirely inside the stored value. As that length is a 32-bit number,
    // passing this test also means the offset survives the cast to Uint32 below.
    if (n == 0 || offset + frameBytes > pixelData->getLength() || frameBytes > std::numeric_limits<Uint32>::max())
        return false;
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(frameBytes));
    if (pixelData->getPartialValue(stored.data(), static_cast<Uint32>(offset), static_cast<Uint32>(frameBytes), nullptr)
            .bad())
        return false;
    // Expansion yields three bytes for each pixel, again rounded up to an even length.
    std::uint64_t size = n * 3;
    if (size % 2 != 0)
        ++size;
    pixelBuffer = CMemoryManager::AllocateBuffer(size);
    if (pixelBuffer == nullptr)
        return false;
    pixelBufferSize = size;
    ColourSamples::ExpandYbr422(stored.data(), n, pixelBuffer);
    // The chroma now has full resolution: the YBR_FULL conversion finishes it.
    planar = 0;
    decodedColorModel_ = "YBR_FULL";
    return true;
}

bool AImage::ApplyModalityLut()
{
    const int b = BytesPerSample();
    // False means that nothing was touched, which is the callers' signal to apply the slope
    // instead. It is not an error.
    if (modalityLut.empty() || sampsperpix != 1 || (b != 1 && b != 2))
        return false;
    // The count is limited by what the buffer holds as well, so a short frame is never read past
    // its end.
    const std::uint64_t n = std::min(PixelCount(), pixelBufferSize / static_cast<std::uint64_t>(b));
    const int last = static_cast<int>(modalityLut.size()) - 1;
    for (std::uint64_t i = 0; i < n; ++i) {
        const int stored = b == 2 ? Sample16(pixelBuffer, i, issigned) : Sample8(pixelBuffer, i, issigned);
        // Values outside the table take its first or last entry. With a first value of -1024 and
        // 4096 entries, stored -2000 gives index 0, and stored 5000 gives 6024, which is cut to
        // 4095.
        const std::uint16_t value =
            modalityLut[static_cast<std::size_t>(std::clamp(stored - modalityLutFirst, 0, last))];
        // A 16-bit table entry may not fit an 8-bit pixel, so it saturates there: 300 is stored as
        // 255 and does not wrap to 44.
        if (b == 2)
            PutSample16(pixelBuffer, i, value);
        else
            pixelBuffer[i] = static_cast<std::uint8_t>(std::min<int>(value, 255));
    }
    // The table's values are unsigned, of the table's bits.
    issigned = 0;
    if (b == 2)
        bitsstored = std::clamp(modalityLutBits, 1, 16);
    return true;
}

bool AImage::ConvertColorPixels()
{
    // The order of the steps matters: grey values are rescaled first, then planes are interleaved,
    // then YBR becomes RGB, and palette indices are looked up last, since that step changes the
    // sample count to three.
    const int b = BytesPerSample();
    if (b == 2 && !ConvertGreySamples())
        return false;
    // An 8-bit grey image's modality table replaces its slope.
    if (b == 1 && !ApplyModalityLut() && slope != 1) {
        // Counts samples rather than pixels, so on colour images each channel is scaled.
        const std::uint64_t n = std::min(PixelCount() * static_cast<std::uint64_t>(sampsperpix), pixelBufferSize);
        // Results saturate at the limits of the current signedness: with slope 2 an unsigned 200
        // becomes 255, and a signed 100 becomes 127.
        const int low = issigned ? -128 : 0;
        const int high = issigned ? 127 : 255;
        for (std::uint64_t i = 0; i < n; ++i)
            pixelBuffer[i] =
                static_cast<std::uint8_t>(TruncateClamped(Sample8(pixelBuffer, i, issigned) * slope, low, high));
    }
    if (b == 1 && sampsperpix == 3) {
        // Interleaving has to precede the colour conversion, which expects the three samples of a
        // pixel in neighbouring bytes.
        if (planar != 0 && !isLossy && !ConvertPlanarToInterleaved()) {
            FreePixelBuffers();
            return false;
        }
        if (decodedColorModel_ == "YBR_FULL")
            ConvertYbrFullToRgb();
    }
    // The sample count test keeps RGB data from being taken for indices, because
    // ConvertPaletteToRgb leaves three samples per pixel behind.
    if (photometricinterpretation.find("PALETTE COLOR") != std::string::npos && !paletteRed.empty() &&
        !paletteGreen.empty() && !paletteBlue.empty() && sampsperpix == 1 && !ConvertPaletteToRgb()) {
        FreePixelBuffers();
        return false;
    }
    return true;
}

bool AImage::ConvertGreySamples()
{
    const std::uint64_t n = std::min(PixelCount(), pixelBufferSize / 2);
    std::uint8_t* buffer = pixelBuffer;

    // Keep the stored bits: high-aligned data moves down first, signed data is sign-extended
    // from its high stored bit.
    if (bithigh > 0 && bithigh < bitsallocated && bitsstored >= 1 && bitsstored <= bithigh + 1 && bitsstored < 16) {
        // The distance of the lowest stored bit from bit 0. With bithigh 15 and 12 stored bits the
        // shift is 4 and the word 0x1230 becomes 0x123; with bithigh 11 the shift is 0 and only
        // the bits above are cut.
        const int shift = bithigh - bitsstored + 1;
        const std::uint32_t mask = (1u << bitsstored) - 1;
        const std::uint32_t signBit = 1u << (bitsstored - 1);
        for (std::uint64_t i = 0; i < n; ++i) {
            // The word is read as unsigned so that the shift brings in zeros. For signed 12-bit
            // data the sign bit is 0x800: the value 0x800 is filled up to 0xF800, which reads as
            // -2048.
            std::uint32_t value = (static_cast<std::uint32_t>(Sample16(buffer, i, false)) >> shift) & mask;
            if (issigned && (value & signBit) != 0)
                value |= ~mask;
            PutSample16(buffer, i, static_cast<int>(value & 0xFFFF));
        }
    }

    // Reads the samples under the signedness in force at the time of the call, so it is called
    // again after each step that changes values or sign. The start values lie outside any 16-bit
    // sample; without samples highest - lowest stays negative.
    auto range = [&](int& lowest, int& highest) {
        lowest = 100000;
        highest = -100000;
        for (std::uint64_t i = 0; i < n; ++i) {
            const int value = Sample16(buffer, i, issigned);
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    };
    int lowest = 0;
    int highest = 0;

    // A modality table replaces slope and intercept.
    if (ApplyModalityLut()) {
        range(lowest, highest);
        while (bitsstored < 16 && std::ldexp(1.0, bitsstored) < highest - lowest)
            ++bitsstored;
        return true;
    }

    // The slope keeps the signedness, so an unsigned 40000 with slope 2 stops at 65535.
    const int low = issigned ? -32768 : 0;
    const int high = issigned ? 32767 : 65535;
    if (slope != 1) {
        for (std::uint64_t i = 0; i < n; ++i)
            PutSample16(buffer, i, TruncateClamped(Sample16(buffer, i, issigned) * slope, low, high));
    }

    // Measured after the slope, because the sign decision below concerns the values the intercept
    // will be added to.
    range(lowest, highest);
    if (!issigned && bitsstored < 16 && highest - lowest > 32768)
        issigned = 1;
    // The switch to signed has to happen before the intercept is added, or negative results would
    // be clamped to 0. Samples of 0 to 4095 with intercept -1024 reach down to -1024 and need it.
    if (lowest + intercept < 0)
        issigned = 1;

    if (intercept != 0) {
        // The limits are worked out anew since issigned may just have changed. In the example
        // above a sample of 0 now becomes -1024 and is stored as 0xFC00.
        const int outLow = issigned ? -32768 : 0;
        const int outHigh = issigned ? 32767 : 65535;
        for (std::uint64_t i = 0; i < n; ++i)
            PutSample16(buffer, i, TruncateClamped(Sample16(buffer, i, issigned) + intercept, outLow, outHigh));
    }

    range(lowest, highest);
    // Widens the stored bits until the span of values fits, up to 16. A span of 5000 at 12 bits
    // exceeds 4096 and goes to 13 bits, where 8192 is enough.
    while (bitsstored < 16 && (bitsstored < 0 || std::ldexp(1.0, bitsstored) < highest - lowest))
        ++bitsstored;
    if (slope < 0)
        isinvertcontrast = 1;
    return true;
}

bool AImage::ConvertPlanarToInterleaved()
{
    // The number of pixels is also the distance between the planes in the copy.
    const std::uint64_t n = std::min(PixelCount(), pixelBufferSize / 3);
    std::uint64_t size = pixelBufferSize;
    std::uint8_t* copy = AllocatePinningPixels(size);
    if (copy == nullptr)
        return false;
    // The pixels are rewritten in place, so the planes have to be read from a copy. Two pixels
    // stored as R1 R2 G1 G2 B1 B2 come out as R1 G1 B1 R2 G2 B2.
    std::memcpy(copy, pixelBuffer, pixelBufferSize);
    for (std::uint64_t i = 0; i < n; ++i) {
        pixelBuffer[3 * i] = copy[i];
        pixelBuffer[3 * i + 1] = copy[n + i];
        pixelBuffer[3 * i + 2] = copy[2 * n + i];
    }
    CMemoryManager::FreeBuffer(copy, size);
    // Records the new layout, so later code doesn't reorder the samples again.
    planar = 0;
    return true;
}

void AImage::ConvertYbrFullToRgb()
{
    const std::uint64_t n = std::min(PixelCount(), pixelBufferSize / 3);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint8_t* p = pixelBuffer + 3 * i;
        // All three inputs are taken out before p is overwritten, since each output depends on
        // more than one of them. For Y 100, Cb 128, Cr 228 the result is R 240, G 29, B 100.
        const double y = p[0];
        const double cb = p[1] - 128.0;
        const double cr = p[2] - 128.0;
        p[0] = ClampByte(y + 1.402 * cr);
        p[1] = ClampByte(y - 0.344136 * cb - 0.714136 * cr);
        p[2] = ClampByte(y + 1.772 * cb);
    }
}

bool AImage::ConvertPaletteToRgb()
{
    const int b = BytesPerSample();
    // Pixels that can't be looked up are left as they are and still count as success, because the
    // caller throws the buffer away on false.
    if (b > 2 || paletteEntries <= 0)
        return true;
    const std::uint64_t n = std::min(PixelCount(), pixelBufferSize / static_cast<std::uint64_t>(b));
    std::uint64_t size = n * 3;
    std::uint8_t* rgb = AllocatePinningPixels(size);
    if (rgb == nullptr)
        return false;
    // Two-byte entries are kept high byte first, so stepping by the entry size lands on the high
    // byte: entry 5 of a two-byte table is read at byte 10, and 0xABCD contributes 0xAB.
    const std::size_t stride = static_cast<std::size_t>(paletteEntryBytes);
    for (std::uint64_t i = 0; i < n; ++i) {
        const int value = b == 2 ? Sample16(pixelBuffer, i, issigned) : Sample8(pixelBuffer, i, issigned);
        // Indices outside the table use its nearest end: with first value 0 and 256 entries, a
        // pixel of 300 takes entry 255.
        const std::size_t index =
            static_cast<std::size_t>(std::clamp(value - paletteFirstMapped, 0, paletteEntries - 1));
        rgb[3 * i] = paletteRed[index * stride];
        rgb[3 * i + 1] = paletteGreen[index * stride];
        rgb[3 * i + 2] = paletteBlue[index * stride];
    }
    if (b == 2) {
        bitsallocated = 8;
        bitsstored = 8;
        bithigh = 7;
    }
    // The indices are released here, so the swap has to wait until the lookup loop is finished.
    ReplacePixelBuffer(rgb, size);
    sampsperpix = 3;
    return true;
}

bool AImage::LoadPaletteLUTs(DcmItem* dataset)
{
    const DcmItemAccess item(dataset);
    // The old tables go first, so every early return below leaves the image without a palette
    // instead of with the previous one.
    paletteRed.clear();
    paletteGreen.clear();
    paletteBlue.clear();
    paletteEntries = paletteEntryBytes = paletteFirstMapped = 0;
    if (photometricinterpretation.find("PALETTE COLOR") == std::string::npos)
        return false;

    const DcmTagKey descriptors[3] = {DCM_RedPaletteColorLookupTableDescriptor,
                                      DCM_GreenPaletteColorLookupTableDescriptor,
                                      DCM_BluePaletteColorLookupTableDescriptor};
    const DcmTagKey tables[3] = {DCM_RedPaletteColorLookupTableData, DCM_GreenPaletteColorLookupTableData,
                                 DCM_BluePaletteColorLookupTableData};
    int count = -1;
    int bits[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        // The descriptor may be held as a signed number, so it is cut back to its 16 bits. A count
        // of 65536 doesn't fit in 16 bits and is written as 0.
        int entries = item.GetSint32(descriptors[c], 0) & 0xFFFF;
        if (entries == 0)
            entries = 65536;
        // One index and one entry count serve all three colours at lookup, so tables of different
        // length are refused.
        if (count >= 0 && entries != count)
            return false;
        count = entries;
        bits[c] = item.GetSint32(descriptors[c], 2) & 0xFFFF;
    }
    const int firstRaw = item.GetSint32(descriptors[0], 1) & 0xFFFF;
    // The first mapped value has the signedness of the pixels: 0xFF00 means -256 for signed pixels
    // and 65280 for unsigned ones. Therefore issigned must be known before this runs.
    const int firstMapped = issigned ? static_cast<int>(static_cast<std::int16_t>(firstRaw)) : firstRaw;

    DcmElement* elements[3];
    for (int c = 0; c < 3; ++c) {
        elements[c] = item.FindElement(tables[c]).Get();
        // If just one plain table is missing, all three colours are taken from the segmented form;
        // the two are not mixed.
        if (elements[c] == nullptr)
            return LoadSegmentedPaletteLUTs(dataset, count, bits, firstMapped);
    }
    const Uint32 length = elements[0]->getLength();
    if (elements[1]->getLength() != length || elements[2]->getLength() != length ||
        length % static_cast<Uint32>(count) != 0)
        return false;
    // The entry width follows from the data: 256 entries in 512 bytes make two bytes each.
    const int entryBytes = static_cast<int>(length / static_cast<Uint32>(count));
    if (entryBytes != 1 && entryBytes != 2)
        return false;
    // The declared depth has to agree with the width found, so 8-bit entries spread over 16-bit
    // words are refused here, as is a depth of 12.
    for (int c = 0; c < 3; ++c)
        if (bits[c] != 8 * entryBytes)
            return false;

    std::vector<std::uint8_t> read[3];
    for (int c = 0; c < 3; ++c) {
        if (entryBytes == 1) {
            if (!GetStreamBytes(elements[c], read[c]) || read[c].size() != length)
                return false;
        } else {
            std::vector<std::uint16_t> words;
            if (!GetWords(elements[c], words) || words.size() * 2 != length)
                return false;
            read[c].resize(length);
            for (std::size_t i = 0; i < words.size(); ++i) {
                // The high byte goes first so that ConvertPaletteToRgb finds the significant byte
                // at the start of each entry, whatever the host's byte order: 0x12AB is kept as
                // 0x12, 0xAB.
                read[c][2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
                read[c][2 * i + 1] = static_cast<std::uint8_t>(words[i] & 0xFF);
            }
        }
    }
    // The members are set only after all three tables have passed, so a partial palette is never
    // visible.
    paletteRed = std::move(read[0]);
    paletteGreen = std::move(read[1]);
    paletteBlue = std::move(read[2]);
    paletteEntries = count;
    paletteEntryBytes = entryBytes;
    paletteFirstMapped = firstMapped;
    return true;
}

bool AImage::LoadSegmentedPaletteLUTs(DcmItem* dataset, int count, const int bits[3], int firstMapped)
{
    const DcmItemAccess item(dataset);
    const DcmTagKey tables[3] = {DCM_SegmentedRedPaletteColorLookupTableData,
                                 DCM_SegmentedGreenPaletteColorLookupTableData,
                                 DCM_SegmentedBluePaletteColorLookupTableData};
    std::vector<std::uint8_t> expanded[3];
    // Red decides the entry width and the loop holds all three colours to it. A depth other than 8
    // or 16 fails the comparison there.
    const int entryBytes = bits[0] == 8 ? 1 : 2;
    for (int c = 0; c < 3; ++c) {
        if (bits[c] != 8 * entryBytes)
            return false;
        DcmElement* element = item.FindElement(tables[c]).Get();
        std::vector<std::uint16_t> segments;
        std::vector<std::uint16_t> values;
        // The segments must expand to the descriptor's entry count, which is passed along; without
        // that the clamped index used at lookup could leave the table.
        if (element == nullptr || !GetWords(element, segments) ||
            !ColourSamples::ExpandSegmentedTable(segments, static_cast<std::size_t>(count), values))
            return false;
        // The plain tables' layout: one byte an entry, or two with the high byte first.
        expanded[c].resize(values.size() * static_cast<std::size_t>(entryBytes));
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (entryBytes == 1) {
                expanded[c][i] = static_cast<std::uint8_t>(values[i] & 0xFF);
            } else {
                expanded[c][2 * i] = static_cast<std::uint8_t>(values[i] >> 8);
                expanded[c][2 * i + 1] = static_cast<std::uint8_t>(values[i] & 0xFF);
            }
        }
    }
    paletteRed = std::move(expanded[0]);
    paletteGreen = std::move(expanded[1]);
    paletteBlue = std::move(expanded[2]);
    paletteEntries = count;
    paletteEntryBytes = entryBytes;
    paletteFirstMapped = firstMapped;
    return true;
}

void AImage::ReadModalityLut(DcmItem* dataset)
{
    modalityLut.clear();
    modalityLutFirst = modalityLutBits = 0;
    DcmSequenceOfItems* sequence = DcmItemAccess(dataset).FindSequence(DCM_ModalityLUTSequence);
    // Having no table is the normal case and is not logged; the slope and intercept are then used.
    if (sequence == nullptr || sequence->card() == 0)
        return;
    const DcmItemAccess table(sequence->getItem(0));
    int entries = table.GetSint32(DCM_LUTDescriptor, 0) & 0xFFFF;
    if (entries == 0)
        entries = 65536;
    const int firstRaw = table.GetSint32(DCM_LUTDescriptor, 1) & 0xFFFF;
    const int bits = table.GetSint32(DCM_LUTDescriptor, 2) & 0xFFFF;
    DcmElement* data = table.FindElement(DCM_LUTData).Get();
    std::vector<std::uint16_t> words;
    // A table shorter than declared is refused because lookups could not rely on the count. A
    // longer one is accepted and cut to the declared length below.
    if (data == nullptr || bits < 1 || bits > 16 || !GetWords(data, words) ||
        words.size() < static_cast<std::size_t>(entries)) {
        VQ_LOG(1, "AImage::ReadModalityLut - the Modality LUT Sequence holds no usable table.");
        return;
    }
    words.resize(static_cast<std::size_t>(entries));
    // Removes bits above the declared depth: 12 bits give 0xFFF. The shift is done in 32 bits, so
    // a depth of 16 yields 0xFFFF correctly.
    const std::uint16_t mask = static_cast<std::uint16_t>((1u << bits) - 1);
    for (std::uint16_t& w : words)
        w = static_cast<std::uint16_t>(w & mask);
    modalityLut = std::move(words);
    modalityLutFirst = issigned ? static_cast<int>(static_cast<std::int16_t>(firstRaw)) : firstRaw;
    modalityLutBits = bits;
}

// ---- overlays ----------------------------------------------------------------------------

void AImage::ReadOverlayGroups(DcmItem* dataset)
{
    const DcmItemAccess item(dataset);
    overlayPixelBits = 0;
    overlayFromData_ = false;
    // Overlays live in a repeating group, of which only the even numbers are valid.
    for (Uint16 group = 0x6000; group <= 0x60FE; group = static_cast<Uint16>(group + 2)) {
        // Only graphics overlays are taken; regions of interest and groups that don't exist are
        // passed over.
        if (Trim(item.GetString(DcmTagKey(group, 0x0040))) != "G")
            continue;
        const int bitsAllocated = item.GetSint32(DcmTagKey(group, 0x0100));
        const int bitPosition = item.GetSint32(DcmTagKey(group, 0x0102));
        // The plane is addressed by pixel number, so an overlay with other dimensions than the
        // image can't be used. The bit position has to lie within the allocated word.
        if (bitsAllocated < 1 || bitsAllocated > 32 || bitPosition < 0 || bitPosition >= bitsAllocated ||
            item.GetSint32(DcmTagKey(group, 0x0010)) != height || item.GetSint32(DcmTagKey(group, 0x0011)) != width)
            continue;
        int frames = item.GetSint32(DcmTagKey(group, 0x0015));
        int origin = item.GetSint32(DcmTagKey(group, 0x0051));
        // Without a usable frame count the overlay is a single plane, and its origin entry is
        // disregarded.
        if (frames < 1) {
            frames = 1;
            origin = 0;
        }
        // These members must be set before LoadOverlay is called, as it takes the frame count,
        // word size and bit position from them.
        overlayFrames = frames;
        overlayOrigin = origin;
        overlayBitsAllocated = bitsAllocated;
        overlayBitPosition = bitPosition;
        if (DcmElement* bits = item.FindElement(DcmTagKey(group, 0x3000)).Get()) {
            std::vector<std::uint8_t> bytes;
            if (!GetStreamBytes(bits, bytes) || !LoadOverlay(bytes.data(), bytes.size()))
                overlayBitsAllocated = 0;
            else
                overlayFromData_ = true;
        } else if (bitsAllocated == bitsallocated && bitPosition > bithigh) {
            // The older form: the overlay is one unused high bit of every stored pixel word.
            overlayPixelBits |= 1u << bitPosition;
        }
    }
}

void AImage::ExtractPixelBitOverlays()
{
    const int b = BytesPerSample();
    const std::uint64_t n = PixelCount();
    // The size test covers all pixels at once, which lets the loop below read without checking
    // each one.
    if (sampsperpix != 1 || (b != 1 && b != 2) || n == 0 || n * static_cast<std::uint64_t>(b) > pixelBufferSize)
        return;
    // Positions beyond the pixel word are dropped, since an 8-bit sample has no bit above 7.
    const std::uint32_t bits = overlayPixelBits & (b == 2 ? 0xFFFFu : 0xFFu);
    if (overlayFromData_) {
        if (overlayPlane.size() < n)
            overlayPlane.resize(static_cast<std::size_t>(n), 0);
    } else {
        // The plane is the current frame's only.
        overlayPlane.assign(static_cast<std::size_t>(n), 0);
        // The bits come from one decoded frame, so the frame count and origin from the header no
        // longer describe the plane.
        overlayFrames = 1;
        overlayOrigin = 0;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint32_t word =
            b == 2 ? static_cast<std::uint32_t>(Sample16(pixelBuffer, i, false)) : pixelBuffer[i];
        // With the mask 0x1000 the word 0x1ABC sets the overlay pixel. Bits of several groups end
        // up in the same plane.
        if ((word & bits) != 0)
            overlayPlane[static_cast<std::size_t>(i)] = 1;
    }
}

bool AImage::LoadOverlay(const std::uint8_t* bits, std::uint64_t length)
{
    const std::uint64_t n = PixelCount();
    const int a = overlayBitsAllocated;
    if (bits == nullptr || length == 0 || n == 0 || a < 1 || a > 32 || overlayFrames < 1)
        return false;
    const std::uint64_t frames = static_cast<std::uint64_t>(overlayFrames);
    const std::uint64_t perFrame = (n * static_cast<std::uint64_t>(a) + 7) / 8;
    // Guards the multiplication below, whose wrapped result could otherwise match a short length.
    if (perFrame > std::numeric_limits<std::uint64_t>::max() / frames)
        return false;
    const std::uint64_t expected = perFrame * frames;
    // Overlay Data of odd length carries one pad byte.
    if (length != expected && length != expected + 1)
        return false;

    // Bits are packed starting at the lowest: index 10 is bit 2 of byte 1.
    auto bitAt = [bits](std::uint64_t index) { return (bits[index / 8] >> (index % 8)) & 1; };
    int position = overlayBitPosition;
    // The first frame is searched for the bit really in use. It stays -1 if no bit is set, and the
    // position from the header is then kept.
    int realPosition = -1;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t value = 0;
        const std::uint64_t start = i * static_cast<std::uint64_t>(a);
        if (a == 1) {
            value = bitAt(start);
        } else {
            for (int k = 0; k < a; ++k)
                value |= static_cast<std::uint64_t>(bitAt(start + static_cast<std::uint64_t>(k))) << k;
        }
        if (value == 0)
            continue;
        if (realPosition < 0) {
            // Clearing the lowest set bit must leave nothing. 0x10 passes and gives position 4,
            // while 0x0C leaves 0x08 and shows that the words are not a one-bit overlay.
            if ((value & (value - 1)) != 0)
                return false;
            realPosition = 0;
            while ((value >> realPosition) != 1)
                ++realPosition;
        } else if (value != (std::uint64_t{1} << realPosition)) {
            return false;
        }
    }
    // The data takes precedence over the header, and the member is corrected too.
    if (realPosition >= 0 && realPosition != position) {
        VQ_LOG(2, "AImage::LoadOverlay - Real overlay bit position differs from stored in file.");
        position = realPosition;
        overlayBitPosition = realPosition;
    }

    const std::uint64_t planeSize = frames * n;
    const CMemoryManager* budget = CMemoryManager::GetInstance();
    // The plane needs a byte for each pixel of each frame. Checking against the memory budget
    // first stops an absurd frame count from causing an enormous allocation.
    if (budget == nullptr || planeSize > budget->GetBudget())
        return false;
    // A later group with more frames enlarges the plane; the bits already set stay.
    if (overlayPlane.size() < planeSize)
        overlayPlane.resize(static_cast<std::size_t>(planeSize), 0);
    for (std::uint64_t i = 0; i < planeSize; ++i)
        if (bitAt(i * static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(position)))
            overlayPlane[static_cast<std::size_t>(i)] = 1;
    return true;
}

// ---- rotation and mirroring --------------------------------------------------------------

bool AImage::CanTransformPixels() const
{
    // Whole pixels are moved, of one to four bytes: 16-bit grey has 2 and 8-bit RGB has 3, whereas
    // 16-bit RGB would have 6 and is refused.
    const int pixelBytes = BytesPerSample() * sampsperpix;
    return pixelBuffer != nullptr && width >= 10 && height >= 10 && pixelBytes >= 1 && pixelBytes <= 4 &&
           PixelCount() * static_cast<std::uint64_t>(pixelBytes) <= pixelBufferSize;
}

bool AImage::TransposePixels(bool updateCode)
{
    if (!CanTransformPixels())
        return false;
    const int pixelBytes = BytesPerSample() * sampsperpix;
    std::uint64_t size = pixelBufferSize;
    std::uint8_t* rotated = AllocatePinningPixels(size);
    if (rotated == nullptr)
        return false;
    // The buffer can be longer than the pixels, for example by a pad byte, and the rotation need
    // not fill that rest.
    std::memset(rotated, 0, size);
    PixelTransforms::RotateClockwise(pixelBuffer, rotated, width, height, pixelBytes);
    ReplacePixelBuffer(rotated, size);
    // The overlay is turned before the swap because TransposeOverlay still needs the old width and
    // height.
    TransposeOverlay();
    std::swap(width, height);
    if (updateCode)
        orientationCode = PixelTransforms::CodeAfterQuarterTurn(orientationCode);
    return true;
}

bool AImage::FlipPixels(bool horizontal, bool vertical, bool updateCode)
{
    if (!CanTransformPixels())
        return false;
    const int pixelBytes = BytesPerSample() * sampsperpix;
    // The mirroring works in place and the buffer pointer stays the same, so the sharpened copy
    // would silently show the old orientation.
    FreeSharpened();
    PixelTransforms::Mirror(pixelBuffer, width, height, pixelBytes, horizontal, vertical);
    FlipOverlay(horizontal, vertical);
    if (updateCode)
        orientationCode = PixelTransforms::CodeAfterMirror(orientationCode, horizontal, vertical);
    return true;
}

void AImage::TransposeOverlay()
{
    const std::uint64_t n = PixelCount();
    // Also covers an image without overlay, whose plane is empty.
    if (n == 0 || overlayPlane.size() < n)
        return;
    std::vector<std::uint8_t> rotated(overlayPlane.size(), 0);
    // The number of frames is derived from the plane's real size, not from overlayFrames, so no
    // frame is addressed beyond its end. Each frame is turned on its own.
    const std::uint64_t frames = overlayPlane.size() / n;
    for (std::uint64_t f = 0; f < frames; ++f)
        PixelTransforms::RotateClockwise(overlayPlane.data() + f * n, rotated.data() + f * n, width, height, 1);
    overlayPlane.swap(rotated);
}

void AImage::FlipOverlay(bool horizontal, bool vertical)
{
    const std::uint64_t n = PixelCount();
    if (n == 0 || overlayPlane.size() < n)
        return;
    const std::uint64_t frames = overlayPlane.size() / n;
    for (std::uint64_t f = 0; f < frames; ++f)
        PixelTransforms::Mirror(overlayPlane.data() + f * n, width, height, 1, horizontal, vertical);
}

bool AImage::ApplyOrientationToPixels()
{
    // Images too small to turn keep their code and pending changes.
    if (!CanTransformPixels())
        return false;
    // All steps are fixed before the first one runs, because TransposePixels changes
    // orientationCode. The quarter turn comes first and the mirroring is applied to the turned
    // pixels.
    const PixelTransforms::Steps steps = PixelTransforms::StepsForCode(orientationCode);
    if (steps.quarterTurn)
        TransposePixels(true);
    if (steps.horizontal || steps.vertical || steps.quarterTurn)
        FlipPixels(steps.horizontal, steps.vertical, true);
    // The pixels themselves now carry the orientation, so code and pending change are reset to
    // keep it from being applied a second time.
    orientationCode = 0;
    pendingOrientation = 0;
    return true;
}

// ---- sharpening --------------------------------------------------------------------------

void AImage::SetSharpenLevel(int strength)
{
    // An unchanged strength keeps the existing copy, so repeated requests don't sharpen again.
    if (strength != sharpenLevel) {
        sharpenLevel = strength;
        FreeSharpened();
    }
}

const std::uint8_t* AImage::GetSharpenedPixels(int strength)
{
    // Drops a copy made at another strength before the test for an existing one below.
    SetSharpenLevel(strength);
    // The image keeps ownership of whichever buffer is returned. The pointer is null if no pixels
    // are loaded, and it goes stale once the pixels or the strength change.
    if (strength == 0 || pixelBuffer == nullptr)
        return pixelBuffer;
    if (sharpenedBuffer != nullptr)
        return sharpenedBuffer;
    const std::uint64_t n = PixelCount();
    const int b = BytesPerSample();
    if (sampsperpix == 1 && b <= 2 && n * static_cast<std::uint64_t>(b) <= pixelBufferSize) {
        std::uint64_t size = pixelBufferSize;
        std::uint8_t* copy = AllocatePinningPixels(size);
        // When memory is short the caller gets the plain pixels rather than nothing; no copy is
        // stored, so the next request tries again.
        if (copy == nullptr)
            return pixelBuffer;
        std::memcpy(copy, pixelBuffer, pixelBufferSize);
        SharpenPixels(strength, pixelBuffer, copy, width, height, width, bitsallocated, issigned != 0);
        sharpenedBuffer = copy;
        sharpenedBufferSize = size;
        return sharpenedBuffer;
    }
    if (sampsperpix == 3 && b == 1 && n * 3 <= pixelBufferSize) {
        std::uint64_t size = pixelBufferSize;
        std::uint8_t* copy = AllocatePinningPixels(size);
        if (copy == nullptr)
            return pixelBuffer;
        std::memcpy(copy, pixelBuffer, pixelBufferSize);
        std::vector<std::int16_t> plane(static_cast<std::size_t>(n));
        std::vector<std::int16_t> sharpened(static_cast<std::size_t>(n));
        // Colour is sharpened through a single 16-bit plane with one value per pixel, which is
        // then written back into the copy. The three channels are not filtered separately.
        MakeValuePlane(copy, plane.data(), n);
        SharpenPixels(strength, plane.data(), sharpened.data(), width, height, width, 16, false);
        ApplyValuePlane(sharpened.data(), copy, n);
        sharpenedBuffer = copy;
        sharpenedBufferSize = size;
        return sharpenedBuffer;
    }
    // Other layouts, such as 16-bit colour, are returned without sharpening.
    return pixelBuffer;
}

void AImage::AdjustCompressedColourModel(DcmItem* dataset)
{
    bool isYCbCr = false;
    if (DcmItemAccess(dataset).IsJpegYCbCr(isYCbCr).bad())
        return;  // no JPEG stream to ask (native data among others)
    // The JPEG stream is believed over the header. Relabelling as RGB is limited to several
    // samples per pixel, so a grey image is never declared to be colour; only the dataset is
    // changed, not the member.
    const bool saysYbr = photometricinterpretation.find("YBR") != std::string::npos;
    if (isYCbCr && !saysYbr)
        dataset->putAndInsertString(DCM_PhotometricInterpretation, "YBR_FULL");
    else if (!isYCbCr && sampsperpix > 1 && saysYbr)
        dataset->putAndInsertString(DCM_PhotometricInterpretation, "RGB");
}
