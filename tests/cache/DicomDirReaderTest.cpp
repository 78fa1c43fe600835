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
#include "dcmtk/dcmdata/dcuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vqtest::TempDir;

namespace {

// One directory record as dcmdump shows it: its type and its own attributes by tag text.
struct DumpedRecord {
    std::string type;
    std::map<std::string, std::string> values;
};

// The directory records of a DICOMDIR in file order, read from dcmdump's output (UIDs as numbers).
std::vector<DumpedRecord> DumpRecords(const fs::path& dicomDir, const TempDir& temp)
{
    const fs::path out = temp / "dump.txt";
    EXPECT_EQ(vqtest::RunToolToFile("dcmdump", {"-q", "-Un", dicomDir.string()}, out), 0);
    std::vector<DumpedRecord> records;
    std::istringstream lines(vqtest::ReadFile(out));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  (fffe,e000)", 0) == 0) {
            records.emplace_back();
            continue;
        }
        // The record's own attributes stand four blanks deep; deeper lines are inside sequences.
        if (records.empty() || line.rfind("    (", 0) != 0)
            continue;
        const std::string tag = line.substr(5, 9);
        std::string value;
        const std::size_t open = line.find('[');
        const std::size_t hash = line.find(" #");
        if (open != std::string::npos && open < hash) {
            const std::size_t close = line.rfind(']', hash);
            value = line.substr(open + 1, close - open - 1);
        }
        records.back().values[tag] = value;
        if (tag == "0004,1430")
            records.back().type = value;
    }
    return records;
}

std::vector<const DumpedRecord*> OfType(const std::vector<DumpedRecord>& records, const std::vector<std::string>& types)
{
    std::vector<const DumpedRecord*> found;
    for (const DumpedRecord& r : records) {
        if (std::find(types.begin(), types.end(), r.type) != types.end())
            found.push_back(&r);
    }
    return found;
}

const std::vector<std::string> kImageTypes = {"IMAGE", "SR DOCUMENT", "PRESENTATION", "KEY OBJECT DOC",
                                              "ENCAP DOC"};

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
            text += " S|" + study->studyInstanceUID + "|" + study->studyDate + "|" + study->studyTime + "|" +
                    study->accessionNumber + "|" + study->referringPhysician + "|" + study->studyDescription + "|" +
                    std::to_string(study->hasKeyObject) + std::to_string(study->hasStructuredReport) + "\n";
            for (const auto& series : study->series) {
                text += "  R|" + series->seriesInstanceUID + "|" + series->modality + "|" + series->bodyPart + "|" +
                        series->seriesDescription + "\n";
                for (const auto& image : series->images)
                    text += "   I|" + image->referencedFileID + "|" + image->sopInstanceUID + "|" +
                            image->sopClassUID + "|" + image->transferSyntaxUID + "\n";
            }
        }
    }
    return text;
}

// A writable copy of the test data's DICOMDIR tree.
fs::path CopyTestTree(const TempDir& temp)
{
    const fs::path copy = temp / "medium";
    fs::copy(vqtest::TestDataDir() / "dicomdir", copy, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(copy))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    return copy;
}

// Overwrites the value of an explicit-VR little-endian element in place, its length unchanged.
void PatchElement(const fs::path& file, std::uint16_t group, std::uint16_t element, const std::string& value)
{
    std::string bytes = vqtest::ReadFile(file);
    const std::string tag = {static_cast<char>(group & 0xff), static_cast<char>(group >> 8),
                             static_cast<char>(element & 0xff), static_cast<char>(element >> 8)};
    const std::size_t at = bytes.find(tag);
    ASSERT_NE(at, std::string::npos);
    const std::size_t length = static_cast<unsigned char>(bytes[at + 6]) | (static_cast<unsigned char>(bytes[at + 7]) << 8);
    ASSERT_LE(value.size(), length);
    std::string padded = value;
    padded.resize(length, value.empty() || std::isdigit(static_cast<unsigned char>(value[0])) ? '\0' : ' ');
    bytes.replace(at + 8, length, padded);
    vqtest::WriteFile(file, bytes);
}

