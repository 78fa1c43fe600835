/*
 * Turns a pixmap, a widget or the primary screen into a PNG in the artefacts folder. Both capture
 * functions end in the pixmap overload, which reports failure as an empty path.
 */
#include "tests/common/Screenshot.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <system_error>

namespace vqtest {

std::filesystem::path ArtefactsDir()
{
    const char* set = std::getenv("VQ_TEST_ARTEFACTS");
    const std::filesystem::path dir =
        set != nullptr && *set != '\0' ? std::filesystem::path(set) : std::filesystem::path(VQ_TEST_ARTEFACTS_DEFAULT);
    std::error_code error;
    // The error_code overload does not throw; a folder that could not be made shows up later as a
    // failed save.
    std::filesystem::create_directories(dir, error);
    return dir;
}

std::filesystem::path SaveScreenshot(const std::string& name, const QPixmap& pixmap)
{
    const std::filesystem::path path = ArtefactsDir() / (name + ".png");
    if (pixmap.isNull() || !pixmap.save(QString::fromStdString(path.string()), "PNG"))
        return {};
    return path;
}

std::filesystem::path SaveScreenshot(const std::string& name, QWidget& widget)
{
    return SaveScreenshot(name, widget.grab());
}

std::filesystem::path SaveScreenScreenshot(const std::string& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window id 0 makes Qt grab the whole screen.
    return screen != nullptr ? SaveScreenshot(name, screen->grabWindow(0)) : std::filesystem::path();
}

}  // namespace vqtest
