// The image cell's drawing: preparing the image, the render into the back buffer, the fast
// path through the display cache, the fallback path, building screen pixels, the thumbnail
// buffer and the magnifying glass.

#include "display/CellRender.h"

#include "foundation/ScreenDepth.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "display/AImagearea.h"
#include "display/Resample.h"
#include "foundation/Log.h"
#include "imaging/AImage.h"
#include "imaging/MemoryManager.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/ErrorText.h"
#include "platform/Notice.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// One waiting error text. The separate flag is needed because an empty text can also be waiting.
struct PendingBox {
    bool pending = false;
    std::string text;
};

PendingBox& Pending()
{
    static PendingBox box;  // GUI thread only
    return box;
}

// Reads errno, so it has to run right after the failed allocation, before another library call can
// change it. With errno at 0 the text is the one for ENOMEM.
std::string AllocationErrorText()
{
    return platform::ErrorText(errno != 0 ? errno : ENOMEM);
}

// Rounds up to a multiple of four: 301 gives 304, 304 stays 304. With a width of that kind, rows
// of 24-bit pixels also end on a four-byte boundary.
int RoundUp4(int value)
{
    return (value + 3) / 4 * 4;
}

}  // namespace

namespace CellRenderErrors {

// Keeps the first text and drops later ones until the box has been shown, so a repaint of many
// failing cells ends in one message. The zero timer moves the box out of the current paint into
// the event loop. Without an application object the text waits until ShowPending is called
// directly.
void Report(const std::string& systemText)
{
    PendingBox& box = Pending();
    if (box.pending)
        return;
    box.pending = true;
    box.text = systemText;
    if (QCoreApplication::instance() != nullptr)
        QTimer::singleShot(0, [] { ShowPending(); });
}

bool IsPending()
{
    return Pending().pending;
}

bool ShowPending()
{
    PendingBox& box = Pending();
    if (!box.pending)
        return false;
    // The slot is copied and emptied before the box opens. A failure reported while the box is on
    // screen is then queued as a new one instead of being dropped as a duplicate.
    const std::string text = box.text;
    box = PendingBox{};
    platform::MessageBox(text, "Render Error", platform::MB_OK | platform::MB_ICONERROR);
    return true;
}

}  // namespace CellRenderErrors

// ---- preparing ------------------------------------------------------------------------------

bool AImagearea::PrepareImage()
{
    AImage* img = GetImage();
    // The whole chain up to the patient must exist, because the study is dereferenced below.
    // Callers rely on a true result to use GetImage() without a null check.
    if (img == nullptr || img->parentSeries == nullptr || img->parentSeries->study == nullptr ||
        img->parentSeries->study->patient == nullptr)
        return false;
    AStudy* study = img->parentSeries->study;
    // An image without a file name skips loading and passes if it already has pixels, which the
    // check further down decides.
    if (!img->fileName.empty() && !img->ArePixelsLoaded()) {
        if (!img->LoadPixelData())
            return false;
        if (study->IsKeyImageFile(img->fileName))
            img->isKeyImage = 1;
        newPixels = true;
    }
    // newPixels is cleared here only when the option is on. With the option off it stays set, so
    // switching the option on later still applies the presentation state at the next preparation.
    if (newPixels && gDataFromINI != nullptr && gDataFromINI->AutoApplyFullPS) {
        img->ApplyPresentationStateToSeries(nullptr, window, false);
        newPixels = false;
    }
    if (img->GetPixels() == nullptr)
        return false;
    // Bit 4 asks for a transpose, bits 1 and 2 for flips. The transpose goes first because the two
    // do not commute: a value of 5 means transpose, then the flip of bit 1, and the other order
    // would turn the picture the other way. A bit is cleared only when its step succeeded, so a
    // failed step is tried again at the next preparation. The overlay bitmap is dropped because it
    // belongs to the old orientation.
    if ((img->pendingOrientation & 4) && img->TransposePixels(true)) {
        img->pendingOrientation &= ~4;
        overlayBitmap.reset();
    }
    if ((img->pendingOrientation & 3) &&
        img->FlipPixels((img->pendingOrientation & 1) != 0, (img->pendingOrientation & 2) != 0, true)) {
        img->pendingOrientation &= ~3;
        overlayBitmap.reset();
    }
    // A second flip request with its own bits, worked off after pendingOrientation, so it acts on
    // pixels already turned by the steps above.
    if ((img->autoFlipFirst & 3) &&
        img->FlipPixels((img->autoFlipFirst & 1) != 0, (img->autoFlipFirst & 2) != 0, false)) {
        img->autoFlipFirst &= ~3;
        overlayBitmap.reset();
    }
    // A failed transpose or flip does not fail the preparation: the image is drawn as it stands
    // and its request bits remain.
    return true;
}

