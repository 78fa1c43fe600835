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
#include "platform/Profile.h"
#include "platform/Window.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/model/StudyListTestSupport.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdicdir.h"
#include "dcmtk/dcmdata/dcdirrec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using vqtest::TempDir;

// Declared at global scope on purpose: inside the unnamed namespace below, the name would declare
// a different class and the reference would not fit ProcessDicomDirCommand().
class CDownloadThread;

namespace {

// The session never uses the thread it runs on; the commands need a reference all the same.
CDownloadThread& NoThread()
{
    // No CDownloadThread is ever constructed here. The static bytes merely give the reference an
    // address that lasts for the whole run, so it may be passed on but not used as an object.
    alignas(64) static unsigned char storage[64];
    return *reinterpret_cast<CDownloadThread*>(storage);
}

// Collects the distinct values of one attribute from all records of a file, read by dcmdump so
// that the expected values do not come from the session itself. -Un keeps known UIDs as bracketed
// numbers; mapped to names they would have no brackets and be skipped.
std::set<std::string> DumpValues(const fs::path& file, const std::string& tagName)
{
    int code = -1;
    const std::string dump = vqtest::RunAndCapture({"dcmdump", "-q", "-Un", file.string()}, &code);
    std::set<std::string> values;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        // The leading space keeps SOPInstanceUID from matching MediaStorageSOPInstanceUID. An
        // element without a value has no bracket and adds nothing to the set.
        if (line.find(" " + tagName) == std::string::npos || line.find('[') == std::string::npos)
            continue;
        const std::size_t open = line.find('[');
        // In "(0010,0020) LO [P1]" the brackets are at 15 and 18, so 18 - 15 - 1 = 2 characters
        // are taken. A value that itself holds a ] would be cut there.
        values.insert(line.substr(open + 1, line.find(']') - open - 1));
    }
    return values;
}

// Turns the sqlite3 tool's output into a set comparable with DumpValues(): order and duplicates
// are lost, and empty values drop out on both sides. Where the number of rows matters, the tests
// ask for count(*) as well.
std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

