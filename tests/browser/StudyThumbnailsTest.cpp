// The study view's thumbnails and report texts from real files in a patient folder: JPEG
// thumbnails made by DCMTK's dcmj2pnm from test files and compared with Qt's own scaling of the
// same JPEG, the placeholders, the folders tried in turn, an enciphered medium's copy, and the
// report files with their snippets.

#include "browser/StudyFormView.h"

#include "browser/StudyListPictures.h"
#include "config/DataFromINI.h"
#include "foundation/BlowfishCipher.h"
#include "foundation/EncipheredFile.h"
#include "foundation/ScreenDepth.h"
#include "foundation/UtilitiesDrawing.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/UtilitiesStudies.h"
#include "tests/common/TestSupport.h"
#include "tests/model/StudyListTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The share of pixels whose channels differ by at most `tolerance` grey levels.
double ThumbShareClose(const QImage& a, const QImage& b, int tolerance)
{
    // Different sizes score 0, which also covers a null b beside a real a. The null check on a
    // covers two null images, whose equal empty sizes would otherwise lead to a division by zero
    // at the end.
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    int close = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            // A pixel counts when all three channels are within the tolerance; alpha is ignored.
            // With a tolerance of 8, grey 100 against 108 counts and 100 against 109 does not.
            close += std::abs(p.red() - q.red()) <= tolerance && std::abs(p.green() - q.green()) <= tolerance &&
                             std::abs(p.blue() - q.blue()) <= tolerance
                         ? 1
                         : 0;
        }
    return static_cast<double>(close) / (a.width() * a.height());
}

// Exact equality after both pictures are brought to RGB32, so a different storage format alone
// does not make them differ. A null first picture is never the same as anything, so two failed
// loads cannot pass for a match.
bool ThumbSame(const QImage& a, const QImage& b)
{
    return !a.isNull() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// Builds one patient with one study and one series on real folders below a temporary directory.
// The tests then place files whose names come from the series UID, the study UID or the accession
// number, and ask the view's static functions what they make of them.
class StudyThumbnailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VQ_REQUIRE_TESTDATA();
        // Comes before the settings below, which write through gDataFromINI. TearDown destroys the
        // object again, so no test sees the settings of another.
        CreateDataFromINI();
        gDeviceScreenBits = 32;
        // TempPath has no slash at its end while folder_ has one. The expected paths in the tests
        // therefore add a slash after the temporary folder and none after the patient's folder.
        gDataFromINI->TempPath = (dir_ / "tmp").string();
        gDataFromINI->ImageDirectory = (dir_ / "images").string();
        fs::create_directories(dir_ / "tmp");
        // Capitals in the folder: the path must keep its case.
        folder_ = (dir_ / "Patients" / "Smith^John").string() + "/";
        fs::create_directories(folder_);
        // The list takes the patient over through the unique_ptr, and the raw pointer returned is
        // kept for the tests. The same holds for the study and the series below, so patient_,
        // study_ and series_ are valid as long as patients_ keeps them.
        patient_ = patients_.AddPatient(
            std::make_unique<APatient>(CObjID("SRV", CFacility("Site", ""), "PID7"), folder_, folder_));
        auto study = std::make_unique<AStudy>();
        study->id = CObjID("SRV", CFacility("Site", ""), "1.2.840.7");
        // The accession number and the study UID are the base names of the report files the report
        // tests write, ACC7.rpt and 1.2.840.7.rpt for example.
        study->AccessionNumber = "ACC7";
        // A text flag, not a bool. With "false" GetReportdata answers "No Report" instead of going
        // on to the files, as ReportsThatGiveNoText checks.
        study->Reports = "true";
        study_ = patient_->AddStudy(std::move(study));
        auto series = std::make_unique<ASeries>();
        series->SeriesInstanceUID = "1.2.840.7.1";
        series_ = study_->AddSeries(std::move(series));
    }
    void TearDown() override
    {
        // The copies and the buffer are released while the settings object still exists; it goes
        // last.
        CUtilities::DeleteDecryptedTempCopies();
        CUtilities::FreeSharedBuffer();
        DestroyDataFromINI();
    }

    // A JPEG of a test file made by DCMTK's dcmj2pnm, windowed over its pixel range.
    void MakeJpeg(const fs::path& target, const std::string& source = "MR_small.dcm")
    {
        // Starts as a failure, so a run that never sets the code cannot look like a success.
        int code = -1;
        vqtest::RunAndCapture({"dcmj2pnm", "--write-jpeg", "--min-max-window",
                               (vqtest::TestDataDir() / source).string(), target.string()},
                              &code);
        ASSERT_EQ(code, 0) << "dcmj2pnm " << source;
    }
    // What the thumbnail cell should show: Qt's smooth scaling of the JPEG, centred on black.
    static QImage ExpectedCell(const fs::path& jpeg)
    {
        const QImage source(QString::fromStdString(jpeg.string()));
        // The aspect ratio is kept, so one side becomes 85 and the other at most 85. A JPEG of 200
        // x 100 becomes 85 x 42; the offset (85 - 42) / 2 = 21 then leaves 21 black rows above and
        // 22 below.
        const QImage scaled = source.scaled(85, 85, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QImage cell(85, 85, QImage::Format_RGB32);
        cell.fill(Qt::black);
        for (int y = 0; y < scaled.height(); ++y)
            for (int x = 0; x < scaled.width(); ++x)
                cell.setPixel(x + (85 - scaled.width()) / 2, y + (85 - scaled.height()) / 2, scaled.pixel(x, y));
        return cell;
    }
    // The path the view should find first for the fixture's series. It reads the UID at the time
    // of the call, so it changes when a test changes SeriesInstanceUID.
    std::string SeriesFile(const std::string& suffix = ".jpg") const
    {
        return folder_ + series_->SeriesInstanceUID + suffix;
    }

    // Declared first and so destroyed last, after the patient tree that refers to its folders.
    vqtest::TempDir dir_;
    std::string folder_;
    Allpatients patients_;
    APatient* patient_ = nullptr;
    AStudy* study_ = nullptr;
    ASeries* series_ = nullptr;
};

