/*
 * Compresses pixel rows to a JPEG in memory and decodes JPEG files to RGB images through libjpeg.
 * Each public function keeps the library's objects in a state struct on its own stack and passes
 * it to a Run function, where the error exit lands. A library error therefore becomes a plain
 * false, and the state's destructor releases what was acquired on success and failure alike.
 */
#include "foundation/JpegCompress.h"

#include "foundation/Log.h"

#include <QImage>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// The library's error exit jumps back into the call that set it up; each call has its own.
struct ErrorExit {
    // Must stay the first member: the handlers get only a pointer to this manager and cast it back
    // to ErrorExit to reach the jump buffer.
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

void LeaveOnError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, message);
    VQ_LOG(LOG_TRACE, "JPEG library error: %s", message);
    // The library requires that its error exit does not return, so control goes back to the setjmp
    // of the Run function, which then sees 1.
    std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}

void QuietMessage(j_common_ptr, int)
{}

// A file whose data ends before its picture does is damaged: the library would warn and invent
// the missing rows, as many as the header claims, and that picture is no decoded file. Other
// warnings stay quiet.
void LeaveAtPrematureEnd(j_common_ptr info, int level)
{
    // The library passes -1 for warnings and 0 or more for trace messages.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        VQ_LOG(LOG_TRACE, "JPEG file ends before its picture (%u of %u rows)",
               static_cast<unsigned>(reinterpret_cast<j_decompress_ptr>(info)->output_scanline),
               static_cast<unsigned>(reinterpret_cast<j_decompress_ptr>(info)->output_height));
        std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
    }
}

// The library's error manager with this program's exit and without its console messages.
jpeg_error_mgr* InstallErrorExit(ErrorExit& error)
{
    jpeg_error_mgr* manager = jpeg_std_error(&error.manager);
    manager->error_exit = LeaveOnError;
    manager->emit_message = QuietMessage;
    return manager;
}

// Everything the error exit's jump skips over lives here, outside the jumping frame.
struct CompressState {
    jpeg_compress_struct info{};
    ErrorExit error;
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    std::vector<JSAMPLE> row;
    std::vector<JSAMPLE> scale;
    bool created = false;

    ~CompressState()
    {
        // Set only once the create call has returned, so an error inside that call does not lead
        // to destroying a half-made object.
        if (created)
            jpeg_destroy_compress(&info);
        std::free(output);
    }
};

bool RunCompress(CompressState& s, const std::uint8_t* pixels, int width, int height, int components, int maximum,
                 int quality)
{
    // The error manager and the jump target must both be in place before the create call, which
    // can itself report an error.
    s.info.err = InstallErrorExit(s.error);
    if (setjmp(s.error.jump) != 0)
        return false;
    jpeg_create_compress(&s.info);
    s.created = true;
    jpeg_mem_dest(&s.info, &s.output, &s.outputSize);
    s.info.image_width = static_cast<JDIMENSION>(width);
    s.info.image_height = static_cast<JDIMENSION>(height);
    s.info.input_components = components;
    s.info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set before this call, and the
    // quality after it, since the defaults would overwrite it.
    jpeg_set_defaults(&s.info);
    jpeg_set_quality(&s.info, quality, FALSE);
    jpeg_start_compress(&s.info, TRUE);

    const std::size_t rowSamples = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    const bool raw = maximum == 255;
    if (!raw) {
        s.scale.resize(static_cast<std::size_t>(maximum) + 1);
        // Rounds to the nearest value: with a maximum of 100, sample 50 gives (12750 + 50) / 100 =
        // 128, and sample 100 gives 255.
        for (int v = 0; v <= maximum; ++v)
            s.scale[static_cast<std::size_t>(v)] = static_cast<JSAMPLE>((v * 255 + maximum / 2) / maximum);
        s.row.resize(rowSamples);
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * rowSamples;
        // The cast only satisfies the library's non-const row type; compression reads the row and
        // does not write to it.
        JSAMPROW rowPointer = const_cast<JSAMPLE*>(in);
        if (!raw) {
            // A sample above the maximum would read past the table; it counts as the maximum.
            for (std::size_t i = 0; i < rowSamples; ++i)
                s.row[i] = s.scale[std::min<std::size_t>(in[i], static_cast<std::size_t>(maximum))];
            rowPointer = s.row.data();
        }
        if (jpeg_write_scanlines(&s.info, &rowPointer, 1) != 1)
            return false;
    }
    // Writes out the remaining data and the end marker; the output pointer and size are ready for
    // the caller only after this.
    jpeg_finish_compress(&s.info);
    return true;
}

