#pragma once
// Pictures on the system clipboard: the image frame copies what a cell shows, and a picture
// copied elsewhere can be read back.

#include <QImage>

#include <optional>

namespace platform {

// Puts the picture on the clipboard; false for an empty picture or without an application.
bool CopyImageToClipboard(const QImage& image);

// The clipboard's picture, or none when it holds no picture.
std::optional<QImage> ImageFromClipboard();

}  // namespace platform