// Gives each test a new session over the working tables, with spool, cache and export folders
// below one temporary folder. Tests send commands through Run() and compare the rows with what the
// DCMTK tools say about the same files.
class DicomDirMediaSessionTest : public vqtest::StudyListDatabaseTest {
protected:
    void SetUp() override
    {
        StudyListDatabaseTest::SetUp();
        // The global points into this fixture, so TearDown() has to clear it before ini_ is
        // destroyed.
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

    // Runs one command synchronously on the calling thread and returns its status; 200 is success.
    // Commands on the export folder leave mediaFolder empty, since that folder comes from the
    // export settings.
    int Run(int command, const std::string& mediaFolder = "", const std::string& key = "")
    {
        CDownloadItem item(command);
        item.MonitorIndex = 0;
        item.MediaFolder = mediaFolder;
        item.MediaKey = key;
        return session_->ProcessDicomDirCommand(item, NoThread());
    }

    // A query with several columns gives one string per row, with the values joined by the tool's
    // | separator.
    std::set<std::string> Rows(const std::string& sql) { return Lines(Sqlite3(sql)); }

    // A medium made with dcmmkdir from copies IMG1 ... of the named test files.
    fs::path MakeMedium(const std::string& name, const std::vector<std::string>& files, bool newPatients = false)
    {
        const fs::path folder = temp_ / name;
        fs::create_directories(folder);
        std::vector<std::string> args{"-q",  "-Nxc",          "+I", "+r",
                                      "+id", folder.string(), "+D", (folder / "DICOMDIR").string()};
        for (std::size_t i = 0; i < files.size(); ++i) {
            // IMG1, IMG2 and so on keep to what a DICOM file ID allows: capitals and digits, at
            // most eight characters.
            const std::string copy = "IMG" + std::to_string(i + 1);
            fs::copy_file(vqtest::TestDataDir() / files[i], folder / copy);
            // Several test files share their instance UIDs; each copy gets a new one, and with
            // newPatients a patient and study of its own.
            std::vector<std::string> edit{"-nb", "-gin"};
            // The first copy keeps its own patient; the second becomes OTHER1, the third OTHER2.
            if (newPatients && i > 0)
                edit.insert(edit.end(), {"-gst", "-gse", "-m", "(0010,0020)=OTHER" + std::to_string(i)});
            edit.push_back((folder / copy).string());
            // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in
            // functions that return void.
            EXPECT_EQ(vqtest::RunToolToFile("dcmodify", edit, "/dev/null"), 0);
            args.push_back(copy);
        }
        EXPECT_EQ(vqtest::RunToolToFile("dcmmkdir", args, "/dev/null"), 0);
        return folder;
    }

    TempDir temp_;
    CDataFromINI ini_;
    CDataFromINI::CExportToCDData exportSettings_;
    // Declared last and so destroyed first, while temp_ and ini_ still exist. That happens after
    // TearDown(), when gDataFromINI is already null.
    std::unique_ptr<CDicomDirMediaSession> session_;
};

TEST_F(DicomDirMediaSessionTest, ImportFillsTheWorkingTablesAsTheDicomDirSays)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path medium = vqtest::TestDataDir() / "dicomdir";
    ASSERT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, medium.string()), 200) << session_->TakeErrorText();

    const fs::path dicomDir = medium / "DICOMDIR";
    // The filter is part of the check: a patient whose row lacks the Off-line server name or the
    // IsDicomDir mark would be missing from the left-hand set.
    EXPECT_EQ(Rows("SELECT DISTINCT PatientID FROM TEMP_GLOBA WHERE ServerNick='Off-line' AND IsDicomDir=1"),
              DumpValues(dicomDir, "PatientID"));
    EXPECT_EQ(Rows("SELECT StudyUID FROM TEMP_GLOBA"), DumpValues(dicomDir, "StudyInstanceUID"));
    EXPECT_EQ(Rows("SELECT SeriesUID FROM TEMP_GLOBB"), DumpValues(dicomDir, "SeriesInstanceUID"));
    EXPECT_EQ(Rows("SELECT ImageSopUID FROM TEMP_GLOBB"), DumpValues(dicomDir, "ReferencedSOPInstanceUIDInFile"));
    // The sets above hide duplicate rows, so the number of rows is checked separately, and once
    // more as the sum of the studies' image counts.
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBB"), "31\n");
    // Descriptions: each one the DICOMDIR holds is listed (a study without one takes its
    // image file's).
    const auto descriptions = Rows("SELECT StudyDescription FROM TEMP_GLOBA");
    // Checked in one direction only, because the table may hold descriptions that the DICOMDIR
    // does not.
    for (const std::string& text : DumpValues(dicomDir, "StudyDescription"))
        EXPECT_EQ(descriptions.count(text), 1u) << text;
    EXPECT_EQ(Sqlite3("SELECT sum(StudyImages) FROM TEMP_GLOBA"), "31\n");
    // Every file path names the file the DICOMDIR references, and that file exists.
    for (const std::string& path : Rows("SELECT ImageFilename FROM TEMP_GLOBB")) {
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        // rfind() with position 0 tests for a prefix. The trailing slash keeps a neighbouring
        // folder whose name merely begins the same from passing.
        EXPECT_EQ(path.rfind(medium.string() + "/", 0), 0u) << path;
    }
    EXPECT_FALSE(session_->IsMediaEnciphered());
}

