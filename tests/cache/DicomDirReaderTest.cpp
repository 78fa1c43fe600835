// The DICOMDIR reader on the real DICOMDIR tree of the test data, on copies of it edited here,
// on DICOMDIRs made here with dcmmkdir, and on DICOMDIRs with hostile file IDs written here
// with the toolkit's DICOMDIR classes. dcmdump is the oracle of what a DICOMDIR holds.

#include "cache/DicomDirReader.h"
#include "cache/MediumPath.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestSupport.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdicdir.h"
#include "dcmtk/dcmdata/dcdirrec.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <gtest/gtest.h>

#if defined(VQ_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vqtest::TempDir;

namespace {

// One directory record as dcmdump shows it: its type and its own attributes by tag text.
struct DumpedRecord {
    // Taken from (0004,1430). It stays empty when the record's dump has no value for that tag, and
    // then OfType matches the record to none of the lists used here.
    std::string type;
    // Keyed as dcmdump prints a tag, with the parentheses off, such as "0020,000d" with lower-case
    // hex digits. An element without a bracketed value is still entered, with an empty text, so
    // at() throws only for an element the record does not have.
    std::map<std::string, std::string> values;
};

// The directory records of a DICOMDIR in file order, read from dcmdump's output (UIDs as numbers).
std::vector<DumpedRecord> DumpRecords(const fs::path& dicomDir, const TempDir& temp)
{
    const fs::path out = temp / "dump.txt";
    // Without -Un dcmdump would print known UIDs as names after an equals sign, without brackets.
    // The parsing below would then read them as empty.
    EXPECT_EQ(vqtest::RunToolToFile("dcmdump", {"-q", "-Un", dicomDir.string()}, out), 0);
    std::vector<DumpedRecord> records;
    std::istringstream lines(vqtest::ReadFile(out));
    for (std::string line; std::getline(lines, line);) {
        // Two blanks and an item tag open a directory record, as the records are items of a
        // top-level sequence. Lines before the first such item belong to the file itself and are
        // dropped by the records.empty() test below.
        if (line.rfind("  (fffe,e000)", 0) == 0) {
            records.emplace_back();
            continue;
        }
        // The record's own attributes stand four blanks deep; deeper lines are inside sequences.
        if (records.empty() || line.rfind("    (", 0) != 0)
            continue;
        // In "    (0010,0010) PN [X]" the parenthesis is at position 4, so the nine characters
        // from position 5 are "0010,0010".
        const std::string tag = line.substr(5, 9);
        std::string value;
        const std::size_t open = line.find('[');
        const std::size_t hash = line.find(" #");
        // The blank and hash open dcmdump's trailing note on length and name. A bracket counts
        // only before it, so an element shown without a bracketed value gets an empty text.
        if (open != std::string::npos && open < hash) {
            // Searching backwards from the note finds the last closing bracket, so a value that
            // holds one itself stays whole: "[A]B]" gives "A]B".
            const std::size_t close = line.rfind(']', hash);
            value = line.substr(open + 1, close - open - 1);
        }
        records.back().values[tag] = value;
        if (tag == "0004,1430")
            records.back().type = value;
    }
    return records;
}

// The pointers refer into the given vector, so it must outlive them and must not grow meanwhile.
// File order is kept whatever the order of the wanted types, which lets the tests compare by
// index.
std::vector<const DumpedRecord*> OfType(const std::vector<DumpedRecord>& records, const std::vector<std::string>& types)
{
    std::vector<const DumpedRecord*> found;
    for (const DumpedRecord& r : records) {
        if (std::find(types.begin(), types.end(), r.type) != types.end())
            found.push_back(&r);
    }
    return found;
}

// The record types counted as image level. The reader must put the same kinds into its series'
// image lists, or the size checks against the dump fail before a single field is compared.
const std::vector<std::string> kImageTypes = {"IMAGE", "SR DOCUMENT", "PRESENTATION", "KEY OBJECT DOC", "ENCAP DOC"};

// Walks patient, study, series and image depth first. The tests compare this by index with the
// dump's flat list, which works because the DICOMDIRs used here store their records in that same
// order. The pointers borrow from the reader's tree, so they must not be used after Clear() or
// after the reader is gone.
std::vector<const DicomDirImageRecord*> AllImages(const DicomDirReader& reader)
{
    std::vector<const DicomDirImageRecord*> images;
    for (int p = 0; p < reader.GetRecordCount(); ++p)
        for (const auto& study : reader.GetRecord(p)->studies)
            for (const auto& series : study->series)
                for (const auto& image : series->images)
                    images.push_back(image.get());
    return images;
}

// Same order and same borrowed pointers as AllImages, one level higher. Index i here is the i-th
// SERIES record of the dump.
std::vector<const DicomDirSeriesRecord*> AllSeries(const DicomDirReader& reader)
{
    std::vector<const DicomDirSeriesRecord*> all;
    for (int p = 0; p < reader.GetRecordCount(); ++p)
        for (const auto& study : reader.GetRecord(p)->studies)
            for (const auto& series : study->series)
                all.push_back(series.get());
    return all;
}

// Every field of the tree as one text, to compare two reads.
std::string DescribeTree(const DicomDirReader& reader)
{
    std::string text;
    for (int p = 0; p < reader.GetRecordCount(); ++p) {
        const DicomDirPatientRecord& patient = *reader.GetRecord(p);
        text += "P|" + patient.name + "|" + patient.id + "|" + patient.birthDate + "|" + patient.sex + "\n";
        for (const auto& study : patient.studies) {
            // The two flags at the end print as digits, the key object first: a study with only a
            // structured report ends in "01", one with only a key object in "10".
            text += " S|" + study->studyInstanceUID + "|" + study->studyDate + "|" + study->studyTime + "|" +
                    study->accessionNumber + "|" + study->referringPhysician + "|" + study->studyDescription + "|" +
                    std::to_string(study->hasKeyObject) + std::to_string(study->hasStructuredReport) + "\n";
            for (const auto& series : study->series) {
                text += "  R|" + series->seriesInstanceUID + "|" + series->modality + "|" + series->bodyPart + "|" +
                        series->seriesDescription + "\n";
                for (const auto& image : series->images)
                    text += "   I|" + image->referencedFileID + "|" + image->sopInstanceUID + "|" + image->sopClassUID +
                            "|" + image->transferSyntaxUID + "\n";
            }
        }
    }
    return text;
}

// A writable copy of the test data's DICOMDIR tree.
fs::path CopyTestTree(const TempDir& temp)
{
    const fs::path copy = temp / "medium";
    // Without an overwrite option this throws if the files are already there, so a TempDir can
    // hold only one such copy. Tests that need several use a TempDir for each.
    fs::copy(vqtest::TestDataDir() / "dicomdir", copy, fs::copy_options::recursive);
    // The copies take over the permissions of their sources, which may be read-only. The callers
    // patch, rename and delete files in the tree, and renaming or deleting needs write permission
    // on the folders too, so folders are not left out.
    for (const auto& entry : fs::recursive_directory_iterator(copy))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    return copy;
}

// Overwrites the value of an explicit-VR little-endian element in place, its length unchanged.
void PatchElement(const fs::path& file, std::uint16_t group, std::uint16_t element, const std::string& value)
{
    std::string bytes = vqtest::ReadFile(file);
    // Little-endian puts the low byte of each half first: (0004,1200) is searched as the bytes 04
    // 00 00 12. The first match in the file is taken, so the element must come before any other
    // place where these four bytes occur.
    const std::string tag = {static_cast<char>(group & 0xff), static_cast<char>(group >> 8),
                             static_cast<char>(element & 0xff), static_cast<char>(element >> 8)};
    const std::size_t at = bytes.find(tag);
    ASSERT_NE(at, std::string::npos);
    // After the four tag bytes come two for the VR, then a 16-bit length at offsets 6 and 7, low
    // byte first, and the value from offset 8. This holds for VRs with a short length such as UL
    // and SH, not for SQ or OB, whose length field is four bytes further on.
    const std::size_t length =
        static_cast<unsigned char>(bytes[at + 6]) | (static_cast<unsigned char>(bytes[at + 7]) << 8);
    // The value may be shorter but not longer. Directory records are linked by byte offsets into
    // the file, so a changed length would break the links behind it. A failed assertion ends only
    // this helper, not the test that called it.
    ASSERT_LE(value.size(), length);
    std::string padded = value;
    // Values starting with a digit are taken as UIDs and filled with null bytes, other text with
    // blanks, as DICOM pads them. A name of 12 characters in a field of 16 gets four blanks.
    padded.resize(length, value.empty() || std::isdigit(static_cast<unsigned char>(value[0])) ? '\0' : ' ');
    bytes.replace(at + 8, length, padded);
    vqtest::WriteFile(file, bytes);
}

void ZeroRootOffset(const fs::path& file)
{
    // (0004,1200) holds the offset of the root's first directory record as four bytes. The string
    // is built with a count because a literal of null characters would convert to an empty one. It
    // fills the field exactly, so no padding is added.
    PatchElement(file, 0x0004, 0x1200, std::string(4, '\0'));
}

class DicomDirReaderTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the fixture's tests can open the test
    // data without asking again. The tests declared with plain TEST need no test data and run in
    // any case.
    void SetUp() override
    {
        if (!vqtest::HaveTestData())
            GTEST_SKIP() << "no test data";
    }
    // Googletest makes a new fixture object for each test, so no files are shared between tests.
    TempDir temp_;
};

}  // namespace

