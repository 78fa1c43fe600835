// The update check: the comparable version form, and the whole check against the archive
// test server over HTTPS: the log-on offer, a published update.ini, the prompt answered from
// a script, and an updater stand-in (a shell script made here) that records its arguments.

#include "net/UpdateManager.h"

#include "platform/Notice.h"
#include "tests/common/TestSupport.h"
#include "tests/net/SessionFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One row of the version table. The text is parsed as given and the comparable form must match
// character for character, including the padding blanks; the name only labels the test.
struct VersionCase {
    const char* name;
    const char* text;
    const char* comparable;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VersionCase; without it a failing case would be printed as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class NormalizeVersionTest : public ::testing::TestWithParam<VersionCase> {};

const VersionCase kVersionCases[] = {
    {"Own", "3.4.1.0", "   3   4   1   0"},
    {"CommasAndBlanks", "3, 4, 2, 0", "   3   4   2   0"},
    {"Dots", "3.4.2.0", "   3   4   2   0"},
    {"EmptyTokensSkipped", "3..4.1.0", "   3   4   1   0"},
    {"LeadingSeparators", ",.3.4.1.0", "   3   4   1   0"},
    {"FifthPartIgnored", "3.4.1.0.7", "   3   4   1   0"},
    {"BeyondSixteenIgnored", "1.2.3.4         .9", "   1   2   3   4"},
    {"SixteenthCharacterCuts", "1.2.3.           45", "   1   2   3   0"},
    {"DigitsThenText", "3a.4b.1.0rc", "   3   4   1   0"},
    {"NoDigitsReadZero", "x.4.1.0", "   0   4   1   0"},
    {"Sign", "-1.+4.1.0", "  -1   4   1   0"},
    {"WidePart", "12345.0.0.0", "12345   0   0   0"},
    {"FewerThanFour", "3.4.1", ""},
    {"Empty", "", ""},
};

// The row name becomes the last part of the test name, so GoogleTest needs it to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, NormalizeVersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(NormalizeVersionTest, GivesTheComparableForm)
{
    EXPECT_EQ(UpdateManager::NormalizeVersion(GetParam().text), GetParam().comparable);
}

TEST(UpdateManagerVersions, PartsCompareAsNumbersAlsoBeyond9999)
{
    // Dereferences the result unchecked, so it may only be given texts with four parts; the short
    // "3.4" is therefore tested on the optional itself.
    const auto v = [](const char* t) { return *UpdateManager::ParseVersion(t); };
    EXPECT_GT(v("3.4.10.0"), v("3.4.9.0"));
    EXPECT_GT(v("10000.0.0.0"), v("9999.9999.9999.9999"));
    // As text "   3   4   1   0" < "10000   0   0   0" would hold too, but not this one:
    EXPECT_GT(v("3.10000.0.0"), v("3.9999.0.0"));
    EXPECT_FALSE(UpdateManager::ParseVersion("3.4").has_value());
}

TEST(UpdateManagerVersions, SetAvailableUpdateReplacesEverything)
{
    UpdateManager manager;
    manager.SetAvailableUpdate("https://a/update.ini", "3.4.2.0", true);
    EXPECT_EQ(manager.AvailableVersion(), "   3   4   2   0");
    EXPECT_EQ(manager.OwnVersion(), "   3   4   1   0");
    EXPECT_TRUE(manager.UpdateRequired());
    // A second call must leave nothing of the first offer behind, the required flag included,
    // since one manager may be given several offers in a row, as the table test below does.
    manager.SetAvailableUpdate("", "", false);
    EXPECT_EQ(manager.InstallUrl(), "");
    EXPECT_EQ(manager.AvailableVersion(), "");
    EXPECT_FALSE(manager.UpdateRequired());
}

// ---- the check against the archive test server ---------------------------------------------

std::string Manifest(const std::string& version)
{
    // The version goes in unchanged, so a test can publish the comma form or a key with no value
    // after it.
    return "[VostQuil.exe]\nFileVersion=" + version + "\nFileName=VostQuil\n[Files]\nCount=0\n";
}

// Runs the real check with its outer ends replaced: the prompt is answered by a script, closing
// the application only counts, and the updater writes its arguments to a file. A test starts a
// server, publishes a manifest, sets an offer (by log-on or directly), calls CheckForUpdate, then
// looks at the prompts, closed_, the recorded file and the temporary folder.
class UpdateCheck : public vqtest::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // A skip in the base class only returns from the base SetUp, so it has to be asked for
        // here before anything else is built.
        if (IsSkipped())
            return;
        tmp_ = std::make_unique<vqtest::TempDir>();
        // A private temporary folder lets TempFolderEmpty see what a check leaves behind without
        // meeting files of other processes.
        tmpEnv_ = std::make_unique<vqtest::ScopedEnv>("TMPDIR", tmp_->str());
        noTrustDir_ = std::make_unique<vqtest::ScopedEnv>("SSL_CERT_DIR", nullptr);
        recorded_ = (*tmp_ / "arguments.txt").string();
        updater_ = (dir_ / "Updater").string();
        {
            // The inner block closes the stream, so the script is completely on disk before it can
            // be run.
            std::ofstream script(updater_);
            // Writes to a .part file and renames it at the end, so that recorded_ exists only once
            // it is complete; RecordedArguments waits for just that name. The quoted "$@" keeps an
            // argument with blanks on one line.
            script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << recorded_ << ".part'\nmv '"
                   << recorded_ << ".part' '" << recorded_ << "'\n";
        }
        std::filesystem::permissions(updater_, std::filesystem::perms::owner_all);
        manager_.updaterProgram = updater_;
        manager_.closeApplication = [this] { ++closed_; };
        // The password holds a blank, a semicolon and a $(x), so the recorded lines would differ
        // if the arguments were split or passed through a shell on the way to the updater.
        manager_.commandLineArguments = [] {
            return std::vector<std::string>{"/SERVER", "Archive", "/PASSWORD", "se cret; $(x)"};
        };
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse, so TMPDIR no longer names the folder when the folder goes.
        // After a skipped SetUp the pointers are null and the resets do nothing.
        trust_.reset();
        noTrustDir_.reset();
        tmpEnv_.reset();
        tmp_.reset();
        SessionFixture::TearDown();
    }

    vqserver::ArchiveTestServer& StartTls(vqserver::CertificateKind kind = vqserver::CertificateKind::Good)
    {
        vqserver::ServerOptions options;
        options.tls = true;
        options.certificate = kind;
        // The old guard must go first: a plain assignment would build the new guard before
        // destroying the old one, whose end would then come after the new value was set.
        trust_.reset();
        vqserver::ArchiveTestServer& server = StartServer(options);
        // Can only follow the start, because the CA file is asked of the running server.
        trust_ = std::make_unique<vqtest::ScopedEnv>("SSL_CERT_FILE", server.CaFile().string());
        return server;
    }

    // Logs on as the web login does and hands the answer's offer to the manager.
    void LogonAndOffer()
    {
        // ASSERT_EQ leaves with a bare return, which is why this helper has to return void.
        auto session = NewSession();
        UserRoles roles;
        UserAccountInfo account;
        ASSERT_EQ(session->LogonVostServerByPost("VostQuil", "127.0.0.1", server_->Port(), "Command=1\n", "demo",
                                                 "demo", true, roles, account),
                  200)
            << session->m_strMessage;
        manager_.SetAvailableUpdate(session->m_strInstallURL, session->m_strAvailableVersion,
                                    session->m_bUpdateRequired);
    }

    // Counts requests for any manifest since the log began, so callers compare the count before
    // and after a check.
    int ManifestRequests() const
    {
        int count = 0;
        for (const vqserver::LogEntry& entry : server_->RequestLog())
            if (entry.target.find("update.ini") != std::string::npos)
                ++count;
        return count;
    }

    // The updater stand-in's arguments, once it has written them (it runs on its own).
    std::vector<std::string> RecordedArguments()
    {
        // The updater runs as a process of its own and may finish after CheckForUpdate has
        // returned. If nothing appears within 30 seconds the file cannot be opened and the list
        // comes back empty, so the caller's comparison fails instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!std::filesystem::exists(recorded_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::vector<std::string> lines;
        std::ifstream in(recorded_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Nothing of the manifest stays in the temporary folder (the server keeps its certificates
    // there too).
    bool TempFolderEmpty() const
    {
        // Tests for the prefix "vqupdate-" only; other files in the folder are allowed.
        for (const auto& entry : std::filesystem::directory_iterator(tmp_->path()))
            if (entry.path().filename().string().rfind("vqupdate-", 0) == 0)
                return false;
        return true;
    }

    UpdateManager manager_;
    int closed_ = 0;
    std::string updater_;
    std::string recorded_;
    // This and the guards below stay null until SetUp has passed its skip check. Members are
    // destroyed in reverse order of declaration, which matches the order in TearDown.
    std::unique_ptr<vqtest::TempDir> tmp_;
    std::unique_ptr<vqtest::ScopedEnv> tmpEnv_;
    std::unique_ptr<vqtest::ScopedEnv> noTrustDir_;
    std::unique_ptr<vqtest::ScopedEnv> trust_;
};

TEST_F(UpdateCheck, ServerModeTable)
{
    // A row has two versions: the one offered at log-on and the one in the published manifest.
    // Both must be newer than the program's own before a prompt appears. The closing field is the
    // expected result of CheckForUpdate.
    struct Case {
        const char* name;
        const char* offered;
        const char* published;  // nullptr: no update.ini served (404)
        bool required;
        std::vector<int> answers;
        bool closing;
        int prompts;
        int closes;
        bool launched;
    };
    const Case cases[] = {
        {"NotNewerOffered", "3.4.1.0", "3.4.9.0", false, {}, false, 0, 0, false},
        {"PublishedNotNewer", "3.4.2.0", "3.4.1.0", false, {}, false, 0, 0, false},
        {"PublishedEmpty", "3.4.2.0", "", false, {}, false, 0, 0, false},
        {"ManifestMissing", "3.4.2.0", nullptr, false, {}, false, 0, 0, false},
        {"DeclinedOptional", "3.4.2.0", "3.4.2.0", false, {platform::IDNO}, false, 1, 0, false},
        {"DeclinedRequired", "3.4.2.0", "3.4.2.0", true, {platform::IDNO}, true, 1, 1, false},
        {"Accepted", "3.4.10.0", "3.4.10.0", true, {platform::IDYES}, true, 1, 1, true},
    };
    vqserver::ArchiveTestServer& server = StartTls();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what an earlier row may have recorded; otherwise RecordedArguments would return
        // old lines at once. A file that does not exist is no error here.
        std::filesystem::remove(recorded_);
        closed_ = 0;
        // Each row has its own path, so "ManifestMissing" cannot be served a manifest published by
        // an earlier row.
        const std::string path = std::string("/updates/") + c.name + "/update.ini";
        if (c.published != nullptr)
            server.PublishFile(path, Manifest(c.published));
        server.SetUpdateOffer(c.offered, server.BaseUrl() + path, c.required);
        LogonAndOffer();
        // A new answerer for each row, so the requests counted below belong to this row alone.
        platform::ScriptedNoticeAnswerer answerer(c.answers);
        EXPECT_EQ(manager_.CheckForUpdate(true, true), c.closing);
        const std::vector<platform::NoticeRequest> prompts = answerer.Requests();
        ASSERT_EQ(static_cast<int>(prompts.size()), c.prompts);
        if (!prompts.empty()) {
            EXPECT_EQ(prompts[0].caption, "Updating VOST Quil");
            EXPECT_EQ(prompts[0].text, std::string("The new version of VOST Quil is available.\nWould you like to "
                                                   "update now?") +
                                           (c.required ? " (Update is required)" : ""));
            EXPECT_EQ(prompts[0].style, platform::MB_ICONQUESTION | platform::MB_YESNO);
        }
        EXPECT_EQ(closed_, c.closes);
        if (c.launched) {
            // The address of the manifest comes first, followed by the application's own command
            // line unchanged.
            EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{server.BaseUrl() + path, "/SERVER", "Archive",
                                                                     "/PASSWORD", "se cret; $(x)"}));
        } else {
            EXPECT_FALSE(std::filesystem::exists(recorded_));
        }
        EXPECT_TRUE(TempFolderEmpty());
    }
}

