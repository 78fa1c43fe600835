// Key objects, presentation states, structured reports and PDF attachments of a study: read
// from real files (the KOS and PET images of kos-pet/, the state and image of gsps-lut/,
// test-SR.dcm) and from fixtures made here with DCMTK's dcmodify, dcmpsmk and pdf2dcm, plain
// and as enciphered copies, then handed to the study's images. The extracted PDFs are checked
// against the Encapsulated Document value as dcmdump prints it.

#include "config/DataFromINI.h"
#include "foundation/BlowfishCipher.h"
#include "foundation/EncipheredFile.h"
#include "imaging/AImage.h"
#include "imaging/PresentationState.h"
#include "imaging/StructuredReport.h"
#include "imaging/ToolkitLog.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/KeyObject.h"
#include "foundation/StringUtils.h"
#include "tests/model/StudyListTestSupport.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#if defined(VQ_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Encipher and the patient's medium record both use this text. If the two differed, the enciphered
// copies could not be read back.
const std::string kKey = "medium key text";
// BuildStudy gives this UID to the series of the ten PET images. StateReachTest writes it into a
// state's Referenced Series Sequence to aim the state at that series.
const std::string kPetSeries = "1.3.6.1.4.1.21367.201599.2.201604020956016";
const std::string kGspsSeries = "1.2.276.0.7230010.3.200.6.3";
// Must stay the SOP Instance UID that prLUTs.dcm refers to, because the tests expect that state to
// reach the image registered under it.
const std::string kGspsImage = "1.2.276.0.7230010.3.200.6.3.1";

// A small PDF of 45 bytes (odd); with one more line feed 46 (even).
const std::string kOddPdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
// This and the next constant are built from kOddPdf during start-up. They have to stay below it,
// since initialisation within one source file follows the order of definition.
const std::string kEvenPdf = kOddPdf + "\n";
// Longer than the values read at once (4096 bytes): read from the file when first used.
const std::string kLargePdf = "%PDF-1.4\n%" + std::string(10000, 'x') + "\n" + kOddPdf.substr(9);

// Runs a command line tool for its exit code alone. The code is -1 when the tool could not be
// started or was ended by a signal, so a comparison with 0 covers those cases too.
int RunTool(const std::vector<std::string>& arguments)
{
    int exitCode = -1;
    vqtest::RunAndCapture(arguments, &exitCode);
    return exitCode;
}

void CopyWritable(const fs::path& from, const fs::path& to)
{
    // Lets callers name a target in a folder that does not exist yet, such as pet/ or
    // enciphered/pet/.
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // The copy can take over a read-only mode from the test data. Without the owner's write bit,
    // dcmodify or a later overwrite of the copy would fail.
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
}

// A copy of the source changed by dcmodify (made here).
void Modified(const fs::path& from, const fs::path& to, std::vector<std::string> changes)
{
    // Equal paths mean an edit in place, as for ps-pet.dcm. copy_file reports an error when source
    // and target are the same file.
    if (from != to)
        CopyWritable(from, to);
    // With -nb dcmodify keeps no backup beside the file. Backups would end up in the fixture
    // folder and be copied and enciphered with everything else.
    std::vector<std::string> arguments = {"dcmodify", "-q", "-nb"};
    arguments.insert(arguments.end(), changes.begin(), changes.end());
    arguments.push_back(to.string());
    // A failed assertion leaves only this function, and the caller runs on. MakeFixtures therefore
    // asks for recorded failures at its end.
    ASSERT_EQ(RunTool(arguments), 0) << to;
}

// The enciphered form of a medium: every whole 8-byte block enciphered, a short tail plain.
void Encipher(const fs::path& from, const fs::path& to)
{
    // Reads the whole file, enciphers it in place in memory and writes the result elsewhere, so
    // the plain source stays as it was.
    std::string bytes = vqtest::ReadFile(from);
    BlowfishCipher cipher;
    cipher.SetKey(kKey);
    // The integer division rounds down to whole blocks. For odd.pdf with 45 bytes, 45 / 8 * 8 = 40
    // bytes are enciphered and the last 5 are written as they are.
    ASSERT_EQ(cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8), 0);
    fs::create_directories(to.parent_path());
    vqtest::WriteFile(to, bytes);
}

// Gives an empty string when the file does not load or has no such element. It takes no key, so it
// has to be called with a plain file.
std::string SopInstanceUid(const fs::path& file)
{
    DcmFileFormat format;
    OFString uid;
    if (format.loadFile(file.c_str()).good())
        format.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
    return uid.c_str();
}

// The bytes of (0042,0011) as dcmdump prints them in full ("25\50\44...").
std::string EncapsulatedDocumentByDcmdump(const fs::path& file)
{
    // +L prints long values without shortening them, and +P limits the output to the one element.
    const std::string line = vqtest::RunAndCapture({"dcmdump", "+L", "+P", "0042,0011", file.string()});
    // The value stands between the value representation and the comment that dcmdump starts with
    // "#". The 4 added to start below is the length of " OB ".
    const std::size_t start = line.find(" OB ");
    const std::size_t end = line.find(" #", start);
    EXPECT_NE(start, std::string::npos) << line;
    std::string bytes;
    // The expectation above only records a failure. Without this return, the substring would be
    // computed from npos.
    if (start == std::string::npos || end == std::string::npos)
        return bytes;
    // Each piece is one byte in hexadecimal: "25\50\44" becomes "%PD". stoi stops at the first
    // character that is no hex digit, so blanks left after the last byte do no harm.
    for (const std::string& hex : SplitString(line.substr(start + 4, end - start - 4), '\\'))
        bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
    return bytes;
}

// Permission bits together with the set-id and sticky bits, so a comparison with 0600 also demands
// that none of those is set. A path that cannot be examined gives 0.
unsigned Mode(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The "~at" files in a folder.
std::vector<fs::path> PdfFilesIn(const fs::path& folder)
{
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception. An empty result therefore does not prove that the folder exists.
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind("~at", 0) == 0)
            files.push_back(entry.path());
    return files;
}

// Which of the two file trees a study is built over; it is also the parameter of
// StudyObjectSourceTest.
enum class Source { kPlain, kEnciphered };

// GoogleTest finds this overload through the parameter's namespace and uses it wherever it prints
// the value, so it must stay in the same namespace as the enum.
void PrintTo(Source source, std::ostream* os)
{
    *os << (source == Source::kPlain ? "plain" : "enciphered");
}

