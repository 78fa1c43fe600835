/*
 * Paints the study list's small pictures in code and keeps one of each for the life of the
 * program. Picture looks the number up in a static map under a mutex; on a miss StudyPictureMake
 * chooses the drawing function and the result is stored, so a number is painted at most once. An
 * unknown number stores and returns a null image. Some pictures contain text, so a QGuiApplication
 * must exist before they are first asked for.
 */
#include "browser/StudyListPictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <map>
#include <mutex>

namespace {

QImage StudyPictureBox(bool plus)
{
    QImage image(11, 11, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(64, 64, 64));
    // A one-pixel outline covers one pixel more than the given size, so 10 reaches the last row
    // and column of the 11-pixel image.
    painter.drawRect(0, 0, 10, 10);
    painter.setPen(Qt::black);
    painter.drawLine(2, 5, 8, 5);
    if (plus)
        painter.drawLine(5, 2, 5, 8);
    return image;
}

// A 24 x 24 link picture; the pressed look is shifted by a pixel on a grey ground.
QImage StudyPictureLink(int kind, bool pressed)
{
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (pressed) {
        // The ground is filled before the shift, so it stays centred with a white pixel around it,
        // and only the sign drawn afterwards moves.
        painter.fillRect(QRect(1, 1, 22, 22), QColor(192, 192, 192));
        painter.translate(1, 1);
    }
    const QColor ink(40, 40, 40);
    painter.setPen(QPen(ink, 1.4));
    if (kind == 0) {  // the order's information sign
        painter.setBrush(QColor(40, 110, 200));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(2.5, 2.5, 18, 18));
        painter.setPen(QPen(QColor(250, 250, 250), 2.4));
        painter.drawLine(QPointF(11.5, 10), QPointF(11.5, 17));
        // A point takes the width of the pen, which makes it the dot above the stroke.
        painter.drawPoint(QPointF(11.5, 6.5));
    } else if (kind == 1) {  // a report page
        painter.setBrush(QColor(250, 250, 240));
        painter.drawRect(QRectF(5.5, 2.5, 13, 19));
        // Gives four text lines, at y = 7, 10, 13 and 16. The added half centres each on a pixel
        // row, so antialiasing does not smear it over two.
        for (int y = 7; y <= 17; y += 3)
            painter.drawLine(QPointF(8, y + 0.5), QPointF(16, y + 0.5));
    } else {  // a key
        painter.setBrush(QColor(230, 180, 40));
        painter.drawEllipse(QRectF(2.5, 7.5, 9, 9));
        painter.drawLine(QPointF(11.5, 12), QPointF(21, 12));
        painter.drawLine(QPointF(18, 12), QPointF(18, 16));
        painter.drawLine(QPointF(21, 12), QPointF(21, 16));
    }
    return image;
}

QImage StudyPictureMore(bool selected)
{
    // Drawn over the header band's gradient, which shows through around the word and arrow.
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // At an alpha of 160 out of 255 the selected ground lets a good third of the header's gradient
    // through.
    image.fill(selected ? QColor(151, 137, 121, 160) : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 2, 48, 18), Qt::AlignCenter, QStringLiteral("More"));
    QPainterPath arrow;
    arrow.moveTo(14, 24);
    arrow.lineTo(34, 24);
    arrow.lineTo(24, 42);
    arrow.closeSubpath();
    painter.fillPath(arrow, QColor(40, 40, 40));
    return image;
}

QImage StudyPicturePlaceholder(const QString& word)
{
    QImage image(85, 85, QImage::Format_RGB32);
    // Dark on light: a series the list greys out (nothing local yet) stays legible.
    image.fill(QColor(224, 224, 224));
    QPainter painter(&image);
    painter.setPen(QColor(96, 96, 96));
    painter.drawRect(0, 0, 84, 84);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(32, 32, 32));
    painter.drawText(QRect(0, 0, 85, 85), Qt::AlignCenter, word);
    return image;
}

QImage StudyPictureMake(int id)
{
    using namespace StudyListPictures;
    switch (id) {
    case kExpandBox: return StudyPictureBox(true);
    case kCollapseBox: return StudyPictureBox(false);
    // Both looks share one drawing; comparing the number decides whether it is the pressed one.
    // The first argument must match the kinds StudyPictureLink tests for, where anything but 0 and
    // 1 draws the key.
    case kOrder:
    case kOrderPressed: return StudyPictureLink(0, id == kOrderPressed);
    case kReport:
    case kReportPressed: return StudyPictureLink(1, id == kReportPressed);
    case kKeyImages:
    case kKeyImagesPressed: return StudyPictureLink(2, id == kKeyImagesPressed);
    case kMoreStudies:
    case kMoreStudiesSelected: return StudyPictureMore(id == kMoreStudiesSelected);
    case kArchivePlaceholder: return StudyPicturePlaceholder(QStringLiteral("Archive"));
    case kImagePlaceholder: return StudyPicturePlaceholder(QStringLiteral("IMAGE"));
    default: return {};
    }
}

}  // namespace

QImage StudyListPictures::Picture(int id)
{
    // QImage shares its pixels: the copies handed out cost nothing until someone paints on them.
    static std::mutex lock;
    static std::map<int, QImage> made;
    // Held through the painting as well, so two threads asking for the same new number cannot both
    // make it. The returned copy is taken before the lock is released.
    const std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(id);
    if (found == made.end())
        found = made.emplace(id, StudyPictureMake(id)).first;
    return found->second;
}
