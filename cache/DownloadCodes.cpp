/*
 * Turns the numeric codes of the download layer into text: command codes into their constant names
 * and status codes into messages. Both public functions search a constant table through the same
 * template and differ only in the table and the fallback text. Nothing here changes at run time,
 * so they can be called from several threads without a lock.
 */
#include "cache/DownloadCodes.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of either table. The text is a plain pointer, so it must point to something that lives
// as long as the program, such as a string literal.
struct CodeText {
    int code;
    const char* text;
};

// Each text repeats the spelling of its constant, so a renamed constant needs both halves of its
// row changed. A command without a row still works but shows up as "UNKNOWN".
constexpr CodeText kCommandNames[] = {
    {REQUEST_GLOBA, "REQUEST_GLOBA"},
    {REQUEST_GLOBA_FOR_UPDATE, "REQUEST_GLOBA_FOR_UPDATE"},
    {REQUEST_GLOBB, "REQUEST_GLOBB"},
    {REQUEST_REPORT, "REQUEST_REPORT"},
    {REQUEST_ORDER, "REQUEST_ORDER"},
    {REQUEST_IMAGE_THUMBNAIL, "REQUEST_IMAGE_THUMBNAIL"},
    {REQUEST_IMAGE_REGULAR, "REQUEST_IMAGE_REGULAR"},
    {REQUEST_IMAGE_PS, "REQUEST_IMAGE_PS"},
    {REQUEST_IMAGE_KEY, "REQUEST_IMAGE_KEY"},
    {DM_COMMAND_UPDATE_STUDY_STATUS, "DM_COMMAND_UPDATE_STUDY_STATUS"},
    {DM_COMMAND_SAVE_USER_PREFERENCES, "DM_COMMAND_SAVE_USER_PREFERENCES"},
    {DM_COMMAND_READ_USER_PREFERENCES, "DM_COMMAND_READ_USER_PREFERENCES"},
    {DM_COMMAND_SEND_URGENT_FINDINGS, "DM_COMMAND_SEND_URGENT_FINDINGS"},
    {DM_COMMAND_SEND_HOLD_STUDY, "DM_COMMAND_SEND_HOLD_STUDY"},
    {DM_COMMAND_SEND_UNHOLD_STUDY, "DM_COMMAND_SEND_UNHOLD_STUDY"},
    {DM_COMMAND_GET_UPDATE_MESSAGE, "DM_COMMAND_GET_UPDATE_MESSAGE"},
    {DM_COMMAND_REQUEST_GLOBA_STUDY, "DM_COMMAND_REQUEST_GLOBA_STUDY"},
    {DM_COMMAND_SEND_DISCORDANCE, "DM_COMMAND_SEND_DISCORDANCE"},
    {DM_COMMAND_SEND_DISCORDANCE_VIEWED, "DM_COMMAND_SEND_DISCORDANCE_VIEWED"},
    {DM_COMMAND_SEND_URGENT_FIND_VIEWED, "DM_COMMAND_SEND_URGENT_FIND_VIEWED"},
    {DM_COMMAND_REQUEST_DYNAMIC_GLOBA, "DM_COMMAND_REQUEST_DYNAMIC_GLOBA"},
    {SEND_DCM_FILE, "SEND_DCM_FILE"},
    {SEND_DCM_FILE_REMOTE, "SEND_DCM_FILE_REMOTE"},
    {FORWARD_DCM_FILE, "FORWARD_DCM_FILE"},
    {DM_COMMAND_PRINT_DCM_FILE, "DM_COMMAND_PRINT_DCM_FILE"},
    {DICOMDIR_GET_GLOBS, "DICOMDIR_GET_GLOBS"},
    {DICOMDIR_COPY_SERIES, "DICOMDIR_COPY_SERIES"},
    {DICOMDIR_REMOVE_SERIES, "DICOMDIR_REMOVE_SERIES"},
    {DICOMDIR_REMOVE_ALL, "DICOMDIR_REMOVE_ALL"},
    {DM_COMMAND_DICOMDIR_IMPORT_SERIES, "DM_COMMAND_DICOMDIR_IMPORT_SERIES"},
    {DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, "DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS"},
    {DM_COMMAND_GET_UPDATE_MESSAGE_LOCAL, "DM_COMMAND_GET_UPDATE_MESSAGE_LOCAL"},
    {OPEN_STUDY, "OPEN_STUDY"},
    {SET_POWER_MODE_STATUS, "SET_POWER_MODE_STATUS"},
    {GET_POWER_MODE_STATUS, "GET_POWER_MODE_STATUS"},
    {ADD_ANNOTATION, "ADD_ANNOTATION"},
};