// The log-on offer equals the own version, so the check moves on to the fixed address, whose
// 3,4,2,0 is newer. The offer's required flag is set on purpose: the prompt must not mention it,
// and declining must not close the program.
TEST_F(UpdateCheck, IniModeIgnoresTheRequiredFlagAndLeavesNoManifest)
{
    vqserver::ArchiveTestServer& server = StartTls();
    server.PublishFile("/fixed/update.ini", Manifest("3,4,2,0"));
    gDataFromINI->URLForUpdates = server.BaseUrl() + "/fixed/update.ini";
    // The server offers nothing newer: the INI mode is tried.
    server.SetUpdateOffer("3.4.1.0", server.BaseUrl() + "/other/update.ini", true);
    LogonAndOffer();
    {
        platform::ScriptedNoticeAnswerer answerer({platform::IDNO});
        EXPECT_FALSE(manager_.CheckForUpdate(true, true));
        ASSERT_EQ(answerer.Requests().size(), 1u);
        EXPECT_EQ(answerer.Requests()[0].text.find("required"), std::string::npos);
        EXPECT_EQ(closed_, 0);
    }
    EXPECT_TRUE(TempFolderEmpty());
    {
        // Off switch: no request.
        const int before = ManifestRequests();
        platform::ScriptedNoticeAnswerer answerer({platform::IDYES});
        // Only the second argument, the INI mode, differs from the calls around it. The scripted
        // answer is yes, so an unwanted prompt would lead to an update rather than pass unnoticed.
        EXPECT_FALSE(manager_.CheckForUpdate(true, false));
        EXPECT_EQ(ManifestRequests(), before);
    }
    {
        platform::ScriptedNoticeAnswerer answerer({platform::IDYES});
        EXPECT_TRUE(manager_.CheckForUpdate(true, true));
        EXPECT_EQ(closed_, 1);
        EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{gDataFromINI->URLForUpdates.get(), "/SERVER",
                                                                 "Archive", "/PASSWORD", "se cret; $(x)"}));
    }
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(UpdateCheck, NewerOfferWithOldManifestDoesNotTryTheIniMode)
{
    vqserver::ArchiveTestServer& server = StartTls();
    server.PublishFile("/srv/update.ini", Manifest("3.4.1.0"));
    server.PublishFile("/fixed/update.ini", Manifest("9.0.0.0"));
    gDataFromINI->URLForUpdates = server.BaseUrl() + "/fixed/update.ini";
    server.SetUpdateOffer("3.4.2.0", server.BaseUrl() + "/srv/update.ini", false);
    LogonAndOffer();
    platform::ScriptedNoticeAnswerer answerer({platform::IDYES});
    EXPECT_FALSE(manager_.CheckForUpdate(true, true));
    EXPECT_TRUE(answerer.Requests().empty());
    int fixed = 0;
    // Compares the whole target, because the request for /srv/update.ini is expected and
    // ManifestRequests would count it too.
    for (const vqserver::LogEntry& entry : server.RequestLog())
        fixed += entry.target == "/fixed/update.ini";
    EXPECT_EQ(fixed, 0);
}