TEST_F(StudyThumbnailsTest, AJpegThumbnailIsTheScaledPictureAndItsTwinKeepsItInsideTheGradient)
{
    MakeJpeg(SeriesFile());
    const std::string path = CStudyFormView::GetThumbnailPath(study_, series_);
    EXPECT_EQ(path, SeriesFile()) << "the file is read under its own name";

    const QImage thumbnail = CStudyFormView::GetThumbnail(path, CStudyFormView::kImageThumbnail);
    ASSERT_EQ(thumbnail.size(), QSize(85, 85));
    // The cell has 85 * 85 = 7225 pixels, so at most 72 of them may be off by more than 8 levels.
    // That leaves room for small differences in scaling but not for a picture that is shifted or
    // has another size.
    EXPECT_GE(ThumbShareClose(thumbnail, ExpectedCell(SeriesFile()), 8), 0.99);
    // The two start at the opposite ends of the range, so the first pixel sets both. A cell of one
    // flat grey gives a difference of 0 and fails the check below.
    int lightest = 0;
    int darkest = 255;
    for (int y = 0; y < 85; ++y)
        for (int x = 0; x < 85; ++x) {
            lightest = std::max(lightest, qGray(thumbnail.pixel(x, y)));
            darkest = std::min(darkest, qGray(thumbnail.pixel(x, y)));
        }
    EXPECT_GT(lightest - darkest, 64) << "the picture is not blank";

    const QImage twin = CStudyFormView::GetSelectedThumbnail(path, CStudyFormView::kImageThumbnail);
    ASSERT_EQ(twin.size(), QSize(85, 85));
    QImage gradient;
    // The same gradient the twin should have behind it: the full cell size and the two configured
    // selection colours. It must cover 85 x 85, because it is compared with the twin at the same
    // coordinates.
    ASSERT_TRUE(CUtilities::CreateGradientBitmap(gradient, 0, 0, 85, 85, gDataFromINI->thumbnailselectedcolor,
                                                 gDataFromINI->thumbnailselectedgradcolor));
    int inner = 0;
    int frame = 0;
    int frameRight = 0;
    for (int y = 0; y < 85; ++y)
        for (int x = 0; x < 85; ++x) {
            // Pixels 5 to 79 in both directions are the picture, 75 x 75 of them. What remains is
            // a frame 5 pixels wide, 7225 - 5625 = 1600 pixels, which must show the gradient.
            const bool inside = x >= 5 && x < 80 && y >= 5 && y < 80;
            if (inside) {
                inner += twin.pixel(x, y) == thumbnail.pixel(x, y) ? 1 : 0;
            } else {
                ++frame;
                // The mask drops the alpha byte, so the frame is compared by colour alone.
                frameRight += (twin.pixel(x, y) & 0xFFFFFF) == (gradient.pixel(x, y) & 0xFFFFFF) ? 1 : 0;
            }
        }
    // Every inner pixel must equal the plain thumbnail exactly: the twin neither rescales nor
    // tints the picture.
    EXPECT_EQ(inner, 75 * 75);
    EXPECT_EQ(frameRight, frame);
}

