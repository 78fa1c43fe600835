/*
 * Finds a JPEG 2000 code stream in a byte range and decodes it into frame samples. Locate strips
 * any JP2 wrapping, so OpenJPEG gets a bare code stream through three callbacks that share one
 * MemoryStream, and the colour reported comes from the layout rather than from JP2 boxes. Decode
 * reads the header first, lets FittingSize compare it with the layout and the output size, and
 * only then decodes and writes. Each call builds and destroys its own codec, stream and image, so
 * calls share no state here.
 */
#include "imaging/J2KCodeStream.h"

#include "platform/SystemFacts.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace J2KCodeStream {

namespace {

constexpr std::size_t kMinimumHeader = 48;    // a shorter stream cannot hold SOC and SIZ
constexpr std::size_t kPrecisionOffset = 42;  // Ssiz of the first component
constexpr int kMaxThreads = 4;
constexpr std::uint32_t kBoxCodeStream = 0x6A703263;  // "jp2c"
constexpr std::uint32_t kBoxSignature = 0x6A502020;   // "jP  "

std::uint32_t ReadBig32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool StartsRawStream(const std::uint8_t* data, std::size_t length)
{
    return length >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51;
}

// The bytes OpenJPEG reads from: a window on the caller's buffer.
struct MemoryStream {
    const std::uint8_t* data;
    std::size_t length;
    // Stays between 0 and length in all three callbacks, so length - position cannot wrap around.
    std::size_t position = 0;
};

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    const std::size_t left = stream->length - stream->position;
    // OpenJPEG takes -1 as the end of the data; a read shorter than count is allowed.
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(count, left);
    std::memcpy(buffer, stream->data + stream->position, n);
    stream->position += n;
    return n;
}

OPJ_OFF_T SkipBytes(OPJ_OFF_T count, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    // Moves are cut at either end and the distance really moved is returned: from position 10, a
    // skip of -30 returns -10.
    if (count < 0) {
        const auto back = std::min<std::size_t>(static_cast<std::size_t>(-count), stream->position);
        stream->position -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const auto ahead = std::min<std::size_t>(static_cast<std::size_t>(count), stream->length - stream->position);
    stream->position += ahead;
    return static_cast<OPJ_OFF_T>(ahead);
}

OPJ_BOOL SeekBytes(OPJ_OFF_T offset, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    if (offset < 0 || static_cast<std::uint64_t>(offset) > stream->length)
        return OPJ_FALSE;
    stream->position = static_cast<std::size_t>(offset);
    return OPJ_TRUE;
}

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// The components written: 3 when all three match the first in size and precision, else 1.
unsigned ComponentsToWrite(const opj_image_t& image)
{
    if (image.numcomps != 3)
        return 1;
    const opj_image_comp_t& first = image.comps[0];
    for (unsigned i = 1; i < 3; ++i) {
        const opj_image_comp_t& other = image.comps[i];
        // One index runs over all three planes when they are interleaved, so a smaller plane, such
        // as subsampled chroma, would be read past its end.
        if (other.w != first.w || other.h != first.h || other.prec != first.prec)
            return 1;
    }
    return 3;
}

// The size the frame needs for the image as its header describes it; 0 when it does not
// fit the layout or the buffer.
std::size_t FittingSize(const opj_image_t& image, const FrameLayout& layout, std::size_t outSize)
{
    if (image.numcomps == 0 || image.comps == nullptr)
        return 0;
    const opj_image_comp_t& first = image.comps[0];
    const unsigned n = ComponentsToWrite(image);
    if (first.prec == 0 || first.prec > 16 || first.w == 0 || first.h == 0)
        return 0;
    if (layout.bytesPerSample != 1 && layout.bytesPerSample != 2)
        return 0;
    if (first.prec > 8 && layout.bytesPerSample == 1)
        return 0;
    // columns 0 turns off the whole comparison, rows and samples included; the buffer size is then
    // the only limit on geometry.
    if (layout.columns != 0 && (first.w != layout.columns || first.h != layout.rows || n != layout.samples))
        return 0;
    const std::uint64_t size = std::uint64_t{n} * first.w * first.h * layout.bytesPerSample;
    if (size > outSize)
        return 0;
    return static_cast<std::size_t>(size);
}

inline void WriteSample(std::uint8_t*& out, OPJ_INT32 value, unsigned precision, const FrameLayout& layout)
{
    if (layout.bytesPerSample == 1) {
        *out++ = static_cast<std::uint8_t>(value & 0xFF);
        return;
    }
    std::uint16_t word;
    // Only the low byte counts here: 0xF0 becomes 0xFFF0 for signed samples and 0x00F0 for
    // unsigned ones.
    if (precision <= 8) {
        const auto low = static_cast<std::uint8_t>(value & 0xFF);
        const auto extended = static_cast<std::int16_t>(static_cast<std::int8_t>(low));
        word = layout.signedSamples ? static_cast<std::uint16_t>(extended) : std::uint16_t{low};
    } else {
        word = static_cast<std::uint16_t>(value & 0xFFFF);
    }
    // out is a byte pointer that need not be aligned for 16-bit writes, so the word is copied.
    std::memcpy(out, &word, 2);
    out += 2;
}

}  // namespace