// A missing DICOMDIR means different things: an export folder without one is an empty list and
// succeeds, while a medium to import without one is an error with a text to show.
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
    // Accepted syntaxes are mixed on one medium, so a single import has to take all three files.
    const fs::path good = MakeMedium("good", {"JPEG2000.dcm", "MR_small_bigendian.dcm", "MR_small.dcm"});
    ASSERT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, good.string()), 200);
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBB"), "3\n");

    for (const char* refused : {"MR_small_RLE.dcm", "image_dfl.dcm"}) {
        // The refused image belongs to the second patient: the first one's series rows stay.
        const fs::path bad = MakeMedium(std::string("bad-") + refused, {"MR_small.dcm", refused}, true);
        // The refusal ends the import with no study listed, although the first patient's series
        // row has already been written.
        EXPECT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, bad.string()), -22) << refused;
        EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBA"), "0\n") << refused;
        // The folder in the LIKE pattern limits the count to this medium, so rows of the imports
        // before it cannot affect the result.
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
    // The cipher works on blocks of 8 bytes, so the length is rounded down and a tail of up to 7
    // bytes stays plain. Of 1003 bytes, 1003 / 8 * 8 = 1000 are enciphered.
    cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8);
    vqtest::WriteFile(medium / "DICOMDIR", bytes);

    ASSERT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, medium.string(), "medium-key"), 200);
    EXPECT_TRUE(session_->IsMediaEnciphered());
    EXPECT_EQ(session_->GetMediaKey(), "medium-key");
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM TEMP_GLOBB"), "1\n");
    // No deciphered copy stays behind.
    std::string probe;
    // The probe file is made to learn which folder temporary files go to. Its own name starts with
    // ~probe, so it does not trip the search for names starting with ~vt.
    platform::UniqueFd fd = CUtilities::CreatePrivateTempFile("~probe", "", probe);
    ASSERT_TRUE(fd);
    for (const auto& entry : fs::directory_iterator(fs::path(probe).parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind("~vt", 0), std::string::npos) << entry.path();
    fs::remove(probe);

    // Bytes that are no DICOMDIR with or without the key. The failed import must also clear the
    // enciphered state that the successful one before it has set.
    vqtest::WriteFile(medium / "DICOMDIR", std::string(4096, 'x'));
    EXPECT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, medium.string(), "medium-key"), -20);
    EXPECT_EQ(session_->TakeErrorText(), "Invalid DICOMDIR file format");
    EXPECT_FALSE(session_->IsMediaEnciphered());
}

TEST_F(DicomDirMediaSessionTest, SizeOfTheMediumReachesTheRequesterInTwoHalves)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path medium = MakeMedium("sized", {"MR_small.dcm"});
    {
        const int fd = ::open((medium / "BIG").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // The size has to exceed 4 GiB, or the upper half of the message would be zero and prove
        // nothing. BIG is added after dcmmkdir ran, so the DICOMDIR does not name it: the total
        // covers all files in the folder, not just the listed ones.
        ASSERT_EQ(::ftruncate(fd, 5000000000LL), 0);  // sparse
        ::close(fd);
    }
    // Added up independently of the session, over the DICOMDIR, the image and BIG.
    std::uint64_t expected = 0;
    for (const auto& entry : fs::recursive_directory_iterator(medium))
        if (entry.is_regular_file())
            expected += entry.file_size();
    ASSERT_GT(expected, 5000000000ULL);

    platform::MessageWindow window;
    std::vector<std::pair<platform::WPARAM, platform::LPARAM>> received;
    window.OnMessage(RWM_DICOMDIR_INFOSIZE_MSG(), [&](platform::WPARAM w, platform::LPARAM l) {
        received.emplace_back(w, l);
        return platform::LRESULT{0};
    });
    CDownloadItem item(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS);
    item.MediaFolder = medium.string();
    item.GetRequesters().front().window = window.Handle();  // the first completion record
    ASSERT_EQ(session_->ProcessDicomDirCommand(item, NoThread()), 200);
    // The size is posted to the window, so the handler has not run until the queue is processed
    // here.
    platform::ProcessPostedMessages();
    ASSERT_EQ(received.size(), 1u);
    // The upper 32 bits travel in the first parameter and the lower 32 in the second. 5000000000
    // is 1 * 4294967296 + 705032704, and the two small files add to the lower part.
    EXPECT_EQ(received[0].first, static_cast<platform::WPARAM>(expected >> 32));
    EXPECT_EQ(received[0].second, static_cast<platform::LPARAM>(expected & 0xFFFFFFFFu));
    EXPECT_EQ(received[0].first, 1u);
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
            // Three steps down from the root record: patient, study, series. The image records
            // hang below the series.
            DcmDirectoryRecord* series = dicomDir.getRootRecord().getSub(0)->getSub(0)->getSub(0);
            ASSERT_NE(series, nullptr);
            // Only the first image record is altered; the second stays valid and shows that the
            // rest of the series is still read.
            ASSERT_TRUE(series->getSub(0)->putAndInsertString(DCM_ReferencedFileID, hostile).good());
            ASSERT_TRUE(dicomDir.write(EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_withoutGL).good());
        }
        // A file ID that leads out of the medium costs its own entry, not the whole import, which
        // still reports success.
        ASSERT_EQ(Run(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, medium.string()), 200) << hostile;
        const auto files =
            Rows("SELECT ImageFilename FROM TEMP_GLOBB WHERE ImageFilename LIKE '" + medium.string() + "/%'");
        // Had the relative ID simply been appended to the folder, its path would still match the
        // LIKE prefix and make a second row.
        ASSERT_EQ(files.size(), 1u) << hostile;
        EXPECT_EQ(fs::path(*files.begin()).filename(), "IMG2");
    }
}

