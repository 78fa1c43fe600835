// Saving the content of an enciphered medium: the three patients of the test DICOMDIR are
// enciphered here with the medium cipher, then deciphered by the dialog's worker into a chosen
// folder, checked byte for byte against the clear files and read by dcmdump. The dialog runs
// modally on the offscreen platform; the worker always ends before the dialog returns.

#include "cache/SaveCDDVDContentDlg.h"

#include "cache/DicomDirMediaSession.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "foundation/BlowfishCipher.h"
#include "model/Allpatients.h"
#include "platform/Notice.h"
#include "platform/ui/ChooseFolder.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/model/StudyListTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

class CDownloadThread;

namespace vqtest {
namespace {

namespace fs = std::filesystem;

const char* const kKey = "disc-key";

class SaveCDDVDContentDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTestData())
            GTEST_SKIP() << "no test data";
        clear_ = TestDataDir() / "dicomdir";
        medium_ = tmp_ / "medium";
        target_ = tmp_ / "target";
        fs::create_directories(target_);
        for (const auto& entry : fs::recursive_directory_iterator(clear_)) {
            const fs::path to = medium_ / entry.path().lexically_relative(clear_);
            if (entry.is_directory()) {
                fs::create_directories(to);
                continue;
            }
            std::string bytes = ReadFile(entry.path());
            BlowfishCipher cipher;
            cipher.SetKey(kKey);
            cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8);
            WriteFile(to, bytes);
            if (entry.path().filename() != "DICOMDIR")
                images_.push_back(to.generic_string());
        }
        std::sort(images_.begin(), images_.end());
    }

    struct Run {
        int result = 0;
        int bar = 0;
        int range = 0;
        std::vector<std::string> shown;
        std::string error;
    };
    Run Copy(const std::vector<std::string>& images, const std::string& key, const fs::path& target,
             int cancelAfter = -1)
    {
        Run run;
        CSaveCDDVDContentDlg dialog;
        dialog.m_onShowText = [&](CSaveCDDVDContentDlg& d) {
            run.shown.push_back(
                static_cast<QLabel*>(d.Control(CSaveCDDVDContentDlg::IDC_CURRENT_FILE))->text().toStdString());
            if (static_cast<int>(run.shown.size()) == cancelAfter)
                d.reject();  // Escape: the current file is still completed
        };
        run.result = dialog.CopyFiles(medium_.generic_string(), images, target.generic_string(), key);
        auto* bar = static_cast<QProgressBar*>(dialog.Control(CSaveCDDVDContentDlg::IDC_PROGRESS));
        run.bar = bar->value();
        run.range = bar->maximum();
        run.error = dialog.ErrorText();
        return run;
    }
    std::vector<std::string> Copied() const
    {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(target_))
            if (entry.is_regular_file())
                files.push_back(entry.path().lexically_relative(target_).generic_string());
        std::sort(files.begin(), files.end());
        return files;
    }

    TempDir tmp_;
    fs::path clear_;
    fs::path medium_;
    fs::path target_;
    std::vector<std::string> images_;
};

TEST_F(SaveCDDVDContentDlgTest, DeciphersEveryFileIntoTheSameLayout)
{
    const Run run = Copy(images_, kKey, target_);
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.range, static_cast<int>(images_.size()) + 1);
    EXPECT_EQ(run.bar, run.range);
    ASSERT_EQ(Copied().size(), images_.size() + 1);
    for (const std::string& file : Copied()) {
        EXPECT_EQ(ReadFile(target_ / file), ReadFile(clear_ / file)) << file;
        EXPECT_EQ(RunToolToFile("dcmdump", {"-q", (target_ / file).string()}, "/dev/null"), 0) << file;
    }
    // The text follows the worker: the names shown are paths below the medium, in copy order,
    // ending with the last file (names may be passed over while the worker runs ahead).
    std::vector<std::string> order = {"DICOMDIR"};
    for (const std::string& image : images_)
        order.push_back(fs::path(image).lexically_relative(medium_).generic_string());
    ASSERT_FALSE(run.shown.empty());
    auto at = order.begin();
    for (const std::string& text : run.shown) {
        at = std::find(at, order.end(), text);
        ASSERT_NE(at, order.end()) << text;
    }
    EXPECT_EQ(run.shown.back(), order.back());
}