std::optional<Span> Locate(const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr)
        return std::nullopt;
    if (StartsRawStream(data, length))
        return Span{0, length};
    // A JP2 file: a signature box first, then boxes up to the code stream.
    if (length < 12 || ReadBig32(data) != 12 || ReadBig32(data + 4) != kBoxSignature)
        return std::nullopt;
    std::size_t pos = 0;
    while (length - pos >= 8) {
        // The stored length covers the box header too; 1 means that a 64-bit length follows the
        // type, which makes the header 16 bytes.
        std::uint64_t boxLength = ReadBig32(data + pos);
        const std::uint32_t type = ReadBig32(data + pos + 4);
        std::size_t header = 8;
        if (boxLength == 1) {
            if (length - pos < 16)
                return std::nullopt;
            boxLength = (std::uint64_t{ReadBig32(data + pos + 8)} << 32) | ReadBig32(data + pos + 12);
            header = 16;
        } else if (boxLength == 0) {
            boxLength = length - pos;  // the last box runs to the end
        }
        // Without this, a length of 2 to 7, or a 64-bit one below 16, would make the subtraction
        // of header below wrap or move pos to a place inside this header.
        if (boxLength < header)
            return std::nullopt;
        const std::size_t available = length - pos;
        if (type == kBoxCodeStream) {
            // Both values are at least header, so the difference cannot wrap: a box claiming 1000
            // bytes with 600 left and an 8-byte header yields 592.
            const std::uint64_t content = std::min<std::uint64_t>(boxLength, available) - header;
            return Span{pos + header, static_cast<std::size_t>(content)};
        }
        // Nothing follows this box, so no code stream can; going on could also put pos past length
        // and make length - pos wrap.
        if (boxLength >= available)
            return std::nullopt;
        pos += static_cast<std::size_t>(boxLength);
    }
    return std::nullopt;
}

int ReadPrecision(const std::uint8_t* data, std::size_t length)
{
    const std::optional<Span> span = Locate(data, length);
    if (!span)
        return 0;
    const std::uint8_t* stream = data + span->offset;
    const std::size_t size = span->length;
    // Locate does not look inside a JP2 code-stream box, so the SOC and SIZ markers are checked
    // here for both cases.
    if (size <= kMinimumHeader || !StartsRawStream(stream, size))
        return 0;
    const std::size_t sizLength = (std::size_t{stream[4]} << 8) | stream[5];
    // The segment length counts itself but not the two markers before it: with one component it is
    // 41, so 45 bytes are needed.
    if (size < sizLength + 4)
        return 0;
    // The top bit is the sign flag and the rest is the precision minus one: 0x8B means 12 signed
    // bits.
    return (stream[kPrecisionOffset] & 0x7F) + 1;
}

int DefaultThreadCount()
{
    if (!opj_has_thread_support())
        return 1;
    return std::clamp(static_cast<int>(platform::ProcessorCount()), 1, kMaxThreads);
}

std::size_t Decode(const std::uint8_t* data, std::size_t length, std::uint8_t* out, std::size_t outSize,
                   const FrameLayout& layout, int threads, Colour& colour)
{
    const std::optional<Span> span = Locate(data, length);
    if (!span || out == nullptr)
        return 0;
    // Declared before stream, which keeps a pointer to it, so that it is destroyed after the
    // stream.
    MemoryStream memory{data + span->offset, span->length};

    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(OPJ_CODEC_J2K));
    if (!codec)
        return 0;
    // No message handlers: OpenJPEG's messages are dropped.
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return 0;
    // OpenJPEG wants the thread count after the decoder is set up and before the header is read.
    if (threads > 1 && opj_has_thread_support())
        opj_codec_set_threads(codec.get(), threads);

    std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream)
        return 0;
    opj_stream_set_user_data(stream.get(), &memory, nullptr);
    opj_stream_set_user_data_length(stream.get(), memory.length);
    opj_stream_set_read_function(stream.get(), ReadBytes);
    opj_stream_set_skip_function(stream.get(), SkipBytes);
    opj_stream_set_seek_function(stream.get(), SeekBytes);

    opj_image_t* rawImage = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &rawImage)) {
        // A failed header read may still have produced an image, and no unique_ptr owns it yet.
        opj_image_destroy(rawImage);
        return 0;
    }
    std::unique_ptr<opj_image_t, ImageDeleter> image(rawImage);
    // Refuse before decoding: a header may claim any size.
    if (FittingSize(*image, layout, outSize) == 0)
        return 0;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return 0;
    // Decoding may not change what the header said, but check what is written from.
    const std::size_t size = FittingSize(*image, layout, outSize);
    if (size == 0)
        return 0;
    const unsigned n = ComponentsToWrite(*image);
    for (unsigned c = 0; c < n; ++c) {
        // This is the last way to fail: up to here neither out nor colour has been written.
        if (image->comps[c].data == nullptr)
            return 0;
    }
    const opj_image_comp_t& first = image->comps[0];
    const std::size_t pixels = std::size_t{first.w} * first.h;
    std::uint8_t* write = out;
    if (n == 3) {
        const OPJ_INT32* c0 = image->comps[0].data;
        const OPJ_INT32* c1 = image->comps[1].data;
        const OPJ_INT32* c2 = image->comps[2].data;
        // The first component's precision serves all three, since ComponentsToWrite returns 3 only
        // when they are equal.
        for (std::size_t i = 0; i < pixels; ++i) {
            WriteSample(write, c0[i], first.prec, layout);
            WriteSample(write, c1[i], first.prec, layout);
            WriteSample(write, c2[i], first.prec, layout);
        }
        colour = layout.isYBR ? Colour::YBRFull : Colour::RGB;
    } else {
        const OPJ_INT32* c0 = first.data;
        for (std::size_t i = 0; i < pixels; ++i)
            WriteSample(write, c0[i], first.prec, layout);
        colour = Colour::Monochrome2;
    }
    return size;
}

}  // namespace J2KCodeStream