// The original files and the fixtures made from them, under plain/ (and, enciphered, under
// enciphered/), with a study over them: the PET series and the state's image series, and one
// series per object kind.
class StudyObjectsTest : public ::testing::Test {
protected:
    // Derived suites inherit this static function, so GoogleTest calls it once for each of them
    // and the routing is repeated within one process.
    static void SetUpTestSuite() { ToolkitLog::RouteIntoLog(); }

    // Prepares files and settings only. Each test calls BuildStudy itself, after it has added or
    // changed the files it needs.
    void SetUp() override
    {
        VQ_REQUIRE_TESTDATA();
        tempFolder_ = dir_ / "temp";
        fs::create_directories(tempFolder_);
        settings_.TempPath = tempFolder_.string();
        // The global points into this fixture object, so TearDown has to clear it before the
        // object goes away.
        gDataFromINI = &settings_;
        MakeFiles();
    }
    void TearDown() override
    {
        // The patient goes first: destroying its study's attachments removes their extracted PDFs,
        // which should happen while the settings and the temporary folder still exist. From here
        // on study_ and the image pointers dangle.
        patient_.reset();
        gDataFromINI = nullptr;
        CUtilities::DeleteDecryptedTempCopies();
    }

    // Points to the plain tree even when the study is built over the enciphered one. Path()
    // follows the study instead.
    fs::path Plain(const std::string& name) const { return dir_ / "plain" / name; }

    // The shared fixtures, copied for each test (which may change its copies).
    void MakeFiles() { fs::copy(FixtureFolder(), dir_ / "plain", fs::copy_options::recursive); }

    // The original files and the fixtures made from them, made once for the whole run.
    static const fs::path& FixtureFolder()
    {
        // The two statics are initialised in this order on the first call, so the folder exists
        // before it is filled. A false result is remembered as well: the fixtures are not tried
        // again, and each later test fails on the expectation below.
        static const vqtest::TempDir folder;
        static const bool made = MakeFixtures(folder.path());
        EXPECT_TRUE(made);
        return folder.path();
    }

    // The steps build on each other: originals are copied before dcmodify changes them, the PET
    // images exist before dcmpsmk reads one, and the PDFs are written before pdf2dcm wraps them. A
    // tool that fails directly returns false at once, while a failure inside Modified shows only
    // in the last line.
    static bool MakeFixtures(const fs::path& root)
    {
        const auto plain = [&](const std::string& name) { return root / name; };
        const fs::path data = vqtest::TestDataDir();
        // File names are kept, because BuildStudy expects pet/000000.dcm to pet/000009.dcm.
        for (const auto& entry : fs::directory_iterator(data / "kos-pet" / "images"))
            CopyWritable(entry.path(), plain("pet") / entry.path().filename());
        CopyWritable(data / "kos-pet" / "kos" / "kos.dcm", plain("kos.dcm"));
        CopyWritable(data / "gsps-lut" / "imageForPrLUTs.dcm", plain("image.dcm"));
        CopyWritable(data / "gsps-lut" / "prLUTs.dcm", plain("prLUTs.dcm"));
        CopyWritable(data / "test-SR.dcm", plain("test-SR.dcm"));
        // Same content as test-SR.dcm under another path. The tests expect two reports from the
        // pair, which shows that path, not content, tells loaded reports apart.
        CopyWritable(data / "test-SR.dcm", plain("sr-2.dcm"));
        // BuildStudy does not list this one. A test adds it later to see where a newly found key
        // object is placed.
        CopyWritable(data / "kos-pet" / "kos" / "kos.dcm", plain("kos-late.dcm"));
        // A key object with a note and its author.
        Modified(plain("kos.dcm"), plain("kos-note.dcm"),
                 {"-i", "(0040,A730)[10].(0040,A040)=PNAME", "-i", "(0040,A730)[10].(0040,A123)=Doe^Jane", "-i",
                  "(0040,A730)[11].(0040,A040)=TEXT", "-i", "(0040,A730)[11].(0040,A160)=Look here"});
        // States ordered by creation: the same state earlier on its day, a twin of the
        // original, and a state that dcmpsmk makes for a PET image, dated in 1999.
        Modified(plain("prLUTs.dcm"), plain("ps-early.dcm"), {"-m", "(0070,0083)=0900", "-m", "(0070,0080)=EARLY"});
        // Only the label changes. Date and time stay equal to those of prLUTs.dcm, so the order of
        // the two depends on loading order alone.
        Modified(plain("prLUTs.dcm"), plain("ps-twin.dcm"), {"-m", "(0070,0080)=TWIN"});
        if (RunTool({"dcmpsmk", "-q", plain("pet/000000.dcm").string(), plain("ps-pet.dcm").string()}) != 0)
            return false;
        // The late time on an early date is deliberate: the state sorts first only if the date is
        // compared before the time.
        Modified(plain("ps-pet.dcm"), plain("ps-pet.dcm"),
                 {"-m", "(0070,0082)=19990101", "-m", "(0070,0083)=235959", "-m", "(0070,0080)=PET"});
        // PDF documents of odd and even length, and one whose MIME type is not a PDF's.
        vqtest::WriteFile(root / "odd.pdf", kOddPdf);
        // At 46 bytes this document needs no padding in a DICOM value, while the odd one gains a
        // byte.
        vqtest::WriteFile(root / "even.pdf", kEvenPdf);
        vqtest::WriteFile(root / "large.pdf", kLargePdf);
        // Each name gives one pair, for example odd.pdf wrapped as odd.dcm. The PDFs stay in the
        // same folder and are copied along with the DICOM files.
        for (const char* name : {"odd", "even", "large"})
            if (RunTool({"pdf2dcm", "-q", "+pn", "Pet^Scout^a", "+pi", "IDS-DEPT024-a",
                         (root / (std::string(name) + ".pdf")).string(), plain(std::string(name) + ".dcm").string()}) !=
                0)
                return false;
        // The content is still the bytes of even.pdf and only the MIME type differs, so a loader
        // that looked at the content alone would wrongly extract a file.
        Modified(plain("even.dcm"), plain("text.dcm"), {"-m", "(0042,0012)=text/plain"});
        // Unreadable in both trees: its 16 bytes are two whole blocks, so the enciphered copy
        // deciphers to the same useless text.
        vqtest::WriteFile(plain("broken.dcm"), "not a DICOM file");
        // Catches the assertions that failed inside Modified. HasFailure looks at the running
        // test, which is the first one that asked for the fixtures.
        return !::testing::Test::HasFailure();
    }

