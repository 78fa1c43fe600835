/*
 * Runs the updater under Qt.
 */
#include "updater/UpdaterApp.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Built first, since it strips Qt's own options from argv.
    QApplication app(argc, argv);
    return updater::CUpdaterApp::Run(std::vector<std::string>(argv + 1, argv + argc));
}
