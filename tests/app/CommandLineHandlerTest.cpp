/*
 * Feeds start texts to CommandLineHandler and checks its fields, its return value and the values
 * it hands on. The parsing rules stand in one table, each row with a text, the expected result and
 * a check of the fields that matter for it. The other tests look at what leaves the handler: the
 * log, which must not hold the password, and the process-wide record that
 * GetParsedCommandLineValues reads.
 */
#include "app/CommandLineHandler.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Check = std::function<void(const CommandLineHandler&)>;

// The result is compared with the return value and with m_bCommandLine as well. A text without /CL
// expects false, even where one of its switches still takes effect.
struct ParseCase {
    const char* text;  // null: no command line at all
    bool result;
    Check check;
};

}  // namespace

TEST(CommandLineHandler, ParsesTheSwitchesOfAStart)
{
    // One variable is kept unset and the other gets a known value, so the %NAME% rows do not
    // depend on the machine.
    const vqtest::ScopedEnv noVar("NOSUCHVAR", nullptr);
    const vqtest::ScopedEnv spoolVar("VQ_TEST_SPOOL_DRIVE", "/srv/images");
    // The same /PID 123 lands in PatientIDLike in a plain start and in PatientID in URL mode.
    // Fields without a value are still listed, and their order is part of the comparison.
    const std::string pidQuery = "PatientNameLike=\r\nPatientIDLike=123\r\nPatientID=\r\nStudyInstanceUID=\r\n"
                                 "StudyAccessionNumberLike=\r\nStudyAccessionNumber=\r\nMaximumResults=100";
    const std::string urlQuery = "PatientNameLike=\r\nPatientIDLike=\r\nPatientID=123\r\nStudyInstanceUID=1.2\r\n"
                                 "StudyAccessionNumberLike=\r\nStudyAccessionNumber=A9\r\nMaximumResults=100";
    const ParseCase cases[] = {
        {"/CL WEB /UID anna /SERVER \"Main Archive\" /PWD s3 cret", true,
         [](const CommandLineHandler& h) {
             EXPECT_EQ(h.m_strUID, "anna");
             EXPECT_EQ(h.m_strServer, "Main Archive");
             // A value runs on to the next switch, so the blank inside it is kept even without
             // quotes.
             EXPECT_EQ(h.m_strPWD, "s3 cret");
             // Without /RD the spool folder gets its default name, and auto view is on.
             EXPECT_EQ(h.m_strRD, "spoolquil");
             EXPECT_TRUE(h.m_bAutoView);
         }},
        {"/cl web /uid anna", true, [](const CommandLineHandler& h) { EXPECT_EQ(h.m_strUID, "anna"); }},
        {"/CL /UID anna /UID bert", true, [](const CommandLineHandler& h) { EXPECT_EQ(h.m_strUID, "bert"); }},
        {"/NOLOGIN", false,
         [](const CommandLineHandler& h) {
             // /NOLOGIN takes effect even without /CL, but the default folder name is not filled
             // in.
             EXPECT_TRUE(h.m_bNoLogin);
             EXPECT_EQ(h.m_strRD, "");
         }},
        {"/NOLOGIN /UID anna", false, [](const CommandLineHandler& h) { EXPECT_EQ(h.m_strUID, ""); }},
        {"/CL /DICOMIMAGESPATH /home/me/My Images/x /PID 7", true,
         [](const CommandLineHandler& h) {
             EXPECT_EQ(h.m_strDicomImagesPath, "/home/me/My Images/x");
             EXPECT_EQ(h.m_strPID, "7");
         }},
        // A Linux path begins with a slash: only a key word after a blank and a slash cuts a value.
        {"/CL /DICOMIMAGESPATH /home/me/a /b /srv /UID anna", true,
         [](const CommandLineHandler& h) {
             // Neither /b nor /srv is a key word, so both stay in the path; /UID is one and ends
             // it.
             EXPECT_EQ(h.m_strDicomImagesPath, "/home/me/a /b /srv");
             EXPECT_EQ(h.m_strUID, "anna");
         }},
        {"/CL WEB /DICOMIMAGESPATH /x /uid anna", true,
         [](const CommandLineHandler& h) { EXPECT_EQ(h.m_strDicomImagesPath, "/x"); }},
        {"/CL WEB /WEB", true,
         [](const CommandLineHandler& h) {
             // A bare /WEB sets the web start and leaves the folder name empty. With a value after
             // it, as in the next row, the flag stays off and the default name returns.
             EXPECT_TRUE(h.m_bWebStart);
             EXPECT_EQ(h.m_strRD, "");
         }},
        {"/CL WEB /WEB yes", true,
         [](const CommandLineHandler& h) {
             EXPECT_FALSE(h.m_bWebStart);
             EXPECT_EQ(h.m_strRD, "spoolquil");
         }},
        {"/CL WEB /X CDROM /URLMODE true", true,
         [](const CommandLineHandler& h) {
             EXPECT_TRUE(h.m_bCDROM);
             // /URLMODE true is not enough here, without /PID, /SID or /ACC; the later row that
             // gives all three has the mode on.
             EXPECT_FALSE(h.m_bUrlMode);
         }},
        {"/CL WEB /AUTOVIEW false", true, [](const CommandLineHandler& h) { EXPECT_FALSE(h.m_bAutoView); }},
        {"/CL WEB /AUTOVIEW", true, [](const CommandLineHandler& h) { EXPECT_TRUE(h.m_bAutoView); }},
        {"/CL WEB /DRIVE %NOSUCHVAR% /USEUNC TRUE", true,
         [](const CommandLineHandler& h) {
             // An unset variable is a fatal error although the call still returns true, and the
             // /USEUNC that follows has no effect.
             EXPECT_TRUE(h.m_bFatal);
             EXPECT_EQ(h.m_strError, "Cannot get NOSUCHVAR environment variable");
             EXPECT_FALSE(h.m_bUseUNC);
         }},
        {"/CL WEB /DRIVE %%", true,
         [](const CommandLineHandler& h) {
             EXPECT_TRUE(h.m_bFatal);
             // The name between the two percent signs is empty, hence the two blanks in the
             // message.
             EXPECT_EQ(h.m_strError, "Cannot get  environment variable");
         }},
        {"/CL WEB /DRIVE %VQ_TEST_SPOOL_DRIVE% /USEUNC true", true,
         [](const CommandLineHandler& h) {
             EXPECT_EQ(h.m_strDrive, "/srv/images");
             EXPECT_TRUE(h.m_bUseUNC);
             // A drive together with /USEUNC is complete and is handed on. The next row lacks
             // /USEUNC, so its drive is marked incomplete and handed on as empty.
             EXPECT_FALSE(h.m_bDriveIncomplete);
             EXPECT_EQ(h.GetValues().drive, "/srv/images");
         }},
        {"/CL WEB /DRIVE /mnt/d", true,
         [](const CommandLineHandler& h) {
             EXPECT_TRUE(h.m_bDriveIncomplete);
             EXPECT_EQ(h.GetValues().drive, "");  // the settings' Drive stays as it is
         }},
        {"/CL WEB /PID 123", true,
         [pidQuery](const CommandLineHandler& h) {
             EXPECT_EQ(h.GetInitialQuery(), pidQuery);
             EXPECT_EQ(h.GetValues().patientID, "123");
         }},
        {"/CL WEB /URLMODE true /PID 123 /SID 1.2 /ACC A9", true,
         [urlQuery](const CommandLineHandler& h) {
             EXPECT_EQ(h.GetInitialQuery(), urlQuery);
             EXPECT_TRUE(h.GetValues().urlMode);
         }},
        {"/PID 123", false, [](const CommandLineHandler& h) { EXPECT_EQ(h.GetInitialQuery(), ""); }},
        {"x", false, [](const CommandLineHandler& h) { EXPECT_EQ(h.m_strError, "Bad command line (too short)"); }},
        {nullptr, false, [](const CommandLineHandler& h) { EXPECT_EQ(h.m_strError, "NULL command line string"); }},
        // The spool folder is one folder name: anything else is ignored.
        {"/CL WEB /RD ../x", true, [](const CommandLineHandler& h) { EXPECT_EQ(h.m_strRD, "spoolquil"); }},
        {"/CL WEB /RD a\\b", true, [](const CommandLineHandler& h) { EXPECT_EQ(h.m_strRD, "spoolquil"); }},
        {"/CL WEB /RD ..", true, [](const CommandLineHandler& h) { EXPECT_EQ(h.m_strRD, "spoolquil"); }},
        {"/CL WEB /RD myspool", true, [](const CommandLineHandler& h) { EXPECT_EQ(h.m_strRD, "myspool"); }},
    };
    for (const ParseCase& c : cases) {
        // A new handler for each row, so that no field carries over from the row before.
        CommandLineHandler handler;
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(handler.checkForCommandLineOperation(c.text), c.result);
        EXPECT_EQ(handler.m_bCommandLine, c.result);
        c.check(handler);
    }
}