    // Enciphered copies of every plain file, in the same layout.
    void MakeEncipheredCopies()
    {
        // The target is a sibling of plain/, so the walk does not meet its own output. Files put
        // into plain/ after this call have no enciphered twin.
        for (const auto& entry : fs::recursive_directory_iterator(dir_ / "plain"))
            if (entry.is_regular_file())
                Encipher(entry.path(), dir_ / "enciphered" / fs::relative(entry.path(), dir_ / "plain"));
    }

    // The study over the files of plain/ or enciphered/; `withKey` gives the patient the
    // medium record (enciphered, with the key text).
    void BuildStudy(Source source, bool withKey)
    {
        // Nothing but the SOP Instance UIDs of the PET images is read from disk here. The other
        // objects are registered by path and kind, whether or not their file exists or can be
        // read.
        const fs::path root = dir_ / (source == Source::kPlain ? "plain" : "enciphered");
        // Has to be set before the first AddObject, which builds each object's full path from it.
        root_ = root;
        // Filled in either way but handed over only when withKey is set, so that a test can build
        // an enciphered study whose patient has no key.
        MediaSourceInfo media;
        media.OnMedium = true;
        media.Importing = true;
        media.Encrypted = true;
        media.DecryptionKeyText = kKey;
        patient_ = std::make_unique<APatient>(CObjID("srv", CFacility("North", ""), "IDS-DEPT024-a"),
                                              root.string() + "/", root.string() + "/", withKey ? &media : nullptr);
        // Ownership moves to the patient. study_ keeps only a plain pointer, valid as long as
        // patient_ holds the study.
        auto study = std::make_unique<AStudy>();
        study->id = CObjID("srv", CFacility("North", ""), "1.3.6.1.4.1.21367.201599.1.201604020956016");
        study_ = patient_->AddStudy(std::move(study));

        // Tests address series by position, for example series[2] for key objects and series[4]
        // for reports, so the order of the AddSeries calls here must not change.
        ASeries* pet = AddSeries(kPetSeries);
        for (int i = 0; i < 10; ++i) {
            const std::string name = "pet/00000" + std::to_string(i) + ".dcm";
            // The UID comes from the plain file even for an enciphered study, because
            // SopInstanceUid cannot decipher. It must be the real one: key objects find their
            // images by it.
            petImages_.push_back(AddObject(*pet, name, SopInstanceUid(Plain(name)), kObjectImage));
        }
        gspsImage_ = AddObject(*AddSeries(kGspsSeries), "image.dcm", kGspsImage, kObjectImage);

        ASeries* kos = AddSeries("2.25.1");
        AddObject(*kos, "kos.dcm", "kos.1", kObjectKeyObject);
        // No fixture has this name. This entry and the next give one file that does not exist and
        // one that is not DICOM, and both must be passed over without stopping the rest.
        AddObject(*kos, "missing-kos.dcm", "kos.2", kObjectKeyObject);
        AddObject(*kos, "broken.dcm", "kos.3", kObjectKeyObject);
        AddObject(*kos, "kos-note.dcm", "kos.4", kObjectKeyObject);
        ASeries* states = AddSeries("2.25.2");
        // The order counts: loading starts at the end of the list, so ps-twin.dcm is loaded before
        // prLUTs.dcm and stands before it among states of equal time.
        for (const char* name : {"prLUTs.dcm", "ps-early.dcm", "ps-pet.dcm", "ps-twin.dcm"})
            AddObject(*states, name, name, kObjectPresentationState);
        ASeries* reports = AddSeries("2.25.3");
        AddObject(*reports, "test-SR.dcm", "sr.1", kObjectStructuredReport);
        AddObject(*reports, "sr-2.dcm", "sr.2", kObjectStructuredReport);
        ASeries* documents = AddSeries("2.25.4");
        // Tests index documentImages_ in this order. large.dcm is left out and is opened directly
        // by the tests that need it.
        for (const char* name : {"odd.dcm", "even.dcm", "text.dcm"})
            documentImages_.push_back(AddObject(*documents, name, name, kObjectEncapsulatedDocument));
    }

    // Needs study_ to be set. The study owns the series, and the returned pointer is for adding
    // objects to it.
    ASeries* AddSeries(const std::string& uid)
    {
        auto series = std::make_unique<ASeries>();
        series->SeriesInstanceUID = uid;
        return study_->AddSeries(std::move(series));
    }

    // The name may hold a subfolder: "pet/000003.dcm" gives the file name "000003.dcm" and a full
    // path below root_/pet. The file is not opened, and the series owns the new entry.
    AImage* AddObject(ASeries& series, const std::string& name, const std::string& uid, int kind)
    {
        auto image = std::make_unique<AImage>();
        image->ImageSopUID = uid;
        image->objectKind = kind;
        image->fileName = fs::path(name).filename().string();
        image->fullLocalPath = (root_ / name).string();
        return series.AddImage(std::move(image));
    }

    // Builds the same string AddObject stores as fullLocalPath, so results can be compared as
    // text. It is meaningful only after BuildStudy has set root_.
    std::string Path(const std::string& name) const { return (root_ / name).string(); }

    // Keeps the order of the study's list, so one comparison checks both which key objects were
    // loaded and where they were placed.
    std::vector<std::string> KeyObjectPaths() const
    {
        std::vector<std::string> paths;
        for (const auto& keyObject : study_->keyObjects)
            paths.push_back(keyObject->FilePath);
        return paths;
    }

    // Collects every entry of every series, including key objects, states, reports and documents.
    // Callers that mean real images have to check objectKind.
    std::vector<AImage*> AllImages() const
    {
        std::vector<AImage*> images;
        for (const auto& series : study_->series)
            for (const auto& image : series->images)
                images.push_back(image.get());
        return images;
    }

    // Declared first and so destroyed last, after the members that refer to files in it.
    vqtest::TempDir dir_;
    fs::path tempFolder_;
    fs::path root_;
    CDataFromINI settings_;
    std::unique_ptr<APatient> patient_;
    AStudy* study_ = nullptr;
    // These pointers, like gspsImage_ and documentImages_, refer to objects owned through patient_
    // and must not be used once it is reset.
    std::vector<AImage*> petImages_;
    AImage* gspsImage_ = nullptr;
    std::vector<AImage*> documentImages_;
};

