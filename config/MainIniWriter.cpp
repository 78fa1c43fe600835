// The main INI writer: CVostViewIni::setINIValues writes back exactly the settings that the
// program changes while it runs; every other line of the file stays as it is.

#include "config/DataFromINI.h"
#include "foundation/StringUtils.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "platform/Profile.h"

#include <vector>

namespace {

std::string TimeOfDayText(const CDataFromINI::HourMinute& time)
{
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59)
        return "";
    return StrFormat("%02d%02d", time.hour, time.minute);
}

std::string RectText(const CDataFromINI::Rect& rect)
{
    return StrFormat("%d,%d,%d,%d", rect.left, rect.top, rect.right, rect.bottom);
}

}  // namespace

bool CVostViewIni::setINIValues()
{
    try {
        const CDataFromINI& data = *gDataFromINI;
        // A disc start reads its main INI from the disc, beside the program: the disc stays as
        // the export wrote it, and the session's settings end with the session.
        if (data.CDMode) {
            VQ_LOG(LOG_TRACE, "CVostViewIni::setINIValues - disc mode, the main INI stays as it is.");
            return true;
        }
        std::vector<PendingWrite> writes;
        const auto put = [&](const char* section, const std::string& key, const std::string& value) {
            writes.push_back({section, key, value});
        };
        const auto number = [](int value) { return StrFormat("%d", value); };

        // An enciphered credential block in the file makes it readable by its owner only.
        if (!data.Firstkey.empty() && !mainIniPath_.empty())
            platform::EnsureProfileFile(mainIniPath_, 0600);

        put("GUI", "resize", BoolToString(data.resize));
        addMonitorWrites(writes);

        if (!data.floatingreportrect.IsEmpty())
            put("GUI", "floatingreportrect_0", RectText(data.floatingreportrect));
        if (!data.floatingorderrect.IsEmpty())
            put("GUI", "floatingorderrect_0", RectText(data.floatingorderrect));

        put("OTHER", "IdleLogoutSeconds", number(data.IdleLogoutSeconds));
        put("OTHER", "AutoCreateLogins", BoolToString(data.AutoCreateLogins));
        put("OTHER", "AutoCompleteStudyTimeout", number(data.AutoCompleteStudyTimeout));

        put("PATH", "DeleteOnExit", BoolToString(data.DeleteOnExit));
        put("PATH", "DeleteImagesOlderThan", number(data.DeleteImagesOlderThan));

        put("AdministratorSettings", "AllowEditServerList", BoolToString(data.AllowEditServerList));
        put("AdministratorSettings", "AllowCreateOfflineUsers", BoolToString(data.AllowCreateOfflineUsers));
        put("AdministratorSettings", "AllowChangeAETitleSettings", BoolToString(data.AllowChangeAETitleSettings));
        put("AdministratorSettings", "AllowManageHangingProtocols", BoolToString(data.AllowManageHangingProtocols));
        put("AdministratorSettings", "AllowSetIdleTime", BoolToString(data.AllowSetIdleTime));
        put("AdministratorSettings", "AllowClearCacheOnExit", BoolToString(data.AllowClearCacheOnExit));
        put("AdministratorSettings", "AllowRememberUserID", BoolToString(data.AllowRememberUserID));

        put("ACCESS", "RememberUserID", BoolToString(data.RememberUserID));
        put("ACCESS", "LastUserID", data.RememberUserID ? data.LastUserID.get() : std::string());

        put("PATH", "ImageNotificationPath", data.ImageNotificationPath);
        put("PATH", "ImageDirectory", data.ImageDirectory);

        put("Cleanup", "CleanImagesOlderThan", number(data.CleanImagesOlderThan));
        put("Cleanup", "CleanEveryday", TimeOfDayText(data.CleanEveryday));
        for (int day = 0; day < 7; ++day)
            put("Cleanup", StrFormat("CleanDay_%d", day), TimeOfDayText(data.CleanDay[static_cast<std::size_t>(day)]));

        put("XMLRPC", "Enable", BoolToString(data.XMLRPCEnable));
        put("XMLRPC", "Port", number(data.XMLRPCPort));
        put("XMLRPC", "Https", BoolToString(data.XMLRPCHttps));

        put("GUI", "AutoShowMammoReports", BoolToString(data.AutoShowMammoReports));

        // One replacement of the file for all keys; when that fails, key by key, so that
        // every key that can be written is and each failure is logged.
        std::vector<platform::ProfileEntry> entries;
        entries.reserve(writes.size());
        for (const PendingWrite& pending : writes)
            entries.push_back({pending.section, pending.key, pending.value});
        bool result = true;
        if (mainIniPath_.empty() || !platform::WriteProfileStrings(mainIniPath_, entries)) {
            for (const PendingWrite& pending : writes)
                if (!write(pending.section, pending.key, pending.value) && pending.counted)
                    result = false;
        }
        if (!result)
            LogWrite(LOG_WARNING, true, __FILE__, __LINE__, "CVostViewIni::setINIValues returned false.");
        return result;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::setINIValues - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::setINIValues");
    }
    return false;
}