// The offers are set directly, without a log-on, so the server's request log must still be empty
// at the end.
TEST_F(UpdateCheck, RefusedAddressesMakeNoRequestNoPromptAndCloseNothing)
{
    vqserver::ArchiveTestServer& server = StartTls();
    server.PublishFile("/u/update.ini", Manifest("9.0.0.0"));
    const std::string plain = "http://127.0.0.1:" + std::to_string(server.Port()) + "/u/update.ini";
    struct Case {
        const char* name;
        std::function<void()> set;
        bool serverMode, iniMode;
    };
    // The rows run in order on the same manager and INI data, and what one sets stays for the
    // next. "HttpIniAddress" therefore clears the offer first, and "CdMode" comes last because its
    // flag stays on.
    const Case cases[] = {
        {"HttpInstallAddress", [&] { manager_.SetAvailableUpdate(plain, "9.0.0.0", true); }, true, false},
        {"FileInstallAddress", [&] { manager_.SetAvailableUpdate("file:///etc/passwd", "9.0.0.0", true); }, true,
         false},
        {"HttpIniAddress",
         [&] {
             manager_.SetAvailableUpdate("", "", false);
             gDataFromINI->URLForUpdates = plain;
         },
         false, true},
        {"CdMode",
         [&] {
             // Both addresses are HTTPS and name a newer version, so only the CD flag can be the
             // reason for the refusal.
             manager_.SetAvailableUpdate(server.BaseUrl() + "/u/update.ini", "9.0.0.0", true);
             gDataFromINI->URLForUpdates = server.BaseUrl() + "/u/update.ini";
             gDataFromINI->CDMode = true;
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        platform::ScriptedNoticeAnswerer answerer({platform::IDYES});
        EXPECT_FALSE(manager_.CheckForUpdate(c.serverMode, c.iniMode));
        EXPECT_TRUE(answerer.Requests().empty());
        EXPECT_EQ(closed_, 0);
    }
    EXPECT_TRUE(server.RequestLog().empty());
    EXPECT_FALSE(std::filesystem::exists(recorded_));
}

TEST_F(UpdateCheck, UntrustedCertificateGivesNoPromptAndNoUpdate)
{
    // Every kind gets its own server, with a manifest and an offer that are newer than the own
    // version, so the certificate is what must stop the check.
    for (const auto kind : {vqserver::CertificateKind::SelfSigned, vqserver::CertificateKind::WrongName,
                            vqserver::CertificateKind::Expired}) {
        SCOPED_TRACE(static_cast<int>(kind));
        vqserver::ArchiveTestServer& server = StartTls(kind);
        server.PublishFile("/u/update.ini", Manifest("9.0.0.0"));
        manager_.SetAvailableUpdate(server.BaseUrl() + "/u/update.ini", "9.0.0.0", true);
        platform::ScriptedNoticeAnswerer answerer({platform::IDYES});
        EXPECT_FALSE(manager_.CheckForUpdate(true, true));
        EXPECT_TRUE(answerer.Requests().empty());
        EXPECT_EQ(closed_, 0);
        EXPECT_TRUE(TempFolderEmpty());
        server.Stop();
    }
}

TEST_F(UpdateCheck, RedirectsOnlyToHttpsAndManifestSizeIsBounded)
{
    vqserver::ArchiveTestServer& server = StartTls();
    // The manifest is well formed and newer, but the padding alone already has the maximum size,
    // so the total exceeds it by the length of the manifest.
    server.PublishFile("/big/update.ini", Manifest("9.0.0.0") + std::string(UpdateManager::kMaxManifestSize, ';'));
    manager_.SetAvailableUpdate(server.BaseUrl() + "/big/update.ini", "9.0.0.0", false);
    platform::ScriptedNoticeAnswerer answerer({platform::IDYES});
    EXPECT_FALSE(manager_.CheckForUpdate(true, false));
    EXPECT_TRUE(answerer.Requests().empty());
    EXPECT_TRUE(TempFolderEmpty());

    vqserver::FaultRule redirect;
    redirect.kind = vqserver::FaultKind::Redirect;
    redirect.command = 0;
    redirect.status = 302;
    redirect.location = "http://127.0.0.1:" + std::to_string(server.Port());
    // Added only after the size check above, which must fail for its own reason and not because of
    // a redirect.
    server.AddFault(redirect);
    // The HTTPS address does have a newer manifest, so the missing prompt comes from the redirect
    // to plain HTTP and not from a missing file.
    server.PublishFile("/r/update.ini", Manifest("9.0.0.0"));
    manager_.SetAvailableUpdate(server.BaseUrl() + "/r/update.ini", "9.0.0.0", false);
    EXPECT_FALSE(manager_.CheckForUpdate(true, false));
    EXPECT_TRUE(answerer.Requests().empty());
}

TEST_F(UpdateCheck, UpdaterThatCannotStartShowsTheErrorAndTheLoginGoesOn)
{
    vqserver::ArchiveTestServer& server = StartTls();
    server.PublishFile("/u/update.ini", Manifest("9.0.0.0"));
    manager_.SetAvailableUpdate(server.BaseUrl() + "/u/update.ini", "9.0.0.0", true);
    // The folder is never created, so the start of the updater fails after the prompt has been
    // accepted.
    manager_.updaterProgram = (dir_ / "missing" / "Updater").string();
    platform::ScriptedNoticeAnswerer answerer({platform::IDYES});
    // The result is false although the update is required: a failed start must neither close the
    // program nor hold up the login.
    EXPECT_FALSE(manager_.CheckForUpdate(true, false));
    // Two notices, the question and then the error. The assertion stops the test here if there are
    // fewer, which keeps the index 1 below in range.
    ASSERT_EQ(answerer.Requests().size(), 2u);
    EXPECT_EQ(answerer.Requests()[1].text, "Failed to launch the updater.\nThe specified file was not found.");
    // The mask leaves only the icon bits of the style, so the choice of buttons does not matter.
    EXPECT_EQ(answerer.Requests()[1].style & platform::MB_ICONMASK, platform::MB_ICONERROR);
    EXPECT_EQ(closed_, 0);
}

}  // namespace