// ---- building screen pixels -------------------------------------------------------------

std::int64_t AImagearea::MakeScaledDisplayBuffer(AImage* img, const QRect& source, const QRect& destination,
                                                 bool scaleToDestination, float zoom, int bitsPerPixel,
                                                 bool allowAnyShrink, int sharpenLevel)
{
    // The null cache sends the pixels to the shared buffer behind Scratch(). They stay there until
    // the next build without a cache, so a caller must use them before that. The result is the
    // byte count, or 0 on failure.
    return BuildScaledPixels(nullptr, nullptr, img, source, destination, scaleToDestination, zoom, bitsPerPixel,
                             allowAnyShrink, sharpenLevel);
}

namespace {

// The 16-bit grey lookup spread into whole 32-bit pixels, kept for the table it was made from:
// the cells of one window step share their window, so it is spread once per step.
struct GreyPixelTable {
    // Copy of the table the pixels were made from. The comparison is by content, since callers
    // pass a newly made table each time and its address says nothing.
    std::vector<std::uint8_t> lut;
    std::vector<std::uint32_t> pixels;

    // The returned pointer holds until a call with a different table rewrites the pixels.
    const std::uint32_t* For(const std::uint8_t* table)
    {
        const std::size_t n = AImage::kLookupTableSize;
        if (lut.size() != n || std::memcmp(lut.data(), table, n) != 0) {
            lut.assign(table, table + n);
            pixels.resize(n);
            // The multiplication copies the grey value into the three low bytes: 0x80 becomes
            // 0x00808080, with the top byte left at 0.
            for (std::size_t v = 0; v < n; ++v)
                pixels[v] = static_cast<std::uint32_t>(table[v]) * 0x010101u;
        }
        return pixels.data();
    }
};

}  // namespace