TEST_F(SaveCDDVDContentDlgTest, CancelCompletesTheCurrentFileAndStops)
{
    // The same images many times over, so that the copy is still running when the first
    // name is shown and Escape is pressed.
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i)
        many.insert(many.end(), images_.begin(), images_.end());
    const Run run = Copy(many, kKey, target_, 1);
    EXPECT_EQ(run.result, QDialog::Rejected);
    EXPECT_EQ(run.error, "");
    EXPECT_LT(run.bar, run.range);
    // What was copied is whole: the file being copied at the stop was completed.
    for (const std::string& file : Copied())
        EXPECT_EQ(ReadFile(target_ / file), ReadFile(clear_ / file)) << file;
}

TEST_F(SaveCDDVDContentDlgTest, WrongKeyCopiesNothing)
{
    platform::ScriptedNoticeAnswerer boxes;
    const Run run = Copy(images_, "not-the-key", target_);
    EXPECT_EQ(run.result, QDialog::Rejected);
    EXPECT_EQ(run.error, "The CD/DVD content cannot be deciphered with this key.");
    EXPECT_EQ(run.bar, 0);
    EXPECT_TRUE(Copied().empty());
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].caption, "Error");
    EXPECT_EQ(boxes.Requests()[0].text, run.error);
}

TEST_F(SaveCDDVDContentDlgTest, TargetFailuresNameThePaths)
{
    platform::ScriptedNoticeAnswerer boxes;
    // A target that is a file: the DICOMDIR cannot be written below it.
    WriteFile(tmp_ / "plain", "x");
    const fs::path file = tmp_ / "plain";
    Run run = Copy(images_, kKey, file);
    EXPECT_EQ(run.result, QDialog::Rejected);
    EXPECT_EQ(run.error.rfind("Cannot copy file \"" + (medium_ / "DICOMDIR").generic_string() + "\"\nto \"" +
                                  (file / "DICOMDIR").generic_string() + "\"\n\n",
                              0),
              0u)
        << run.error;
    EXPECT_EQ(run.bar, 0);

    // A folder nobody can create in, even as root: the first image folder fails.
    const fs::path proc = "/proc/self";
    const std::string procTarget = (proc / "vq-target").generic_string();
    ASSERT_FALSE(CSaveCDDVDContentDlg::EnsureFolder(procTarget + "/x"));
    // The DICOMDIR lands in a writable folder, the images below a folder that cannot exist.
    std::vector<std::string> inside = {images_.front()};
    run = Copy(inside, kKey, "/proc/self/vq-target");
    EXPECT_EQ(run.result, QDialog::Rejected);
    EXPECT_EQ(run.error.rfind("Cannot copy file \"", 0), 0u) << run.error;
    EXPECT_NE(run.error.find("/proc/self/vq-target/DICOMDIR\""), std::string::npos) << run.error;
}

TEST_F(SaveCDDVDContentDlgTest, MissingImageIsNeitherCountedNorCopied)
{
    std::vector<std::string> images = images_;
    fs::remove(images[2]);
    const Run run = Copy(images, kKey, target_);
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_EQ(run.range, static_cast<int>(images_.size()));
    EXPECT_EQ(run.bar, run.range);
    EXPECT_EQ(Copied().size(), images_.size());
}

// The frame's command as a user starts it: the enciphered medium read by the media session into
// the working tables, the frame's patient list loaded from them, the folder chosen, and every
// file of the medium deciphered into it.
class SaveCDDVDContentFromMediumTest : public StudyListDatabaseTest {
protected:
    void SetUp() override
    {
        StudyListDatabaseTest::SetUp();
        if (!HaveTestData())
            GTEST_SKIP() << "no test data";
        gDataFromINI = &ini_;
        clear_ = TestDataDir() / "dicomdir";
        medium_ = temp_ / "medium";
        for (const auto& entry : fs::recursive_directory_iterator(clear_)) {
            const fs::path to = medium_ / entry.path().lexically_relative(clear_);
            if (entry.is_directory()) {
                fs::create_directories(to);
                continue;
            }
            std::string bytes = ReadFile(entry.path());
            BlowfishCipher cipher;
            cipher.SetKey(kKey);
            cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8);
            WriteFile(to, bytes);
        }
    }
    void TearDown() override
    {
        platform::SetFolderChooser({});
        gDataFromINI = nullptr;
        StudyListDatabaseTest::TearDown();
    }

    TempDir temp_;
    CDataFromINI ini_;
    fs::path clear_;
    fs::path medium_;
};

