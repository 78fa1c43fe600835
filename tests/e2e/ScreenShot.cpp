// Writes a PNG of the whole X desktop named by DISPLAY (every screen of it, as Qt places them):
// e2e-screenshot <file.png>. Prints "screens N", the number of screens Qt finds there. The
// end-to-end tests keep what the program showed with it.

#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e-screenshot FILE.png\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return 1;
    std::printf("screens %d\n", static_cast<int>(QGuiApplication::screens().size()));
    const QRect desktop = screen->virtualGeometry();
    return screen->grabWindow(0, desktop.x(), desktop.y(), desktop.width(), desktop.height())
                   .save(QString::fromLocal8Bit(argv[1]), "PNG")
               ? 0
               : 1;
}
