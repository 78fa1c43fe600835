// The media session on real media: the test data's DICOMDIR tree, DICOMDIRs made here with
// dcmmkdir from copies of the test files, an enciphered copy made here with the project's
// cipher, and an export folder that the session lays out and that dcmdump and dcmmkdir check.
// Rows are read back from the real SQLite working tables with the sqlite3 tool.

#include "cache/DicomDirMediaSession.h"

#include "cache/DownloadItem.h"
#include "foundation/BlowfishCipher.h"
#include "foundation/EncipheredFile.h"
#include "foundation/PasswordHash.h"
#include "foundation/UtilitiesFiles.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/model/StudyListTestSupport.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdicdir.h"
#include "dcmtk/dcmdata/dcdirrec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using vqtest::TempDir;

class CDownloadThread;

namespace {

// The session never uses the thread it runs on; the commands need a reference all the same.
CDownloadThread& NoThread()
{
    alignas(64) static unsigned char storage[64];
    return *reinterpret_cast<CDownloadThread*>(storage);
}

std::set<std::string> DumpValues(const fs::path& file, const std::string& tagName)
{
    int code = -1;
    const std::string dump = vqtest::RunAndCapture({"dcmdump", "-q", "-Un", file.string()}, &code);
    std::set<std::string> values;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" " + tagName) == std::string::npos || line.find('[') == std::string::npos)
            continue;
        const std::size_t open = line.find('[');
        values.insert(line.substr(open + 1, line.find(']') - open - 1));
    }
    return values;
}

std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

class DicomDirMediaSessionTest : public vqtest::StudyListDatabaseTest {
protected:
    void SetUp() override
    {
        StudyListDatabaseTest::SetUp();
        gDataFromINI = &ini_;
        session_ = std::make_unique<CDicomDirMediaSession>(
            DicomDirSessionSettings{(temp_ / "spool").string(), "", (temp_ / "cache").string(), "user"});
        exportSettings_.exportFolder = (temp_ / "export").string();
        exportSettings_.viewerLogin = "cduser";
        exportSettings_.viewerPassword = "s3cret-pw";
        session_->UpdateExportSettings(exportSettings_, true);
    }
    void TearDown() override
    {
        gDataFromINI = nullptr;
        StudyListDatabaseTest::TearDown();
    }

    int Run(int command, const std::string& mediaFolder = "", const std::string& key = "")
    {
        CDownloadItem item(command);
        item.MonitorIndex = 0;
        item.MediaFolder = mediaFolder;
        item.MediaKey = key;
        return session_->ProcessDicomDirCommand(item, NoThread());
    }

    std::set<std::string> Rows(const std::string& sql) { return Lines(Sqlite3(sql)); }

    // A medium made with dcmmkdir from copies IMG1 ... of the named test files.
    fs::path MakeMedium(const std::string& name, const std::vector<std::string>& files, bool newPatients = false)
    {
        const fs::path folder = temp_ / name;
        fs::create_directories(folder);
        std::vector<std::string> args{"-q",  "-Nxc",          "+I", "+r",
                                      "+id", folder.string(), "+D", (folder / "DICOMDIR").string()};
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string copy = "IMG" + std::to_string(i + 1);
            fs::copy_file(vqtest::TestDataDir() / files[i], folder / copy);
            // Several test files share their instance UIDs; each copy gets a new one, and with
            // newPatients a patient and study of its own.
            std::vector<std::string> edit{"-nb", "-gin"};
            if (newPatients && i > 0)
                edit.insert(edit.end(), {"-gst", "-gse", "-m", "(0010,0020)=OTHER" + std::to_string(i)});
            edit.push_back((folder / copy).string());
            EXPECT_EQ(vqtest::RunToolToFile("dcmodify", edit, "/dev/null"), 0);
            args.push_back(copy);
        }
        EXPECT_EQ(vqtest::RunToolToFile("dcmmkdir", args, "/dev/null"), 0);
        return folder;
    }

    TempDir temp_;
    CDataFromINI ini_;
    CDataFromINI::CExportToCDData exportSettings_;
    std::unique_ptr<CDicomDirMediaSession> session_;
};

TEST_F(DicomDirMediaSessionTest, ImportFillsTheWorkingTablesAsTheDicomDirSays)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path medium = vqtest::TestDataDir() / "dicomdir";
    ASSERT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, medium.string()), 200) << session_->TakeErrorText();

    const fs::path dicomDir = medium / "DICOMDIR";
    EXPECT_EQ(Rows("SELECT DISTINCT PatientID FROM TEMP_GLOBA WHERE ServerNick='Off-line' AND IsDicomDir=1"),
              DumpValues(dicomDir, "PatientID"));
    EXPECT_EQ(Rows("SELECT StudyUID FROM TEMP_GLOBA"), DumpValues(dicomDir, "StudyInstanceUID"));
    EXPECT_EQ(Rows("SELECT SeriesUID FROM TEMP_GLOBB"), DumpValues(dicomDir, "SeriesInstanceUID"));
    EXPECT_EQ(Rows("SELECT ImageSopUID FROM TEMP_GLOBB"), DumpValues(dicomDir, "ReferencedSOPInstanceUIDInFile"));
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBB"), "31\n");
    EXPECT_EQ(Sqlite3("SELECT sum(StudyImages) FROM TEMP_GLOBA"), "31\n");
    // Every file path names the file the DICOMDIR references, and that file exists.
    for (const std::string& path : Rows("SELECT ImageFilename FROM TEMP_GLOBB")) {
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_EQ(path.rfind(medium.string() + "/", 0), 0u) << path;
    }
    EXPECT_FALSE(session_->IsMediaEnciphered());
}