// Builds screen pixels in one of two places: the scratch buffer when cache is null, otherwise a
// newly allocated buffer handed to the cache at the very end. A failed build therefore leaves the
// caller's cache as it was. allocationError is filled only when that allocation fails, which lets
// RenderImage tell lack of memory from an image that cannot be built.
std::int64_t AImagearea::BuildScaledPixels(CellPixelBuffer* cache, std::string* allocationError, AImage* img,
                                           const QRect& source, const QRect& destination, bool scaleToDestination,
                                           float zoom, int bitsPerPixel, bool allowAnyShrink, int sharpenLevel)
{
    // The source rectangle must lie wholly inside the image. It is refused here, not clipped, so
    // callers have to trim it first.
    if (img == nullptr || source.x() < 0 || source.y() < 0 || source.width() <= 0 || source.height() <= 0 ||
        source.x() + source.width() > img->width || source.y() + source.height() > img->height)
        return 0;
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        bitsPerPixel = 32;
    // The width is padded in both modes, the height only without scaling. A destination 301 wide
    // gives rows of 304 pixels; the spare columns are cleared below and cut off when the picture
    // is drawn.
    const int outWidth = scaleToDestination ? RoundUp4(destination.width()) : RoundUp4(source.width());
    const int outHeight = scaleToDestination ? destination.height() : RoundUp4(source.height());
    if (outWidth <= 0 || outHeight <= 0)
        return 0;
    // The factors are widened before multiplying, so a large picture does not overflow int.
    const std::size_t bytes = static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(bitsPerPixel / 8) *
                              static_cast<std::size_t>(outHeight);
    // Where the pixels go: the scratch buffer, or (for a cache) a buffer allocated below.
    CellPixelBuffer own;
    CellPixelBuffer& target = cache != nullptr ? own : Scratch();
    if (cache == nullptr) {
        try {
            // A buffer of the same size is reused; what the resampler does not write is cleared
            // below, so the result is the zero-filled buffer with the picture in it.
            if (target.storage.size() != bytes)
                target.storage.assign(bytes, 0);
        } catch (const std::bad_alloc&) {
            // Resets the scratch description as well, so it does not keep pointing at memory the
            // vector has given up.
            target.storage.clear();
            target.bits = nullptr;
            target.size = -1;
            target.width = target.height = 0;
            return 0;
        }
        target.bits = target.storage.data();
        target.size = static_cast<std::int64_t>(bytes);
        target.width = outWidth;
        target.height = outHeight;
        target.depth = bitsPerPixel;
    }
    // For exits before the resampler runs. The scratch buffer may still hold the previous picture
    // and is blanked; for a cache nothing has been allocated yet, so there is nothing to give
    // back.
    const auto fail = [&target, cache]() -> std::int64_t {
        if (cache == nullptr)
            std::fill(target.storage.begin(), target.storage.end(), std::uint8_t{0});
        return 0;
    };

    const std::uint8_t* pixels = img->GetSharpenedPixels(sharpenLevel);
    if (pixels == nullptr)
        return fail();
    // The pin lasts until the function returns, so it also covers the resampler's reads.
    CMemoryManager::Pin pin({pixels});
    const int bits = img->bitsallocated;
    // Bytes per sample from the allocated bits: 8 gives 1, 12 and 16 give 2, 24 gives 3, 32 gives
    // 4.
    const int sampleBytes = bits >= 25 ? 4 : (bits > 16 ? 3 : (bits > 8 ? 2 : 1));
    CellResampleJob job;
    job.image = img;
    job.pixels = pixels;
    job.bytesPerPixel = std::max(img->sampsperpix, 1) * sampleBytes;
    job.stride = img->width * job.bytesPerPixel;
    // The rows described by the header must fit into the loaded pixels, or the resampler would
    // read past their end. A 512 by 512 image with one 16-bit sample needs 1024 * 512 = 524288
    // bytes. The product is formed in 64 bits.
    if (static_cast<std::uint64_t>(job.stride) * static_cast<std::uint64_t>(img->height) > img->GetPixelBufferSize())
        return fail();
    const std::unique_ptr<std::uint8_t[]> lut = img->MakeDisplayBuffer(bitsPerPixel);
    if (!lut)
        return fail();
    job.lut = lut.get();
    job.depth = bitsPerPixel;
    job.srcX = source.x();
    job.srcY = source.y();
    job.srcWidth = source.width();
    job.srcHeight = source.height();
    job.zoom = zoom;
    job.outWidth = outWidth;
    job.outHeight = outHeight;
    // The spread table fits only one-sample, two-byte images drawn at 32 bits. Being thread_local,
    // it outlives this job and is not shared between threads.
    if (bitsPerPixel == 32 && img->sampsperpix == 1 && sampleBytes == 2) {
        thread_local GreyPixelTable greyTable;
        job.greyPixels = greyTable.For(lut.get());
    }
    const CellResample::Kind kind = CellResample::Choose(zoom, scaleToDestination, img->sampsperpix, allowAnyShrink);
    std::uint64_t allocated = static_cast<std::uint64_t>(bytes);
    if (cache != nullptr) {
        // Leaves before allocating and without an error text, so RenderImage goes on to its
        // fallback instead of reporting a memory error.
        if (kind == CellResample::Kind::None)
            return 0;
        // Allocated while the source pixels are pinned, so a purge it sets off keeps them.
        auto* buffer = CMemoryManager::GetInstance() != nullptr ? CMemoryManager::AllocateBuffer(allocated)
                                                                : static_cast<std::uint8_t*>(std::malloc(bytes));
        if (buffer == nullptr) {
            if (allocationError != nullptr)
                *allocationError = AllocationErrorText();
            return 0;
        }
        target.bits = buffer;
        target.size = static_cast<std::int64_t>(bytes);
        target.width = outWidth;
        target.height = outHeight;
        target.depth = bitsPerPixel;
    }
    job.out = target.bits;
    const bool done = CellResample::Run(kind, job);
    // Clear what the resampler left (all of it when it failed).
    const int writtenWidth = done ? std::clamp(job.writtenWidth, 0, outWidth) : 0;
    const int writtenHeight = done ? std::clamp(job.writtenHeight, 0, outHeight) : 0;
    const std::size_t rowBytes = static_cast<std::size_t>(target.rowBytes());
    const std::size_t writtenBytes =
        static_cast<std::size_t>(writtenWidth) * static_cast<std::size_t>(bitsPerPixel / 8);
    // The buffer goes back the way it came, to the memory manager or to free, and the cache is not
    // touched.
    if (!done && cache != nullptr) {
        if (CMemoryManager::GetInstance() != nullptr)
            CMemoryManager::FreeBuffer(target.bits, allocated);
        else
            std::free(target.bits);
        return 0;
    }
    // Needed because a new cache buffer is not zeroed here and a reused scratch buffer holds old
    // pixels. If 301 of 304 pixels were written at 32 bits, the last 12 bytes of the row are
    // cleared. The rows below the written part follow in one block.
    for (int row = 0; row < writtenHeight && writtenBytes < rowBytes; ++row)
        std::memset(target.bits + static_cast<std::size_t>(row) * rowBytes + writtenBytes, 0, rowBytes - writtenBytes);
    if (writtenHeight < outHeight)
        std::memset(target.bits + static_cast<std::size_t>(writtenHeight) * rowBytes, 0,
                    static_cast<std::size_t>(outHeight - writtenHeight) * rowBytes);
    if (!done)
        return 0;
    // Only a finished picture reaches the cache, which holds the buffer from here on.
    if (cache != nullptr) {
        cache->bits = target.bits;
        cache->size = target.size;
        cache->width = target.width;
        cache->height = target.height;
        cache->depth = target.depth;
    }
    return static_cast<std::int64_t>(bytes);
}