TEST_F(SaveCDDVDContentFromMediumTest, TheFramesPatientsOfAnEncipheredMediumLandDeciphered)
{
    CDicomDirMediaSession session(
        DicomDirSessionSettings{(temp_ / "spool").string(), "", (temp_ / "cache").string(), "user"});
    CDownloadItem import(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS);
    import.MonitorIndex = 0;
    import.MediaFolder = medium_.string();
    import.MediaKey = kKey;
    alignas(64) static unsigned char noThread[64];  // the session never uses the thread it runs on
    ASSERT_EQ(session.ProcessDicomDirCommand(import, *reinterpret_cast<CDownloadThread*>(noThread)), 200)
        << session.TakeErrorText();

    MediaSourceInfo media;
    media.OnMedium = true;
    media.Importing = true;
    media.MediumFolder = medium_.string();
    media.Encrypted = true;
    media.DecryptionKeyText = kKey;
    Allpatients patients;
    ASSERT_TRUE(patients.OpenPatientListByGlobA(0, &media, "", {}, CObjID(), true));
    ASSERT_EQ(patients.patients.size(), 2u);  // two patients in three folders

    const fs::path target = temp_ / "chosen";  // the chooser picks an existing folder
    fs::create_directories(target);
    std::string asked;
    platform::SetFolderChooser([&](const std::string& title, const std::string&) {
        asked = title;
        return std::optional<std::string>(target.generic_string());
    });
    platform::ScriptedNoticeAnswerer boxes;
    CSaveCDDVDContentDlg dialog;
    dialog.SelectFolderAndStart(0, &patients, kKey);
    EXPECT_EQ(asked, "Select folder to save CD/DVD content");
    EXPECT_EQ(dialog.ErrorText(), "");
    EXPECT_TRUE(boxes.Requests().empty());
    std::vector<std::string> expected;
    for (const auto& entry : fs::recursive_directory_iterator(clear_))
        if (entry.is_regular_file())
            expected.push_back(entry.path().lexically_relative(clear_).generic_string());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> copied;
    for (const auto& entry : fs::recursive_directory_iterator(target))
        if (entry.is_regular_file())
            copied.push_back(entry.path().lexically_relative(target).generic_string());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, expected);
    for (const std::string& file : copied)
        EXPECT_EQ(ReadFile(target / file), ReadFile(clear_ / file)) << file;

    // A cancelled folder choice copies nothing.
    platform::SetFolderChooser([](const std::string&, const std::string&) { return std::optional<std::string>(); });
    fs::remove_all(target);
    CSaveCDDVDContentDlg again;
    again.SelectFolderAndStart(0, &patients, kKey);
    EXPECT_FALSE(fs::exists(target));
}

TEST(SaveCDDVDContentTargetPath, KeepsTheRelativeLayoutInsideTheFolder)
{
    struct Case {
        const char* root;
        const char* file;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {"/m/cd", "/m/cd/P1/MR1/4919", "/t/P1/MR1/4919"},
        {"/m/cd/", "/m/cd/./P1/4919", "/t/P1/4919"},
        {"/m/cd", "/m/cdx/P1/4919", std::nullopt},  // a longer sibling name is not inside
        {"/m/cd", "/m/other/4919", std::nullopt},
        {"/m/cd", "/m/cd/../cd2/4919", std::nullopt},
        {"/m/cd", "/m/cd", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSaveCDDVDContentDlg::TargetPath(c.root, c.file, "/t"), c.target) << c.file;
}

TEST(SaveCDDVDContentEnsureFolder, FoldersFilesAndParents)
{
    TempDir tmp;
    EXPECT_TRUE(CSaveCDDVDContentDlg::EnsureFolder(""));
    EXPECT_TRUE(CSaveCDDVDContentDlg::EnsureFolder((tmp / "a/b/c").generic_string()));
    EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
    WriteFile(tmp / "f", "x");
    EXPECT_FALSE(CSaveCDDVDContentDlg::EnsureFolder((tmp / "f").generic_string()));
    EXPECT_FALSE(CSaveCDDVDContentDlg::EnsureFolder((tmp / "f/sub").generic_string()));
}

}  // namespace
}  // namespace vqtest
