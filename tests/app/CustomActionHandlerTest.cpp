// The placeholders of a custom action filled from a real series of test files: names in both
// bracket forms and any case, cancelled names, values of the study and its server, the DICOM
// attributes of the image's file (checked against dcmdump), the substitute image of the order
// windows, the list files and the HTML form of a value.

#include "app/CustomActionHandler.h"

#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <QProcess>
#include <QStringList>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// dcmdump's value of the attribute in the file (the text between its brackets).
std::string DcmdumpValue(const fs::path& file, const std::string& keyword)
{
    QProcess dump;
    // -Un keeps UIDs as numbers. With names mapped, dcmdump would print a well-known transfer
    // syntax without brackets and the search below would find no value.
    dump.start("dcmdump", {"-Un", "+P", QString::fromStdString(keyword), QString::fromStdString(file.string())});
    EXPECT_TRUE(dump.waitForFinished(30000));
    const std::string out = dump.readAllStandardOutput().toStdString();
    const std::size_t open = out.find('[');
    const std::size_t close = out.rfind(']');
    // The value runs from the first opening to the last closing bracket, so brackets inside it
    // survive. An absent attribute has no pair and gives an empty string.
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    return out.substr(open + 1, close - open - 1);
}

// Picks files whose names begin with "sfl", in whatever order the directory yields them, so
// callers must not rely on which comes first.
std::vector<fs::path> ListFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("sfl", 0) == 0)
            files.push_back(entry.path());
    return files;
}

// A patient from a medium (its images' paths are used as they stand) with one study of a
// server nobody configured: a series of two real files and the substitute image's empty series.
struct PlaceholderFixture : ::testing::Test {
    PlaceholderFixture()
    {
        media.OnMedium = true;
        patient = std::make_unique<APatient>(CObjID("nosuchserver", "Site A", "PID-7"), "", "", &media);
        patient->PatientName = "Doe^Jane";
        auto owned = std::make_unique<AStudy>();
        owned->id = CObjID("nosuchserver", "Site A", "1.2.3.4");
        owned->AccessionNumber = "ACC42";
        // Date and time share this one field; the placeholder test expects them apart, as 20240102
        // and 101500.
        owned->StudyArrivedDate = "20240102 101500";
        owned->StudyTime = "143000";
        study = patient->AddStudy(std::move(owned));
        auto series = std::make_unique<ASeries>();
        series->SeriesInstanceUID = "1.2.3.4.5";
        for (const char* name : {"MR_small.dcm", "JPEG2000.dcm"}) {
            auto image = std::make_unique<AImage>();
            image->fullLocalPath = (vqtest::TestDataDir() / name).string();
            image->fileName = name;
            image->ImageSopUID = std::string("sop-") + name;
            image->parentSeries = series.get();
            series->images.push_back(std::move(image));
        }
        // The raw pointers stay valid after the moves below, since moving a unique_ptr hands over
        // ownership and leaves the object where it is.
        first = series->images.front().get();
        study->AddSeries(std::move(series));
        auto empty = std::make_unique<ASeries>();
        auto image = std::make_unique<AImage>();
        image->parentSeries = empty.get();
        // This image has a parent series but no path, file name or UID, which is what makes it the
        // substitute.
        substitute = image.get();
        empty->images.push_back(std::move(image));
        study->AddSeries(std::move(empty));
    }

    // Takes the text by value because the handler rewrites it in place; the caller's template
    // stays as it was.
    std::string Fill(const AImage* image, std::string text, bool html = false)
    {
        CCustomActionHandler handler;
        EXPECT_TRUE(handler.PreprocessingCommandLine(image, text, html));
        return text;
    }

    vqtest::TempDir dir;
    // Declared after dir because it is built from it. List files then land in the test's own
    // folder, where ListFiles can count them.
    vqtest::ScopedEnv tmp{"TMPDIR", dir.str()};
    vqtest::LogCapture log{dir};
    // Must stand before patient, which is given its address, so that it is also destroyed after
    // it.
    MediaSourceInfo media;
    std::unique_ptr<APatient> patient;
    AStudy* study = nullptr;
    AImage* first = nullptr;
    AImage* substitute = nullptr;
};