// ---- drawing --------------------------------------------------------------------------------

bool AImagearea::OldwayBlt(AImage* img, QPainter* dc, const QRect& source, const QRect& destination, float zoom)
{
    if (dc == nullptr) {
        VQ_LOG(LOG_ERROR, "AImagearea::OldwayBlt - pDC = NULL");
        CellRenderErrors::Report(AllocationErrorText());
        return false;
    }
    std::vector<std::uint8_t> buffer;
    // The byte buffer is declared before the bitmap and so is destroyed after it, which matters if
    // the bitmap refers to those bytes.
    const QImage bitmap = img != nullptr ? img->CreateDisplayBitmap(gDeviceScreenBits, buffer) : QImage();
    if (bitmap.isNull()) {
        VQ_LOG(LOG_ERROR, "AImagearea::OldwayBlt - CompatibleBitmapFromBuffer function failed.");
        return false;
    }
    // The source rectangle of the image bitmap goes straight into the destination; no bitmap of
    // zoom x image size is made.
    const bool smooth = dc->testRenderHint(QPainter::SmoothPixmapTransform);
    // Smoothing is used for enlargement only, and only with the option on. The painter belongs to
    // the caller, so its own setting is put back afterwards.
    dc->setRenderHint(QPainter::SmoothPixmapTransform, zoom > 1.0f && gUseHardwareInterpolation != 0);
    dc->drawImage(QRect(x + destination.x(), y + destination.y(), destination.width(), destination.height()), bitmap,
                  source);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    return true;
}