TEST_F(StudyThumbnailsTest, FileKindsAndPlaceholders)
{
    MakeJpeg(dir_ / "clear.jpg");
    // The reference for the cases below is the function's own result for a plain .jpg; the test
    // above compares such a result with Qt's scaling.
    const QImage clear = CStudyFormView::GetThumbnail((dir_ / "clear.jpg").string(), CStudyFormView::kImageThumbnail);
    ASSERT_FALSE(clear.isNull());
    fs::copy_file(dir_ / "clear.jpg", folder_ + "UPPER.JPG");
    // A PNG by name but a JPEG by content. Its case expects the placeholder, so the extension
    // decides and not the bytes.
    fs::copy_file(dir_ / "clear.jpg", folder_ + "other.png");
    ASSERT_TRUE(QImage(QString::fromStdString((dir_ / "clear.jpg").string()))
                    .save(QString::fromStdString(folder_ + "picture.bmp"), "BMP"));
    const QImage archive = StudyListPictures::Picture(StudyListPictures::kArchivePlaceholder);
    const QImage image = StudyListPictures::Picture(StudyListPictures::kImagePlaceholder);

    struct Case {
        const char* name;
        std::string path;
        int kind;
        // A null picture here means that the result is compared loosely with the clear thumbnail
        // instead of exactly.
        QImage expected;
    };
    // The archived case points at a JPEG that the first case reads without trouble, so it is kind
    // 3 alone that brings up the archive placeholder.
    const Case cases[] = {
        {"upper-case .JPG", folder_ + "UPPER.JPG", 1, clear},
        {".bmp", folder_ + "picture.bmp", 1, QImage()},
        {"another extension", folder_ + "other.png", 1, image},
        {"missing file", folder_ + "missing.jpg", 1, image},
        {"empty path", "", 1, image},
        {"archived series", folder_ + "UPPER.JPG", 3, archive},
    };
    for (const Case& c : cases) {
        const QImage got = CStudyFormView::GetThumbnail(c.path, c.kind);
        if (c.expected.isNull()) {
            // The BMP holds the JPEG's decoded pixels: the same picture within the JPEG's rounding.
            EXPECT_GE(ThumbShareClose(got, clear, 8), 0.99) << c.name;
        } else {
            EXPECT_TRUE(ThumbSame(got, c.expected)) << c.name;
        }
    }
    // The placeholders show their words, not an empty square.
    EXPECT_FALSE(ThumbSame(archive, image));
    // ThumbSame is false for a null picture too, so the check above would also pass if the archive
    // picture were missing. The size rules that out.
    EXPECT_EQ(archive.size(), QSize(85, 85));
}

