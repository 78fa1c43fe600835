// The About box as it renders: its texts, the version and build date, and the product name in
// the substitute of the "System" font.

#include "app/AboutDlg.h"

#include "platform/Notice.h"
#include "platform/ui/Font.h"
#include "platform/ui/ModalScript.h"
#include "tests/common/Screenshot.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

namespace {

// Whether the widget drew some dark pixels (text) on its background.
bool ShowsText(QWidget& widget)
{
    // A grey value below 100 of 255 counts as dark, and the first such pixel settles the answer.
    const QImage image = widget.grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                return true;
    return false;
}

// The script runs while DoModal has the box open: it copies the texts, the drawn state and the
// font, then presses OK. The checks work on those copies after DoModal has returned.
TEST(AboutDlgTest, ShowsVersionBuildDateAndContacts)
{
    platform::ui::ScriptedDialogAnswerer answerer;
    std::map<int, std::string> texts;
    std::map<int, bool> drawn;
    QFont nameFont;
    answerer.Answer(CAboutDlg::IDD, [&](platform::ui::Dialog& dialog) {
        dialog.show();
        for (const int id : {1040, 1653, 1042, 1044, 1655, 1654}) {
            auto* label = qobject_cast<QLabel*>(dialog.Item(id));
            // A failed ASSERT leaves just this lambda, not the whole test.
            ASSERT_NE(label, nullptr) << id;
            texts[id] = label->text().toStdString();
            drawn[id] = ShowsText(*label);
        }
        nameFont = dialog.Item(1040)->font();
        vqtest::SaveScreenshot("about-box", dialog);
        dialog.PressButton(platform::IDOK);
    });
    CAboutDlg about;
    EXPECT_EQ(about.DoModal(), platform::IDOK);
    EXPECT_EQ(about.windowTitle().toStdString(), "About VostQuil");
    EXPECT_EQ(texts[1040], "VOST Quil");
    // The expected text ends in a blank, which the comparison includes.
    EXPECT_EQ(texts[1653], "Version 3.4.1.0 ");
    EXPECT_EQ(texts[1042], "Build Date: 2019-09-20");
    EXPECT_TRUE(std::regex_match(texts[1655], std::regex("UID [0-9]{14}"))) << texts[1655];
    EXPECT_TRUE(std::regex_match(texts[1654], std::regex("Contact Information:\n\t[^\n]+@[^\n]+\n\thttps?://.+")))
        << texts[1654];
    // This label needs some text, whatever its wording.
    EXPECT_FALSE(texts[1044].empty());
    // A label can hold text and still show nothing, so the pixels count too.
    for (const auto& [id, shown] : drawn)
        EXPECT_TRUE(shown) << id;
    EXPECT_EQ(nameFont.family().toStdString(), platform::ui::SubstituteFontFamily("System"));
    // QFont gives -1 for the size unit that was not set, so a font sized in points is judged by
    // pointSize.
    EXPECT_GT(nameFont.pixelSize() > 0 ? nameFont.pixelSize() : nameFont.pointSize(), 0);
}

}  // namespace
