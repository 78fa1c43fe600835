#pragma once
// The monitors of the desktop and the program's dpi.
//
// Qt's own high-dpi scaling is off for the whole program (QT_ENABLE_HIGHDPI_SCALING=0 before
// the QApplication is made): one logical pixel is one device pixel, and the program's own
// dpi rules (96 against 120 or 144) apply once, with the screen's logical dpi.
//
// The list comes from the screens Qt knows, through a source that tests may replace.

#include <QPoint>
#include <QRect>

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

struct MonitorInfo {
    QRect rect;      // the whole monitor, in desktop pixels
    QRect workArea;  // the part that panels and docks leave free
    bool primary = false;
    std::string name;
    int dpi = 96;  // logical dots per inch
};

using MonitorSource = std::function<std::vector<MonitorInfo>()>;
// Replaces where the monitors come from (an empty source: the screens); gives the old one.
MonitorSource SetMonitorSource(MonitorSource source);
// The screens as Qt lists them (GUI thread).
std::vector<MonitorInfo> ScreenMonitors();

// The monitors the program holds, from the source: at most `limit` in the system's order,
// except that the primary one is always held and moved to the front (the last one held
// then drops out when the list was full).
std::vector<MonitorInfo> EnumMonitors(int limit);

// The position in `monitors` of the one holding `point`, else of the nearest one; -1 for
// an empty list.
int MonitorFromPoint(const std::vector<MonitorInfo>& monitors, const QPoint& point);

// The program's dpi: the logical dpi of the primary monitor (96 without one).
int ProgramDpi();
// `value` given for 96 dpi at `dpi`, rounded to the nearest.
int ScaleForDpi(int value, int dpi);
int ScaleForDpi(int value);

// Turns Qt's own high-dpi scaling off for the process; the program's start calls it before
// the QApplication is made.
void DisableQtHighDpiScaling();

}  // namespace platform::ui
