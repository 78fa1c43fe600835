/*
 * Turns one DICOM file into a small cached JPEG, and separately fits a loaded picture into a list
 * cell. ConvertImageToThumbnail leaves an existing file alone; otherwise it takes a process-wide
 * lock, has RenderThumbnailPixels draw the image through a temporary document tree, packs the rows
 * tightly and passes them to SaveJpeg. Pixels leave the renderer blue first and are RGB from there
 * on. Failures and exceptions on this path end as a false return. CreateThumbnailBitmap shares no
 * state with the rest and takes no lock.
 */
#include "display/Thumbnails.h"

#include "display/AImagearea.h"
#include "display/AWindow.h"
#include "foundation/JpegCompress.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/VostCriticalSection.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include <QImage>
#include <QPainter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// An empty type that serves as a template argument, so that thumbnails get a ProcessLifetimeLock
// instantiation of their own.
struct ThumbnailLockTag {};

// Held for the whole rendering and compression of a thumbnail: the image memory budget is
// better spent on one thumbnail at a time.
CUtilities::CVostCriticalSection& gThumbnailLock()
{
    return CUtilities::ProcessLifetimeLock<ThumbnailLockTag>();
}

// Loops because write may accept fewer bytes than asked: the pointer and the remaining size move
// on by what was taken. A size of 0 succeeds at once.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // A signal that interrupts the call before any byte is written is no failure, so the same
        // range is tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too; otherwise the loop could spin without progress.
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool CThumbnailFactoryQuil::SaveJpeg(const std::string& path, const std::uint8_t* rgb, int width, int height)
{
    VQ_LOG(LOG_TRACE, "CThumbnailFactoryQuil::SaveJpeg - szFilename = %s", path.c_str());
    std::vector<std::uint8_t> jpeg;
    // A result of 0 means failure here. Compression comes before the file is created, so a failure
    // leaves nothing to remove.
    if (jpegCompress(rgb, jpeg, width, height, 3, 255, 90) == 0) {
        VQ_LOG(LOG_TRACE, "CThumbnailFactoryQuil::SaveJpeg - jpegCompress failed");
        return false;
    }
    // mkstemp opens its file with O_EXCL, so an existing file or link is never written through.
    std::string temporary = path + ".XXXXXX";
    // mkstemp replaces the six X characters in the string itself, so afterwards temporary holds
    // the real name that chmod, rename and unlink need.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        VQ_LOG(LOG_TRACE, "CThumbnailFactoryQuil::SaveJpeg - cannot create file %s", path.c_str());
        return false;
    }
    const bool written = WriteAll(fd, jpeg.data(), jpeg.size());
    // The close runs even after a failed write, so the descriptor is not leaked. Its result counts
    // because some file systems report a write error only at this point.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        VQ_LOG(LOG_TRACE, "CThumbnailFactoryQuil::SaveJpeg - cannot write to file %s", path.c_str());
        return false;
    }
    // mkstemp creates the file readable by its owner alone; the mode is widened before the rename,
    // so the final name never shows up with the narrow permissions.
    if (::chmod(temporary.c_str(), 0644) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        VQ_LOG(LOG_TRACE, "CThumbnailFactoryQuil::SaveJpeg - cannot create file %s", path.c_str());
        return false;
    }
    return true;
}