// Runs the same expectations over both trees: reading an enciphered medium with its key must give
// the same objects as reading plain files.
class StudyObjectSourceTest : public StudyObjectsTest, public ::testing::WithParamInterface<Source> {
protected:
    void SetUp() override
    {
        // The base creates plain/, the source of the enciphered copies, so it has to run first.
        StudyObjectsTest::SetUp();
        if (GetParam() == Source::kEnciphered)
            MakeEncipheredCopies();
        // The key goes with the enciphered tree only; the plain run has no medium record at all.
        BuildStudy(GetParam(), GetParam() == Source::kEnciphered);
    }
};

// Applies everything twice. The first round checks what is loaded and in which order; the second,
// after changes to files and lists, checks that only new paths are added.
TEST_P(StudyObjectSourceTest, EachObjectLoadsOnceInTheOrderOfItsList)
{
    // The answer is true although two of the listed key objects cannot be loaded, so it does not
    // say that each file was read.
    EXPECT_TRUE(patient_->ApplyAllKeyObjects());
    EXPECT_TRUE(patient_->ApplyAllPresentationStates());
    EXPECT_TRUE(patient_->ApplyAllStructuredReports());
    // Five entries with one document repeated and one ordinary image; three attachments must come
    // out of them.
    const std::vector<AImage*> documents = {documentImages_[0], documentImages_[1], documentImages_[2],
                                            documentImages_[0], petImages_[0]};
    EXPECT_TRUE(patient_->ApplyAttachments(study_, documents));

    // Key objects: the missing and the unreadable file are passed over; series order.
    EXPECT_EQ(KeyObjectPaths(), (std::vector<std::string>{Path("kos.dcm"), Path("kos-note.dcm")}));
    const CKeyObject& note = *study_->keyObjects[1];
    EXPECT_EQ(note.Title, "Manifest");
    EXPECT_EQ(note.ObserverName, "Doe^Jane");
    EXPECT_EQ(note.NoteText, "Look here");
    EXPECT_EQ(note.ContentDate, "20161220");
    EXPECT_EQ(note.ReferencedUIDs.size(), 10u);
    EXPECT_TRUE(note.Applied);

    // States by creation date and time; the twins (equal date and time) in loading order,
    // which takes the list from its end.
    std::vector<std::string> labels;
    // PET is dated 19990101 and comes first despite its time of 235959. EARLY shares the twins'
    // day but was set to 0900, so it stands before them.
    for (const auto& state : study_->presentationStates)
        labels.push_back(state->label);
    EXPECT_EQ(labels, (std::vector<std::string>{"PET", "EARLY", "TWIN", "XLUT_P03"}));
    EXPECT_EQ(study_->presentationStates[3]->creator, "Riesmeier^Joerg");
    EXPECT_EQ(study_->presentationStates[3]->creationDate, "20000704");
    EXPECT_EQ(study_->presentationStates[3]->description, "scrambled modality lut / voi lut / presentation lut");

    // Reports appended, taken from the end of the list.
    ASSERT_EQ(study_->structuredReports.size(), 2u);
    EXPECT_EQ(study_->structuredReports[0]->filePath, Path("sr-2.dcm"));
    EXPECT_EQ(study_->structuredReports[1]->filePath, Path("test-SR.dcm"));
    EXPECT_FALSE(study_->structuredReports[1]->contentHtml.empty());

    // Attachments: the documents once each; the image is no document.
    ASSERT_EQ(study_->attachments.size(), 3u);
    // Applying only registers the documents, in the order given. PdfPath stays empty until
    // LoadPdfAttachment extracts the file.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(study_->attachments[i]->SourcePath, documentImages_[i]->fullLocalPath);
        EXPECT_EQ(study_->attachments[i]->Applied, 1);
        EXPECT_TRUE(study_->attachments[i]->PdfPath.empty());
    }

    // Loaded paths are not read again, even when their files changed; new key objects go to
    // the front, new reports to the end.
    CopyWritable(Plain("kos-note.dcm"), root_ / "kos.dcm");
    // The replacement must be readable in this tree too. Otherwise a second read would merely
    // fail, and the unchanged key object would prove nothing.
    if (GetParam() == Source::kEnciphered)
        Encipher(Plain("kos-note.dcm"), root_ / "kos.dcm");
    AddObject(*study_->series[2], "kos-late.dcm", "kos.5", kObjectKeyObject);
    // The same path as a report that is already loaded, so the count must stay at two.
    AddObject(*study_->series[4], "sr-2.dcm", "sr.2", kObjectStructuredReport);
    EXPECT_TRUE(patient_->ApplyAllKeyObjects());
    EXPECT_TRUE(patient_->ApplyAllPresentationStates());
    EXPECT_TRUE(patient_->ApplyAllStructuredReports());
    EXPECT_TRUE(patient_->ApplyAttachments(study_, documents));
    EXPECT_EQ(KeyObjectPaths(),
              (std::vector<std::string>{Path("kos-late.dcm"), Path("kos.dcm"), Path("kos-note.dcm")}));
    // The file at this path now names an author. The empty field shows that the object from the
    // first read was kept.
    EXPECT_TRUE(study_->keyObjects[1]->ObserverName.empty());
    EXPECT_EQ(study_->presentationStates.size(), 4u);
    EXPECT_EQ(study_->structuredReports.size(), 2u);
    EXPECT_EQ(study_->attachments.size(), 3u);
    AImage* third = AddObject(*study_->series[4], "test-SR.dcm", "sr.3", kObjectStructuredReport);
    // The same file reached by another spelling of its path. It counts as a new report, so paths
    // are compared as written and not normalised.
    third->fullLocalPath = (root_ / "pet" / ".." / "test-SR.dcm").string();
    EXPECT_TRUE(patient_->ApplyStructuredReport(study_, third));
    ASSERT_EQ(study_->structuredReports.size(), 3u);
    EXPECT_EQ(study_->structuredReports[2]->filePath, third->fullLocalPath);
}