// Draws from the cached picture and builds it only when the cache is empty. A filled cache is not
// compared with the source, zoom, destination or sharpening passed in, so code that changes one of
// these must empty the cache first. The cell's own image and its partner have separate caches,
// which lets the checkerboard draw both in one pass.
bool AImagearea::RenderImage(QPainter& dc, const QRect& sourceIn, const QRect& destination, float zoom,
                             bool scaleToDestination, bool drawPartner, int sharpenLevel)
{
    QRect source = sourceIn;
    AImage* img = GetImage();
    CellPixelBuffer* cache = &displayCache;
    if (drawPartner) {
        img = comparePartner != nullptr ? comparePartner->GetImage() : nullptr;
        cache = &partnerCache;
        if (img != nullptr) {
            // The partner is shown with a view of the same size, centred on partnerSource, then
            // trimmed to the partner's image. A view 400 wide centred on column 100 would span -99
            // to 300 and is cut to 0 to 300. Without the trim, BuildScaledPixels would refuse it.
            source.moveCenter(partnerSource.center());
            if (source.right() >= img->width)
                source.setRight(img->width - 1);
            if (source.bottom() >= img->height)
                source.setBottom(img->height - 1);
            source.setLeft(std::max(source.left(), 0));
            source.setTop(std::max(source.top(), 0));
        }
    }
    if (img == nullptr || source.isEmpty())
        return false;
    if (cache->empty()) {
        // The pixels go straight into the new cache.
        std::string allocationError;
        BuildScaledPixels(cache, &allocationError, img, source, destination, scaleToDestination, zoom,
                          gDeviceScreenBits, false, sharpenLevel);
        // The cache could not be had: an image whose screen pixels can be made is an error; one
        // whose pixels cannot be made takes the fallback below.
        if (!allocationError.empty() && MakeScaledDisplayBuffer(img, source, destination, scaleToDestination, zoom,
                                                                gDeviceScreenBits, false, sharpenLevel) > 0) {
            VQ_LOG(LOG_ERROR, "AImagearea::RenderImage - CMemoryManager::AllocateBuffer method failed: %s",
                   allocationError.c_str());
            CellRenderErrors::Report(allocationError);
            return false;
        }
    }
    // Reached when the build failed for a reason other than memory. The cache is still unfilled,
    // so the next draw tries the build again.
    if (cache->size <= 3) {
        VQ_LOG(LOG_ERROR, "Using OldWayBlt for rendering of the image");
        OldwayBlt(img, &dc, source, destination, zoom);
        return true;
    }
    const QImage picture = cache->Wrap();
    // Takes only the destination's part of the picture, leaving out the padding columns: 301 of
    // 304.
    dc.drawImage(
        QPoint(x + destination.x(), y + destination.y()), picture,
        QRect(0, 0, std::min(destination.width(), picture.width()), std::min(destination.height(), picture.height())));
    return true;
}

namespace {

// Right and bottom are exclusive: 10 to 20 fills 10 to 19. A band without extent is skipped, so
// callers need not test for it.
void FillBlack(QPainter& dc, int left, int top, int right, int bottom)
{
    if (right > left && bottom > top)
        dc.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), Qt::black);
}

}  // namespace