namespace CUtilities {

bool RenderThumbnailPixels(const CObjID& patientId, const std::string& folder, const std::string& dicomPath,
                           QImage& rendered)
{
    // A document tree of its own, as the study lists would build it for the file, and one
    // series window with one image cell that renders it.
    APatient patient(patientId, folder, folder);
    // The tree is built through raw pointers into objects whose ownership was handed over, so
    // study, series and image are usable only while patient lives, which is until this function
    // returns.
    AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
    ASeries* series = study->AddSeries(std::make_unique<ASeries>());
    AImage* image = series->AddImage(std::make_unique<AImage>());
    image->fullLocalPath = dicomPath;
    image->fileName = GetFileNameOfPath(dicomPath);
    image->objectKind = kObjectImage;
    VQ_LOG(LOG_TRACE, "CUtilities::ConvertImageToThumbnail - sDcmFile = %s", dicomPath.c_str());
    if (!image->LoadImageMetaInfo(true))
        return false;
    // The window is declared before the cell that points to it, so the cell is destroyed first.
    AWindow window;
    AImagearea cell;
    cell.window = &window;
    cell.SetImage(image);
    const bool prepared = cell.PrepareThumbnail();
    const CellPixelBuffer& scratch = cell.Scratch();
    // The copy below reads three bytes per pixel, so any depth other than 24 is refused.
    if (!prepared || scratch.empty() || scratch.depth != 24) {
        image->FreePixelBuffers();
        return false;
    }
    // The drawn width without the row padding: the shorter side is 128 pixels.
    const float zoom = 128.0f / static_cast<float>(std::min(image->width, image->height));
    // A 512 x 400 image gives a zoom of 128 / 400 = 0.32 and a width of 163.84, cut to 163. The
    // scratch width is the upper limit, so the copy cannot run past a row.
    const int w = std::min(scratch.width, static_cast<int>(static_cast<float>(image->width) * zoom));
    const int h = scratch.height;
    rendered = QImage(w, h, QImage::Format_RGB888);
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* in =
            scratch.bits + static_cast<std::size_t>(row) * static_cast<std::size_t>(scratch.rowBytes());
        std::uint8_t* out = rendered.scanLine(row);
        for (int i = 0; i < w; ++i) {
            // Swaps the first and third byte: the scratch buffer holds blue first, Format_RGB888
            // red first.
            out[3 * i] = in[3 * i + 2];
            out[3 * i + 1] = in[3 * i + 1];
            out[3 * i + 2] = in[3 * i];
        }
    }
    // The picture has its own copy of the pixels by now, so the image's buffers can go.
    image->FreePixelBuffers();
    return !rendered.isNull();
}

bool ConvertImageToThumbnail(const CObjID& patientId, const std::string& dicomPath, const std::string& thumbnailPath)
{
    std::error_code error;
    // Checked before the lock, so a call for a finished thumbnail does not wait for another one's
    // rendering. With the error_code overload a failed check does not throw; it counts as not
    // existing and rendering goes ahead.
    if (std::filesystem::exists(thumbnailPath, error))
        return true;
    const platform::CriticalSectionLock lock(gThumbnailLock());
    try {
        std::string normalised = dicomPath;
        // Both kinds of slash count as separators. The replacement keeps the length, so the
        // position found in the copy is valid in dicomPath, from which the folder is cut with its
        // original slashes and the last separator included.
        std::replace(normalised.begin(), normalised.end(), '/', '\\');
        const std::size_t cut = normalised.rfind('\\');
        const std::string folder = cut == std::string::npos ? dicomPath : dicomPath.substr(0, cut + 1);
        VQ_LOG(LOG_TRACE, "CUtilities::ConvertImageToThumbnail - szFilename = %s", thumbnailPath.c_str());
        QImage rendered;
        if (!RenderThumbnailPixels(patientId, folder, dicomPath, rendered))
            return false;
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(rendered.width()) * 3 *
                                      static_cast<std::size_t>(rendered.height()));
        // Copied row by row because QImage pads its rows to a multiple of 4 bytes while SaveJpeg
        // expects none: a row of 163 pixels has 489 bytes but takes 492 in the image.
        for (int y = 0; y < rendered.height(); ++y)
            std::memcpy(rgb.data() + static_cast<std::size_t>(y) * 3 * static_cast<std::size_t>(rendered.width()),
                        rendered.constScanLine(y), static_cast<std::size_t>(rendered.width()) * 3);
        return CThumbnailFactoryQuil::SaveJpeg(thumbnailPath, rgb.data(), rendered.width(), rendered.height());
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CUtilities::ConvertImageToThumbnail: %.512s", e.what());
        return false;
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CUtilities::ConvertImageToThumbnail");
        return false;
    }
}

// The result is drawn into a local image and assigned at the end, so target keeps its content on
// failure and may be the same object as source.
bool CreateThumbnailBitmap(const QImage& source, QImage& target)
{
    const int w = source.width();
    const int h = source.height();
    if (source.isNull() || w <= 0 || h <= 0)
        return false;
    QImage cell(85, 85, QImage::Format_RGB32);
    if (cell.isNull())
        return false;
    cell.fill(Qt::black);
    QRect place;
    if (w > h) {
        // For 163 x 128 the height becomes 128 * 85 / 163 = 66 and the top (85 - 66) / 2 = 9,
        // which leaves 9 black rows above and 10 below. A square picture takes the other branch
        // and fills the cell.
        const int ph = h * 85 / w;
        place = QRect(0, (85 - ph) / 2, 85, ph);
    } else {
        const int pw = w * 85 / h;
        place = QRect((85 - pw) / 2, 0, pw, 85);
    }
    {
        // The block ends the painter before the cell is assigned to target.
        QPainter painter(&cell);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(place, source);
    }
    target = cell;
    return true;
}

}  // namespace CUtilities
