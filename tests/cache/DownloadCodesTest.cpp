/*
 * Pins the texts that GetDownloadCommandName and GetDownloadErrorText give for a number. Each of
 * the two tests fills a table of numbers and expected texts, then loops over it and compares;
 * three longer status texts are checked one by one after the second loop. The tables hold known
 * numbers and gaps alike, so adding, renaming or removing a code means changing its row here as
 * well.
 */
#include "cache/DownloadCodes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of either table: the number passed in and the text expected back. The text is a string
// literal, so a row owns nothing.
struct CodeCase {
    int code;
    const char* text;
};

// 13 and 23 lie inside runs of used numbers and still give UNKNOWN, so a lookup by range or array
// index has to respect these holes. 0, -1 and 100 check that a number outside the runs gives the
// same text.
TEST(DownloadCodes, EveryCommandHasItsNameAndOthersAreUnknown)
{
    const CodeCase cases[] = {
        {1, "REQUEST_GLOBA"},
        {2, "REQUEST_GLOBA_FOR_UPDATE"},
        {3, "REQUEST_GLOBB"},
        {4, "REQUEST_REPORT"},
        {5, "REQUEST_ORDER"},
        {6, "REQUEST_IMAGE_THUMBNAIL"},
        {7, "REQUEST_IMAGE_REGULAR"},
        {8, "REQUEST_IMAGE_PS"},
        {9, "REQUEST_IMAGE_KEY"},
        {10, "DM_COMMAND_UPDATE_STUDY_STATUS"},
        {11, "DM_COMMAND_SAVE_USER_PREFERENCES"},
        {12, "DM_COMMAND_READ_USER_PREFERENCES"},
        {13, "UNKNOWN"},
        {14, "DM_COMMAND_SEND_URGENT_FINDINGS"},
        {15, "DM_COMMAND_SEND_HOLD_STUDY"},
        {16, "DM_COMMAND_SEND_UNHOLD_STUDY"},
        {17, "DM_COMMAND_GET_UPDATE_MESSAGE"},
        {18, "DM_COMMAND_REQUEST_GLOBA_STUDY"},
        {19, "DM_COMMAND_SEND_DISCORDANCE"},
        {20, "DM_COMMAND_SEND_DISCORDANCE_VIEWED"},
        {21, "DM_COMMAND_SEND_URGENT_FIND_VIEWED"},
        {22, "DM_COMMAND_REQUEST_DYNAMIC_GLOBA"},
        {23, "UNKNOWN"},
        {30, "SEND_DCM_FILE"},
        {31, "SEND_DCM_FILE_REMOTE"},
        {32, "FORWARD_DCM_FILE"},
        {40, "DM_COMMAND_PRINT_DCM_FILE"},
        {50, "DICOMDIR_GET_GLOBS"},
        {51, "DICOMDIR_COPY_SERIES"},
        {52, "DICOMDIR_REMOVE_SERIES"},
        {53, "DICOMDIR_REMOVE_ALL"},
        {54, "DM_COMMAND_DICOMDIR_IMPORT_SERIES"},
        {55, "DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS"},
        {56, "DM_COMMAND_GET_UPDATE_MESSAGE_LOCAL"},
        {57, "OPEN_STUDY"},
        {58, "SET_POWER_MODE_STATUS"},
        {59, "GET_POWER_MODE_STATUS"},
        {60, "ADD_ANNOTATION"},
        {61, "UNKNOWN"},
        {62, "UNKNOWN"},
        {0, "UNKNOWN"},
        {-1, "UNKNOWN"},
        {100, "UNKNOWN"},
    };
    // The code is added to the message because one expectation serves all rows; without it a
    // failure would show two texts but not the number asked for.
    for (const CodeCase& c : cases)
        EXPECT_EQ(GetDownloadCommandName(c.code), c.text) << "code " << c.code;
}

// Here 200 is success and 0 is a failure, so a status can't be tested against zero. The rows 199,
// 201, 400 and 402 show that 200 and 401 match exactly and not as ranges.
TEST(DownloadCodes, EveryStatusHasItsTextAndOthersAreUnknownError)
{
    // Start shared by the texts of -32, -33 and -34, which are joined as std::string and so
    // checked after the table. It ends with a newline, so the reason begins on a second line.
    const std::string cd = "Unable to write to the CD/DVD export location.\n";
    // -23, -27, -28 and -30 share one text, so a status can't be recovered from its message.
    const CodeCase cases[] = {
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
        {-23, "Unable to export a series"},
        {-24, "Unable to copy a report to the CD export folder"},
        {-25, "Unable to copy an order to the CD export folder"},
        {-26, "Unable to copy a thumbnail to the CD export folder"},
        {-27, "Unable to export a series"},
        {-28, "Unable to export a series"},
        {-29, "Unable to copy a VostQuil application to the CD export folder"},
        {-30, "Unable to export a series"},
        {-31, "Unable to set offsets while exporting a series"},
        {-40, "Unable to connect to the DICOM printer"},
        {-41, "Print image job failed"},
        {-42, "Open study request failed"},
        {-45, "Add annotation request failed"},
        {-46, "Upload failed"},
        {-47, "Downloading failed, image not found"},
        {-48, "Unable to logout"},
        {-51, "Unable to send files by http in GET mode.\n"
              "Please change the server settings to use DICOM or http POST."},
        // Codes without a text of their own.
        {1, "Unknown error"},
        {199, "Unknown error"},
        {201, "Unknown error"},
        {400, "Unknown error"},
        {402, "Unknown error"},
        {-4, "Unknown error"},
        {-21, "Unknown error"},
        {-35, "Unknown error"},
        {-39, "Unknown error"},
        {-43, "Unknown error"},
        {-44, "Unknown error"},
        {-49, "Unknown error"},
        {-50, "Unknown error"},
        {-52, "Unknown error"},
    };
    // EXPECT_EQ compares contents here only while the function returns a string class; with two
    // const char* values it would compare addresses.
    for (const CodeCase& c : cases)
        EXPECT_EQ(GetDownloadErrorText(c.code), c.text) << "status " << c.code;
    EXPECT_EQ(GetDownloadErrorText(-32), cd + "Please check your option settings and ensure that the CD/DVD export "
                                              "directory is available for writing.");
    EXPECT_EQ(GetDownloadErrorText(-33), cd + "Target directory is read-only.");
    EXPECT_EQ(GetDownloadErrorText(-34), cd + "There is no disk in CD/DVD drive.");
}

}  // namespace