// The export folder with a viewer to copy: a nested folder and, as the viewer program, a stand-in
// that records its current folder and its arguments.
class DicomDirExportTest : public DicomDirMediaSessionTest {
protected:
    void SetUp() override
    {
        DicomDirMediaSessionTest::SetUp();
        viewer_ = temp_ / "install" / "Viewer";
        fs::create_directories(viewer_ / "plugins" / "deep");
        vqtest::WriteFile(viewer_ / "plugins" / "deep" / "lib.so", "library");
        // $0 is the script's path, so started.txt is written one level above the folder the script
        // lies in. For the exported copy in Viewer that is the export root, where the test looks
        // for it.
        vqtest::WriteFile(viewer_ / "VostQuil", "#!/bin/sh\npwd > \"$(dirname \"$0\")/../started.txt\"\n"
                                                "echo \"$@\" >> \"$(dirname \"$0\")/../started.txt\"\n");
        // The exported copy is really executed, so the program needs its execute permission.
        fs::permissions(viewer_ / "VostQuil", fs::perms::owner_all);
        ini_.VostQuilBinaries = viewer_.string();
        exportSettings_.autoRun = true;
        exportSettings_.addViewer = true;
        Apply();
    }
    // Editing exportSettings_ alone does not tell the session of a change; tests edit it and then
    // call this.
    void Apply() { session_->UpdateExportSettings(exportSettings_, false); }
    // Reads the fixture's settings, not the session's, so it names a new folder as soon as
    // exportFolder is assigned, even before Apply().
    fs::path Export() const { return exportSettings_.exportFolder; }

    // Request 51 or 52 for a cached series of patient P1.
    int Series(int command, const std::string& seriesUid, const std::string& newName = "",
               const std::string& newId = "")
    {
        CDownloadItem item(command);
        item.ServerNickname = "Archive";
        item.PatientID = "P1";
        item.PatientName = newName.empty() ? "DOE^JOHN" : newName;
        item.TargetPatientID = newId.empty() ? "P1" : newId;
        // The flag follows the name alone: a new ID without a new name would leave it false. The
        // renaming test passes both.
        item.TargetPatientIDChanged = !newName.empty();
        item.StudyUID = kStudy;
        item.StudyAccessionNumber = "ACC1";
        item.SeriesUID = seriesUid;
        // Has to be the key that CacheSeries() enciphers with, or the enciphered series could not
        // be read.
        item.MediaKey = "user-pw";
        return session_->ProcessDicomDirCommand(item, NoThread());
    }