TEST_F(StudyThumbnailsTest, TheThumbnailFileIsLookedForInTurn)
{
    // The places are filled from the last to the first and nothing is removed in between. Each new
    // file must therefore win over the ones already there, which proves the order and not just
    // that each place is searched.
    const std::string uid = series_->SeriesInstanceUID;
    // Nowhere: the temporary folder's name, which does not exist either.
    EXPECT_EQ(CStudyFormView::GetThumbnailPath(study_, series_), (dir_ / "tmp").string() + "/" + uid + ".jpg");

    // On a disc the patient's cache folder is the last place.
    gDataFromINI->CDMode = true;
    const std::string cacheFolder = patient_->GetPatientFolder();
    // With an empty folder the next expectation would shrink to a bare file name and say nothing
    // about the folder.
    ASSERT_FALSE(cacheFolder.empty());
    EXPECT_EQ(CStudyFormView::GetThumbnailPath(study_, series_), cacheFolder + uid + ".jpg");
    // A file in the temporary folder is taken before it.
    MakeJpeg(dir_ / "tmp" / (uid + ".jpg"));
    EXPECT_EQ(CStudyFormView::GetThumbnailPath(study_, series_), (dir_ / "tmp").string() + "/" + uid + ".jpg");
    // And the patient's own folder before both.
    MakeJpeg(SeriesFile());
    EXPECT_EQ(CStudyFormView::GetThumbnailPath(study_, series_), SeriesFile());
    gDataFromINI->CDMode = false;

    // A UID that is no safe name gets no path at all, even when a file lies where it points.
    fs::copy_file(SeriesFile(), dir_ / "Patients" / "escape.jpg");
    // From the patient's folder, "../escape" leads to Patients/escape.jpg, where a real JPEG was
    // just put. An empty answer thus comes from refusing the name, not from a missing file. The
    // other values try an empty name, the parent folder, both kinds of slash and a drive-style
    // colon.
    for (const char* unsafe : {"../escape", "", "..", "a/b", "a\\b", "c:d"}) {
        series_->SeriesInstanceUID = unsafe;
        const std::string path = CStudyFormView::GetThumbnailPath(study_, series_);
        EXPECT_EQ(path, "") << unsafe;
        // The empty path can be handed on as it is: it shows the image placeholder.
        EXPECT_TRUE(ThumbSame(CStudyFormView::GetThumbnail(path, 1),
                              StudyListPictures::Picture(StudyListPictures::kImagePlaceholder)))
            << unsafe;
    }
}

TEST_F(StudyThumbnailsTest, AnEncipheredMediumIsReadThroughItsClearCopy)
{
    MakeJpeg(dir_ / "clear.jpg");
    // The medium's file: the JPEG in 8-byte blocks under the key, its last bytes left plain.
    std::string bytes = vqtest::ReadFile(dir_ / "clear.jpg");
    BlowfishCipher cipher;
    cipher.SetKey("medium-key");
    // The integer division rounds down to whole blocks: of 1003 bytes, 1000 are enciphered in
    // place and 3 stay plain. The reader must treat the tail the same way, or the copy below would
    // differ in its last bytes.
    ASSERT_EQ(cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8), 0);
    vqtest::WriteFile(SeriesFile(), bytes);
    MediaSourceInfo media;
    media.OnMedium = true;
    media.Encrypted = true;
    // Must be the text given to SetKey above, since the copy is deciphered with it.
    media.DecryptionKeyText = "medium-key";
    patient_->MediaSource = std::make_unique<MediaSourceInfo>(media);

    const std::string path = CStudyFormView::GetThumbnailPath(study_, series_);
    ASSERT_FALSE(path.empty());
    // The path has to lead to another file than the one on the medium, which holds the enciphered
    // bytes.
    EXPECT_NE(path, SeriesFile());
    EXPECT_EQ(vqtest::ReadFile(path), vqtest::ReadFile(dir_ / "clear.jpg")) << "a clear copy";
    // Goes through GetThumbnail once more because the copy's name matters too: with an extension
    // the function does not read, the placeholder would come back despite correct bytes.
    EXPECT_TRUE(ThumbSame(CStudyFormView::GetThumbnail(path, 1),
                          CStudyFormView::GetThumbnail((dir_ / "clear.jpg").string(), 1)));
}