// Returns 1 when it got as far as drawing the image and 0 when it stopped earlier. The order
// matters: layout, then pixels, then view rectangles, since each step uses the results of the one
// before. imageOnly leaves out the link check and the layers.
int AImagearea::RenderToBuffer(QPainter& dc, bool clearFirst, bool imageOnly)
{
    if (!layoutValid)
        ResetWindowLayout();
    // Spans the full width but spares borderWidth rows at top and bottom. Cells under 10 pixels in
    // either direction are left alone.
    const auto clear = [&] {
        if (width >= 10 && height >= 10)
            FillBlack(dc, x, y + borderWidth, x + width, y + height - borderWidth);
    };
    if (clearFirst)
        clear();
    if (!imageOnly && CellTree::IsLinkedImageOutOfReach(*this)) {
        // Only the scout-line layer.
        DrawScoutLayer(&dc);
        return 0;
    }
    if (!PrepareImage()) {
        clear();
        return 0;
    }
    AImage* img = GetImage();
    if (img->width < 1 || img->height < 1)
        return 0;
    // The image area is computed on demand; if it is still empty afterwards, there is no room to
    // draw in.
    if (imageWidth == 0 || imageHeight == 0)
        CellTree::ResetScreenLayout(*this);
    if (imageWidth == 0 || imageHeight == 0)
        return 0;
    int sx = 0, sy = 0, sw = 0, sh = 0, ox = 0, oy = 0, dw = 0, dh = 0;
    float zoom = 0;
    if (!ComputeViewRects(sx, sy, sw, sh, ox, oy, dw, dh, zoom)) {
        clear();
        return 0;
    }
    // Recorded so that a screen point can be traced back to an image pixel. With screen origin
    // 110, source origin 40 and zoom 2, screen column 130 is image column 40 + (130 - 110) / 2 =
    // 50. The record belongs to the image, so when two cells show the same image, the one drawn
    // last determines it.
    AImage::RenderMapping& m = img->renderMapping;
    m.screenOriginX = x + ox;
    m.screenOriginY = y + oy;
    m.sourceOriginX = sx;
    m.sourceOriginY = sy;
    m.zoom = zoom;
    m.cellWidth = imageWidth;
    m.cellHeight = imageHeight;
    m.cellOriginX = x;
    m.cellOriginY = y;
    img->displayScale = zoom;

    const QRect source(sx, sy, sw, sh);
    const QRect destination(ox, oy, dw, dh);
    const int sharpen = GetWindowState().sharpenLevel;
    // Any overlay mode of the window (1 overlay, 2 lens, 4 checkerboard) shows the pair.
    const bool overlay = (compareFlags & 7) != 0 && comparePartner != nullptr && comparePartner->GetImage() != nullptr;
    if (!overlay) {
        RenderImage(dc, source, destination, zoom, true, false, sharpen);
    } else if ((compareFlags & 4) == 0) {
        RenderImage(dc, source, destination, zoom, true, partnerSelector == 1, sharpen);
    } else {
        // Checkerboard: the image not selected over the whole destination, then the selected one
        // through the tiles whose row and column add up to an even number.
        RenderImage(dc, source, destination, zoom, true, partnerSelector != 1, sharpen);
        const QRect target(x + ox, y + oy, dw, dh);
        // Three by two tiles for a wide picture, two by three for a tall or square one.
        const int columns = dw > dh ? 3 : 2;
        const int rows = dw > dh ? 2 : 3;
        QRegion tiles;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                if ((r + c) % 2 == 0) {
                    // Multiplying before dividing makes neighbouring tiles share their edges,
                    // whatever the remainder. A width of 400 in three columns gives edges at 0,
                    // 133, 266 and 400, with no gap and no lost last pixel.
                    const int left = target.x() + c * dw / columns;
                    const int right = target.x() + (c + 1) * dw / columns;
                    const int top = target.y() + r * dh / rows;
                    const int bottom = target.y() + (r + 1) * dh / rows;
                    tiles += QRect(left, top, right - left, bottom - top);
                }
        dc.save();
        // An existing clip is narrowed, not replaced; otherwise the tiles could paint outside the
        // area the caller allowed.
        if (dc.hasClipping())
            dc.setClipRegion(tiles, Qt::IntersectClip);
        else
            dc.setClipRegion(tiles);
        RenderImage(dc, source, destination, zoom, true, partnerSelector == 1, sharpen);
        dc.restore();
    }

    // Black bands where the image does not cover the area.
    if (ox > 0)
        FillBlack(dc, x + 1, imageY, x + ox, imageY + imageHeight);
    // With an area 500 wide, an offset of 50 and a picture 400 wide, the right band runs from x +
    // 450 up to x + 500.
    if (ox + dw < imageWidth)
        FillBlack(dc, x + ox + dw, imageY, x + imageWidth, imageY + imageHeight);
    if (oy > 0)
        FillBlack(dc, imageX, y + 1, imageX + imageWidth, y + oy);
    if (oy + dh < imageHeight)
        FillBlack(dc, imageX, y + oy + dh, imageX + imageWidth, y + imageHeight);
    if (imageOnly)
        return 1;
    CellTree::SetAnnotationFontSize(*this);
    DrawLayers(dc);
    return 1;
}

// ---- thumbnail and glass ------------------------------------------------------------------

