#pragma once
// A start of the application object in a test folder of its own: HOME, the data folder and the
// current folder (which holds the main INI) lie in it, message boxes are answered by script, and
// every process-wide piece the start makes is gone again when the fixture ends.

#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "platform/Notice.h"
#include "tests/common/TestSupport.h"

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vqtest {

class AppFolders {
public:
    AppFolders()
    {
        std::filesystem::create_directories(cwd);
        std::filesystem::create_directories(dir / "home");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(cwd);
    }
    ~AppFolders()
    {
        std::filesystem::current_path(previous_);
        gIniFolder = std::string();
        DestroyDataFromINI();
        CLog::DestroyInstance();
    }
    AppFolders(const AppFolders&) = delete;
    AppFolders& operator=(const AppFolders&) = delete;

    // The main INI of the current folder: the build's template and the given lines after it
    // (they begin inside its last section, the server list).
    void WriteIni(const std::string& extra = {}) const
    {
        WriteFile(cwd / "VostQuil.ini",
                  ReadFile(std::filesystem::path(VQ_SOURCE_DIR) / "app/resources/VostQuil.ini") + extra);
    }
    // A server entry as the first of the list, and the first search switched on.
    static std::string ServerEntry(const std::string& nickname, int port, const std::string& servletPath)
    {
        return "Server_1_Type=HTTP\nServer_1_Nickname=" + nickname +
               "\nServer_1_Host=127.0.0.1\nServer_1_HTTPPort=" + std::to_string(port) +
               "\nServer_1_ServletPath=" + servletPath +
               "\nServer_1_UseHttps=FALSE\nServer_1_Verb=POST\nServer_1_Default=TRUE\n[SEARCH]\nSkipInitialQuery="
               "FALSE\n";
    }
    std::filesystem::path SpoolRoot() const { return dir / "data" / "VostQuil" / "spoolquil"; }
    std::filesystem::path ConfigIni() const { return SpoolRoot() / "Config" / "VostQuil.ini"; }
    std::string LogText() const
    {
        CLog::GetInstance()->Flush();
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(SpoolRoot() / "Log"))
            if (entry.path().filename().string().rfind("Logfile", 0) == 0)
                text += ReadFile(entry.path());
        return text;
    }
    // The activity records of today's file.
    std::string ActivityText() const
    {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(SpoolRoot() / "Log"))
            if (entry.path().extension() == ".log")
                text += ReadFile(entry.path());
        return text;
    }
    // What sqlite3 prints for the statement on the file; the exit status through `status`.
    static std::string Sqlite3(const std::filesystem::path& file, const std::string& sql, int* status = nullptr)
    {
        QProcess process;
        process.start("sqlite3",
                      QStringList{"-batch", QString::fromStdString(file.string()), QString::fromStdString(sql)});
        process.waitForFinished(30000);
        if (status != nullptr)
            *status = process.exitCode();
        return process.readAllStandardOutput().toStdString();
    }
    // The captions and texts of the boxes shown so far, one "caption|text" each.
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> shown;
        for (const platform::NoticeRequest& request : boxes->Requests())
            shown.push_back(request.caption + "|" + request.text);
        return shown;
    }

    TempDir dir;
    std::filesystem::path cwd = dir / "cwd";
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "run").string()};
    std::optional<platform::ScriptedNoticeAnswerer> boxes{std::in_place};

private:
    std::filesystem::path previous_;
};

}  // namespace vqtest
