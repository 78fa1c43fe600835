/*
 * Turns a text with placeholders into one with values. PreprocessingCommandLine collects the names
 * with FindPlaceholders, loads the image's local DICOM file if there is one, asks PlaceholderValue
 * for each name and replaces it in a copy that is handed back at the end. PlaceholderValue tries
 * the object tree first, from the image up to the patient, then the application's user, and last
 * the DICOM file. Two of the names also write a list file and yield its name. A value that cannot
 * be found becomes empty text.
 */
#include "app/CustomActionHandler.h"

#include "app/VostViewApp.h"
#include "config/ServerInfo.h"
#include "foundation/CredentialCipher.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "imaging/DcmItemAccess.h"
#include "imaging/PrivateDictionary.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "net/NetManager.h"
#include "platform/ui/HtmlDocument.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// Compares against plain ASCII ranges, so the locale has no say and the bytes of a multi-byte
// UTF-8 character do not count as letters.
bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Replaces every occurrence of `from` (not empty) in `text` by `to`, left to right.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text. Otherwise a value that contains `from` itself
    // would be replaced again and again without end.
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// A new empty list file in the temporary folder; its name, or empty when none could be made.
std::string MakeListFile(std::FILE*& file)
{
    file = nullptr;
    std::error_code error;
    std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error || folder.empty() || folder.size() > 245)
        return {};
    std::string name = folder + (folder.back() == '/' ? "" : "/") + "sflXXXXXX";
    // mkstemp overwrites the six X in place, which keeps the length of the name, and creates the
    // file in the same step, so two fills cannot get the same one.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    file = ::fdopen(fd, "wb");
    // Only a successful fdopen takes over the descriptor, to be closed by fclose; on failure it
    // must be closed here.
    if (file == nullptr) {
        ::close(fd);
        return {};
    }
    return name;
}

// Writes the found local files of the series' images, each line ended by CR LF.
void WriteSeriesFiles(std::FILE* file, const ASeries& series)
{
    for (const auto& image : series.images) {
        bool found = false;
        const std::string path = image->GetFullLocalFileName(found);
        // Images without a local file are left out, so the list can be shorter than the series, or
        // even empty.
        if (found) {
            const std::string line = path + "\r\n";
            std::fwrite(line.data(), 1, line.size(), file);
        }
    }
}

// The list file of the series, or of every series of the study when `study` is given.
std::string WriteListFile(const AStudy* study, const ASeries* series, const char* failureFormat)
{
    // A study takes precedence over a series; with neither, the file stays empty but its name is
    // still returned. The failure format must hold exactly one %s, for the name.
    std::FILE* file = nullptr;
    const std::string name = MakeListFile(file);
    if (file == nullptr) {
        VQ_LOG(LOG_INFORMATION, failureFormat, name.c_str());
        return {};
    }
    if (study != nullptr) {
        for (const auto& each : study->series)
            WriteSeriesFiles(file, *each);
    } else if (series != nullptr) {
        WriteSeriesFiles(file, *series);
    }
    // Lines may still sit in the stream's buffer until the close, so an error while flushing them
    // shows up here and the name is withheld.
    if (std::fclose(file) != 0) {
        VQ_LOG(LOG_INFORMATION, failureFormat, name.c_str());
        return {};
    }
    return name;
}

// Looks the server up by the nick in the study's identity and gives its port as decimal text or
// its host; an unknown server gives an empty text.
std::string ServerOfStudy(const AStudy& study, bool port)
{
    ServerInfo server;
    if (!NetManager::GetServerInfo(study.id.GetServerNick(), server))
        return {};
    return port ? std::to_string(server.port) : server.host;
}

// The study's site is the facility of its identity.
std::string FacilityKey(const AStudy& study)
{
    return study.id.GetFacility().GetKey();
}

std::string FacilityName(const AStudy& study)
{
    return study.id.GetFacility().GetName();
}

// The arrival stamp is split at its first blank: "2024-05-01 10:30" has it at index 10, so the
// date is the first ten characters and ArrivalTime gets "10:30". A stamp without a blank counts
// wholly as a time, and the date is empty.
std::string ArrivalDate(const AStudy& study)
{
    const std::size_t blank = study.StudyArrivedDate.find(' ');
    return blank == std::string::npos ? std::string() : study.StudyArrivedDate.substr(0, blank);
}