TEST(CommandLineHandler, ThePasswordAndTheTextReachNoLogLine)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    // The password stands in three kinds of text: one that ends in a fatal error, one refused for
    // its missing /CL, and one that repeats it inside an /RD value that is ignored.
    for (const char* text : {"/CL WEB /UID anna /PWD pw-Secret-1 /DRIVE %NOSUCHVAR_PW%", "/UID anna /PWD pw-Secret-1",
                             "/CL WEB /PWD pw-Secret-1 /RD ../pw-Secret-1"}) {
        CommandLineHandler handler;
        handler.checkForCommandLineOperation(text);
    }
    const std::string text = log.Text();
    // Without this check an empty log would pass the search for the password.
    EXPECT_NE(text.find("checkForCommandLineOperation"), std::string::npos);  // the log was written
    EXPECT_EQ(text.find("pw-Secret-1"), std::string::npos) << text;
}

TEST(CommandLineHandler, TheRecordHandsItsValuesToTheSettingsReader)
{
    auto handler = std::make_unique<CommandLineHandler>();
    handler->checkForCommandLineOperation("/CL WEB /VERB GET /PID 7 /DRIVE /srv /USEUNC FALSE");
    // The handler is moved into the process-wide record, so from here on it is reached through
    // GetCommandLineHandler.
    SetCommandLineHandler(std::move(handler));
    auto values = GetParsedCommandLineValues();
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->requestVerb, "GET");
    EXPECT_EQ(values->patientID, "7");
    EXPECT_EQ(values->drive, "/srv");
    EXPECT_EQ(GetCommandLineHandler()->m_strPID, "7");

    // The second record replaces the first; getting no values shows that nothing of the earlier
    // start is left.
    handler = std::make_unique<CommandLineHandler>();
    handler->checkForCommandLineOperation("/UID anna");  // no /CL: nothing reaches the settings
    SetCommandLineHandler(std::move(handler));
    EXPECT_FALSE(GetParsedCommandLineValues().has_value());
    // Clears the record, so that tests run later in the same process start without one.
    SetCommandLineHandler(nullptr);
    EXPECT_EQ(GetCommandLineHandler(), nullptr);
}