// Shared by -23, -27, -28 and -30, which tell apart a series without cached images, an image that
// cannot be written, one that cannot be added and a DICOMDIR that cannot be rewritten. The message
// is the same for all four, so only the code or the separate detail text tells which step failed.
constexpr const char* kExportFailed = "Unable to export a series";

// Success is 200; 0 is a failure with a row of its own, not a neutral value. The numbers have
// gaps, for example -4 and -21, and such codes get the fallback text. Some messages contain a line
// break, which whatever shows or logs them has to cope with.
constexpr CodeText kStatusTexts[] = {
    {200, "OK"},
    {401, "Downloading failed, denied"},
    {0, "Operation failed, client memory or other error"},
    {-1, "Operation failed, client stopped download"},
    {-2, "Operation failed, exception"},
    {-3, "Server glob error"},
    {-5, "Downloading failed, invalid server type"},
    {-6, "Operation failed, invalid command"},
    {-7, "Downloading failed, operation canceled by user"},
    {-8, "Downloading failed, unable to connect to the server"},
    {-9, "Operation failed, DICOM query failed"},
    {-10, "Server returned an error"},
    {-11, "Uploading failed, unable to send a file"},
    {-12, "Uploading failed, unable to connect to the server"},
    {-13, "Downloading failed, server has returned no data"},
    {-14, "Update status operation failed"},
    {-15, "Hold study operation failed"},
    {-16, "Unhold study operation failed"},
    {-17, "Unable to set an urgent findings"},
    {-18, "Unable to get an update message"},
    {-19, "Unable to update a discordance"},
    {-20, "Unable to read a DICOMDIR file"},
    {-22, "The images are in unacceptable format"},
    {-23, kExportFailed},
    {-24, "Unable to copy a report to the CD export folder"},
    {-25, "Unable to copy an order to the CD export folder"},
    {-26, "Unable to copy a thumbnail to the CD export folder"},
    {-27, kExportFailed},
    {-28, kExportFailed},
    {-29, "Unable to copy a VostQuil application to the CD export folder"},
    {-30, kExportFailed},
    {-31, "Unable to set offsets while exporting a series"},
    {-32, "Unable to write to the CD/DVD export location.\nPlease check your option settings and ensure that the "
          "CD/DVD export directory is available for writing."},
    {-33, "Unable to write to the CD/DVD export location.\nTarget directory is read-only."},
    {-34, "Unable to write to the CD/DVD export location.\nThere is no disk in CD/DVD drive."},
    {-40, "Unable to connect to the DICOM printer"},
    {-41, "Print image job failed"},
    {-42, "Open study request failed"},
    {-45, "Add annotation request failed"},
    {-46, "Upload failed"},
    {-47, "Downloading failed, image not found"},
    {-48, "Unable to logout"},
    {-51, "Unable to send files by http in GET mode.\nPlease change the server settings to use DICOM or http POST."},
};

// Taking the array by reference lets N be deduced, so rows can be added without keeping a count.
// The search is linear and the first match wins, so a second row with the same code would never be
// reached.
template <std::size_t N>
const char* FindText(const CodeText (&table)[N], int code, const char* otherwise)
{
    const auto hit =
        std::find_if(std::begin(table), std::end(table), [code](const CodeText& e) { return e.code == code; });
    // The end of the table is tested before the row is read, as there is no row to read when the
    // code is not found. Looking up -4 among the status texts runs to the end and returns the
    // fallback.
    return hit != std::end(table) ? hit->text : otherwise;
}

}  // namespace

// Never empty: a code without a row gives "UNKNOWN".
std::string GetDownloadCommandName(int commandCode)
{
    return FindText(kCommandNames, commandCode, "UNKNOWN");
}

std::string GetDownloadErrorText(int statusCode)
{
    return FindText(kStatusTexts, statusCode, "Unknown error");
}
