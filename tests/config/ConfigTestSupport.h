#pragma once
// A main INI written by the test in a folder of its own, a fresh settings object, the
// user's home and data folders pointed into the test folder and every message box answered by a script.

#include "config/AppState.h"
#include "config/CommandLineValues.h"
#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "foundation/StringUtils.h"
#include "platform/Notice.h"
#include "tests/common/TestSupport.h"

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vqtest {

// Sections in the order given; lines of a repeated section are merged into its first block.
inline std::string IniText(const std::vector<std::pair<std::string, std::string>>& lines)
{
    std::vector<std::string> order;
    std::map<std::string, std::string> body;
    for (const auto& [section, line] : lines) {
        if (body.find(section) == body.end())
            order.push_back(section);
        body[section] += line + "\n";
    }
    std::string text;
    for (const std::string& section : order)
        text += "[" + section + "]\n" + body[section];
    return text;
}

// Members shown as texts, so that tables of expected values read like the settings.
inline std::string Show(const std::atomic<bool>& v)
{
    return v ? "true" : "false";
}
inline std::string Show(const std::atomic<int>& v)
{
    return std::to_string(v.load());
}
inline std::string Show(const std::atomic<double>& v)
{
    return StrFormat("%g", v.load());
}
inline std::string Show(const std::atomic<platform::COLORREF>& v)
{
    const platform::COLORREF c = v;
    return StrFormat("%u,%u,%u", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
inline std::string Show(const SharedSetting<std::string>& v)
{
    return "\"" + v.get() + "\"";
}
inline std::string Show(const CDataFromINI::Rect& r)
{
    return StrFormat("%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
}
inline std::string Show(const CDataFromINI::Size& s)
{
    return StrFormat("%d,%d", s.width, s.height);
}
inline std::string Show(const CDataFromINI::HourMinute& t)
{
    return StrFormat("%d,%d", t.hour, t.minute);
}
inline std::string Show(const CDataFromINI::CADMarkingOptionsValue& o)
{
    return StrFormat("%d,%d,%d,%d,%d,%d", o.shownByDefault, o.optionalMarkings, o.outlines, o.densityShape,
                     o.calcificationShape, o.calcificationClusterShape);
}
template <class T>
std::string Show(const std::vector<T>& v)
{
    return v.empty() ? "empty" : std::to_string(v.size()) + " entries";
}
template <class K, class V>
std::string Show(const std::map<K, V>& v)
{
    return v.empty() ? "empty" : std::to_string(v.size()) + " entries";
}
template <class T, std::size_t N>
std::string Show(const std::array<T, N>& a)
{
    std::string text;
    for (const T& element : a)
        text += (text.empty() ? "" : "|") + Show(element);
    return text;
}

inline std::string Joined(const std::vector<std::string>& list)
{
    return JoinStrings(list, "|");
}

using MemberShow = std::function<std::string(const CDataFromINI&)>;
#define VQ_MEMBER(member) [](const CDataFromINI& d) { return ::vqtest::Show(d.member); }

class ConfigTest : public ::testing::Test {
protected:
    ConfigTest() : home_("HOME", (dir_ / "home").string()), dataHome_("XDG_DATA_HOME", (dir_ / "data").string())
    {
        std::filesystem::create_directories(dir_ / "home");
        std::filesystem::create_directories(dir_ / "ini");
        gIniFolder = (dir_ / "ini").string();
        ClearParsedCommandLineValues();
        DestroyDataFromINI();
        CreateDataFromINI();
    }
    ~ConfigTest() override
    {
        DestroyDataFromINI();
        ClearParsedCommandLineValues();
        gIniFolder = std::string();
    }

    std::string IniPath() const { return (dir_ / "ini" / "VostQuil.ini").string(); }
    std::string Home() const { return (dir_ / "home").string(); }
    // The folder every drive letter stands for; missing until something is made inside it.
    std::string DriveRoot() const { return (dir_ / "data" / "VostQuil").string(); }
    // A [PATH] spool root inside the test folder, so that no fallback box is raised.
    std::vector<std::pair<std::string, std::string>> SpoolLines() const
    {
        return {{"PATH", "Drive=" + dir_.str()}, {"PATH", "RootDirectory=spool"}};
    }
    void WriteIni(const std::string& text) const { WriteFile(IniPath(), text); }
    void WriteIni(const std::vector<std::pair<std::string, std::string>>& lines) const { WriteIni(IniText(lines)); }

    // The first reading of start-up on a fresh settings object.
    bool ReadFirst()
    {
        DestroyDataFromINI();
        CreateDataFromINI();
        CVostViewIni ini;
        return ini.getINIValues(true);
    }
    CDataFromINI& Data() { return *gDataFromINI; }
    // The boxes raised since the given count of boxes (one answerer serves the whole test).
    std::vector<platform::NoticeRequest> BoxesSince(std::size_t count) const
    {
        auto requests = boxes_.Requests();
        requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(count));
        return requests;
    }

    TempDir dir_;
    ScopedEnv home_;
    ScopedEnv dataHome_;
    platform::ScriptedNoticeAnswerer boxes_;
};

}  // namespace vqtest
