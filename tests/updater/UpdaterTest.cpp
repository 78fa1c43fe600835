/*
 * Runs the updater against a temporary install and a local HTTPS server, and checks what is left
 * on disk, which boxes were asked for and how the viewer was restarted. Most update tests publish
 * a release, call UpdateThreadProc in this process with scripted boxes, then compare files or a
 * snapshot taken beforehand. The tests of a killed updater fork a child that exits inside the
 * rename hook, and the parent then examines the half-done install and recovers it. The dialog
 * tests need a running Qt event loop, because timers inspect the dialog while its worker is busy.
 */
#include "updater/UpdaterApp.h"

#include "platform/Notice.h"
#include "platform/Profile.h"
#include "updater/InternetManifest.h"
#include "updater/InterruptedUpdate.h"
#include "updater/StagedInstall.h"
#include "updater/UpdaterDialog.h"
#include "tests/updater/UpdaterFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vqtest;
namespace fs = std::filesystem;

namespace {

// The same entries in the same order as PublishRelease lists them. The last one has no key, so
// both forms of entry are covered.
const std::vector<std::string> kListed = {"File1=VostQuil", "File2=VostQuil.ini", "File3=libquil.so", "readme.txt"};

unsigned ModeOf(const fs::path& path)
{
    struct stat st {};
    // A missing file gives 0, which differs from each mode the tests expect, so the comparison
    // fails instead of passing by accident.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string CrLfLines(const std::string& text)
{
    // Each LF gains a CR, so "a\nb" becomes "a\r\nb". The input must have bare LF ends, as
    // ManifestText writes them; a CR already there would be doubled.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

// Resets the rename hook however the test ends.
struct RenameHook {
    explicit RenameHook(updater::StagedInstall::RenameHook hook)
    {
        // The hook is static, shared by all installs in this process, so one left behind would
        // also act on the updates of later tests.
        updater::StagedInstall::SetRenameHookForTests(std::move(hook));
    }
    ~RenameHook() { updater::StagedInstall::SetRenameHookForTests({}); }
};

class Updater : public UpdaterFixture {
protected:
    // What every successful update leaves: the release installed byte for byte, the
    // manifest as saved, the modes, the INI edits, the new viewer started.
    void ExpectInstalled(const std::vector<std::string>& arguments)
    {
        for (const auto& [name, bytes] : released_) {
            if (name != "VostQuil.ini") {  // edited after the install, below
                EXPECT_EQ(ReadFile(Install() / name), bytes) << name;
            }
        }
        // The server sends LF line ends, but the saved copy is expected with CR LF.
        EXPECT_EQ(ReadFile(Install() / "update.ini"), CrLfLines(publishedManifest_));
        // keep.dat is in no release, so an update has to leave it alone.
        EXPECT_EQ(ReadFile(Install() / "keep.dat"), "kept");
        EXPECT_EQ(ModeOf(Install() / "VostQuil"), 0755u);
        EXPECT_EQ(ModeOf(Install() / "readme.txt"), 0640u) << "a replacing file keeps the old mode";
        EXPECT_EQ(ModeOf(Install() / "libquil.so"), 0755u) << "a new program is executable";
        EXPECT_EQ(ModeOf(Install() / "update.ini"), 0644u);
        // rfind with position 0 can match only at the start of the name, so 0 means the name
        // begins with the staging prefix. A finished update leaves no staging folder.
        for (const fs::directory_entry& entry : fs::directory_iterator(Install()))
            EXPECT_NE(entry.path().filename().string().rfind(".vqupdate-", 0), 0u) << entry.path();

        const std::string mainIni = (Install() / "VostQuil.ini").string();
        const std::vector<std::string> help = {"Item1=Manual", "Item2=Guide"};
        EXPECT_EQ(platform::ReadProfileSection(mainIni, "HELP"), help);
        // The published INI says Drive=C and UseUNC=TRUE, so these values show that the updater
        // edited the file after installing it.
        EXPECT_EQ(platform::ReadProfileString(mainIni, "PATH", "Drive"), "/");
        EXPECT_EQ(platform::ReadProfileString(mainIni, "PATH", "UseUNC"), "FALSE");
        const std::string root = platform::ReadProfileString(mainIni, "PATH", "RootDirectory");
        // The path is stored without its leading slash: /tmp/t/home/spoolquil becomes
        // tmp/t/home/spoolquil.
        EXPECT_EQ(root, (Home() / "spoolquil").string().substr(1));
        // The viewer's spool root is Drive + "/" + RootDirectory: "//home/..." is the same folder.
        EXPECT_TRUE(fs::equivalent("/" + std::string("/") + root, Home() / "spoolquil"));
        // The whole [HELP] section is replaced: the old line Old=1 has to be gone, while [OTHER]
        // keeps its X=1.
        EXPECT_EQ(platform::ReadProfileSection(SpoolIni().string(), "HELP"), help);
        EXPECT_EQ(platform::ReadProfileString(SpoolIni().string(), "OTHER", "X"), "1");

        const auto record = WaitForStubRecord(RecordFile(), 20s);
        ASSERT_TRUE(record) << "the new viewer did not start";
        EXPECT_EQ(record->executable, (Install() / "VostQuil").string());
        EXPECT_EQ(record->folder, Install().string());
        EXPECT_EQ(record->arguments, arguments);
    }

    std::vector<platform::NoticeRequest> RunRefused(const std::vector<std::string>& arguments)
    {
        // The answerer must be in place before the update starts, so that it receives the boxes.
        // It has no scripted answers, and the callers check how many boxes were asked for.
        platform::ScriptedNoticeAnswerer boxes;
        EXPECT_FALSE(updater::UpdateThreadProc(arguments));
        return boxes.Requests();
    }
};

}  // namespace

TEST_F(Updater, InstallsEveryListedFileAndStartsTheNewViewer)
{
    // Both passes share one install, so the second one updates an install that already holds the
    // new release.
    for (bool withDigests : {false, true}) {
        SCOPED_TRACE(withDigests ? "with digests" : "without digests");
        // Without this the second pass could read the record of the first pass and take it for a
        // new start.
        fs::remove(RecordFile());
        PublishRelease(withDigests);
        platform::ScriptedNoticeAnswerer boxes;
        // "-u" has to reach the viewer as "/u", and "a b" has to stay one argument.
        EXPECT_TRUE(updater::UpdateThreadProc({ManifestUrl(), "/server", "a b", "-u", "y"}));
        EXPECT_TRUE(boxes.Requests().empty());
        ExpectInstalled({"/server", "a b", "/u", "y"});
        // The next pass would otherwise find this viewer still running and ask the user to close
        // it.
        ASSERT_TRUE(WaitUntilNotRunning(Install() / "VostQuil", 10s));
        for (const TestHttpsServer::Seen& seen : server_->Requests())
            EXPECT_EQ(seen.agent, "VostQuil Installer");
    }
}

TEST_F(Updater, TheBuiltProgramWaitsForTheViewerInstallsAndRestartsIt)
{
    // This test starts the updater as a separate process, so no scripted answerer can reply to its
    // boxes.
    PublishRelease();
    // The offscreen platform lets the program open its dialog on a machine without a display.
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    auto oldViewer = StartOldViewer(2s);
    const auto start = std::chrono::steady_clock::now();
    platform::Process updaterProgram;
    ASSERT_TRUE(updaterProgram.Start(VQ_UPDATER_PROGRAM, {ManifestUrl(), "/server", "x", "-u", "with blank", "z"}));
    // A question would wait for an answer for ever; the viewer's end must let it go on alone.
    const bool ended = updaterProgram.Wait(60s);
    // The kill comes before the assertion, because a failed ASSERT returns from the test and would
    // leave the program waiting.
    if (!ended)
        kill(updaterProgram.Id(), SIGKILL);
    ASSERT_TRUE(ended);
    EXPECT_EQ(updaterProgram.ExitCode(), 0);
    // A wait of zero only asks whether the old viewer has already ended.
    EXPECT_TRUE(oldViewer->Wait(0ms));
    // The clock starts a little after the viewer does, so the limit is 100 ms below its two-second
    // life.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms) << "the update did not wait for the viewer";
    ExpectInstalled({"/server", "x", "/u", "with blank", "z"});
}

TEST_F(Updater, EveryRefusalLeavesTheOldInstallAsItWasAndStartsNothing)
{
    const std::string manifestBox = updater::kManifestFailedText;
    const std::string failedBox = updater::kUpdateFailedText;
    PublishRelease();
    // A copy of the good release, from which the server is filled again before each case.
    const std::map<std::string, std::string> release = released_;
    const std::string good = ManifestText("53,VostQuil", kListed);
    auto publishOn = [&](TestHttpsServer& server) {
        server.Serve("/release/update.ini", good);
        for (const auto& [name, bytes] : release)
            server.Serve("/release/" + name, bytes);
    };
    // Lists correct digests for all files but readme.txt, which gets the given text, or no line at
    // all when that is empty.
    auto withDigests = [&](const std::string& readmeDigest) {
        std::string section = "[SHA256]\n";
        for (const auto& [name, bytes] : release) {
            if (name != "readme.txt")
                section += name + "=" + Sha256Sum(bytes) + "\n";
        }
        if (!readmeDigest.empty())
            section += "readme.txt=" + readmeDigest + "\n";
        return ManifestText("53,VostQuil", kListed, section);
    };

    struct Refusal {
        std::string what;
        std::function<std::string()> prepare;  // publishes the case, gives the address
        std::string box;
    };
    std::unique_ptr<TestHttpsServer> other;
    auto onServer = [&](TestHttpsServer::Kind kind) {
        // The kind is captured by value because the returned function runs later, when the
        // parameter is gone. The server itself starts only when its case is reached.
        return [&, kind] {
            other = std::make_unique<TestHttpsServer>(kind);
            publishOn(*other);
            return other->Url("/release/update.ini");
        };
    };
    auto manifest = [&](const std::string& text) {
        return [&, text] {
            server_->Serve("/release/update.ini", text);
            return ManifestUrl();
        };
    };
    auto listing = [&](const std::string& entry) {
        std::vector<std::string> entries = kListed;
        // The bad entry goes in third, between good ones, so a check that looked only at the first
        // or last entry would miss it.
        entries.insert(entries.begin() + 2, entry);
        return manifest(ManifestText("53,VostQuil", entries));
    };
    // The last column tells the two kinds of refusal apart. A 63-character digest is malformed and
    // gets the manifest box, while the digest of the old readme is well formed but belongs to
    // other bytes, so it gets the update box.
    const std::vector<Refusal> refusals = {
        {"http: manifest", onServer(TestHttpsServer::Kind::Plain), manifestBox},
        {"self-signed certificate", onServer(TestHttpsServer::Kind::SelfSigned), manifestBox},
        {"certificate for another name", onServer(TestHttpsServer::Kind::WrongName), manifestBox},
        {"digest missing", manifest(withDigests("")), manifestBox},
        {"digest malformed", manifest(withDigests(std::string(63, 'a'))), manifestBox},
        {"digest wrong", manifest(withDigests(Sha256Sum("old readme\n"))), failedBox},
        {"listed ../x", listing("File9=../x"), manifestBox},
        {"listed /x", listing("File9=/x"), manifestBox},
        {"listed a/b", listing("File9=a/b"), manifestBox},
        {"listed ..", listing(".."), manifestBox},
        {"folder 53,../../x", manifest(ManifestText("53,../../x", kListed)), manifestBox},
        {"folder code not 53", manifest(ManifestText("54,VostQuil", kListed)), failedBox},
        {"empty manifest", manifest(""), manifestBox},
        {"a file not found",
         [&] {
             server_->Remove("/release/libquil.so");
             return ManifestUrl();
         },
         failedBox},
        {"a file cut short",
         [&] {
             server_->ServeTruncated("/release/libquil.so", release.at("libquil.so"), 5000);
             return ManifestUrl();
         },
         failedBox},
        {"a rename failing part-way", [&] { return ManifestUrl(); }, failedBox},
    };

    // All cases are compared with this one snapshot, so damage done by one case also shows in
    // those after it.
    const TreeSnapshot before = Snapshot(Home());
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // The case before may have removed, shortened or replaced something on the server, so the
        // good release is put back first.
        publishOn(*server_);
        other.reset();
        const std::size_t requestsBefore = server_->Requests().size();
        const std::string address = refusal.prepare();
        // The hook is set for each case but throws in only one. At index 3 three renames are
        // already done, so the updater has to undo them to match the snapshot.
        RenameHook failing([&](std::size_t index, const std::string&) {
            if (refusal.what == "a rename failing part-way" && index == 3)
                throw std::runtime_error("no space left on device");
        });
        // The extra arguments would go on to the viewer; the secret one must not turn up in the
        // text of the box.
        const auto boxes = RunRefused({address, "/pass", "secret"});
        ASSERT_EQ(boxes.size(), 1u);
        if (refusal.box == manifestBox) {
            EXPECT_EQ(boxes[0].text, manifestBox);
            EXPECT_EQ(boxes[0].caption, "VostQuil updater");
        } else {
            // This box starts with the fixed text and goes on with a reason, so only its beginning
            // is compared, and its length has to be greater.
            EXPECT_EQ(boxes[0].text.rfind(failedBox, 0), 0u) << boxes[0].text;
            EXPECT_GT(boxes[0].text.size(), failedBox.size());
            EXPECT_EQ(boxes[0].caption, "VostQuil update");
        }
        EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONERROR);
        EXPECT_EQ(boxes[0].text.find("secret"), std::string::npos);
        // The snapshot covers contents, modes and leftover staging folders. The viewer's record
        // lies outside the home folder and therefore needs the separate check below.
        EXPECT_EQ(Snapshot(Home()), before);
        EXPECT_FALSE(fs::exists(RecordFile())) << "a viewer was started";
        // An http address has to be turned down before a connection is used, so the plain server
        // sees no request.
        if (other && refusal.what == "http: manifest") {
            EXPECT_TRUE(other->Requests().empty());
        }
        if (refusal.what == "a file not found") {
            // More than one new request means that at least one file was asked for after the
            // manifest.
            EXPECT_GT(server_->Requests().size(), requestsBefore + 1) << "the manifest was fetched first";
        }
    }
}