TEST_F(DicomDirReaderTest, ReadsTheTestDataTreeAsDcmdumpShowsIt)
{
    const fs::path folder = vqtest::TestDataDir() / "dicomdir";
    // The reader works here on the test data itself, not on a copy. The bytes are kept to show at
    // the end that neither reading nor Clear() wrote to the DICOMDIR.
    const std::string before = vqtest::ReadFile(folder / "DICOMDIR");
    DicomDirReader reader(folder.string(), "DICOMDIR");
    ASSERT_TRUE(reader.IsRead());

    const std::vector<DumpedRecord> dump = DumpRecords(folder / "DICOMDIR", temp_);
    const auto patients = OfType(dump, {"PATIENT"});
    const auto studies = OfType(dump, {"STUDY"});
    const auto series = OfType(dump, {"SERIES"});
    const auto images = OfType(dump, kImageTypes);
    // Fixed counts, so that a dump that was not parsed cannot agree with a reader that found
    // nothing. They also stop the test before the lists are indexed.
    ASSERT_EQ(patients.size(), 2u);
    ASSERT_EQ(studies.size(), 6u);
    ASSERT_EQ(series.size(), 13u);
    ASSERT_EQ(images.size(), 31u);

    ASSERT_EQ(reader.GetRecordCount(), 2);
    // Runs on across the patients, because the dump's studies are one flat list while the reader's
    // hang under their patients. The total is checked after the loop.
    int studyCount = 0;
    for (int p = 0; p < 2; ++p) {
        const DicomDirPatientRecord& patient = *reader.GetRecord(p);
        EXPECT_EQ(patient.name, patients[p]->values.at("0010,0010"));
        EXPECT_EQ(patient.id, patients[p]->values.at("0010,0020"));
        EXPECT_EQ(patient.birthDate, "N-A");  // neither record has a birth date
        for (const auto& study : patient.studies) {
            const DumpedRecord& dumped = *studies[studyCount++];
            // Records point back to their parent, and the address must be that of the patient in
            // the tree, not of an equal copy. StudyOfFile climbs these links.
            EXPECT_EQ(study->owner, &patient);
            EXPECT_EQ(study->studyInstanceUID, dumped.values.at("0020,000d"));
            const std::string date = dumped.values.at("0008,0020");
            // The reader turns YYYYMMDD into MM/DD/YYYY: "20040826" gives "08" from position 4,
            // "26" from position 6 and "2004" from the start, so "08/26/2004".
            EXPECT_EQ(study->studyDate, date.substr(4, 2) + "/" + date.substr(6, 2) + "/" + date.substr(0, 4));
            EXPECT_EQ(study->studyTime, dumped.values.at("0008,0030"));
            EXPECT_EQ(study->accessionNumber, dumped.values.at("0008,0050"));
        }
    }
    EXPECT_EQ(studyCount, 6);
    // An index past the end or below zero gives a null pointer rather than a failure. The valid
    // ones here are 0 and 1.
    EXPECT_EQ(reader.GetRecord(2), nullptr);
    EXPECT_EQ(reader.GetRecord(-1), nullptr);

    const auto readSeries = AllSeries(reader);
    ASSERT_EQ(readSeries.size(), 13u);
    for (std::size_t i = 0; i < readSeries.size(); ++i) {
        EXPECT_EQ(readSeries[i]->seriesInstanceUID, series[i]->values.at("0020,000e"));
        EXPECT_EQ(readSeries[i]->modality, series[i]->values.at("0008,0060"));
    }
    const auto readImages = AllImages(reader);
    ASSERT_EQ(readImages.size(), 31u);
    for (std::size_t i = 0; i < readImages.size(); ++i) {
        SCOPED_TRACE(readImages[i]->referencedFileID);
        EXPECT_EQ(readImages[i]->referencedFileID, images[i]->values.at("0004,1500"));
        EXPECT_EQ(readImages[i]->sopInstanceUID, images[i]->values.at("0004,1511"));
        EXPECT_EQ(readImages[i]->sopClassUID, images[i]->values.at("0004,1510"));
        EXPECT_EQ(readImages[i]->transferSyntaxUID, images[i]->values.at("0004,1512"));
    }

    // Body parts come from each series' first image; the study without a description keeps none,
    // as its image has none either.
    std::vector<std::string> bodyParts;
    for (const auto* s : readSeries)
        bodyParts.push_back(s->bodyPart);
    EXPECT_NE(std::find(bodyParts.begin(), bodyParts.end(), "CSPINE"), bodyParts.end());
    EXPECT_NE(std::find(bodyParts.begin(), bodyParts.end(), "HEAD"), bodyParts.end());
    int emptyDescriptions = 0;
    for (int p = 0; p < 2; ++p)
        for (const auto& study : reader.GetRecord(p)->studies)
            emptyDescriptions += study->studyDescription.empty() ? 1 : 0;
    EXPECT_EQ(emptyDescriptions, 1);

    reader.Clear();
    EXPECT_EQ(reader.GetRecordCount(), 0);
    EXPECT_EQ(vqtest::ReadFile(folder / "DICOMDIR"), before);
}