struct DecompressState {
    jpeg_decompress_struct info{};
    ErrorExit error;
    std::FILE* file = nullptr;
    bool created = false;

    ~DecompressState()
    {
        if (created)
            jpeg_destroy_decompress(&info);
        if (file != nullptr)
            std::fclose(file);
    }
};

bool RunDecompress(DecompressState& s, QImage& image)
{
    s.info.err = InstallErrorExit(s.error);
    // Replaces the quiet handler just installed, as a truncated file is reported only as a
    // warning.
    s.info.err->emit_message = LeaveAtPrematureEnd;
    if (setjmp(s.error.jump) != 0)
        return false;
    jpeg_create_decompress(&s.info);
    s.created = true;
    jpeg_stdio_src(&s.info, s.file);
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK)
        return false;
    // Has to be set between reading the header, which picks a default, and starting the
    // decompression, which fixes the conversion.
    s.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&s.info);
    if (s.info.output_components != 3)
        return false;
    image =
        QImage(static_cast<int>(s.info.output_width), static_cast<int>(s.info.output_height), QImage::Format_RGB888);
    if (image.isNull())
        return false;
    while (s.info.output_scanline < s.info.output_height) {
        // Rows are fetched one by one because QImage aligns each to 4 bytes: a width of 5 needs 15
        // bytes but takes 16.
        JSAMPROW row = image.scanLine(static_cast<int>(s.info.output_scanline));
        if (jpeg_read_scanlines(&s.info, &row, 1) != 1)
            return false;
    }
    // Reads on to the end marker, so a file that runs out before it can still fail here after its
    // last row.
    jpeg_finish_decompress(&s.info);
    return true;
}

}  // namespace

std::size_t jpegCompress(const std::uint8_t* pixels, std::vector<std::uint8_t>& out, int width, int height,
                         int components, int maximum, int quality)
{
    out.clear();
    // Samples above 8 bits would need the library's 12-bit build, which Debian does not ship.
    if (pixels == nullptr || width <= 0 || height <= 0 || maximum <= 0 || maximum > 255 ||
        (components != 1 && components != 3))
        return 0;
    quality = std::clamp(quality, 5, 95);
    CompressState state;
    if (!RunCompress(state, pixels, width, height, components, maximum, quality) || state.outputSize == 0)
        return 0;
    // The library's buffer belongs to the state and is freed with it, hence the copy.
    out.assign(state.output, state.output + state.outputSize);
    // The padding follows the JPEG's end marker: 1001 bytes become 1002, and the returned length
    // includes the added byte.
    if (out.size() % 2 != 0)
        out.push_back(0xFF);
    return out.size();
}

int DecodeJPEG(QImage& bitmap, const std::string& path)
{
    try {
        DecompressState state;
        state.file = std::fopen(path.c_str(), "rb");
        if (state.file == nullptr)
            return 0;
        QImage image;
        if (!RunDecompress(state, image))
            return 0;
        // Assigned only after a complete decode, so a failure leaves the caller's image as it was.
        bitmap = image;
        return 1;
    } catch (const std::exception&) {
        VQ_LOG(3, "\nException in DecodeJPEG");
        return 0;
    }
}