TEST_F(StudyThumbnailsTest, TheThumbnailKindFollowsTheSeriesObjects)
{
    // Adds one object of the given kind; the series takes it over.
    const auto withImage = [](ASeries& series, int kind) {
        auto image = std::make_unique<AImage>();
        image->objectKind = kind;
        series.AddImage(std::move(image));
    };
    ASeries empty;
    ASeries reportsOnly;
    withImage(reportsOnly, kObjectStructuredReport);
    ASeries mixed;
    withImage(mixed, kObjectStructuredReport);
    withImage(mixed, kObjectImage);
    ASeries archived;
    // This series has no objects at all and is still kind 3, while the empty one is kind 0. The
    // archived flag therefore counts even without any image.
    archived.Archived = true;
    EXPECT_EQ(CStudyFormView::GetThumbnailType(nullptr), 0);
    EXPECT_EQ(CStudyFormView::GetThumbnailType(&empty), 0);
    EXPECT_EQ(CStudyFormView::GetThumbnailType(&reportsOnly), 0);
    // One image object is enough, even when a structured report comes before it in the series.
    EXPECT_EQ(CStudyFormView::GetThumbnailType(&mixed), 1);
    EXPECT_EQ(CStudyFormView::GetThumbnailType(&archived), 3);
}

TEST_F(StudyThumbnailsTest, ReportTextsFromTheStudysFiles)
{
    // The order is a ranking: IMPRESSION: is looked for in the whole text before FINDINGS: is
    // tried. The second case has FINDINGS: earlier in the file and still expects the text after
    // IMPRESSION:.
    gDataFromINI->ReportSnipKeywords = {"IMPRESSION:", "FINDINGS:"};
    struct Case {
        const char* name;
        const char* file;  // in the patient folder
        std::string content;
        bool extract;
        std::string expected;
    };
    // A snippet is the rest of the keyword's line plus the next line, each ended by a single
    // newline. The blank after the colon stays and carriage returns go. In the HTML case the
    // element breaks into a, b, c, "IMPRESSION: d" and e, which gives " d" and "e"; the paragraph
    // of another class adds nothing.
    const Case cases[] = {
        {"keyword in a .rpt, with the next line", "ACC7.rpt",
         "Chest two views\r\nFINDINGS: clear lungs\r\nNo effusion\r\nSigned\r\n", true, " clear lungs\nNo effusion\n"},
        {"the first keyword wins, wherever it is", "ACC7.hrpt", "FINDINGS: a\nx\nIMPRESSION: normal\n", true,
         " normal\n"},
        {"keyword on the last line", "1.2.840.7.rpt", "Title\nIMPRESSION: fine", true, " fine\n"},
        {"no keyword: the first two lines", "ACC7.rpt", "one\ntwo\nthree\n", true, "one\ntwo\n"},
        {"the whole report", "ACC7.rpt", "one\ntwo\nthree\n", false, "one\ntwo\nthree\n"},
        {"an empty file", "ACC7.rpt", "", true, "No Data"},
        {"HTML: the report-text elements, broken at every line break", "ACC7.hrpt",
         "<HTML><body><p class=\"other\">skip</p>\n<div class=\"Vost-Report-TEXT\">a<BR>b<br>c<br/>"
         "IMPRESSION: d<br />e</div></body></html>\n",
         true, " d\ne\n"},
        {"HTML without the class", "ACC7.hrpt", "<!DOCTYPE html><html><body>x</body></html>\n", true, "No Data"},
    };
    for (const Case& c : cases) {
        // All three names are cleared first, or a report left by the previous case could be found
        // instead of this one. Removing a file that does not exist is no error for fs::remove.
        for (const char* name : {"ACC7.rpt", "ACC7.hrpt", "1.2.840.7.rpt"})
            fs::remove(folder_ + name);
        vqtest::WriteFile(folder_ + c.file, c.content);
        EXPECT_EQ(CStudyFormView::GetReportdata(study_, c.extract).toStdString(), c.expected) << c.name;
    }

    // The HTML lines themselves.
    std::vector<std::string> out;
    ASSERT_TRUE(CStudyFormView::ExtractReportText(
        {"<html><body><div class='vost-report-text'>a<BR>b<br>c<br/>d<Br />\n", "</div></body></html>"}, out));
    // The last entry is the source's own newline after the final break, with the newline that ends
    // each piece added to it.
    EXPECT_EQ(out, (std::vector<std::string>{"a\n", "b\n", "c\n", "d\n", "\n\n"}));
    out.clear();
    // No lines at all count as a failure, not as an empty report.
    EXPECT_FALSE(CStudyFormView::ExtractReportText({}, out));
}