    // Cached copies of a test file in series `seriesUid` of the study, enciphered under the
    // user's key when asked; their instance UIDs.
    std::set<std::string> CacheSeries(const std::string& file, const std::string& seriesUid, int count, bool enciphered)
    {
        // Server, facility and patient must match what Series() asks for, and the root must be the
        // cache folder given to the session, since the folder's name is derived from them.
        const std::string folder = CUtilities::GetCacheFolder((temp_ / "cache").string(), CObjID("Archive", "", "P1"));
        fs::create_directories(folder);
        std::set<std::string> uids;
        for (int i = 0; i < count; ++i) {
            const fs::path path = fs::path(folder) / (seriesUid + "-" + std::to_string(i) + ".dcm");
            fs::copy_file(vqtest::TestDataDir() / file, path);
            EXPECT_EQ(vqtest::RunToolToFile("dcmodify",
                                            {"-nb", "-gin", "-m", "(0020,000e)=" + seriesUid, "-m",
                                             std::string("(0020,000d)=") + kStudy, "-m", "(0008,0050)=ACC1", "-m",
                                             "(0010,0020)=P1", "-m", "(0010,0010)=DOE^JOHN", path.string()},
                                            "/dev/null"),
                      0);
            // The new instance UID has to be read before the file is enciphered, as dcmdump cannot
            // parse it afterwards.
            const auto uid = DumpValues(path, "SOPInstanceUID");
            uids.insert(uid.begin(), uid.end());
            if (enciphered) {
                std::string bytes = vqtest::ReadFile(path);
                BlowfishCipher cipher;
                cipher.SetKey("user-pw");
                cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8);
                vqtest::WriteFile(path, bytes);
            }
        }
        // Both files are named after the accession number that Series() sends; with them in the
        // cache, the exported study is listed with Reports and Orders true.
        vqtest::WriteFile(fs::path(folder) / "ACC1.rpt", "report");
        vqtest::WriteFile(fs::path(folder) / "ACC1.ord", "order");
        return uids;
    }

    // The files the DICOMDIR names, as paths below the export folder.
    std::vector<fs::path> NamedFiles()
    {
        std::vector<fs::path> paths;
        for (std::string id : DumpValues(Export() / "DICOMDIR", "ReferencedFileID")) {
            // A DICOMDIR separates the parts of a file ID with backslashes, which would be
            // ordinary characters in a path here.
            std::replace(id.begin(), id.end(), '\\', '/');
            paths.push_back(Export() / id);
        }
        return paths;
    }

    static constexpr const char* kStudy = "1.2.826.0.1.3680043.2.1125.9.1";
    fs::path viewer_;
};

TEST_F(DicomDirExportTest, PreparedFolderStartsTheViewerInTheDiscRoot)
{
    // The folder is prepared before the series is looked up, so a request for a series that is not
    // cached still leaves the complete viewer part to examine.
    EXPECT_EQ(Series(DICOMDIR_COPY_SERIES, "1.2.3.404"), -23);  // prepared, nothing cached
    EXPECT_EQ(vqtest::ReadFile(Export() / "startup.bat"), "cd Viewer\r\ncall vostquil.bat");
    EXPECT_EQ(vqtest::ReadFile(Export() / "Viewer" / "vostquil.bat"),
              "start vostquil.exe /CL /CDROM /SERVER CDR /RD spoolquil /DRIVE C /UID cduser");
    EXPECT_EQ(vqtest::ReadFile(Export() / "Viewer" / "plugins" / "deep" / "lib.so"), "library");
    EXPECT_EQ(platform::ReadProfileString((Export() / "autorun.inf").string(), "AUTORUN", "open"), "startup.bat");

    const std::string stored = vqtest::ReadFile(Export() / "spoolquil" / "User" / "cduser" / "ptemp.dat");
    // The log-in file holds a hash, not the password: the right password verifies and one that
    // differs in its last letter does not. The loop below then looks for the clear text in each
    // exported file.
    EXPECT_EQ(stored.rfind("VQP1$", 0), 0u);
    EXPECT_TRUE(CUtilities::VerifyPasswordHash("s3cret-pw", stored));
    EXPECT_FALSE(CUtilities::VerifyPasswordHash("s3cret-px", stored));
    for (const auto& entry : fs::recursive_directory_iterator(Export()))
        if (entry.is_regular_file())
            EXPECT_EQ(vqtest::ReadFile(entry.path()).find("s3cret"), std::string::npos) << entry.path();

    // Started from another folder, the script runs the viewer in the export root.
    const fs::path elsewhere = temp_ / "elsewhere";
    fs::create_directories(elsewhere);
    int code = -1;
    vqtest::RunAndCapture(
        {"sh", "-c", "cd '" + elsewhere.string() + "' && '" + (Export() / "vostquil.sh").string() + "'"}, &code);
    EXPECT_EQ(code, 0);
    // The first line is the folder the viewer was started in, the second its arguments. The caller
    // stood in another folder, so the script has to change to the export root by itself.
    EXPECT_EQ(vqtest::ReadFile(Export() / "started.txt"),
              fs::canonical(Export()).string() + "\n/CL /CDROM /SERVER CDR /RD spoolquil /DRIVE C /UID cduser\n");

    // Without the viewer option the viewer part goes, the log-in file stays.
    exportSettings_.addViewer = false;
    Apply();
    EXPECT_EQ(Series(DICOMDIR_COPY_SERIES, "1.2.3.404"), -23);
    for (const char* gone : {"Viewer", "startup.bat", "vostquil.sh", "autorun.inf"})
        EXPECT_FALSE(fs::exists(Export() / gone)) << gone;
    EXPECT_TRUE(fs::exists(Export() / "spoolquil" / "User" / "cduser" / "ptemp.dat"));
}