TEST_F(DicomDirReaderTest, ACopyWithLowerCaseNamesReadsTheSame)
{
    const fs::path folder = vqtest::TestDataDir() / "dicomdir";
    DicomDirReader original(folder.string(), "DICOMDIR");
    ASSERT_TRUE(original.IsRead());

    const fs::path copy = CopyTestTree(temp_);
    // The paths are collected before anything is renamed, as renaming entries under a running
    // directory iterator could make it miss them or meet them twice. A child's path begins with
    // its parent's and is longer, so sorting in descending order puts it ahead of its folder.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(copy))
        entries.push_back(entry.path());
    // Deepest first, so a folder is renamed after its entries.
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
    for (const fs::path& path : entries) {
        std::string name = path.filename().string();
        // The lambda takes unsigned char because tolower is undefined for negative values, which a
        // plain char above 127 may have.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        fs::rename(path, path.parent_path() / name);
    }
    // An ISO 9660 version suffix on a file name is matched too.
    const fs::path firstImage = copy / "77654033" / "cr1" / "6154";
    ASSERT_TRUE(fs::exists(firstImage));
    fs::rename(firstImage, copy / "77654033" / "cr1" / "6154;1");

    // The DICOMDIR was renamed to lower case along with the rest, so on a case-sensitive file
    // system the reader has to match even this name without regard to case.
    DicomDirReader lower(copy.string(), "DICOMDIR");
    ASSERT_TRUE(lower.IsRead());
    // Equal texts show two things: the file IDs still come from the records and not from the names
    // on disk, and the image files were found, since the body parts are read from them.
    EXPECT_EQ(DescribeTree(lower), DescribeTree(original));
    // The lookup returns the path as it really stands on the disk, with lower-case folders and the
    // version suffix, not the spelling of the file ID.
    EXPECT_EQ(MediumFilePath(copy.string(), "77654033\\CR1\\6154"), (copy / "77654033" / "cr1" / "6154;1").string());
}

