#pragma once
// PNG screenshots of what a test showed, for people to look at after the run: written into the
// build's test artefacts folder, never compared by the tests themselves.

#include <filesystem>
#include <string>

class QPixmap;
class QWidget;

namespace vqtest {

// $VQ_TEST_ARTEFACTS, else <build folder>/test-artefacts; made when missing.
std::filesystem::path ArtefactsDir();

// Writes <artefacts>/<name>.png and returns its path; empty when nothing could be written.
std::filesystem::path SaveScreenshot(const std::string& name, const QPixmap& pixmap);
// The widget as it renders itself.
std::filesystem::path SaveScreenshot(const std::string& name, QWidget& widget);
// The whole primary screen as the display server shows it, every window on it (a real X server).
std::filesystem::path SaveScreenScreenshot(const std::string& name);

}  // namespace vqtest
