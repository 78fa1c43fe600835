// The monitor sections of the main INI: [GUI] UseAllMonitors and AutodetectMonitorSize, and
// one [MONITOR_n] section per monitor below the monitor limit with its colour switch, frame
// rectangles and physical picture size.

#include "config/DataFromINI.h"
#include "foundation/StringUtils.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "platform/Profile.h"

#include <climits>
#include <cstdio>

namespace {

// Default handed to ReadProfileString so that a missing key comes back as this text and can be
// told from a key with a real value.
constexpr const char* kNoData = "<no data>";
constexpr std::size_t kValueBuffer = 32;
// The rectangle put in when a monitor has none configured: 2^30 - 1, not the largest int.
constexpr CDataFromINI::Rect kCatchAllRect{0, 0, 1073741823, 1073741823};

// Cut towards zero and kept inside the range of int (a size that is no number gives 0).
int TruncatedMillimetres(double value)
{
    // Written as a negated test so that NaN, which fails each comparison, also ends up here and
    // gives 0. The limits are checked before the cast because converting a double outside the
    // range of int is undefined. Examples: 344.9 gives 344, -0.5 gives 0, 3e9 gives INT_MAX.
    if (!(value > -2147483648.0))
        return value < 0 ? INT_MIN : 0;
    if (value >= 2147483647.0)
        return INT_MAX;
    return static_cast<int>(value);
}

}  // namespace

// Rebuilds both monitor lists from the file. A missing switch in [GUI] leaves the current setting
// alone. An exception is logged and not passed on, so the lists then hold just the monitors
// completed before it.
void CVostViewIni::getMonitorParameters()
{
    try {
        CDataFromINI& data = *gDataFromINI;
        std::string value;
        if (read("GUI", "UseAllMonitors", value))
            data.UseAllMonitors = IsTrueString(value);
        if (read("GUI", "AutodetectMonitorSize", value))
            data.AutodetectMonitorSize = IsTrueString(value);

        const std::vector<std::string> sections = platform::ReadProfileSectionNames(mainIniPath_);
        data.MonitorDataList.clear();
        data.MonitorDimensions.clear();
        int rectanglesRead = 0;
        // Section numbers may have gaps: with MONITOR_0 and MONITOR_2 the list gets two entries
        // whose monitorIndex is 0 and 2, so a position in the list is not a monitor number. The
        // limit also applies to the rectangles of all monitors together; once it is reached, later
        // sections are not read.
        for (int n = 0; n < kMonitorLimit && rectanglesRead < kMonitorLimit; ++n) {
            const std::string section = StrFormat("MONITOR_%0d", n);
            bool present = false;
            for (const std::string& name : sections)
                present = present || EqualsNoCase(name, section);
            if (!present)
                continue;

            CDataFromINI::CMonitorData monitor;
            monitor.monitorIndex = n;
            value = platform::ReadProfileString(mainIniPath_, section, "Color", kNoData, kValueBuffer);
            // Without the key the default colour of CMonitorData stays. With it, "TRUE" gives true
            // and other text, such as "1", gives false.
            if (value != kNoData)
                monitor.colour = EqualsNoCase(value, "true");
            // The first missing number ends the list: with RECT_0 and RECT_2 only RECT_0 is taken.
            for (int k = 0; rectanglesRead < kMonitorLimit; ++k) {
                value =
                    platform::ReadProfileString(mainIniPath_, section, StrFormat("RECT_%0d", k), kNoData, kValueBuffer);
                if (value == kNoData)
                    break;
                CDataFromINI::Rect rect;
                std::sscanf(value.c_str(), "%d,%d,%d,%d", &rect.left, &rect.top, &rect.right, &rect.bottom);
                monitor.rectangles.push_back(rect);
                ++rectanglesRead;
            }
            // The outer loop enters with room for at least one rectangle, so an empty list here
            // means that RECT_0 is missing. The substitute counts towards the shared limit like a
            // configured one.
            if (monitor.rectangles.empty()) {
                monitor.rectangles.push_back(kCatchAllRect);
                ++rectanglesRead;
                monitor.defaultRectangle = true;
            }
            data.MonitorDataList.push_back(monitor);

            CDataFromINI::CMonitorDimensions dimensions;
            dimensions.monitorIndex = n;
            dimensions.physicalWidth =
                ParseFloat(platform::ReadProfileString(mainIniPath_, section, "PhysicalWidth", "0", kValueBuffer));
            dimensions.physicalHeight =
                ParseFloat(platform::ReadProfileString(mainIniPath_, section, "PhysicalHeight", "0", kValueBuffer));
            data.MonitorDimensions.push_back(dimensions);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getMonitorParameters - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getMonitorParameters");
    }
}

// Queues the monitor keys for setINIValues, but clears the old sections in the file at once. The
// clearing has to come before the queued writes are carried out, or it would remove the new
// values.
void CVostViewIni::addMonitorWrites(std::vector<PendingWrite>& writes)
{
    const CDataFromINI& data = *gDataFromINI;
    writes.push_back({"GUI", "AutodetectMonitorSize", BoolToString(data.AutodetectMonitorSize)});
    writes.push_back({"GUI", "UseAllMonitors", BoolToString(data.UseAllMonitors)});
    // Covers each number below the limit, not just the listed monitors, so that sections of
    // dropped monitors and surplus rectangles do not come back at the next reading.
    for (int n = 0; n < kMonitorLimit; ++n)
        ClearIniFileSection(mainIniPath_, StrFormat("MONITOR_%d", n), true);
    for (const CDataFromINI::CMonitorData& monitor : data.MonitorDataList) {
        const std::string section = StrFormat("MONITOR_%d", monitor.monitorIndex);
        writes.push_back({section, "Color", BoolToString(monitor.colour)});
        for (std::size_t k = 0; k < monitor.rectangles.size(); ++k) {
            const CDataFromINI::Rect& rect = monitor.rectangles[k];
            writes.push_back({section, StrFormat("Rect_%zu", k),
                              StrFormat("%d,%d,%d,%d", rect.left, rect.top, rect.right, rect.bottom)});
        }
        // Looked up by monitor number, not by position in the list. A monitor without dimensions
        // gets no size keys.
        const int at = data.FindMonitorDimensions(monitor.monitorIndex);
        if (at >= 0) {
            const CDataFromINI::CMonitorDimensions& dimensions = data.MonitorDimensions[static_cast<std::size_t>(at)];
            // A physical size that cannot be written does not fail the writer.
            writes.push_back(
                {section, "PhysicalWidth", StrFormat("%d", TruncatedMillimetres(dimensions.physicalWidth)), false});
            writes.push_back(
                {section, "PhysicalHeight", StrFormat("%d", TruncatedMillimetres(dimensions.physicalHeight)), false});
        }
    }
}