TEST_F(StudyThumbnailsTest, ReportsThatGiveNoText)
{
    // No report at all.
    study_->Reports = "false";
    EXPECT_EQ(CStudyFormView::GetReportdata(study_, true).toStdString(), "No Report");
    // A missing study is "No Data", while a study without a report is "No Report".
    EXPECT_EQ(CStudyFormView::GetReportdata(nullptr, true).toStdString(), "No Data");
    // Reported, but no file yet.
    study_->Reports = "true";
    EXPECT_EQ(CStudyFormView::GetReportdata(study_, true).toStdString(), "No Data");

    // A PDF only: the snippet never looks for it; the full report lists it for the report view.
    vqtest::WriteFile(folder_ + "ACC7.pdf", "%PDF-1.4\n");
    fs::create_directories(dir_ / "bin");
    vqtest::WriteFile(dir_ / "bin" / "evince", "#!/bin/sh\n");
    fs::permissions(dir_ / "bin" / "evince", fs::perms::owner_all);
    const vqtest::ScopedEnv path("PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH"));
    CUtilities::FreeSharedBuffer();
    // An old entry that the next call has to clear, even though it finds no text to return.
    study_->TextList = {"stale"};
    EXPECT_EQ(CStudyFormView::GetReportdata(study_, true).toStdString(), "No Data");
    EXPECT_TRUE(study_->TextList.empty());
    EXPECT_EQ(CStudyFormView::GetReportdata(study_, false).toStdString(), "No Data");
    // The returned text is "No Data" for both calls. What tells them apart is this list, which
    // receives the PDF's full path when the whole report is asked for.
    EXPECT_EQ(study_->TextList, std::vector<std::string>{folder_ + "ACC7.pdf"});
}

TEST(StudySnippetTest, LongTextsAreCutAtABlank)
{
    const std::string hundred(100, 'x');
    // 100 + 8 + 42 = 150 characters, with the first blank after position 100 at 104.
    const std::string blankAt104 = hundred + "abcd efg" + std::string(42, 'y');
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // A text longer than 100 is cut at the first blank from position 100 on, or at exactly 100
    // when there is none: 40 + 1 + 59 characters in the fourth case, whose earlier blank at 40 is
    // not used. Exactly 100 characters stay whole. Tabs become blanks and leading ones go, and a
    // text of nothing else is "No Data".
    const Case cases[] = {
        {"short", "\t  Normal\tstudy\n", "Normal study\n"},
        {"150 characters, first blank after 100 at 104", blankAt104, hundred + "abcd ... more ..."},
        {"a blank at 100 itself", hundred + " rest" + std::string(20, 'z'), hundred + " ... more ..."},
        {"no blank after 100", std::string(40, 'a') + " " + std::string(80, 'b'),
         std::string(40, 'a') + " " + std::string(59, 'b') + " ... more ..."},
        {"exactly 100", hundred, hundred},
        {"a text that says No Report is shown whole", "No Report " + std::string(120, 'n'),
         "No Report " + std::string(120, 'n')},
        {"empty", " \t ", "No Data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStudyFormView::MakeSnippet(QString::fromStdString(c.text)).toStdString(), c.expected) << c.name;
}

}  // namespace
