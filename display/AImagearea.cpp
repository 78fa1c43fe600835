// The image cell: construction, layout, tree access and the window state it reads.

#include "display/AImagearea.h"

QImage CellPixelBuffer::Wrap() const
{
    if (empty() || width <= 0 || height <= 0)
        return {};
    return QImage(bits, width, height, rowBytes(), depth == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
}

AImagearea::AImagearea() = default;

AImagearea::AImagearea(CStackImage* cellImage) : image(cellImage) {}

AImagearea::~AImagearea() = default;

float AImagearea::GetTrueSizeZoom() const
{
    return 0;
}