TEST_F(DicomDirExportTest, RefusedFoldersAndNames)
{
    struct Case {
        std::string login;
        std::string exportFolder;
        int status;
        std::string detailPart;
    };
    // A bad login returns 0, which is neither 200 nor a negative code, so the text has to tell
    // what happened. The last case puts the export folder inside the viewer folder that would be
    // copied into it.
    const Case cases[] = {
        {"cd user", (temp_ / "e1").string(), 0, "Invalid CD viewer login or folder name."},
        {"x;rm", (temp_ / "e2").string(), 0, "Invalid CD viewer login or folder name."},
        {"cduser", (viewer_ / "export").string(), -32, viewer_.string()},
    };
    for (const Case& c : cases) {
        exportSettings_.viewerLogin = c.login;
        exportSettings_.exportFolder = c.exportFolder;
        Apply();
        EXPECT_EQ(Series(DICOMDIR_COPY_SERIES, "1.2.3.404"), c.status) << c.login;
        EXPECT_NE(session_->TakeErrorText().find(c.detailPart), std::string::npos) << c.login;
        // The refusal must come before anything is created on disk.
        EXPECT_FALSE(fs::exists(c.exportFolder)) << c.exportFolder;
    }

    // A folder without write permission.
    exportSettings_.viewerLogin = "cduser";
    exportSettings_.exportFolder = (temp_ / "ro").string();
    Apply();
    fs::create_directories(Export());
    // Root is not held back by these bits, so the expected -33 presumes that the test runs as an
    // ordinary user.
    fs::permissions(Export(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Series(DICOMDIR_COPY_SERIES, "1.2.3.404"), -33);
    fs::permissions(Export(), fs::perms::owner_all);
}

TEST_F(DicomDirExportTest, CopiedSeriesReadBackAndGoAgain)
{
    VQ_REQUIRE_TESTDATA();
    const auto plain = CacheSeries("MR_small.dcm", "1.2.3.100", 2, false);
    // The same study gets a second series, enciphered this time. The export has to decipher it,
    // since the DCMTK tools below read the copies without a key.
    const auto enciphered = CacheSeries("MR_small_implicit.dcm", "1.2.3.200", 1, true);
    ASSERT_EQ(Series(DICOMDIR_COPY_SERIES, "1.2.3.100"), 200) << session_->TakeErrorText();
    ASSERT_EQ(Series(DICOMDIR_COPY_SERIES, "1.2.3.200"), 200) << session_->TakeErrorText();

    // The toolkit reads the DICOMDIR, and its maker finds nothing in the written files that the
    // General Purpose CD-R profile refuses.
    EXPECT_EQ(vqtest::RunToolToFile("dcmdump", {"-q", (Export() / "DICOMDIR").string()}, "/dev/null"), 0);
    EXPECT_EQ(vqtest::RunToolToFile(
                  "dcmmkdir", {"-q", "+r", "+id", Export().string(), "+D", (temp_ / "CHECKDIR").string(), "DICOM"},
                  "/dev/null"),
              0);
    for (const fs::path& file : NamedFiles()) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        // DICOM limits each part of a file ID to eight characters.
        EXPECT_LE(file.filename().string().size(), 8u);
    }

    ASSERT_EQ(Run(DICOMDIR_GET_GLOBS), 200);
    std::set<std::string> all = plain;
    all.insert(enciphered.begin(), enciphered.end());
    EXPECT_EQ(Rows("SELECT ImageSopUID FROM TEMP_GLOBB"), all);
    EXPECT_EQ(Rows("SELECT SeriesUID FROM TEMP_GLOBB"), (std::set<std::string>{"1.2.3.100", "1.2.3.200"}));
    // Two copy commands for one study end in a single study row, not one row for each series.
    EXPECT_EQ(Sqlite3("SELECT StudyUID, PatientID, Reports, Orders FROM TEMP_GLOBA"),
              std::string(kStudy) + "|P1|true|true\n");

    // A renamed patient: the copies carry the new name and ID, and no report goes with them.
    ASSERT_EQ(Series(DICOMDIR_COPY_SERIES, "1.2.3.100", "NEW^NAME", "NEWID"), 200);
    ASSERT_EQ(Run(DICOMDIR_GET_GLOBS), 200);
    // The renamed copy is listed beside P1's study and does not replace it.
    EXPECT_EQ(Rows("SELECT PatientID || ' ' || PatientName || ' ' || Reports FROM TEMP_GLOBA"),
              (std::set<std::string>{"P1 DOE^JOHN true", "NEWID NEW^NAME false"}));

    // Removing a series leaves a DICOMDIR that names only files that exist.
    ASSERT_EQ(Series(DICOMDIR_REMOVE_SERIES, "1.2.3.100"), 200);
    // The series was exported twice, as P1 and as NEWID; after the removal neither copy is listed
    // any more.
    EXPECT_EQ(DumpValues(Export() / "DICOMDIR", "SeriesInstanceUID"), (std::set<std::string>{"1.2.3.200"}));
    const auto left = NamedFiles();
    EXPECT_EQ(left.size(), 1u);
    for (const fs::path& file : left)
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    ASSERT_EQ(Run(DICOMDIR_GET_GLOBS), 200);
    EXPECT_EQ(Rows("SELECT ImageSopUID FROM TEMP_GLOBB"), enciphered);
}