bool AImagearea::PrepareThumbnail()
{
    // Leaves the thumbnail in Scratch(), from where the caller must take it before the next build
    // overwrites it.
    if (!PrepareImage())
        return false;
    AImage* img = GetImage();
    if (img->width < 1 || img->height < 1)
        return false;
    img->windowMode = 1;
    const int s = std::min(img->width, img->height);
    // Scales the shorter side to 128: an image of 512 by 1024 gets zoom 0.25 and a picture of 128
    // by 256.
    const float zoom = 128.0f / static_cast<float>(s);
    const QRect destination(0, 0, static_cast<int>(static_cast<float>(img->width) * zoom),
                            static_cast<int>(static_cast<float>(img->height) * zoom));
    return MakeScaledDisplayBuffer(img, QRect(0, 0, img->width, img->height), destination, true, zoom, 24, true, 0) > 0;
}

// Finds the image pixel under the centre of the glass, takes a source rectangle of glass size
// divided by magnification around it, and trims that to the image. A false result means the pixels
// could not be had; a glass wholly off the image counts as success.
bool AImagearea::RenderMagnifier(QPainter& dc, const QRect& glass, float magnification, int sharpenLevel)
{
    if (!PrepareImage())
        return false;
    int sx = 0, sy = 0, sw = 0, sh = 0, ox = 0, oy = 0, dw = 0, dh = 0;
    float cellZoom = 0;
    if (!ComputeViewRects(sx, sy, sw, sh, ox, oy, dw, dh, cellZoom) || magnification <= 0 || cellZoom <= 0)
        return false;
    AImage* img = GetImage();
    // Source size in image pixels: a glass 200 wide at magnification 4 covers 50.
    int d = static_cast<int>(static_cast<float>(glass.width()) / magnification);
    int c = static_cast<int>(static_cast<float>(glass.height()) / magnification);
    const double cx = glass.x() + glass.width() / 2.0;
    const double cy = glass.y() + glass.height() / 2.0;
    const double g = cx - x - ox;
    const double h = cy - y - oy;
    // Converts the centre through the cell's own zoom, then steps back half the source. A centre
    // 300 pixels into the picture at cell zoom 2 with source origin 10 is column 160; with 50
    // columns to show, left is 135.
    int left = static_cast<int>(g / cellZoom + sx - d * 0.5);
    int top = static_cast<int>(h / cellZoom + sy - c * 0.5);
    QRect target = glass;
    // Trimming on the left keeps the right edge of the glass in place, so the visible part stays
    // where it was. With left at -10 and 50 columns, 40 remain, and at magnification 4 they fill
    // the right 160 pixels of a glass 200 wide.
    if (left < 0) {
        d += left;
        left = 0;
        const int w = static_cast<int>(magnification * static_cast<float>(d));
        target.setLeft(glass.right() + 1 - w);
    } else if (left + d > img->width) {
        // Trimming on the right keeps the left edge and shortens the target instead. Top and
        // bottom follow the same pattern below.
        d = img->width - left;
        target.setWidth(static_cast<int>(magnification * static_cast<float>(d)));
    }
    if (top < 0) {
        c += top;
        top = 0;
        const int hgt = static_cast<int>(magnification * static_cast<float>(c));
        target.setTop(glass.bottom() + 1 - hgt);
    } else if (top + c > img->height) {
        c = img->height - top;
        target.setHeight(static_cast<int>(magnification * static_cast<float>(c)));
    }
    if (d <= 0 || c <= 0 || target.width() <= 0 || target.height() <= 0)
        return true;
    // Built in the scratch buffer, so the cell's display cache survives while the glass moves.
    const std::int64_t size =
        MakeScaledDisplayBuffer(img, QRect(left, top, d, c), QRect(0, 0, target.width(), target.height()), true,
                                magnification, gDeviceScreenBits, false, sharpenLevel);
    if (size <= 0)
        return false;
    const QImage picture = Scratch().Wrap();
    // Draws the target's size only, which cuts off the columns added by rounding the width up to
    // four.
    dc.drawImage(target.topLeft(), picture, QRect(0, 0, target.width(), target.height()));
    return true;
}
