#include "config/CommandLineValues.h"

#include "config/DataFromINI.h"
#include "config/SettingPaths.h"
#include "foundation/StringUtils.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace {

std::mutex gParsedValuesMutex;
std::optional<CommandLineValues> gParsedValues;

std::string TemporaryFolder()
{
    const char* temp = std::getenv("TMPDIR");
    std::string folder = (temp != nullptr && *temp != '\0') ? temp : "/tmp";
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (!error)
        folder = absolute.lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

}  // namespace

void SetParsedCommandLineValues(const CommandLineValues& values)
{
    std::lock_guard lock(gParsedValuesMutex);
    gParsedValues = values;
}

void ClearParsedCommandLineValues()
{
    std::lock_guard lock(gParsedValuesMutex);
    gParsedValues.reset();
}

std::optional<CommandLineValues> GetParsedCommandLineValues()
{
    std::lock_guard lock(gParsedValuesMutex);
    return gParsedValues;
}

void ApplyCommandLineValues(const CommandLineValues& values, CDataFromINI& data)
{
    try {
        data.CDMode = data.CDMode || values.cdMode;
        if (data.CDMode)
            data.UseUNC = false;

        data.RequestVerb = values.requestVerb;

        const bool uncTrue = EqualsNoCase(values.useUNC, "TRUE");
        if (!values.drive.empty() && (uncTrue || EqualsNoCase(values.useUNC, "FALSE"))) {
            data.Drive = SettingPath(values.drive, PathForm::Drive);
            data.UseUNC = uncTrue;
        }

        if (data.CDMode) {
            if (data.Drive.empty())
                throw std::invalid_argument("Invalid argument.");
            // The disc start runs the viewer with the disc root, the folder of the DICOMDIR, as
            // its current folder: the disc's content and its spool folder lie there.
            const std::string discRoot = std::filesystem::current_path().generic_string();
            data.DiscSpoolPath = discRoot + "/" + SettingPath(values.rootDirectory, PathForm::Name);
            data.ImageDirectoryPath = discRoot;
            // The main INI stays the one the first reading found: beside the program, where the
            // export copies the viewer's folder onto the disc under that folder's own name.
            data.ConfigPath = "Vostquil";
            const std::string temp = TemporaryFolder();
            data.TempPath = temp + "/" + data.DICOMRootDirectory.get() + "/Temp";
            // The spool root goes into the temporary folder: Drive is its full path.
            data.Drive = temp;
            data.RootDirectory = SettingPath(values.rootDirectory, PathForm::Name);
        } else if (!values.rootDirectory.empty()) {
            data.RootDirectory = SettingPath(values.rootDirectory, PathForm::Name);
        }

        const std::string spoolRoot = data.GetSpoolRootPath();
        std::string errorText;
        if (!spoolRoot.empty() && !CreateSettingFolder(spoolRoot, errorText))
            VQ_LOG(LOG_ERROR, "CommandLineHandler::SetDataValues - %s\n",
                   ("Unable to create " + spoolRoot + ": " + errorText).c_str());

        if (!values.patientID.empty() || !values.accessionNumber.empty()) {
            // Each value is one line of the query text: a line break inside it would add a key of its own.
            const auto oneLine = [](std::string value) {
                std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
                return value;
            };
            std::string query;
            if (!values.patientID.empty())
                query += (values.urlMode ? "PatientID=" : "PatientIDLike=") + oneLine(values.patientID) + "\r\n";
            if (!values.accessionNumber.empty())
                query += (values.urlMode ? "StudyAccessionNumber=" : "StudyAccessionNumberLike=") +
                         oneLine(values.accessionNumber) + "\r\n";
            if (data.RequestVerb == "GET")
                EscapeSpecialChars(query);
            data.InitialQuery = query;
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "CommandLineHandler::SetDataValues - %s\n", error.what());
    }
}
