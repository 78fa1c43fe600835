/*
 * Checks the pictures and icons that are looked up by resource id. One parameterised test takes
 * each id with its expected size and looks at the bitmap first, then at the icon made for the same
 * id. A second test makes sure that paired pictures differ and that unknown ids give nothing.
 */
#include "platform/ui/ResourcePicture.h"

#include "tests/common/Screenshot.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace platform;
using namespace platform::ui;

namespace {

// The number of pixels that are not transparent.
int InkedPixels(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return inked;
}

}  // namespace

// The size is that of the unscaled bitmap in pixels.
struct PictureCase {
    int id;
    QSize size;
};

class ResourcePictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ResourcePictures, EachIdHasItsPictureAtItsSize)
{
    const QPixmap bitmap = ResourceBitmap(GetParam().id);
    // Stops here on a missing picture, since the later steps need real pixels.
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.size(), GetParam().size);
    // Enlarged only for the screenshot; the checks use the bitmap itself.
    vqtest::SaveScreenshot("picture-" + std::to_string(GetParam().id), bitmap.scaled(bitmap.size() * 4));
    const int inked = InkedPixels(bitmap);
    // A wholly transparent picture of the right size would pass the checks above.
    EXPECT_GT(inked, 0);
    EXPECT_LT(inked, bitmap.width() * bitmap.height() + 1);
    const QIcon icon = ResourceIcon(GetParam().id);
    EXPECT_FALSE(icon.isNull());
    // Every icon offers two sizes, whatever the size of its bitmap.
    EXPECT_EQ(icon.availableSizes().size(), 2);
}

// Test names are built from the ids and must be unique, so an id can be listed only once.
INSTANTIATE_TEST_SUITE_P(
    Ids, ResourcePictures,
    ::testing::Values(PictureCase{IDB_MINUS_BOX, {11, 11}}, PictureCase{IDB_MORE, {48, 48}},
                      PictureCase{IDB_LOGO, {64, 64}}, PictureCase{IDI_STOP, {16, 16}}, PictureCase{IDI_PLAY, {16, 16}},
                      PictureCase{IDI_PAUSE, {16, 16}}, PictureCase{IDI_SORT_ASCENDING, {16, 16}},
                      PictureCase{IDI_SORT_DESCENDING, {16, 16}}, PictureCase{IDI_LINK_OFF, {16, 16}},
                      PictureCase{IDI_LINK_CHANGING, {16, 16}}, PictureCase{IDI_LINK_ON, {16, 16}}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return "Id" + std::to_string(info.param.id); });

TEST(ResourcePicture, PicturesDifferAndUnknownIdsHaveNone)
{
    EXPECT_NE(ResourceBitmap(IDI_SORT_ASCENDING).toImage(), ResourceBitmap(IDI_SORT_DESCENDING).toImage());
    EXPECT_NE(ResourceBitmap(IDI_LINK_OFF).toImage(), ResourceBitmap(IDI_LINK_ON).toImage());
    // Unknown ids give a null bitmap or icon and no substitute picture, so callers can test with
    // isNull.
    EXPECT_TRUE(ResourceBitmap(9999).isNull());
    EXPECT_TRUE(ResourceIcon(0).isNull());
}