TEST_F(DicomDirReaderTest, EditedCopiesOfTheTestTree)
{
    const fs::path folder = vqtest::TestDataDir() / "dicomdir";
    DicomDirReader original(folder.string(), "DICOMDIR");
    ASSERT_TRUE(original.IsRead());
    const std::string expected = DescribeTree(original);

    struct Case {
        const char* name;
        bool zeroOffset;
        // Null leaves the version name in the file as it is. The makers' name is given in lower
        // case here and in upper case in later tests, so the reader has to accept both.
        const char* version;
        int patients;
    };
    // Two switches are combined. Only a zero offset together with the makers' name leads to the
    // sequential walk. A zero offset alone still counts as read, but with no patients, and with an
    // intact offset the name changes nothing.
    const Case cases[] = {
        {"zeroed offset and our makers' name: the sequential walk", true, "vostmodoct96", 2},
        {"zeroed offset alone: a medium without studies", true, nullptr, 0},
        {"our makers' name alone: the tree", false, "vostmodoct96", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const fs::path copy = CopyTestTree(temp);
        if (c.zeroOffset)
            ZeroRootOffset(copy / "DICOMDIR");
        if (c.version != nullptr)
            PatchElement(copy / "DICOMDIR", 0x0002, 0x0013, c.version);
        const std::string before = vqtest::ReadFile(copy / "DICOMDIR");
        DicomDirReader reader(copy.string(), "DICOMDIR");
        EXPECT_TRUE(reader.IsRead());
        EXPECT_EQ(reader.GetRecordCount(), c.patients);
        // The walk has to rebuild the same tree as the offsets do, field for field. The case
        // without patients has nothing to compare.
        if (c.patients > 0) {
            EXPECT_EQ(DescribeTree(reader), expected);
        }
        EXPECT_EQ(vqtest::ReadFile(copy / "DICOMDIR"), before);
    }
}

TEST_F(DicomDirReaderTest, CompletionEndsAtTheFirstFileThatDoesNotLoad)
{
    const fs::path copy = CopyTestTree(temp_);
    DicomDirReader full(copy.string(), "DICOMDIR");
    ASSERT_TRUE(full.IsRead());
    const auto series = AllSeries(full);
    ASSERT_GE(series.size(), 3u);
    // Makes sure the third series gets a body part when no file is missing. Only then does its
    // empty one further down show that completion stopped.
    ASSERT_FALSE(series[2]->bodyPart.empty());

    // Removes the first image of the second series, the file its body part is read from. The first
    // series is completed before that point and keeps its value, while the third stays empty
    // although its own files are still there.
    fs::remove(MediumFilePath(copy.string(), series[1]->images.front()->referencedFileID));
    DicomDirReader cut(copy.string(), "DICOMDIR");
    ASSERT_TRUE(cut.IsRead());
    const auto cutSeries = AllSeries(cut);
    EXPECT_EQ(cutSeries[0]->bodyPart, series[0]->bodyPart);
    EXPECT_TRUE(cutSeries[1]->bodyPart.empty());
    EXPECT_TRUE(cutSeries[2]->bodyPart.empty());
}

namespace {

// A DICOMDIR made here with dcmmkdir over copies of test files under DICOM file names.
struct MadeMedium {
    fs::path folder;
    std::vector<DumpedRecord> dump;
};

MadeMedium MakeWithDcmmkdir(const TempDir& temp, const std::string& name, const std::string& profile,
                            const std::vector<std::pair<std::string, fs::path>>& files)
{
    // The name must be new within the TempDir, since copy_file throws when the target already
    // exists.
    MadeMedium medium{temp / name, {}};
    for (const auto& [id, source] : files) {
        // The ID is written with forward slashes to serve as a path. In the DICOMDIR the same file
        // stands with backslashes: "SR/SR000001" becomes "SR\SR000001".
        const fs::path target = medium.folder / id;
        fs::create_directories(target.parent_path());
        fs::copy_file(source, target);
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    }
    const fs::path log = temp / (name + ".log");
    EXPECT_EQ(vqtest::RunToolToFile("dcmmkdir",
                                    {"-q", "+r", "+I", profile, "+id", medium.folder.string(), "+D",
                                     (medium.folder / "DICOMDIR").string()},
                                    log),
              0);
    medium.dump = DumpRecords(medium.folder / "DICOMDIR", temp);
    return medium;
}

// Every image-level record of the reader matches the DICOMDIR's, in order.
void ExpectImagesAsDumped(const DicomDirReader& reader, const std::vector<DumpedRecord>& dump)
{
    const auto dumped = OfType(dump, kImageTypes);
    const auto images = AllImages(reader);
    // Ends only this helper when the counts differ. Two empty lists pass, so callers check
    // separately that there are images.
    ASSERT_EQ(images.size(), dumped.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(images[i]->referencedFileID);
        EXPECT_EQ(images[i]->referencedFileID, dumped[i]->values.at("0004,1500"));
        EXPECT_EQ(images[i]->sopClassUID, dumped[i]->values.at("0004,1510"));
        EXPECT_EQ(images[i]->sopInstanceUID, dumped[i]->values.at("0004,1511"));
        EXPECT_EQ(images[i]->transferSyntaxUID, dumped[i]->values.at("0004,1512"));
    }
}

const DicomDirStudyRecord* StudyOfFile(const DicomDirReader& reader, const std::string& fileID)
{
    for (const auto* image : AllImages(reader)) {
        // The ID must match exactly, with backslashes. The two owner steps go from the image to
        // its series and on to its study.
        if (image->referencedFileID == fileID)
            return image->owner->owner;
    }
    return nullptr;
}

}  // namespace

TEST_F(DicomDirReaderTest, ReadsDicomDirsMadeByDcmmkdir)
{
    const fs::path data = vqtest::TestDataDir();
    std::vector<std::pair<std::string, fs::path>> files = {
        {"MR/MR000001", data / "MR_small.dcm"},
        {"SR/SR000001", data / "test-SR.dcm"},
        {"PS/PS000001", data / "gsps-lut" / "prLUTs.dcm"},
        {"PS/IM000001", data / "gsps-lut" / "imageForPrLUTs.dcm"},
    };
    int n = 0;
    // A component of a DICOM file ID has at most eight characters. Adding 10000 keeps the number
    // at five digits, so the first file becomes "PET10001", just eight long. The next loop counts
    // on from the same n, with six digits after "KO".
    for (const auto& entry : fs::directory_iterator(data / "kos-pet" / "images"))
        files.emplace_back("KO/PET" + std::to_string(10000 + ++n), entry.path());
    for (const auto& entry : fs::directory_iterator(data / "kos-pet" / "kos"))
        files.emplace_back("KO/KO" + std::to_string(100000 + ++n), entry.path());
    const MadeMedium medium = MakeWithDcmmkdir(temp_, "general", "-Pgp", files);

    DicomDirReader reader(medium.folder.string(), "DICOMDIR");
    ASSERT_TRUE(reader.IsRead());
    ASSERT_EQ(reader.GetRecordCount(), static_cast<int>(OfType(medium.dump, {"PATIENT"}).size()));
    // Keeps the comparison that follows from passing on two empty or nearly empty lists.
    ASSERT_GT(AllImages(reader).size(), 10u);
    ExpectImagesAsDumped(reader, medium.dump);

    const DicomDirStudyRecord* sr = StudyOfFile(reader, "SR\\SR000001");
    const DicomDirStudyRecord* ps = StudyOfFile(reader, "PS\\PS000001");
    const DicomDirStudyRecord* mr = StudyOfFile(reader, "MR\\MR000001");
    ASSERT_TRUE(sr && ps && mr);
    EXPECT_TRUE(sr->hasStructuredReport && !sr->hasKeyObject);
    // A presentation state is an image-level record but sets neither flag, just like a plain
    // image.
    EXPECT_TRUE(!ps->hasStructuredReport && !ps->hasKeyObject);
    EXPECT_TRUE(!mr->hasStructuredReport && !mr->hasKeyObject);
    const DicomDirStudyRecord* ko = nullptr;
    for (const auto* image : AllImages(reader)) {
        // Directory order is not fixed, so the number in a key object's file name cannot be relied
        // on. The study is found by SOP class instead.
        if (DicomDirReader::RecordTypeForSopClass(image->sopClassUID) == "KO")
            ko = image->owner->owner;
    }
    ASSERT_NE(ko, nullptr);
    // A key object must not count as a structured report as well, although its SOP class UID lies
    // below the one for SR documents.
    EXPECT_TRUE(ko->hasKeyObject && !ko->hasStructuredReport);
    EXPECT_EQ(AllSeries(reader).front()->modality.empty(), false);
}

TEST_F(DicomDirReaderTest, ReadsDcmmkdirDvdProfilesWithCompressedFiles)
{
    const fs::path data = vqtest::TestDataDir();
    struct Case {
        const char* profile;
        const char* file;
    };
    // The profile becomes part of the folder's name, giving "dvd-Pdv" and "dvd-Pd2", so both media
    // fit into one TempDir without meeting.
    for (const Case& c : {Case{"-Pdv", "SC_rgb_jpeg_dcmtk.dcm"}, Case{"-Pd2", "JPEG2000.dcm"}}) {
        SCOPED_TRACE(c.profile);
        const MadeMedium medium =
            MakeWithDcmmkdir(temp_, std::string("dvd") + c.profile, c.profile, {{"IMAGES/IM000001", data / c.file}});
        DicomDirReader reader(medium.folder.string(), "DICOMDIR");
        ASSERT_TRUE(reader.IsRead());
        ExpectImagesAsDumped(reader, medium.dump);
        ASSERT_EQ(AllImages(reader).size(), 1u);
        EXPECT_FALSE(AllImages(reader).front()->transferSyntaxUID.empty());
    }
}

TEST(DicomDirReaderSopClass, KindsOfSopClasses)
{
    // UIDs are matched by whole components, not by leading text: "88.59" is KO, but "88.590" is
    // merely something below "88" and so SR. "1234" does not match through the "1", "12" or "128"
    // it begins with. The more specific KO has to win over SR, and an empty UID gives OT.
    const std::pair<const char*, const char*> cases[] = {
        {"", "OT"},
        {"1.2.840.10008.5.1.4.1.1.1", "IM"},
        {"1.2.840.10008.5.1.4.1.1.1.1", "IM"},
        {"1.2.840.10008.5.1.4.1.1.2", "IM"},
        {"1.2.840.10008.5.1.4.1.1.4.1", "IM"},
        {"1.2.840.10008.5.1.4.1.1.7", "IM"},
        {"1.2.840.10008.5.1.4.1.1.12.1", "IM"},
        {"1.2.840.10008.5.1.4.1.1.20", "IM"},
        {"1.2.840.10008.5.1.4.1.1.77.1.4", "IM"},
        {"1.2.840.10008.5.1.4.1.1.77.1.5.3", "OT"},
        {"1.2.840.10008.5.1.4.1.1.128", "IM"},
        {"1.2.840.10008.5.1.4.1.1.481.2", "IM"},
        {"1.2.840.10008.5.1.4.1.1.11.1", "PS"},
        {"1.2.840.10008.5.1.4.1.1.11", "PS"},
        {"1.2.840.10008.5.1.4.1.1.88.22", "SR"},
        {"1.2.840.10008.5.1.4.1.1.88", "SR"},
        {"1.2.840.10008.5.1.4.1.1.88.59", "KO"},
        {"1.2.840.10008.5.1.4.1.1.88.590", "SR"},
        {"1.2.840.10008.5.1.4.1.1.104.1", "OT"},
        {"1.2.840.10008.5.1.4.1.1.1234", "OT"},  // neither the class nor one below it
        {"1.2.840.10008.5.1.4.1.1.9.1.1", "OT"},
    };
    for (const auto& [uid, kind] : cases)
        EXPECT_EQ(DicomDirReader::RecordTypeForSopClass(uid), kind) << uid;
}

namespace {

DcmDirectoryRecord* AddRecord(DcmDirectoryRecord& parent, E_DirRecType type,
                              const std::vector<std::pair<DcmTagKey, std::string>>& values)
{
    // No referenced file is given, so the toolkit derives nothing from one and the record carries
    // just the values passed in. This is how file IDs get in that dcmmkdir would not write.
    auto* record = new DcmDirectoryRecord(type, nullptr, OFFilename());
    for (const auto& [tag, value] : values)
        record->putAndInsertString(tag, value.c_str());
    // The parent takes ownership of the record. The returned pointer serves to hang further
    // records below it and is valid only as long as the directory object.
    parent.insertSub(record);
    return record;
}

}  // namespace

TEST_F(DicomDirReaderTest, HostileFileIDsNeverLeaveTheMedium)
{
    // Made here: a medium at temp/disc/medium, an MR image at temp/x (where "..\..\x" would
    // lead) and in temp/outside, a link on the medium to temp/outside.
    const fs::path medium = temp_ / "disc" / "medium";
    fs::create_directories(medium / "A");
    fs::create_directories(temp_ / "outside");
    const fs::path mr = vqtest::TestDataDir() / "MR_small.dcm";
    const fs::path ct = vqtest::TestDataDir() / "dicomdir" / "77654033" / "CT2" / "17106";
    // A real image that can be read, so a reader following "..\..\x" from temp/disc/medium up two
    // folders would find something instead of failing on a missing file.
    fs::copy_file(mr, temp_ / "x");
    fs::copy_file(mr, temp_ / "outside" / "IMG");
    fs::copy_file(mr, medium / "C");
    // A CT here and an MR at C, so the modality read back tells which of the two files on the
    // medium was opened.
    fs::copy_file(ct, medium / "A" / "B");
    fs::create_directory_symlink(temp_ / "outside", medium / "LINK");
    {
        DcmDicomDir dir((medium / "DICOMDIR").c_str(), "HOSTILE");
        DcmDirectoryRecord* patient = AddRecord(dir.getRootRecord(), ERT_Patient, {{DCM_PatientID, "H1"}});
        DcmDirectoryRecord* study = AddRecord(*patient, ERT_Study, {{DCM_StudyInstanceUID, "1.2.3"}});
        // The first three IDs climb above the medium, with backslashes or slashes, and must
        // vanish. "\C" only has an empty first part and becomes "C", and the doubled backslash in
        // the second series collapses to "A\B". The last ID looks harmless as text and leaves the
        // medium only through the link.
        const std::vector<std::vector<std::string>> series = {
            {"..\\..\\x", "A\\..\\..\\B", "A/../../B", "\\C"},
            {"A\\\\B"},
            {"LINK\\IMG"},
        };
        int uid = 0;
        for (const auto& ids : series) {
            // No modality is set on the series record, so one that shows up in the reader's tree
            // must have come from opening an image file.
            DcmDirectoryRecord* s =
                AddRecord(*study, ERT_Series, {{DCM_SeriesInstanceUID, "1.2.3." + std::to_string(++uid)}});
            for (const std::string& id : ids)
                AddRecord(*s, ERT_Image,
                          {{DCM_ReferencedFileID, id},
                           {DCM_ReferencedSOPInstanceUIDInFile, "1.2.3.4." + std::to_string(++uid)}});
        }
        ASSERT_TRUE(dir.write(EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_withoutGL).good());
    }

    DicomDirReader reader(medium.string(), "DICOMDIR");
    ASSERT_TRUE(reader.IsRead());
    const auto series = AllSeries(reader);
    ASSERT_EQ(series.size(), 3u);
    // One image is left of four, and its ID decides the matter: temp/x is a copy of the same MR as
    // C, so the modality alone could not tell them apart.
    ASSERT_EQ(series[0]->GetImageCount(), 1);
    EXPECT_EQ(series[0]->images[0]->referencedFileID, "C");
    EXPECT_EQ(series[0]->modality, "MR");
    ASSERT_EQ(series[1]->GetImageCount(), 1);
    EXPECT_EQ(series[1]->images[0]->referencedFileID, "A\\B");
    EXPECT_EQ(series[1]->modality, "CT");
    // The record itself is kept, since its ID has no step upwards. Only the file behind it is
    // refused: no modality is read and MediumFilePath gives an empty path.
    ASSERT_EQ(series[2]->GetImageCount(), 1);
    EXPECT_EQ(series[2]->modality, "");  // the file behind the link stays unread

    EXPECT_EQ(MediumFilePath(medium.string(), "C"), (medium / "C").string());
    EXPECT_EQ(MediumFilePath(medium.string(), "A\\B"), (medium / "A" / "B").string());
    EXPECT_EQ(MediumFilePath(medium.string(), series[2]->images[0]->referencedFileID), "");
}

TEST(DicomDirReaderMediumPath, PathsOfNames)
{
    TempDir temp;
    const std::string folder = temp.str();
    // Only A exists, and no B, so the table also covers names with nothing behind them.
    fs::create_directories(temp / "A");
    // An empty result means that there is no path on the medium. Steps upwards are weighed against
    // the depth reached: "A\..\B" stays within the folder and is kept as written, while
    // "A\..\..\x" goes one step too far. In "a\b" the first part takes the spelling of the
    // existing A, and the missing b stays as given.
    const std::pair<const char*, std::string> cases[] = {
        {"", ""},
        {"\\\\", ""},
        {"A\\B", folder + "/A/B"},
        {"\\A", folder + "/A"},
        {"A/B", folder + "/A/B"},
        {"/etc/passwd", folder + "/etc/passwd"},  // an absolute name is still one below the folder
        {"..\\x", ""},
        {"A\\..\\..\\x", ""},
        {"A\\..\\B", folder + "/A/../B"},
        {"a\\b", folder + "/A/b"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(MediumFilePath(folder, name), path) << name;
}

namespace {

// A DICOMDIR made here without root offsets, whose records only the sequential walk of our
// makers' media reads: each record is a type and, for image-level records, a SOP class.
void WriteSequentialDicomDir(const fs::path& file, const std::vector<std::pair<std::string, std::string>>* records)
{
    DcmFileFormat format;
    format.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPClassUID, UID_MediaStorageDirectoryStorage);
    DcmDataset* data = format.getDataset();
    data->putAndInsertString(DCM_FileSetID, "SEQUENTIAL");
    // A null pointer leaves the record sequence out altogether, while an empty list writes a
    // sequence without items. The reader must tell the two apart: the first is a failed read, the
    // second a medium without patients.
    if (records != nullptr) {
        data->insertEmptyElement(DCM_DirectoryRecordSequence);
        int n = 0;
        for (const auto& [type, sopClass] : *records) {
            DcmItem* item = nullptr;
            // Item number -2 asks the toolkit to append a new item, so the records stand in the
            // file in the order of the list. That order is all the walk has to build the tree
            // from.
            ASSERT_TRUE(data->findOrCreateSequenceItem(DCM_DirectoryRecordSequence, item, -2).good());
            item->putAndInsertString(DCM_DirectoryRecordType, type.c_str());
            // Numbered by position among all records, not among patients, so a patient's ID shows
            // which record it was read from.
            item->putAndInsertString(DCM_PatientID, ("P" + std::to_string(++n)).c_str());
            if (!sopClass.empty())
                item->putAndInsertString(DCM_ReferencedSOPClassUIDInFile, sopClass.c_str());
        }
    }
    ASSERT_TRUE(format.saveFile(file.c_str(), EXS_LittleEndianExplicit).good());
    // Patched in the finished file, because the toolkit fills in its own version name when saving.
    PatchElement(file, 0x0002, 0x0013, "VOSTMODOCT96");
}

}  // namespace

TEST_F(DicomDirReaderTest, SequentialWalkOfOurMakersMedia)
{
    using Records = std::vector<std::pair<std::string, std::string>>;
    const std::string ko = "1.2.840.10008.5.1.4.1.1.88.59";
    struct Case {
        const char* name;
        std::optional<Records> records;
        bool read;
        // Patients expected in the tree even when the read fails: what the walk had built before
        // the misplaced record stays.
        int patients;
        int studiesOfLast;
    };
    // A record needs its parent level open before it. PATIENT, STUDY, IMAGE fails at the image,
    // leaving one patient with one study. The last case has ten records: the private one is
    // skipped without ending the walk, and the second patient ends up with two studies.
    const Case cases[] = {
        {"no record sequence", std::nullopt, false, 0, 0},
        {"an empty record sequence", Records{}, true, 0, 0},
        {"a study before any patient", Records{{"STUDY", ""}}, false, 0, 0},
        {"a series before a study", Records{{"PATIENT", ""}, {"SERIES", ""}}, false, 1, 0},
        {"an image before a series", Records{{"PATIENT", ""}, {"STUDY", ""}, {"IMAGE", ""}}, false, 1, 1},
        {"a whole tree, private records skipped",
         Records{{"PATIENT", ""},
                 {"STUDY", ""},
                 {"SERIES", ""},
                 {"IMAGE", ""},
                 {"PRIVATE", ""},
                 {"PATIENT", ""},
                 {"STUDY", ""},
                 {"STUDY", ""},
                 {"SERIES", ""},
                 {"KEY OBJECT DOC", ko}},
         true, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        WriteSequentialDicomDir(temp / "DICOMDIR", c.records ? &*c.records : nullptr);
        const std::string before = vqtest::ReadFile(temp / "DICOMDIR");
        DicomDirReader reader(temp.str(), "DICOMDIR");
        EXPECT_EQ(reader.IsRead(), c.read);
        ASSERT_EQ(reader.GetRecordCount(), c.patients);
        if (c.patients > 0) {
            EXPECT_EQ(reader.GetRecord(c.patients - 1)->GetStudyCount(), c.studiesOfLast);
        }
        // Clear() has to work on the partial tree of a failed read as well.
        reader.Clear();
        EXPECT_EQ(reader.GetRecordCount(), 0);
        EXPECT_EQ(vqtest::ReadFile(temp / "DICOMDIR"), before);
    }

    TempDir temp;
    // Index 5 is the whole tree, the last row of the table. It must follow if rows are added
    // before it or reordered.
    const Records tree = cases[5].records.value();
    WriteSequentialDicomDir(temp / "DICOMDIR", &tree);
    DicomDirReader reader(temp.str(), "DICOMDIR");
    ASSERT_TRUE(reader.IsRead());
    const DicomDirPatientRecord* last = reader.GetRecord(1);
    // The second patient is the sixth record, with the skipped private one counted, hence P6 and
    // not P2.
    EXPECT_EQ(last->id, "P6");
    // The flag belongs to the one study that holds the key object and must not spread to its
    // sibling under the same patient.
    EXPECT_FALSE(last->studies[0]->hasKeyObject);
    EXPECT_TRUE(last->studies[1]->hasKeyObject);
    EXPECT_EQ(last->studies[1]->series[0]->images[0]->sopClassUID, ko);
    EXPECT_EQ(reader.GetRecord(0)->studies[0]->series[0]->GetImageCount(), 1);
}

TEST_F(DicomDirReaderTest, FilesThatAreNoDicomDir)
{
    TempDir notDicom;
    vqtest::WriteFile(notDicom / "DICOMDIR", "This is no DICOM file at all.\n");
    DicomDirReader text(notDicom.str(), "DICOMDIR");
    EXPECT_FALSE(text.IsRead());
    EXPECT_EQ(vqtest::ReadFile(notDicom / "DICOMDIR"), "This is no DICOM file at all.\n");

    TempDir image;
    fs::copy_file(vqtest::TestDataDir() / "MR_small.dcm", image / "DICOMDIR");
    const std::string before = vqtest::ReadFile(image / "DICOMDIR");
    DicomDirReader imageReader(image.str(), "DICOMDIR");
    // An ordinary image under this name loads as DICOM but has no directory records, so it counts
    // as read with nothing in it, unlike the text file above.
    EXPECT_TRUE(imageReader.IsRead());
    EXPECT_EQ(imageReader.GetRecordCount(), 0);
    EXPECT_EQ(vqtest::ReadFile(image / "DICOMDIR"), before);

    TempDir empty;
    DicomDirReader missing(empty.str(), "DICOMDIR");
    EXPECT_FALSE(missing.IsRead());
    // Looking for a DICOMDIR that is not there must not create one.
    EXPECT_FALSE(fs::exists(empty / "DICOMDIR"));
}

TEST_F(DicomDirReaderTest, ARootOfPrivateRecordsIsAMediumWithoutStudies)
{
    // Made here: a DICOMDIR whose only root record is private, under our makers' name.
    {
        DcmDicomDir dir((temp_ / "DICOMDIR").c_str(), "PRIVATE");
        AddRecord(dir.getRootRecord(), ERT_Private, {{DCM_PrivateRecordUID, "1.2.3.4.5"}});
        ASSERT_TRUE(dir.write(EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_withoutGL).good());
    }
    // The makers' name alone must not make this a failed read. The root offset is intact, so the
    // tree is used, and it simply holds no patient.
    PatchElement(temp_ / "DICOMDIR", 0x0002, 0x0013, "VOSTMODOCT96");
    DicomDirReader reader(temp_.str(), "DICOMDIR");
    EXPECT_TRUE(reader.IsRead());
    EXPECT_EQ(reader.GetRecordCount(), 0);
}

TEST_F(DicomDirReaderTest, AToolkitExceptionOnADamagedFileIsAFailedRead)
{
    const fs::path copy = CopyTestTree(temp_);
    const std::string bytes = vqtest::DicomDirTheToolkitThrowsOn();
    ASSERT_FALSE(bytes.empty());
    vqtest::WriteFile(copy / "DICOMDIR", bytes);
    // Confirms with the toolkit's own program that these bytes cannot be read, so the failed read
    // below is down to the file. The image files of the copied tree are all in place.
    EXPECT_NE(vqtest::RunToolToFile("dcmdump", {"-q", (copy / "DICOMDIR").string()}, temp_ / "dump.txt"), 0);

    // The toolkit's parser is not exception-safe: what it had read when it threw stays allocated.
#if defined(VQ_ASAN)
    __lsan::ScopedDisabler toolkitLeaks;
#endif
    // The exception has to be caught inside the constructor, as it would otherwise end the test
    // here. The outcome is a reader that reports a failed read, holds no records and has left the
    // file as it was.
    DicomDirReader reader(copy.string(), "DICOMDIR");
    EXPECT_FALSE(reader.IsRead());
    EXPECT_EQ(reader.GetRecordCount(), 0);
    EXPECT_EQ(vqtest::ReadFile(copy / "DICOMDIR"), bytes);
}