TEST_F(Updater, AnInstallStoppedAtARenameIsUndoneByTheNextRun)
{
    PublishRelease();
    const TreeSnapshot before = Snapshot(Home());
    // Staging order: the manifest, then the listed files; stop before the fourth rename.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit ends the child at once, without destructors or other cleanup, much as a kill
        // would. The hook is set only in the child's copy of the process, so the parent needs no
        // reset.
        updater::StagedInstall::SetRenameHookForTests([](std::size_t index, const std::string&) {
            if (index == 3)
                _exit(0);
        });
        const bool installed = updater::UpdateThreadProc({ManifestUrl()});
        // Three outcomes stay distinct: 0 for stopped at the rename, 3 for an install that ran to
        // its end, 4 for a refusal.
        _exit(installed ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child did not stop at the rename";
    // Rename order: the manifest, VostQuil.ini, libquil.so, readme.txt, the viewer last.
    EXPECT_EQ(ReadFile(Install() / "libquil.so"), released_.at("libquil.so")) << "the install was not half done";
    EXPECT_EQ(ReadFile(Install() / "readme.txt"), "old readme\n");
    EXPECT_NE(ReadFile(Install() / "VostQuil"), released_.at("VostQuil")) << "the viewer goes last";

    // The next run puts the old install back before it fails on a missing file.
    server_->Remove("/release/readme.txt");
    // This run has to fail, so the restored tree can only come from undoing the earlier install
    // and not from a new one.
    EXPECT_EQ(RunRefused({ManifestUrl()}).size(), 1u);
    EXPECT_EQ(Snapshot(Home()), before);

    PublishRelease();
    platform::ScriptedNoticeAnswerer boxes;
    // After the rollback an ordinary update has to work again, with nothing left over in its way.
    EXPECT_TRUE(updater::UpdateThreadProc({ManifestUrl()}));
    ExpectInstalled({});
}

// The updater killed before each of its renames, and after the last one before the install
// commits: the recovery the next viewer start runs leaves the old release or the new one,
// never a mix, and the viewer program is there all along.
class UpdaterKilled : public Updater, public ::testing::WithParamInterface<int> {};

TEST_P(UpdaterKilled, TheViewersRecoveryLeavesTheOldOrTheNewRelease)
{
    const int stopAt = GetParam();
    PublishRelease();
    const TreeSnapshot before = Snapshot(Home());
    const std::string oldViewer = ReadFile(Install() / "VostQuil");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook also gets a call after the last rename. With five files, indexes 0 to 4 come
        // before a rename and index 5 comes when all are done.
        updater::StagedInstall::SetRenameHookForTests([stopAt](std::size_t index, const std::string&) {
            if (static_cast<int>(index) == stopAt)
                _exit(0);
        });
        const bool installed = updater::UpdateThreadProc({ManifestUrl()});
        _exit(installed ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child did not stop at rename " << stopAt;
    // Read before the recovery runs, because the viewer must be there to start even while the
    // install is half done.
    const std::string viewer = ReadFile(Install() / "VostQuil");
    EXPECT_TRUE(viewer == oldViewer || viewer == released_.at("VostQuil")) << "no runnable viewer was left";

    const updater::InterruptedUpdateResult result = updater::RecoverInterruptedUpdate(Install().string());
    EXPECT_TRUE(result.MayStart()) << result.text;
    const bool allRenamed = stopAt == 5;  // five files: the manifest and the four listed
    if (allRenamed) {
        EXPECT_EQ(result.outcome, updater::InterruptedUpdateResult::Outcome::Completed) << result.text;
        // The INI is compared byte for byte here, unlike in ExpectInstalled: the child ended
        // before the INI edits, and the recovery is expected to complete only the files.
        for (const auto& [name, bytes] : released_)
            EXPECT_EQ(ReadFile(Install() / name), bytes) << name;
        EXPECT_EQ(ReadFile(Install() / "update.ini"), CrLfLines(publishedManifest_));
        EXPECT_EQ(ReadFile(Install() / "keep.dat"), "kept");
    } else {
        EXPECT_EQ(result.outcome, updater::InterruptedUpdateResult::Outcome::RolledBack) << result.text;
        // With even one rename outstanding the recovery goes backwards, and the tree has to match
        // in contents and modes.
        EXPECT_EQ(Snapshot(Home()), before);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(Install()))
        EXPECT_NE(entry.path().filename().string().rfind(".vqupdate-", 0), 0u) << entry.path();
    // Once recovered, the next start finds nothing to do.
    EXPECT_EQ(updater::RecoverInterruptedUpdate(Install().string()).outcome,
              updater::InterruptedUpdateResult::Outcome::NothingToDo);
}

// Range leaves out its upper end, so this gives 0 to 5: one stop before each of the five renames
// and one after the last.
INSTANTIATE_TEST_SUITE_P(AtEachRename, UpdaterKilled, ::testing::Range(0, 6));

TEST_F(Updater, ARecoveryThatCannotPutTheOldFilesBackForbidsTheStart)
{
    // What a killed install left: readme.txt moved aside before its new copy came in, and in
    // its place something that a rename cannot replace (a folder with content).
    const fs::path staging = Install() / ".vqupdate-killed";
    fs::create_directories(staging / "new");
    fs::create_directories(staging / "old");
    WriteFile(staging / "new" / "readme.txt", "new readme\n");
    // The old readme now exists only in the staging folder, which is why the last check makes sure
    // it survives the failed recovery.
    fs::rename(Install() / "readme.txt", staging / "old" / "readme.txt");
    fs::create_directories(Install() / "readme.txt" / "inside");
    WriteFile(staging / "journal", "VostQuil update journal\nR readme.txt\n");
    const updater::InterruptedUpdateResult result = updater::RecoverInterruptedUpdate(Install().string());
    EXPECT_EQ(result.outcome, updater::InterruptedUpdateResult::Outcome::Failed);
    EXPECT_FALSE(result.MayStart());
    // The message has to name the file that could not be put back.
    EXPECT_NE(result.text.find("readme.txt"), std::string::npos) << result.text;
    EXPECT_TRUE(fs::exists(staging / "journal")) << "the journal stays for the next try";
    EXPECT_EQ(ReadFile(staging / "old" / "readme.txt"), "old readme\n");
}

TEST_F(Updater, AViewerStillRunningAsksUntilCancelledAndNothingIsRequested)
{
    PublishRelease();
    // A life of 60 seconds outlasts both questions, so the viewer cannot end by itself and let the
    // update go on.
    auto viewer = StartOldViewer(60s);
    const auto start = std::chrono::steady_clock::now();
    // OK makes the updater look again and, with the viewer still there, ask a second time; Cancel
    // then gives up. That makes two boxes.
    platform::ScriptedNoticeAnswerer boxes({platform::IDOK, platform::IDCANCEL});
    EXPECT_FALSE(updater::UpdateThreadProc({ManifestUrl()}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
    const auto asked = boxes.Requests();
    ASSERT_EQ(asked.size(), 2u);
    for (const platform::NoticeRequest& box : asked) {
        EXPECT_EQ(box.text, "VostQuil is still running.  Please close the application and press OK button to "
                            "continue the process of updating.");
        EXPECT_EQ(box.caption, "VostQuil updater");
        EXPECT_EQ(box.style, platform::MB_OKCANCEL | platform::MB_ICONERROR);
    }
    // The release was published, so an empty list shows that the updater fetches nothing until the
    // viewer is gone.
    EXPECT_TRUE(server_->Requests().empty());
    // The viewer has to end here, or the fixture's destructor would wait ten seconds for it and
    // fail.
    kill(viewer->Id(), SIGTERM);
    EXPECT_TRUE(viewer->Wait(10s));
}

TEST_F(Updater, IniFilesAreFoundWithoutRegardToCase)
{
    // The old install's INI is spelled in lower case and not part of the release.
    fs::rename(Install() / "VostQuil.ini", Install() / "vostquil.ini");
    // The folder is renamed first, so the next line has to use its new name. SpoolIni() no longer
    // points at the file from here on.
    fs::rename(SpoolIni().parent_path(), Home() / "spoolquil" / "CONFIG");
    fs::rename(Home() / "spoolquil" / "CONFIG" / "vostquil.ini", Home() / "spoolquil" / "CONFIG" / "VOSTQUIL.INI");
    Publish(ManifestText("53,VostQuil", {"File1=VostQuil"}), {{"VostQuil", StubViewerBytes("release 2")}});
    platform::ScriptedNoticeAnswerer boxes;
    ASSERT_TRUE(updater::UpdateThreadProc({ManifestUrl()}));
    // The edits must go into the file that is there; a second INI in the usual spelling would mean
    // the search missed it.
    EXPECT_FALSE(fs::exists(Install() / "VostQuil.ini"));
    EXPECT_EQ(platform::ReadProfileString((Install() / "vostquil.ini").string(), "PATH", "Drive"), "/");
    // The release has no INI, so the spool file's [HELP] has to come from the old install's INI
    // and replace Old=1.
    EXPECT_EQ(platform::ReadProfileSection((Home() / "spoolquil" / "CONFIG" / "VOSTQUIL.INI").string(), "HELP"),
              (std::vector<std::string>{"Item1=Old manual"}));
    // Waiting for the record makes sure the viewer has started, so the destructor cannot look too
    // early and miss it.
    ASSERT_TRUE(WaitForStubRecord(RecordFile(), 20s));
}

TEST(UpdaterIni, SpoolRootDirectoryDropsTheOuterSlashes)
{
    // Slashes are dropped at both ends, however many there are, and those inside stay. A path of
    // slashes alone becomes empty.
    EXPECT_EQ(updater::SpoolRootDirectory("/home/a/spoolquil/"), "home/a/spoolquil");
    EXPECT_EQ(updater::SpoolRootDirectory("//home/a/spoolquil//"), "home/a/spoolquil");
    EXPECT_EQ(updater::SpoolRootDirectory("/"), "");
}

TEST(UpdaterDialog, OpenWithItsCaptionAndTextWhileTheWorkerRunsThenClosed)
{
    // Atomic because the worker reads it on its own thread while the timer sets it on the dialog's
    // thread.
    std::atomic<bool> release{false};
    updater::UpdaterDialog dialog([&release] {
        // At most 1000 naps of 10 ms, so the worker ends after about ten seconds even if the timer
        // never releases it.
        for (int i = 0; i < 1000 && !release; ++i)
            std::this_thread::sleep_for(10ms);
        return true;
    });
    bool visible = false, stillOpenAfterEscape = false;
    QString title, text;
    bool closeButton = true;
    // Runs inside the event loop of dialog.Run(). What it sees is stored in locals, because the
    // dialog has closed by the time they are checked.
    QTimer::singleShot(300, &dialog, [&] {
        visible = dialog.isVisible();
        title = dialog.windowTitle();
        if (auto* label = dialog.findChild<QLabel*>())
            text = label->text();
        closeButton = dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint) ||
                      dialog.windowFlags().testFlag(Qt::WindowSystemMenuHint);
        // Escape ends a QDialog through reject() and the window system through close(); neither
        // may close this one while the worker runs.
        dialog.reject();
        dialog.close();
        stillOpenAfterEscape = dialog.isVisible();
        // Set last, since the dialog may close as soon as the worker returns.
        release = true;
    });
    // Run passes on the worker's result, here true.
    EXPECT_TRUE(dialog.Run());
    EXPECT_TRUE(visible);
    EXPECT_EQ(title, "Updater");
    EXPECT_EQ(text, "Update is in progress...");
    EXPECT_FALSE(closeButton);
    EXPECT_TRUE(stillOpenAfterEscape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_GT(dialog.width(), dialog.height() * 3);
}

namespace {

// Notes every updater dialog shown.
class ShowWatcher : public QObject {
public:
    int shown = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // The filter sits on the application and sees events of other objects too, so the cast
        // picks out the updater dialogs. A dialog shown twice would count twice.
        if (event->type() == QEvent::Show && qobject_cast<updater::UpdaterDialog*>(object) != nullptr)
            ++shown;
        // False lets the event go on to its receiver; true would keep the dialog from handling it.
        return false;
    }
};

}  // namespace

TEST(UpdaterDialog, WithoutArgumentsTheDialogOpensAndClosesAtOnce)
{
    ShowWatcher watcher;
    qApp->installEventFilter(&watcher);
    const auto start = std::chrono::steady_clock::now();
    // With no arguments there is no manifest to fetch, yet the dialog still has to appear once
    // before Run returns 1.
    EXPECT_EQ(updater::CUpdaterApp::Run({}), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    qApp->removeEventFilter(&watcher);
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(UpdaterDialog, TheWorkersBoxIsShownOnTopOfTheRunningDialog)
{
    // The real boxes, answered by pressing their button the way a user would.
    QString caption, text;
    bool dialogOpen = false;
    QTimer poll;
    // The timer keeps firing inside the event loops of the dialog and the box, which is how the
    // test can act while Run blocks.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Until the box opens, the active modal widget is null or the updater dialog. The cast
        // then gives null and the next tick tries again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        caption = box->windowTitle();
        text = box->text();
        // The dialog has to be looked for before the click, because the click ends the box and
        // lets the worker finish.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<updater::UpdaterDialog*>(widget) != nullptr && widget->isVisible())
                dialogOpen = true;
        }
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(20);
    // A plain http address is refused without a request, so nothing has to listen at this port.
    updater::UpdaterDialog dialog([] { return updater::UpdateThreadProc({"http://127.0.0.1:1/update.ini"}); });
    EXPECT_FALSE(dialog.Run());
    EXPECT_EQ(caption, "VostQuil updater");
    EXPECT_EQ(text, "Could not read manifest file! Update failed.");
    EXPECT_TRUE(dialogOpen);
    EXPECT_FALSE(dialog.isVisible());
}