TEST_F(DicomDirExportTest, ACopyCutShortKeepsThePreviousDicomDir)
{
    VQ_REQUIRE_TESTDATA();
    CacheSeries("MR_small.dcm", "1.2.3.100", 1, false);
    CacheSeries("MR_small.dcm", "1.2.3.300", 1, false);
    exportSettings_.addViewer = false;
    Apply();
    ASSERT_EQ(Series(DICOMDIR_COPY_SERIES, "1.2.3.100"), 200);
    const std::string before = vqtest::ReadFile(Export() / "DICOMDIR");

    // A file-size limit (with its signal ignored) stands for the full disk: writes fail with EFBIG.
    struct sigaction ignore {};
    // Keeps the previous handling of the signal so that it can be put back. Left at its default,
    // SIGXFSZ would end the test process at the first write beyond the limit.
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit drops, to 4096 bytes per file. The hard limit stays, because an ordinary
    // process could not raise it again.
    const rlimit small{4096, limit.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit applies to the whole process, so the status is just stored here and checked after
    // the limit and the signal are restored.
    const int status = Series(DICOMDIR_COPY_SERIES, "1.2.3.300");
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(status, -27);
    EXPECT_FALSE(session_->TakeErrorText().empty());
    // The earlier DICOMDIR must survive byte for byte, with no half-written DICOMDIR.NEW beside
    // it, and the files it names must still be there.
    EXPECT_EQ(vqtest::ReadFile(Export() / "DICOMDIR"), before);
    EXPECT_FALSE(fs::exists(Export() / "DICOMDIR.NEW"));
    for (const fs::path& file : NamedFiles())
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
}

TEST_F(DicomDirExportTest, EmptyingKeepsTheFolderAndRefusesRootAndHome)
{
    fs::create_directories(Export() / "sub");
    vqtest::WriteFile(Export() / "sub" / "file", "x");
    // The link leads to the viewer folder, so following it would delete VostQuil, which is checked
    // below.
    fs::create_directory_symlink(viewer_, Export() / "link-out");
    EXPECT_EQ(Run(DICOMDIR_REMOVE_ALL), 200);
    EXPECT_TRUE(fs::is_directory(Export()));
    EXPECT_FALSE(fs::exists(Export() / "sub"));
    // The guarded delete follows no link and removes none: the link stays, and so does what it names.
    EXPECT_TRUE(fs::is_symlink(Export() / "link-out"));
    EXPECT_TRUE(fs::exists(viewer_ / "VostQuil"));

    const fs::path home = temp_ / "home";
    fs::create_directories(home);
    vqtest::WriteFile(home / "keep", "x");
    const vqtest::ScopedEnv env("HOME", home.string());
    // The first folder is the real file system root, so a change to the guard that lets the
    // emptying through would act on the machine that runs this test. The home folder is a
    // temporary one, set through HOME.
    for (const std::string& folder : {std::string("/"), home.string()}) {
        exportSettings_.exportFolder = folder;
        Apply();
        exportSettings_.exportFolder = (temp_ / "other").string();
        Apply();  // the change would empty the old folder
        exportSettings_.exportFolder = folder;
        Apply();
        // A refusal also returns 200, so the status says nothing here; the files checked after the
        // loop do.
        EXPECT_EQ(Run(DICOMDIR_REMOVE_ALL), 200);
    }
    EXPECT_TRUE(fs::exists(home / "keep"));
    EXPECT_TRUE(fs::exists(viewer_ / "VostQuil"));
}

// One thread runs commands while this one changes the settings and reads the media state. Nothing
// is compared: the test passes when both loops end without a crash or deadlock, and it gives a
// thread sanitizer something to watch.
TEST_F(DicomDirExportTest, SettingsChangeWhileCommandsRun)
{
    std::atomic<bool> stop{false};
    std::thread commands([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            Run(DICOMDIR_GET_GLOBS);
            session_->TakeErrorText();
        }
    });
    CDataFromINI::CExportToCDData settings = exportSettings_;
    for (int i = 0; i < 200; ++i) {
        // Alternating the login makes each update a real change instead of a repeat of the same
        // settings.
        settings.viewerLogin = i % 2 == 0 ? "cduser" : "other";
        session_->UpdateExportSettings(settings, false);
        static_cast<void>(session_->GetMediaKey());
        static_cast<void>(session_->IsMediaEnciphered());
    }
    // Ends the other loop early once the updates are done. The join has to come before the fixture
    // is taken down, as the thread uses session_.
    stop = true;
    commands.join();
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
    // 5000000000 for the sparse file, 5 for small and 5 again for the link to it: links to files
    // count with their target's size, the link to the folder is not entered.
    EXPECT_EQ(total, 5000000010ULL);
    EXPECT_EQ(total >> 32, 1u);
    // 5000000010 - 4294967296 = 705032714, the lower half that a 32-bit count would show alone.
    EXPECT_EQ(total & 0xFFFFFFFFu, 705032714u);
    EXPECT_FALSE(CDicomDirMediaSession::GetFolderSize((temp / "nothing").string(), total));

    // Removed first, or the copy would have to read 5 GB.
    fs::remove(temp / "tree/sub/big");
    ASSERT_TRUE(CDicomDirMediaSession::CopyFolder((temp / "tree").string(), (temp / "copy").string()));
    EXPECT_EQ(vqtest::ReadFile(temp / "copy/link-to-file"), "12345");
    // The copy holds a regular file in place of the link, so it does not depend on the source
    // tree.
    EXPECT_FALSE(fs::is_symlink(temp / "copy/link-to-file"));
    // symlink_status() looks at the link itself; a plain exists() would follow it and miss a
    // copied link whose target is absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "copy/sub/loop")));
    EXPECT_FALSE(CDicomDirMediaSession::CopyFolder((temp / "nothing").string(), (temp / "copy2").string()));
}

}  // namespace