TEST_F(PlaceholderFixture, FillsNamesOfBothFormsAndLeavesOthers)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // A name counts only when it is all letters between brackets of one kind: "{Patient Name}",
    // "{Name2}" and "{AccessionNumber]" stay as typed. A well-formed name without a value becomes
    // empty, so "{} {NoSuchAttributeAnywhere}" shrinks to the single space between. The time
    // 143000 turns into 02:30 PM, and the unconfigured server leaves host and port blank.
    const Case cases[] = {
        {"no placeholders at all", "no placeholders at all"},
        {"{patientname} and [PATIENTNAME]", "Doe^Jane and Doe^Jane"},
        {"{Patient Name} {Name2} {PatientName", "{Patient Name} {Name2} {PatientName"},
        {"[{AccessionNumber}]", "[ACC42]"},
        {"{AccessionNumber] [AccessionNumber}", "{AccessionNumber] [AccessionNumber}"},
        {"host={StudyHostIP}:{StudyHostPort}.", "host=:."},
        {"{PatientID}/{StudyInstanceUID}/{SeriesInstanceUID}/{SOPInstanceUID}",
         "PID-7/1.2.3.4/1.2.3.4.5/sop-MR_small.dcm"},
        {"{StudyArrivalDate}|{StudyArrivalTime}|{StudyTime}|{StudyFacility}", "20240102|101500|02:30 PM|Site A"},
        {"{} {NoSuchAttributeAnywhere}", " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fill(first, c.text), c.expected) << c.text;
}

TEST_F(PlaceholderFixture, DicomAttributesOfTheFileEqualDcmdump)
{
    for (AImage* image : {first, study->series.front()->images.back().get()}) {
        const fs::path file = image->fullLocalPath;
        for (const char* keyword : {"InstitutionName", "TransferSyntaxUID", "ImageType", "Manufacturer"}) {
            const std::string expected = DcmdumpValue(file, keyword);
            // Without this check a keyword missing from the file would compare empty with empty
            // and pass.
            ASSERT_FALSE(expected.empty()) << keyword;
            EXPECT_EQ(Fill(image, std::string("{") + keyword + "}"), expected) << file << " " << keyword;
        }
    }
    // The patient's name comes from the patient object, equal here to the file's.
    patient->PatientName = DcmdumpValue(first->fullLocalPath, "PatientName");
    EXPECT_EQ(Fill(first, "[PatientName]"), DcmdumpValue(first->fullLocalPath, "PatientName"));
}

TEST_F(PlaceholderFixture, SubstituteImageHasEmptyValuesAndOneLogLinePerFill)
{
    const std::string missing = "CCustomActionHandler::PreprocessingCommandLine() - Can't find DICOM file.";
    // Three of the four names need the image or its file and come out empty, while the accession
    // number is still found through the parent series' study.
    EXPECT_EQ(Fill(substitute, "<{SOPInstanceUID}|{SeriesInstanceUID}|{InstitutionName}|{AccessionNumber}>"),
              "<|||ACC42>");
    std::string text = Fill(substitute, "{SeriesFileList}");
    // The list file is made even when there is no path to put in it, so the placeholder yields the
    // name of an existing file of zero bytes.
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(fs::exists(text));
    EXPECT_EQ(fs::file_size(text), 0u);

    const std::string logText = log.Text();
    std::size_t count = 0;
    for (std::size_t pos = logText.find(missing); pos != std::string::npos; pos = logText.find(missing, pos + 1))
        ++count;
    // Two fills have run so far, the first with four placeholders, so two lines mean one for each
    // fill and not one for each name.
    EXPECT_EQ(count, 2u);
    // A text without placeholders never looks for the file.
    Fill(substitute, "plain");
    EXPECT_EQ(log.Text().size(), logText.size());
}

TEST_F(PlaceholderFixture, TwoStudyFileListsWriteTwoPrivateFiles)
{
    // Starting from the substitute image shows that the list covers the whole study and not just
    // the image's own series.
    const std::string text = Fill(substitute, "{StudyFileList} {StudyFileList}");
    const std::vector<fs::path> files = ListFiles(dir.path());
    ASSERT_EQ(files.size(), 2u);
    // The first computation already replaced both occurrences.
    const std::string name = text.substr(0, text.find(' '));
    EXPECT_EQ(text, name + " " + name);
    // One full path to a line, each ended by CR LF, in the order of the images; the empty series
    // adds no line.
    const std::string expected = (vqtest::TestDataDir() / "MR_small.dcm").string() + "\r\n" +
                                 (vqtest::TestDataDir() / "JPEG2000.dcm").string() + "\r\n";
    for (const fs::path& file : files) {
        EXPECT_EQ(file.parent_path(), dir.path());
        EXPECT_EQ(vqtest::ReadFile(file), expected) << file;
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask keeps the permission bits only; 0600 lets the owner alone read and write, which
        // matters as the paths lie in a temporary folder.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
}

TEST_F(PlaceholderFixture, ListFileThatCannotBeMadeGivesAnEmptyValue)
{
    vqtest::ScopedEnv gone{"TMPDIR", (dir / "missing-folder").string()};
    // The outer square brackets survive because what they enclose is not made of letters alone;
    // only the inner name is replaced, here by nothing.
    EXPECT_EQ(Fill(first, "[{SeriesFileList}]"), "[]");
    EXPECT_NE(log.Text().find("CCustomActionHandler::GetSeriesFileList - List file "), std::string::npos);
    // A failed creation must not fall back to a fixed name in the current folder.
    EXPECT_FALSE(fs::exists(fs::current_path() / "$$$sfl.lst"));
}

TEST_F(PlaceholderFixture, HtmlFormEscapesMarkupAndQuotes)
{
    patient->PatientName = "O'Neil <b>&\"x\"";
    // The single quote has to be escaped too: the value stands inside an attribute delimited by
    // single quotes, which O'Neil would otherwise end early.
    EXPECT_EQ(Fill(first, "<td title='{PatientName}'>[PatientName]</td>", true),
              "<td title='O&#39;Neil &lt;b&gt;&amp;&quot;x&quot;'>O&#39;Neil &lt;b&gt;&amp;&quot;x&quot;</td>");
    EXPECT_EQ(Fill(first, "{PatientName}", false), "O'Neil <b>&\"x\"");
}

TEST(PlaceholderScan, NamesAreAsciiLettersOnly)
{
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // In "{x{y}" the second brace starts the name afresh, so y is found and x is dropped. The
    // accented bytes are no ASCII letters, so that name is skipped, while empty brackets count as
    // a placeholder with an empty name.
    const Case cases[] = {
        {"{a}[b]{c]", {"a", "b"}}, {"{x{y}", {"y"}},       {"{\xc3\xa9t\xc3\xa9}", {}},
        {"[]{}", {"", ""}},        {"{A}{A}", {"A", "A"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const auto& p : CCustomActionHandler::FindPlaceholders(c.text))
            names.push_back(p.name);
        EXPECT_EQ(names, c.names) << c.text;
    }
}

}  // namespace
