/*
 * Moves images to and from the clipboard, and needs a QGuiApplication: under a plain
 * QCoreApplication, or none, both functions report failure before touching the clipboard.
 */
#include "platform/ui/ImageClipboard.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QMimeData>

namespace platform {

bool CopyImageToClipboard(const QImage& image)
{
    if (image.isNull() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    QGuiApplication::clipboard()->setImage(image);
    return true;
}

std::optional<QImage> ImageFromClipboard()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return std::nullopt;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasImage())
        return std::nullopt;
    const QImage image = QGuiApplication::clipboard()->image();
    // The clipboard may announce an image that can't be decoded; that counts as no picture.
    if (image.isNull())
        return std::nullopt;
    return image;
}

}  // namespace platform