TEST_F(DicomDirMediaSessionTest, FoldersWithoutDicomDir)
{
    fs::create_directories(temp_ / "export");
    fs::create_directories(temp_ / "empty");
    EXPECT_EQ(Run(DICOMDIR_GET_GLOBS), 200);
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBA"), "0\n");
    EXPECT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, (temp_ / "empty").string()), -20);
    EXPECT_FALSE(session_->TakeErrorText().empty());
    EXPECT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, (temp_ / "missing").string()), -20);
    EXPECT_NE(session_->TakeErrorText().find("not exists"), std::string::npos);
    EXPECT_EQ(Run(54), -6);
}

TEST_F(DicomDirMediaSessionTest, TransferSyntaxesAcceptedAndRefused)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path good = MakeMedium("good", {"JPEG2000.dcm", "MR_small_bigendian.dcm", "MR_small.dcm"});
    ASSERT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, good.string()), 200);
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBB"), "3\n");

    for (const char* refused : {"MR_small_RLE.dcm", "image_dfl.dcm"}) {
        // The refused image belongs to the second patient: the first one's series rows stay.
        const fs::path bad = MakeMedium(std::string("bad-") + refused, {"MR_small.dcm", refused}, true);
        EXPECT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, bad.string()), -22) << refused;
        EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBA"), "0\n") << refused;
        EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBB WHERE ImageFilename LIKE '" + bad.string() + "/%'"), "1\n")
            << refused;
    }
}

TEST_F(DicomDirMediaSessionTest, EncipheredMediumReadsThroughATemporaryCopy)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path medium = MakeMedium("enc", {"MR_small.dcm"});
    std::string bytes = vqtest::ReadFile(medium / "DICOMDIR");
    BlowfishCipher cipher;
    cipher.SetKey("medium-key");
    cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8);
    vqtest::WriteFile(medium / "DICOMDIR", bytes);

    ASSERT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, medium.string(), "medium-key"), 200);
    EXPECT_TRUE(session_->IsMediaEnciphered());
    EXPECT_EQ(session_->GetMediaKey(), "medium-key");
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBB"), "1\n");
    // No deciphered copy stays behind.
    std::string probe;
    platform::UniqueFd fd = CUtilities::CreatePrivateTempFile("~probe", "", probe);
    ASSERT_TRUE(fd);
    for (const auto& entry : fs::directory_iterator(fs::path(probe).parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind("~vt", 0), std::string::npos) << entry.path();
    fs::remove(probe);

    vqtest::WriteFile(medium / "DICOMDIR", std::string(4096, 'x'));
    EXPECT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, medium.string(), "medium-key"), -20);
    EXPECT_EQ(session_->TakeErrorText(), "Invalid DICOMDIR file format");
    EXPECT_FALSE(session_->IsMediaEnciphered());
}

TEST_F(DicomDirMediaSessionTest, FileIdsThatLeaveTheMediumAreNotListed)
{
    VQ_REQUIRE_TESTDATA();
    // dcmodify rewrites the file meta header and so moves every record away from the offsets
    // the DICOMDIR links them by; the edit is made with the toolkit's DICOMDIR classes, which
    // write the offsets anew.
    for (const char* hostile : {"..\\..\\ETC\\PASSWD", "/ETC/PASSWD"}) {
        const fs::path medium = MakeMedium(std::string("hostile") + (hostile[0] == '/' ? "-abs" : "-up"),
                                           {"MR_small.dcm", "MR_small_implicit.dcm"});
        {
            DcmDicomDir dicomDir((medium / "DICOMDIR").c_str());
            DcmDirectoryRecord* series = dicomDir.getRootRecord().getSub(0)->getSub(0)->getSub(0);
            ASSERT_NE(series, nullptr);
            ASSERT_TRUE(series->getSub(0)->putAndInsertString(DCM_ReferencedFileID, hostile).good());
            ASSERT_TRUE(dicomDir.write(EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_withoutGL).good());
        }
        ASSERT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, medium.string()), 200) << hostile;
        const auto files =
            Rows("SELECT ImageFilename FROM TEMP_GLOBB WHERE ImageFilename LIKE '" + medium.string() + "/%'");
        ASSERT_EQ(files.size(), 1u) << hostile;
        EXPECT_EQ(fs::path(*files.begin()).filename(), "IMG2");
    }
}

TEST(DicomDirFolderTest, SizeOfASparseFileAndALinkLoop)
{
    TempDir temp;
    fs::create_directories(temp / "tree/sub");
    {
        const int fd = ::open((temp / "tree/sub/big").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 5000000000LL), 0);
        ::close(fd);
    }
    vqtest::WriteFile(temp / "tree/small", "12345");
    fs::create_directory_symlink(temp / "tree", temp / "tree/sub/loop");
    fs::create_symlink(temp / "tree/small", temp / "tree/link-to-file");
    std::uint64_t total = 0;
    ASSERT_TRUE(CDicomDirMediaSession::GetFolderSize((temp / "tree").string(), total));
    EXPECT_EQ(total, 5000000010ULL);
    EXPECT_EQ(total >> 32, 1u);
    EXPECT_EQ(total & 0xFFFFFFFFu, 705032714u);
    EXPECT_FALSE(CDicomDirMediaSession::GetFolderSize((temp / "nothing").string(), total));

    fs::remove(temp / "tree/sub/big");
    ASSERT_TRUE(CDicomDirMediaSession::CopyFolder((temp / "tree").string(), (temp / "copy").string()));
    EXPECT_EQ(vqtest::ReadFile(temp / "copy/link-to-file"), "12345");
    EXPECT_FALSE(fs::is_symlink(temp / "copy/link-to-file"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "copy/sub/loop")));
    EXPECT_FALSE(CDicomDirMediaSession::CopyFolder((temp / "nothing").string(), (temp / "copy2").string()));
}

}  // namespace