TEST_P(StudyObjectSourceTest, KeyObjectReachesExactlyItsTenImagesOnce)
{
    EXPECT_TRUE(patient_->ApplyAllKeyObjects());
    const CKeyObject* kos = study_->keyObjects[0].get();
    ASSERT_EQ(kos->FilePath, Path("kos.dcm"));
    // Applied again by hand: still one copy of each key object per image.
    EXPECT_TRUE(study_->ApplyKeyObjectToImages(kos));
    EXPECT_TRUE(patient_->ApplyAllKeyObjects());
    for (AImage* image : petImages_) {
        EXPECT_EQ(image->pendingKeyNotes, 63) << image->ImageSopUID;
        ASSERT_EQ(image->keyObjects.size(), 2u) << image->ImageSopUID;
        EXPECT_EQ(image->keyObjects[0]->FilePath, Path("kos.dcm"));
        EXPECT_EQ(image->keyObjects[1]->FilePath, Path("kos-note.dcm"));
        // The answer is the position in the image's own list: kos.dcm is its first key object,
        // hence 0. Without a match it would be -1.
        EXPECT_EQ(AStudy::FindImageKeyObject(image, kos), 0);
    }
    for (AImage* image : AllImages()) {
        // Skips the ten images checked above. All other entries, the image of the other series
        // included, must be untouched.
        if (image->objectKind == kObjectImage && image->parentSeries->SeriesInstanceUID == kPetSeries)
            continue;
        EXPECT_EQ(image->pendingKeyNotes, 0) << image->ImageSopUID;
        EXPECT_TRUE(image->keyObjects.empty()) << image->ImageSopUID;
    }
    // No such file exists under x/, so the answer can rest only on the UID within the file name.
    EXPECT_TRUE(study_->IsKeyImageFile("x/" + petImages_[3]->ImageSopUID + ".dcm"));
}

TEST_P(StudyObjectSourceTest, StructuredReportMarksEveryImageForCADMarks)
{
    EXPECT_TRUE(patient_->ApplyAllStructuredReports());
    // AllImages includes entries that are no pictures, so the mark is expected on every object of
    // every series.
    for (AImage* image : AllImages())
        EXPECT_EQ(image->pendingCAD, 63) << image->ImageSopUID;
}

TEST_P(StudyObjectSourceTest, PresentationStateReachesTheImageItNames)
{
    // Loads this one state directly, so it is alone in the list and found at index 0. The key text
    // comes from the study because the file is enciphered in one of the two runs.
    ASSERT_TRUE(study_->LoadPresentationStateFile(Path("prLUTs.dcm"), study_->GetObjectKeyText()));
    CPresentationState* state = study_->presentationStates[0].get();
    EXPECT_TRUE(study_->ApplyPresentationStateToImages(state));
    // The repeated call must not give the image a second copy; the size check in the loop below
    // would show it.
    EXPECT_TRUE(study_->ApplyPresentationStateToImages(state));
    EXPECT_EQ(state->applicable, 1);
    // Applying a state marks it as applicable but does not switch it on.
    EXPECT_EQ(state->active, 0);
    for (AImage* image : AllImages()) {
        const bool named = image == gspsImage_;
        EXPECT_EQ(image->pendingPresentation, named ? 63 : 0) << image->ImageSopUID;
        EXPECT_EQ(image->presentationStates.size(), named ? 1u : 0u) << image->ImageSopUID;
    }
    // Expectations in the loop do not stop the test, so the size is asserted before the first
    // element is used.
    ASSERT_EQ(gspsImage_->presentationStates.size(), 1u);
    const CPresentationState& copy = *gspsImage_->presentationStates[0];
    EXPECT_EQ(copy.data, state->data);
    EXPECT_EQ(copy.applicable, 1);
    EXPECT_EQ(AStudy::FindImagePresentationState(gspsImage_, state), 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, StudyObjectSourceTest, ::testing::Values(Source::kPlain, Source::kEnciphered),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // suffixes.
                             return info.param == Source::kPlain ? "Plain" : "Enciphered";
                         });

TEST_F(StudyObjectsTest, EncipheredFilesNeedThePatientsKey)
{
    MakeEncipheredCopies();
    BuildStudy(Source::kEnciphered, false);
    // Key objects and states answer true even when nothing could be read, while reports answer
    // false. The empty lists below are what shows that the files stayed closed.
    EXPECT_TRUE(patient_->ApplyAllKeyObjects());
    EXPECT_TRUE(patient_->ApplyAllPresentationStates());
    EXPECT_FALSE(patient_->ApplyAllStructuredReports());
    EXPECT_TRUE(study_->keyObjects.empty());
    EXPECT_TRUE(study_->presentationStates.empty());
    std::vector<std::string> uids;
    // Both calls get the same vector. The count of 10 after the second shows that the refused read
    // contributed nothing.
    EXPECT_FALSE(ReadKeyObjectReferences(Path("kos.dcm"), uids, ""));
    EXPECT_TRUE(ReadKeyObjectReferences(Path("kos.dcm"), uids, kKey));
    EXPECT_EQ(uids.size(), 10u);
}

// ---- key-object references -----------------------------------------------------------------

struct ReferenceCase {
    const char* name;
    std::vector<std::string> changes;  // dcmodify arguments applied to kos.dcm
    // Also the expected answer of ApplyKeyObjectToImages, which must refuse whatever this function
    // refuses.
    bool readable;                     // ReadKeyObjectReferences's answer
    // Can be 10 while readable is false: the UIDs of complete series are collected even if another
    // series is incomplete.
    std::size_t evidenceUids;          // what CreateKeyObject collects
};

// Prints the case name in failure messages in place of a dump of the struct's bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyObjectReferenceTest : public StudyObjectsTest, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(KeyObjectReferenceTest, EveryEvidenceLevelMustBeComplete)
{
    const ReferenceCase& c = GetParam();
    // An empty list means the unchanged original, which needs no dcmodify run.
    if (c.changes.empty())
        CopyWritable(Plain("kos.dcm"), Plain("case.dcm"));
    else
        Modified(Plain("kos.dcm"), Plain("case.dcm"), c.changes);
    BuildStudy(Source::kPlain, false);
    AddObject(*study_->series[2], "case.dcm", "kos.case", kObjectKeyObject);

    std::vector<std::string> uids;
    EXPECT_EQ(ReadKeyObjectReferences(Path("case.dcm"), uids, ""), c.readable);
    if (c.readable) {
        // The count is checked only for a successful read; on failure the content of the vector is
        // left open.
        EXPECT_EQ(uids.size(), 10u);
    }

    // Loading must succeed in every case, even with no evidence at all. Completeness matters only
    // when the key object is applied.
    ASSERT_TRUE(study_->LoadKeyObjectFile(Path("case.dcm"), ""));
    const CKeyObject* keyObject = study_->keyObjects[0].get();
    EXPECT_EQ(keyObject->ReferencedUIDs.size(), c.evidenceUids);
    // Applying is all or nothing. In SeriesWithoutSopSequence ten UIDs are collected, yet the
    // incomplete second series keeps the key object from every image.
    EXPECT_EQ(study_->ApplyKeyObjectToImages(keyObject), c.readable);
    for (AImage* image : petImages_)
        EXPECT_EQ(image->keyObjects.size(), c.readable ? 1u : 0u) << image->ImageSopUID;
}