std::string ArrivalTime(const AStudy& study)
{
    const std::size_t blank = study.StudyArrivedDate.find(' ');
    return blank == std::string::npos ? study.StudyArrivedDate : study.StudyArrivedDate.substr(blank + 1);
}

std::string DicomValue(const std::string& name, DcmFileFormat* file)
{
    if (file == nullptr || name.empty())
        return {};
    const DcmDictEntry* entry = FindDictionaryTagByName(name.c_str());
    if (entry == nullptr)
        return {};
    const DcmTagKey key = entry->getKey();
    // DCMTK keeps the group 0002 elements in the file's meta header, apart from the data set, so
    // the group decides where to look.
    DcmItem* item = key.getGroup() == 0x0002 ? static_cast<DcmItem*>(file->getMetaInfo()) : file->getDataset();
    return DcmItemAccess(item).GetString(key);
}

}  // namespace

// One pass with a single start position: a new opening bracket moves it, so "{{Modality}" yields
// the inner name. For "{StudyDate}" start is 0 and the closing brace is at 10, so the name is the
// 9 characters from index 1. "{}" yields an empty name, for which PlaceholderValue finds nothing.
std::vector<CCustomActionHandler::Placeholder> CCustomActionHandler::FindPlaceholders(std::string_view text)
{
    std::vector<Placeholder> found;
    std::size_t start = std::string_view::npos;
    bool brace = false;
    bool bracket = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            start = i;
            brace = true;
        } else if (c == '[') {
            start = i;
            bracket = true;
        } else if (c == '}' && brace && start != std::string_view::npos) {
            found.push_back({std::string(text.substr(start + 1, i - start - 1)), false});
            brace = false;
            start = std::string_view::npos;
        } else if (c == ']' && bracket && start != std::string_view::npos) {
            found.push_back({std::string(text.substr(start + 1, i - start - 1)), true});
            bracket = false;
            start = std::string_view::npos;
        } else if (!IsAsciiLetter(c)) {
            // This also catches a closing bracket that has no open partner. Braces around other
            // text, such as "{ color: red }", are dropped here and stay in the text as they are.
            brace = false;
            bracket = false;
            start = std::string_view::npos;
        }
    }
    return found;
}

std::string CCustomActionHandler::EscapeHtml(std::string_view value)
{
    return platform::HtmlEscape(value);
}

