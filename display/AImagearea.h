#pragma once
// AImagearea: one image cell of a series window. So far it holds what the display order
// uses: the cell's image and its order number.

class CStackImage;

class AImagearea {
public:
    AImagearea() = default;
    explicit AImagearea(CStackImage* cellImage) : image(cellImage) {}
    virtual ~AImagearea() = default;
    AImagearea(const AImagearea&) = delete;
    AImagearea& operator=(const AImagearea&) = delete;

    // The zoom that shows the image at its physical size. Stand-in until the view tree reads
    // the monitor dimensions: 0 (no true size known).
    virtual float GetTrueSizeZoom() const { return 0; }

    CStackImage* image = nullptr;  // not owned; none for an empty cell
    int orderNumber = -1;          // negative until the window's order has been made
};