// (0040,A375) is the evidence sequence, (0008,1115) its series and (0008,1199) their SOP
// instances. Erasing a sequence and inserting it again leaves it present with no items, which is a
// different case from its absence.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyObjectReferenceTest,
    ::testing::Values(ReferenceCase{"Complete", {}, true, 10},
                      ReferenceCase{"SeriesWithoutSopSequence",
                                    {"-i", "(0040,A375)[0].(0008,1115)[1].(0020,000E)=1.2.3.4"},
                                    false,
                                    10},
                      ReferenceCase{"EmptySopSequence",
                                    {"-e", "(0040,A375)[0].(0008,1115)[0].(0008,1199)", "-i",
                                     "(0040,A375)[0].(0008,1115)[0].(0008,1199)"},
                                    false,
                                    0},
                      ReferenceCase{"NoSeriesSequence", {"-e", "(0040,A375)[0].(0008,1115)"}, false, 0},
                      ReferenceCase{"NoEvidence", {"-e", "(0040,A375)"}, false, 0},
                      ReferenceCase{"EmptyEvidence", {"-e", "(0040,A375)", "-i", "(0040,A375)"}, false, 0}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

TEST_F(StudyObjectsTest, KeyObjectContentReadsTopLevelTextAndPersonName)
{
    // TEXT before PNAME, a value type with blanks, one in lower case, and a later TEXT.
    Modified(Plain("kos.dcm"), Plain("content.dcm"), {"-e", "(0040,A730)",
                                                      "-i", "(0040,A730)[0].(0040,A040)=TEXT",
                                                      "-i", "(0040,A730)[0].(0040,A160)=first",
                                                      "-i", "(0040,A730)[1].(0040,A040)=PNAME",
                                                      "-i", "(0040,A730)[1].(0040,A123)=Roe^Rick",
                                                      "-i", "(0040,A730)[2].(0040,A040)=text",
                                                      "-i", "(0040,A730)[2].(0040,A160)=lower case",
                                                      "-i", "(0040,A730)[3].(0040,A040)= TEXT ",
                                                      "-i", "(0040,A730)[3].(0040,A160)=last",
                                                      "-i", "(0040,A730)[3].(0040,A730)[0].(0040,A040)=TEXT",
                                                      "-i", "(0040,A730)[3].(0040,A730)[0].(0040,A160)=nested"});
    BuildStudy(Source::kPlain, false);
    ASSERT_TRUE(study_->LoadKeyObjectFile(Path("content.dcm"), ""));
    const CKeyObject& keyObject = *study_->keyObjects[0];
    // "last" comes from item [3], whose value type has blanks around it, so these do not matter.
    // It replaces the earlier "first", and the nested text below it is not taken.
    EXPECT_EQ(keyObject.NoteText, "last");
    EXPECT_EQ(keyObject.ObserverName, "Roe^Rick");
    EXPECT_EQ(keyObject.FilePath, Path("content.dcm"));
    EXPECT_FALSE(study_->LoadKeyObjectFile(Path("broken.dcm"), ""));
    // The failed load just before must not leave a partly filled key object in the list.
    EXPECT_EQ(study_->keyObjects.size(), 1u);

    study_->keyObjects[0]->Applied = true;
    // Clone hands a new object to the caller, who has to own it. Applied was set beforehand to
    // show that the flag is copied along with the UIDs.
    std::unique_ptr<CKeyObject> copy(study_->keyObjects[0]->Clone());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->Applied);
    EXPECT_EQ(copy->ReferencedUIDs, keyObject.ReferencedUIDs);
}

// ---- presentation states over the Referenced Series Sequence ---------------------------------

struct StateCase {
    const char* name;
    std::vector<std::string> changes;  // dcmodify arguments applied to prLUTs.dcm
    // The expected answer of ApplyPresentationStateToImages: true in the cases where some image
    // gets the state.
    bool reached;
    bool reachesPet;
    bool reachesGspsImage;
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class StateReachTest : public StudyObjectsTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateReachTest, ReferencedSeriesDecideWhichImagesGetTheState)
{
    const StateCase& c = GetParam();
    Modified(Plain("prLUTs.dcm"), Plain("case.dcm"), c.changes);
    BuildStudy(Source::kPlain, false);
    ASSERT_TRUE(study_->LoadPresentationStateFile(Path("case.dcm"), ""));
    // The return value and the copies on the images are checked separately, so a wrong answer
    // shows even when the right images were reached.
    EXPECT_EQ(study_->ApplyPresentationStateToImages(study_->presentationStates[0].get()), c.reached);
    for (AImage* image : petImages_) {
        EXPECT_EQ(image->presentationStates.size(), c.reachesPet ? 1u : 0u) << image->ImageSopUID;
        EXPECT_EQ(image->pendingPresentation, c.reachesPet ? 63 : 0) << image->ImageSopUID;
    }
    EXPECT_EQ(gspsImage_->presentationStates.size(), c.reachesGspsImage ? 1u : 0u);
}

// Path prefix of a second item in the Referenced Series Sequence, placed behind the item [0] that
// prLUTs.dcm already has.
const std::string kGspsItem = "(0008,1115)[1]";