bool CCustomActionHandler::PreprocessingCommandLine(const AImage* image, std::string& text, bool htmlEscaped)
{
    try {
        const std::vector<Placeholder> placeholders = FindPlaceholders(text);
        if (placeholders.empty())
            return true;

        std::unique_ptr<DcmFileFormat> file;
        bool found = false;
        const std::string fileName = image != nullptr ? image->GetFullLocalFileName(found) : std::string();
        // A missing or unreadable file does not stop the fill: names served by the object tree or
        // the application still get their values, and only those that need the file become empty.
        if (!found) {
            VQ_LOG(LOG_INFORMATION, "CCustomActionHandler::PreprocessingCommandLine() - Can't find DICOM file.");
        } else {
            // Loaded before the file is read and before DicomValue looks up names in the
            // dictionary.
            LoadPrivateDictionary();
            file = std::make_unique<DcmFileFormat>();
            // The transfer syntax and the presence of a meta header are detected. Values longer
            // than 4096 bytes, such as pixel data, are not read into memory until they are
            // accessed.
            const OFCondition status =
                file->loadFile(fileName.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
            if (status.bad()) {
                VQ_LOG(LOG_INFORMATION, "CCustomActionHandler::PreprocessingCommandLine() - DICOM file %s open error.",
                       fileName.c_str());
                file.reset();
            }
        }

        // The work is done on a copy, so an exception in the loop leaves the caller's text
        // unchanged.
        std::string result = text;
        for (const Placeholder& placeholder : placeholders) {
            std::string value = PlaceholderValue(placeholder.name, image, file.get());
            // Each value is escaped on its own and not the finished text, so the markup of the
            // template around it survives.
            if (htmlEscaped)
                value = EscapeHtml(value);
            // Rebuilt with the letters as they stood in the text: names are matched without regard
            // to case, but ReplaceAll is exact.
            const std::string written =
                placeholder.bracket ? "[" + placeholder.name + "]" : "{" + placeholder.name + "}";
            ReplaceAll(result, written, value);
        }
        text = result;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CCustomActionHandler::PreprocessingCommandLine: %s", e.what());
    }
    return true;
}

// The parents are followed only as far as they exist. A row whose object is missing is passed over
// and the name falls through to the DICOM file, but an existing object with an empty field answers
// with that empty text. Without an image only UserName and OldKey can have a value.
std::string CCustomActionHandler::PlaceholderValue(const std::string& name, const AImage* image, DcmFileFormat* file)
{
    const ASeries* series = image != nullptr ? image->parentSeries : nullptr;
    const AStudy* study = series != nullptr ? series->study : nullptr;
    const APatient* patient = study != nullptr ? study->patient : nullptr;
    const auto is = [&name](const char* candidate) { return EqualsNoCase(name, candidate); };

    if (study != nullptr && is("StudyFileList"))
        return GetStudyFileList(study);
    if (series != nullptr && is("SeriesFileList"))
        return GetSeriesFileList(series);
    if (patient != nullptr) {
        if (is("PatientID"))
            return patient->GetObjID().GetUID();
        if (is("PatientName"))
            return patient->PatientName;
        if (is("PatientDOB"))
            return patient->PatientDOB;
        if (is("PatientSex"))
            return patient->PatientSex;
        if (is("PatientSSN"))
            return patient->PatientSSN;
        if (is("PatientICN"))
            return patient->PatientICN;
    }
    if (image != nullptr && is("SOPInstanceUID"))
        return image->ImageSopUID;
    if (study != nullptr && is("StudyInstanceUID"))
        return study->id.GetUID();
    if (study != nullptr && is("Modality"))
        return study->Modality;
    if (series != nullptr && is("SeriesInstanceUID"))
        return series->SeriesInstanceUID;
    if (study != nullptr) {
        if (is("AccessionNumber"))
            return study->AccessionNumber;
        if (is("BodyPartExamined"))
            return study->BodyPart;
        if (is("ReferringPhysicianName"))
            return study->Physician;
        if (is("StudyStatusID"))
            return study->StudyStatus;
        if (is("StudyDescription"))
            return study->StudyDescription;
        if (is("OrderLocation"))
            return study->Location;
        // OrderFacility gives the key of the study's facility, while StudyFacility below gives the
        // name of the same facility.
        if (is("OrderFacility"))
            return FacilityKey(*study);
        if (is("RequestedProcedurePriority"))
            return study->Priority;
        if (is("StudyDate"))
            return study->StudyDate;
        if (is("StudyTime"))
            return MakeNiceTime(study->StudyTime);
        if (is("StudyArrivalDate"))
            return ArrivalDate(*study);
        if (is("StudyArrivalTime"))
            return ArrivalTime(*study);
        if (is("StudyKey"))
            return study->StudyKey;
        if (is("StudyFacility"))
            return FacilityName(*study);
        if (is("StudyHostIP"))
            return ServerOfStudy(*study, false);
        if (is("StudyHostPort"))
            return ServerOfStudy(*study, true);
        if (is("StudyOrigin"))
            return study->Origin;
    }
    // These two come from the application and need no image. Without an application both the user
    // and the password are taken as empty.
    if (is("UserName") || is("OldKey")) {
        const CVostViewApp* app = GetVostViewApp();
        const std::string user = app != nullptr ? app->GetUserName() : std::string();
        if (is("UserName"))
            return user;
        return CUtilities::MakeTicket(app != nullptr ? app->GetPassword() : std::string(), user);
    }
    // Any other name is taken as the name of a DICOM attribute.
    return DicomValue(name, file);
}

std::string CCustomActionHandler::GetStudyFileList(const AStudy* study)
{
    return WriteListFile(study, nullptr, "CCustomActionHandler::GetStudyFileList() - List file %s open error.");
}

std::string CCustomActionHandler::GetSeriesFileList(const ASeries* series)
{
    return WriteListFile(nullptr, series, "CCustomActionHandler::GetSeriesFileList - List file %s open error.");
}
