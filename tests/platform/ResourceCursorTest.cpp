/*
 * Checks the cursors that are looked up by resource id. The pen cursors are bitmaps, and their hot
 * spot is compared with the separate hot-spot lookup and with the drawn pixels, so that the
 * picture and the numbers cannot drift apart. The system ids are compared with Qt's standard
 * shapes.
 */
#include "platform/ui/ResourceCursor.h"

#include "tests/common/Screenshot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <utility>
#include <vector>

using namespace platform;
using namespace platform::ui;

// The hot spot is in pixels from the top left of the 32 by 32 image, so a y of 30 or 31 lies at
// the bottom edge.
struct CursorCase {
    int id;
    QPoint hotSpot;
};

class ResourceCursors : public ::testing::TestWithParam<CursorCase> {};

TEST_P(ResourceCursors, PenCursorsHaveTheirHotSpotOnThePensTip)
{
    const QCursor cursor = ResourceCursor(GetParam().id);
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.hotSpot(), GetParam().hotSpot);
    EXPECT_EQ(ResourceCursorHotSpot(GetParam().id), GetParam().hotSpot);
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(32, 32));
    vqtest::SaveScreenshot("cursor-" + std::to_string(GetParam().id), cursor.pixmap().scaled(128, 128));
    // The tip is drawn within two pixels of the hot spot, and dark.
    int darkNearTip = 0;
    // Scans a 5 by 5 square that is cut off at the image's edge: for (1, 30) columns 0..3 and rows
    // 28..31 remain, for (0, 31) columns 0..2 and rows 29..31.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint p = GetParam().hotSpot + QPoint(dx, dy);
            if (!image.rect().contains(p))
                continue;
            const QRgb pixel = image.pixel(p);
            // The alpha test matters because a transparent pixel can hold black and would
            // otherwise count as dark.
            darkNearTip += qAlpha(pixel) > 128 && qGray(pixel) < 96 ? 1 : 0;
        }
    EXPECT_GT(darkNearTip, 0);
}

INSTANTIATE_TEST_SUITE_P(Ids, ResourceCursors,
                         ::testing::Values(CursorCase{IDC_DRAW_PEN, {1, 30}}, CursorCase{IDC_DRAW_PEN_ANGLE, {0, 31}}));

TEST(ResourceCursor, SystemIdsGiveTheirShapesAndAnUnknownIdIsTheArrow)
{
    const std::vector<std::pair<int, Qt::CursorShape>> system{
        {IDC_ARROW, Qt::ArrowCursor},       {IDC_IBEAM, Qt::IBeamCursor},        {IDC_WAIT, Qt::WaitCursor},
        {IDC_CROSS, Qt::CrossCursor},       {IDC_SIZEWE, Qt::SizeHorCursor},     {IDC_SIZENS, Qt::SizeVerCursor},
        {IDC_SIZEALL, Qt::SizeAllCursor},   {IDC_SIZENWSE, Qt::SizeFDiagCursor}, {IDC_HAND, Qt::PointingHandCursor},
        {IDC_NO, Qt::ForbiddenCursor},      {IDC_APPSTARTING, Qt::BusyCursor},   {IDC_UPARROW, Qt::UpArrowCursor},
        {IDC_SIZENESW, Qt::SizeBDiagCursor}};
    for (const auto& [id, shape] : system)
        EXPECT_EQ(ResourceCursor(id).shape(), shape) << id;
    // An id without a cursor falls back to the arrow, and its hot spot to the origin.
    EXPECT_EQ(ResourceCursor(1).shape(), Qt::ArrowCursor);
    EXPECT_EQ(ResourceCursorHotSpot(1), QPoint(0, 0));
    // Guards against both pen ids giving the same picture, which the shape alone would not reveal.
    EXPECT_NE(ResourceCursor(IDC_DRAW_PEN).pixmap().toImage(), ResourceCursor(IDC_DRAW_PEN_ANGLE).pixmap().toImage());
}