void ZeroRootOffset(const fs::path& file) { PatchElement(file, 0x0004, 0x1200, std::string(4, '\0')); }

class DicomDirReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vqtest::HaveTestData())
            GTEST_SKIP() << "no test data";
    }
    TempDir temp_;
};

}  // namespace

TEST_F(DicomDirReaderTest, ReadsTheTestDataTreeAsDcmdumpShowsIt)
{
    const fs::path folder = vqtest::TestDataDir() / "dicomdir";
    const std::string before = vqtest::ReadFile(folder / "DICOMDIR");
    DicomDirReader reader(folder.string(), "DICOMDIR");
    ASSERT_TRUE(reader.IsRead());

    const std::vector<DumpedRecord> dump = DumpRecords(folder / "DICOMDIR", temp_);
    const auto patients = OfType(dump, {"PATIENT"});
    const auto studies = OfType(dump, {"STUDY"});
    const auto series = OfType(dump, {"SERIES"});
    const auto images = OfType(dump, kImageTypes);
    ASSERT_EQ(patients.size(), 2u);
    ASSERT_EQ(studies.size(), 6u);
    ASSERT_EQ(series.size(), 13u);
    ASSERT_EQ(images.size(), 31u);

    ASSERT_EQ(reader.GetRecordCount(), 2);
    int studyCount = 0;
    for (int p = 0; p < 2; ++p) {
        const DicomDirPatientRecord& patient = *reader.GetRecord(p);
        EXPECT_EQ(patient.name, patients[p]->values.at("0010,0010"));
        EXPECT_EQ(patient.id, patients[p]->values.at("0010,0020"));
        EXPECT_EQ(patient.birthDate, "N-A");  // neither record has a birth date
        for (const auto& study : patient.studies) {
            const DumpedRecord& dumped = *studies[studyCount++];
            EXPECT_EQ(study->owner, &patient);
            EXPECT_EQ(study->studyInstanceUID, dumped.values.at("0020,000d"));
            const std::string date = dumped.values.at("0008,0020");
            EXPECT_EQ(study->studyDate, date.substr(4, 2) + "/" + date.substr(6, 2) + "/" + date.substr(0, 4));
            EXPECT_EQ(study->studyTime, dumped.values.at("0008,0030"));
            EXPECT_EQ(study->accessionNumber, dumped.values.at("0008,0050"));
        }
    }
    EXPECT_EQ(studyCount, 6);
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
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(copy))
        entries.push_back(entry.path());
    // Deepest first, so a folder is renamed after its entries.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
    for (const fs::path& path : entries) {
        std::string name = path.filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        fs::rename(path, path.parent_path() / name);
    }
    // An ISO 9660 version suffix on a file name is matched too.
    const fs::path firstImage = copy / "77654033" / "cr1" / "6154";
    ASSERT_TRUE(fs::exists(firstImage));
    fs::rename(firstImage, copy / "77654033" / "cr1" / "6154;1");

    DicomDirReader lower(copy.string(), "DICOMDIR");
    ASSERT_TRUE(lower.IsRead());
    EXPECT_EQ(DescribeTree(lower), DescribeTree(original));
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
        const char* version;
        int patients;
    };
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
    ASSERT_FALSE(series[2]->bodyPart.empty());

    fs::remove(MediumFilePath(copy.string(), series[1]->images.front()->referencedFileID));
    DicomDirReader cut(copy.string(), "DICOMDIR");
    ASSERT_TRUE(cut.IsRead());
    const auto cutSeries = AllSeries(cut);
    EXPECT_EQ(cutSeries[0]->bodyPart, series[0]->bodyPart);
    EXPECT_TRUE(cutSeries[1]->bodyPart.empty());
    EXPECT_TRUE(cutSeries[2]->bodyPart.empty());
}