// An empty series sequence (0008,1115) stands for every image, but an absent one for none. A
// series item whose image list (0008,1140) is absent or empty stands for its whole series, and the
// items after it still count. An image UID that the study does not hold reaches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateReachTest,
    ::testing::Values(
        StateCase{"EmptySequenceReachesEveryImage", {"-e", "(0008,1115)", "-i", "(0008,1115)"}, true, true, true},
        StateCase{"NoSequenceReachesNone", {"-e", "(0008,1115)"}, false, false, false},
        StateCase{"SeriesWithoutImagesThenAnotherReachesBoth",
                  {"-m", "(0008,1115)[0].(0020,000E)=" + kPetSeries, "-e", "(0008,1115)[0].(0008,1140)", "-i",
                   kGspsItem + ".(0020,000E)=" + kGspsSeries, "-i",
                   kGspsItem + ".(0008,1140)[0].(0008,1150)=1.2.840.10008.5.1.4.1.1.7", "-i",
                   kGspsItem + ".(0008,1140)[0].(0008,1155)=" + kGspsImage},
                  true,
                  true,
                  true},
        StateCase{"SeriesWithEmptyImageListReachesTheSeries",
                  {"-m", "(0008,1115)[0].(0020,000E)=" + kPetSeries, "-e", "(0008,1115)[0].(0008,1140)", "-i",
                   "(0008,1115)[0].(0008,1140)"},
                  true,
                  true,
                  false},
        StateCase{
            "UnknownImageReachesNone", {"-m", "(0008,1115)[0].(0008,1140)[0].(0008,1155)=1.2.3"}, false, false, false}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// ---- PDF attachments -------------------------------------------------------------------------

struct PdfCase {
    const char* name;
    const char* document;
    // Points to one of the constants at the top, which live as long as the program, so the case
    // does not copy the large document.
    const std::string* pdf;
};

void PrintTo(const PdfCase& c, std::ostream* os)
{
    *os << c.name;
}

class PdfAttachmentTest : public StudyObjectsTest, public ::testing::WithParamInterface<PdfCase> {};

TEST_P(PdfAttachmentTest, ExtractedFileHoldsTheWholeEncapsulatedDocument)
{
    const PdfCase& c = GetParam();
    BuildStudy(Source::kPlain, false);
    // Two attachments for one document, so that their extracted files can be compared and must not
    // collide.
    study_->attachments.push_back(std::make_unique<AStudy::Attachment>(Path(c.document)));
    study_->attachments.push_back(std::make_unique<AStudy::Attachment>(Path(c.document)));
    // The list holds pointers, so these references stay good until the attachments are cleared at
    // the end.
    AStudy::Attachment& first = *study_->attachments[0];
    AStudy::Attachment& second = *study_->attachments[1];
    ASSERT_TRUE(study_->LoadPdfAttachment(first));
    ASSERT_TRUE(study_->LoadPdfAttachment(second));

    const std::string expected = EncapsulatedDocumentByDcmdump(Plain(c.document));
    // DICOM values have an even length, so an odd document is stored with one byte of padding.
    ASSERT_EQ(expected.size() % 2, 0u);
    EXPECT_EQ(expected.substr(0, c.pdf->size()), *c.pdf);
    // 45 bytes become 46, 46 stay 46, and 10047 become 10048.
    EXPECT_EQ(expected.size(), c.pdf->size() + c.pdf->size() % 2);
    for (const AStudy::Attachment* attachment : {&first, &second}) {
        const fs::path pdf = attachment->PdfPath;
        EXPECT_EQ(pdf.parent_path(), tempFolder_);
        EXPECT_EQ(pdf.filename().string().rfind("~at", 0), 0u) << pdf;
        EXPECT_EQ(pdf.extension(), ".pdf");
        EXPECT_EQ(Mode(pdf), 0600u);
        // The padding byte belongs to the stored value and is expected in the extracted file as
        // well.
        EXPECT_EQ(vqtest::ReadFile(pdf), expected);
    }
    // Names nobody can guess ahead: two extractions of one document get different ones.
    EXPECT_NE(first.PdfPath, second.PdfPath);

    // A second extraction while the file exists writes nothing.
    const std::string path = first.PdfPath;
    // Marks the existing file. Had the second call extracted the document again, the marker would
    // be gone.
    vqtest::WriteFile(path, "kept");
    EXPECT_TRUE(study_->LoadPdfAttachment(first));
    EXPECT_EQ(first.PdfPath, path);
    EXPECT_EQ(vqtest::ReadFile(path), "kept");

    // Destroying an attachment deletes its PDF, which is how the temporary folder becomes empty
    // again.
    study_->attachments.clear();
    EXPECT_TRUE(PdfFilesIn(tempFolder_).empty());
}

INSTANTIATE_TEST_SUITE_P(Lengths, PdfAttachmentTest,
                         ::testing::Values(PdfCase{"OddLength", "odd.dcm", &kOddPdf},
                                           PdfCase{"EvenLength", "even.dcm", &kEvenPdf},
                                           PdfCase{"LongerThanReadAtOnce", "large.dcm", &kLargePdf}),
                         [](const ::testing::TestParamInfo<PdfCase>& info) { return std::string(info.param.name); });

TEST_F(StudyObjectsTest, PdfOfAnEncipheredSourceGoesToThePrivateFolder)
{
    MakeEncipheredCopies();
    BuildStudy(Source::kEnciphered, true);
    EXPECT_TRUE(patient_->ApplyAttachments(study_, documentImages_));
    AStudy::Attachment& attachment = *study_->attachments[0];
    ASSERT_TRUE(study_->LoadPdfAttachment(attachment));
    const fs::path pdf = attachment.PdfPath;
    // The zero is added as a single character, giving 46 bytes. A string literal "\0" would append
    // nothing.
    EXPECT_EQ(vqtest::ReadFile(pdf), kOddPdf + '\0');
    EXPECT_EQ(Mode(pdf), 0600u);
    EXPECT_EQ(Mode(pdf.parent_path()), 0700u);
    // The content of an enciphered source must not appear in the ordinary temporary folder, where
    // PDFs from plain files go.
    EXPECT_TRUE(PdfFilesIn(tempFolder_).empty());
    // The folder of the deciphered copies.
    const fs::path copy = CUtilities::GetDecryptedTempCopy(Path("kos.dcm"), kKey, "dcm");
    // Both kinds of deciphered output share one folder that only its owner can enter.
    EXPECT_EQ(copy.parent_path(), pdf.parent_path());
    // A document longer than what is read at once is deciphered when it is taken.
    AStudy::Attachment large(Path("large.dcm"));
    ASSERT_TRUE(study_->LoadPdfAttachment(large));
    EXPECT_EQ(fs::path(large.PdfPath).parent_path(), pdf.parent_path());
    // kLargePdf has 10047 bytes, so 10047 % 2 = 1 zero byte follows it.
    EXPECT_EQ(vqtest::ReadFile(large.PdfPath), kLargePdf + std::string(kLargePdf.size() % 2, '\0'));
    study_->attachments.clear();
    // pdf is a copy of the path, because the attachment it came from no longer exists after the
    // clear.
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(StudyObjectsTest, DocumentsThatHoldNoPdfSucceedWithoutAFile)
{
    BuildStudy(Source::kPlain, false);
    AStudy::Attachment text(Path("text.dcm"));
    // True with an empty PdfPath means that the file was read but holds no PDF. Callers have to
    // look at the path as well as the result.
    EXPECT_TRUE(study_->LoadPdfAttachment(text));
    EXPECT_TRUE(text.PdfPath.empty());
    AStudy::Attachment image(Path("image.dcm"));
    EXPECT_TRUE(study_->LoadPdfAttachment(image));
    EXPECT_TRUE(image.PdfPath.empty());
    EXPECT_TRUE(PdfFilesIn(tempFolder_).empty());

    AStudy::Attachment broken(Path("broken.dcm"));
    // Unlike the two cases above, a file that cannot be read at all is a failure.
    EXPECT_FALSE(study_->LoadPdfAttachment(broken));
    AStudy::Attachment missing(Path("missing.dcm"));
    EXPECT_FALSE(study_->LoadPdfAttachment(missing));
    EXPECT_TRUE(missing.PdfPath.empty());
}

TEST_F(StudyObjectsTest, AFileTheToolkitThrowsOnIsAnObjectThatDoesNotLoad)
{
    BuildStudy(Source::kPlain, false);
    const std::string bytes = vqtest::DicomDirTheToolkitThrowsOn();
    ASSERT_FALSE(bytes.empty());
    vqtest::WriteFile(Path("throwing.dcm"), bytes);
    // An independent check that the bytes really are unreadable for the toolkit; a dcmdump that
    // ends by a signal counts as -1 here.
    EXPECT_NE(RunTool({"dcmdump", "-q", Path("throwing.dcm")}), 0);

    // The toolkit's parser is not exception-safe: what it had read when it threw stays allocated.
#if defined(VQ_ASAN)
    __lsan::ScopedDisabler toolkitLeaks;
#endif
    // The sizes are taken before the failing loads, so the comparison below shows that none of
    // them left an entry behind.
    const std::size_t keyObjects = study_->keyObjects.size();
    const std::size_t states = study_->presentationStates.size();
    const std::size_t reports = study_->structuredReports.size();
    EXPECT_FALSE(study_->LoadKeyObjectFile(Path("throwing.dcm"), ""));
    EXPECT_FALSE(study_->LoadPresentationStateFile(Path("throwing.dcm"), ""));
    EXPECT_FALSE(study_->LoadStructuredReportFile(Path("throwing.dcm"), ""));
    EXPECT_EQ(study_->keyObjects.size(), keyObjects);
    EXPECT_EQ(study_->presentationStates.size(), states);
    EXPECT_EQ(study_->structuredReports.size(), reports);
    std::vector<std::string> uids;
    EXPECT_FALSE(ReadKeyObjectReferences(Path("throwing.dcm"), uids, ""));
    EXPECT_TRUE(uids.empty());
    AStudy::Attachment attachment(Path("throwing.dcm"));
    EXPECT_FALSE(study_->LoadPdfAttachment(attachment));
    EXPECT_TRUE(attachment.PdfPath.empty());
    EXPECT_TRUE(PdfFilesIn(tempFolder_).empty());
    // The failed attempts must leave the source file itself unchanged.
    EXPECT_EQ(vqtest::ReadFile(Path("throwing.dcm")), bytes);
}

TEST_F(StudyObjectsTest, FailingWriteLeavesNoFileAndNoPath)
{
    BuildStudy(Source::kPlain, false);
    AStudy::Attachment attachment(Path("odd.dcm"));
    // Writes beyond 16 bytes fail (EFBIG) while the limit holds.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write return an error that the code under test can handle.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit is lifted, since the limit covers the
    // whole process and could also cut off the test's own output to a file.
    const bool loaded = study_->LoadPdfAttachment(attachment);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Restored after the limit, so at no time is the small limit in force with the default action
    // of the signal.
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(attachment.PdfPath.empty());
    EXPECT_TRUE(PdfFilesIn(tempFolder_).empty());

    // Without a temporary folder nothing can be made either.
    fs::remove_all(tempFolder_);
    // PdfPath is still empty, so this call tries the extraction anew and fails for a different
    // reason.
    EXPECT_FALSE(study_->LoadPdfAttachment(attachment));
    EXPECT_TRUE(attachment.PdfPath.empty());
}

TEST_F(StudyObjectsTest, ApplyOperationsWithoutObjects)
{
    BuildStudy(Source::kPlain, false);
    auto empty = std::make_unique<AStudy>();
    // A study without any series, used to see what the operations answer for empty lists.
    AStudy* bare = patient_->AddStudy(std::move(empty));
    // Empty lists are answered differently: false for reports and attachments, but true for key
    // objects as long as there is a study.
    EXPECT_FALSE(patient_->ApplyStructuredReports(bare, {}));
    EXPECT_FALSE(patient_->ApplyAttachments(bare, {}));
    EXPECT_TRUE(patient_->ApplyKeyObjects(bare, {}));
    EXPECT_FALSE(patient_->ApplyKeyObjects(nullptr, {}));
    EXPECT_FALSE(study_->ApplyKeyObjectToImages(nullptr));
    EXPECT_FALSE(study_->ApplyPresentationStateToImages(nullptr));
    EXPECT_FALSE(study_->ApplyStructuredReport(nullptr));
    CPresentationState stateWithoutData;
    // A state that was never loaded from a file is refused before any image is touched.
    EXPECT_FALSE(study_->ApplyPresentationStateToImages(&stateWithoutData));
    EXPECT_EQ(AStudy::FindImageKeyObject(nullptr, nullptr), -1);
    // A key object whose file is gone is not applied.
    CKeyObject gone;
    gone.FilePath = Path("missing-kos.dcm");
    // Applying depends on the file at FilePath, so a key object in memory is not enough.
    EXPECT_FALSE(study_->ApplyKeyObjectToImages(&gone));
}

}  // namespace
