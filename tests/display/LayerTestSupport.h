#pragma once
// The cell-layer tests: one real image file in a one-cell view tree (the host frame of the view
// tests), rendered into the frame's back buffer at zoom 1, with helpers that find the screen
// point of an image pixel the way the cell does and compare pictures.

#include "tests/common/TestSupport.h"
#include "tests/display/ViewTestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include "imaging/MarkHolder.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include <QImage>

#include <cstring>
#include <filesystem>
#include <memory>

namespace vqlayers {

// A grey image made here with the toolkit: every pixel 100, shown through a window of 0..255.
inline void WriteGreyImage(const std::filesystem::path& file, int columns, int rows)
{
    imgtest::SyntheticImage spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.pixels.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 100);
    spec.extra = [](DcmDataset& data) {
        data.putAndInsertString(DCM_WindowCenter, "128");
        data.putAndInsertString(DCM_WindowWidth, "256");
        data.putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
    };
    imgtest::WriteSyntheticImage(file, spec);
}

class LayerFixture : public vqview::ViewFixture {
public:
    explicit LayerFixture(const std::filesystem::path& file, int frameWidth = 800, int frameHeight = 700)
        : ViewFixture(0, frameWidth, frameHeight)
    {
        // The modality groups the overlay texts and the CAD switch look up.
        settings.Modalities = {"CT", "MR", "MG"};
        settings.ModalityValues = {{"CT"}, {"MR"}, {"MG"}};
        auto opened = imgtest::OpenImage(file);
        if (!opened)
            return;
        image = series->AddImage(std::move(opened));
        auto c = std::make_unique<AImagearea>();
        c->SetImage(image);
        cell = window->AddImagearea(std::move(c));
        window->zoom = 1.0f;
        screen->SetLayout(14, 0, 0, 0, 3);
        if (image->GetCurrentMarkHolder() == nullptr)
            image->markHolders.push_back(std::make_unique<CMarkHolder>(image));
        Holder().lengthUnit = CMarkHolder::kPixels;
    }

    bool Ready() const { return image != nullptr && cell != nullptr; }
    CMarkHolder& Holder() { return *image->GetCurrentMarkHolder(); }

    // The whole cell drawn again into the back buffer; a copy of the buffer.
    QImage Render()
    {
        cell->Render(false, true, 0, false, false);
        return frame.Buffer().copy();
    }

    // The screen point of an image pixel of the file's orientation.
    QPoint Screen(int px, int py) const
    {
        cell->ImagePixelToDisplayPixel(px, py);
        QPoint s;
        bool inside = false;
        cell->ImagePointToScreen(px, py, s, inside);
        return s;
    }

    AImage* image = nullptr;
    AImagearea* cell = nullptr;
};

inline QRgb At(const QImage& picture, QPoint p)
{
    return picture.pixel(p) & 0xFFFFFF;
}

constexpr QRgb kWhitePixel = 0xFFFFFF;
constexpr QRgb kBlackPixel = 0x000000;

// The number of pixels in which two pictures of one size differ.
inline int CountDifferences(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF) ? 1 : 0;
    return n;
}

// Bit for bit, the padding byte of each pixel included.
inline bool SameBits(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(a.bytesPerLine())) != 0)
            return false;
    return true;
}

}  // namespace vqlayers
