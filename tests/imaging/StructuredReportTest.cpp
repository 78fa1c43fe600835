// Structured reports as HTML and CAD findings as image marks, and key-object notes. The CAD
// reports are made here with DCMTK's xml2dsr from the structure of the standard's
// Mammography CAD SR example; test-SR.dcm and the key-object selection come with the test
// data, and the key object with a note is made here from it with dcmodify.

#include "tests/imaging/ImagingTestTools.h"
#include "tests/common/TestSupport.h"
#include "config/DataFromINI.h"
#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "imaging/GraphItem.h"
#include "imaging/MarkHolder.h"
#include "imaging/StructuredReport.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/KeyObject.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kImage1 = "1.2.826.0.1.3680043.2.1143.7001";
constexpr const char* kImage2 = "1.2.826.0.1.3680043.2.1143.7002";

std::string Concept(const std::string& value, const std::string& scheme, const std::string& meaning)
{
    return "<concept><value>" + value + "</value><scheme><designator>" + scheme + "</designator></scheme><meaning>" +
           meaning + "</meaning></concept>";
}

std::string CodeValue(const std::string& value, const std::string& scheme, const std::string& meaning)
{
    return "<value>" + value + "</value><scheme><designator>" + scheme + "</designator></scheme><meaning>" + meaning +
           "</meaning>";
}

std::string Image(const char* uid)
{
    return std::string("<image><relationship>CONTAINS</relationship><value><sopclass "
                       "uid=\"1.2.840.10008.5.1.4.1.1.1.2\">DigitalMammographyXRayImageStorageForPresentation"
                       "</sopclass><instance uid=\"") +
           uid + "\"/></value></image>";
}

std::string Intent(const std::string& code)
{
    return "<code><relationship>HAS CONCEPT MOD</relationship>" + Concept("111056", "DCM", "Rendering Intent") +
           CodeValue(code, "DCM", "Intent " + code) + "</code>";
}

// A coordinate item on image 1 or 2 of the image library (items 1.1.1 and 1.1.2).
std::string Scoord(const std::string& type, const std::string& data, int imageNumber)
{
    return "<scoord type=\"" + type + "\"><relationship>INFERRED FROM</relationship>" +
           Concept("111030", "DCM", "Image Region") + "<data>" + data + "</data><reference ref=\"" +
           std::to_string(imageNumber + 2) + "\"><relationship>SELECTED FROM</relationship></reference></scoord>";
}

std::string Finding(const std::string& kind, const std::string& body)
{
    return "<code><relationship>CONTAINS</relationship>" + Concept("111059", "DCM", "Single Image Finding") +
           CodeValue(kind, "SRT", "Kind " + kind) + body + "</code>";
}

std::string Description(const std::string& text)
{
    return "<text><relationship>HAS PROPERTIES</relationship>" + Concept("111058", "DCM", "Description") + "<value>" +
           text + "</value></text>";
}

// A Mammography CAD SR with an image library of the two images and the given findings.
fs::path MakeCADReport(const fs::path& folder, const std::string& name, const std::vector<std::string>& findings)
{
    std::string body;
    for (const std::string& f : findings)
        body += f;
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report type=\"Mammography CAD SR\">"
        "<sopclass uid=\"1.2.840.10008.5.1.4.1.1.88.50\">MammographyCADSRStorage</sopclass><modality>SR</modality>"
        "<patient><name><first>Jane</first><last>Doe</last></name><sex>F</sex></patient>"
        "<study uid=\"1.2.826.0.1.3680043.2.1143.7000\"></study>"
        "<series uid=\"1.2.826.0.1.3680043.2.1143.7010\"><number>1</number></series>"
        "<instance uid=\"1.2.826.0.1.3680043.2.1143.7011\"><number>1</number></instance>"
        "<document><completion flag=\"COMPLETE\"/><verification flag=\"UNVERIFIED\"/><content>"
        "<date>2026-01-02</date><time>10:11:12</time><container flag=\"SEPARATE\">" +
        Concept("111036", "DCM", "Mammography CAD Report") +
        "<container flag=\"SEPARATE\"><relationship>CONTAINS</relationship>" +
        Concept("111028", "DCM", "Image Library") + Image(kImage1) + Image(kImage2) +
        "</container><container flag=\"SEPARATE\"><relationship>CONTAINS</relationship>" +
        Concept("111017", "DCM", "CAD Processing and Findings Summary") + body +
        "</container></container></content></document></report>\n";
    const fs::path xmlFile = folder / (name + ".xml");
    vqtest::WriteFile(xmlFile, xml);
    const fs::path out = folder / (name + ".dcm");
    EXPECT_EQ(imgtest::Run({"xml2dsr", "-q", xmlFile.string(), out.string()}), 0);
    return out;
}

std::unique_ptr<CStructuredReport> LoadReport(const fs::path& file)
{
    auto format = std::make_unique<DcmFileFormat>();
    EXPECT_TRUE(format->loadFile(file.c_str()).good()) << file;
    auto report = std::make_unique<CStructuredReport>();
    report->filePath = file.string();
    report->SetFileFormat(std::move(format));
    report->BuildHtml();
    return report;
}

// The lines dsrdump prints for the content items with a concept name that the report
// renders, as "name: value" (containers by name alone).
std::vector<std::string> DsrdumpLines(const fs::path& file, const fs::path& folder)
{
    const fs::path out = folder / "dsrdump.txt";
    EXPECT_EQ(imgtest::Run({"dsrdump", file.string()}, out), 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t open = line.find('<');
        const std::size_t quote = line.find("(,,\"");
        if (open == std::string::npos || quote == std::string::npos)
            continue;
        std::size_t typeEnd = line.find(':', open);
        std::size_t typeStart = line.rfind(' ', typeEnd);
        if (typeStart == std::string::npos || typeStart < open)
            typeStart = open;
        const std::string type = line.substr(typeStart + 1, typeEnd - typeStart - 1);
        const std::size_t nameEnd = line.find("\")", quote + 4);
        const std::string name = line.substr(quote + 4, nameEnd - quote - 4);
        if (type == "CONTAINER")
            lines.push_back(name);
        else if (type == "TEXT" || type == "NUM" || type == "CODE" || type == "DATE" || type == "TIME" ||
                 type == "DATETIME" || type == "UIDREF" || type == "PNAME")
            lines.push_back(type + " " + name);
    }
    return lines;
}

TEST(StructuredReportTest, RendersTheHeaderAndTheContentTree)
{
    vqtest::TempDir dir;
    const fs::path file = vqtest::TestDataDir() / "test-SR.dcm";
    auto report = LoadReport(file);
    const std::string& header = report->headerHtml;
    EXPECT_EQ(header.rfind("<table>\r\n", 0), 0u);
    std::size_t rows = 0;
    for (std::size_t pos = header.find("<tr>"); pos != std::string::npos; pos = header.find("<tr>", pos + 1))
        ++rows;
    EXPECT_EQ(rows, 5u);
    EXPECT_NE(header.find("\t\t\t<b>Completion Flag:</b>\r\n\t\t</td>\r\n\t\t<td>\r\n\t\t\tCOMPLETE\r\n"),
              std::string::npos);
    EXPECT_NE(header.find("<b>Verification Flag:</b>\r\n\t\t</td>\r\n\t\t<td>\r\n\t\t\tVERIFIED\r\n"),
              std::string::npos);
    EXPECT_EQ(report->isCADReport, 0);

    // The headings and lines in order, against the tree dsrdump prints.
    std::vector<std::string> rendered;
    std::istringstream content(report->contentHtml);
    std::string line;
    while (std::getline(content, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("<h2>", 0) == 0 || line.rfind("<h3>", 0) == 0)
            rendered.push_back(line.substr(4, line.size() - 9));
        else if (line.rfind("<b>", 0) == 0)
            rendered.push_back(line.substr(3, line.find(":</b>") - 3));
    }
    std::vector<std::string> expected;
    for (const std::string& entry : DsrdumpLines(file, dir.path())) {
        const std::size_t blank = entry.find(' ');
        // Containers as headings; value items as their concept name.
        expected.push_back(blank == std::string::npos ? entry : entry.substr(blank + 1));
    }
    EXPECT_EQ(rendered, expected);
    EXPECT_EQ(report->contentHtml.rfind("<h2>Diagnosis</h2>\r\n", 0), 0u);
    EXPECT_NE(report->contentHtml.find("<b>Diameter:</b> 3 Length Unit<br>\r\n"), std::string::npos);
    EXPECT_NE(report->contentHtml.find("<b>Some UID:</b> 1.2.3.4.5<br>\r\n"), std::string::npos);
}

TEST(StructuredReportTest, EscapesDocumentTextsInTheHtml)
{
    vqtest::TempDir dir;
    const fs::path file = dir / "escaped.dcm";
    fs::copy_file(vqtest::TestDataDir() / "test-SR.dcm", file);
    // The first TEXT item below the first nested container, and the patient's name.
    ASSERT_EQ(imgtest::Run({"dcmodify", "-nb", "-m", "(0040,a730)[1].(0040,a730)[0].(0040,a160)=<b>&", "-m",
                            "(0010,0010)=O'Neil^\"Al\"", file.string()}),
              0);
    auto report = LoadReport(file);
    EXPECT_NE(report->contentHtml.find("<b>Text Code:</b> &lt;b&gt;&amp;<br>"), std::string::npos);
    EXPECT_EQ(report->contentHtml.find("<b>&"), std::string::npos);
    EXPECT_NE(report->headerHtml.find("O&#39;Neil"), std::string::npos);
    EXPECT_EQ(report->headerHtml.find('"'), std::string::npos);
}

TEST(StructuredReportTest, WithoutDatasetGivesNothing)
{
    CStructuredReport report;
    EXPECT_FALSE(report.BuildHtml());
    EXPECT_TRUE(report.headerHtml.empty());
    EXPECT_TRUE(report.contentHtml.empty());
    EXPECT_EQ(report.GetFindingCount(), 0);
    EXPECT_EQ(report.GetFinding(-1), nullptr);
    EXPECT_EQ(report.GetFinding(0), nullptr);
}

class CADMarksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(imgtest::HaveTool("xml2dsr"));
        settings_.Modalities = {"CT", "MR", "US", "MG"};
        settings_.ModalityValues = {{"CT"}, {"MR"}, {"US"}, {"MG"}};
        saved_ = gDataFromINI;
        gDataFromINI = &settings_;
    }
    void TearDown() override { gDataFromINI = saved_; }

    // An image of a study of the modality with the reports attached.
    AImage* ImageOfStudy(const std::string& modality, const char* uid, std::vector<fs::path> reports,
                         std::unique_ptr<AImage> image = nullptr)
    {
        study_ = std::make_unique<AStudy>();
        study_->Modality = modality;
        for (const fs::path& file : reports)
            study_->structuredReports.push_back(LoadReport(file));
        ASeries* series = study_->AddSeries(std::make_unique<ASeries>());
        if (!image) {
            image = std::make_unique<AImage>();
            image->ImageSopUID = uid;
            image->width = 512;
            image->height = 512;
        }
        image->pendingCAD = 0x3F;
        return series->AddImage(std::move(image));
    }

    vqtest::TempDir dir_;
    CDataFromINI settings_;
    CDataFromINI* saved_ = nullptr;
    std::unique_ptr<AStudy> study_;
};

std::vector<std::string> MammographyFindings()
{
    return {
        Finding("F-01796", Intent("111150") + Scoord("POINT", "101.5/200.4", 1)),
        Finding("F-01776", Intent("111151") + Scoord("POLYLINE", "10/20,30/20,30/40,10/20", 1)),
        Finding("F-01775", Intent("111152") + Scoord("ELLIPSE", "50.4/60,70/60,60/50,60/70", 2)),
        // no rendering intent, a kind: drawn
        Finding("F-01796", Description("&lt;b&gt;&amp;") + Scoord("POINT", "5/6", 2)),
        // no finding kind: not drawn
        Finding("A-0000", Intent("111150") + Scoord("POINT", "7/8", 1)),
        Finding("F-01796", Intent("111150") + Scoord("MULTIPOINT", "1/1,2/2", 1)),
    };
}

TEST_F(CADMarksTest, CollectsTheFindingsOfAMammographyReport)
{
    auto report = LoadReport(MakeCADReport(dir_.path(), "mg", MammographyFindings()));
    EXPECT_EQ(report->isCADReport, 1);
    ASSERT_EQ(report->GetFindingCount(), 6);
    struct Expected {
        int intent;
        int kind;
        const char* uid;
        const char* type;
        int count;
    };
    const Expected expected[] = {{1, 1, kImage1, "POINT", 2},   {2, 2, kImage1, "POLYLINE", 8},
                                 {3, 3, kImage2, "ELLIPSE", 8}, {0, 1, kImage2, "POINT", 2},
                                 {1, 0, kImage1, "POINT", 2},   {1, 1, kImage1, "MULTIPOINT", 0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const CADFinding* f = report->GetFinding(i);
        EXPECT_EQ(f->renderingIntent, expected[i].intent);
        EXPECT_EQ(f->findingKind, expected[i].kind);
        EXPECT_EQ(f->referencedSOPInstanceUID, expected[i].uid);
        EXPECT_EQ(f->graphicType, expected[i].type);
        EXPECT_EQ(f->valueCount, expected[i].count);
    }
    EXPECT_FLOAT_EQ(report->GetFinding(2)->values[0], 50.4f);
    EXPECT_EQ(report->GetFinding(0)->text,
              "Single Image Finding: Kind F-01796\r\nRendering Intent: Intent 111150\r\n\r\n");
    // Finding texts stay plain; the HTML escapes the same text.
    EXPECT_EQ(report->GetFinding(3)->text, "Single Image Finding: Kind F-01796\r\nDescription: <b>&\r\n\r\n");
    EXPECT_NE(report->contentHtml.find("<b>Description:</b> &lt;b&gt;&amp;<br>"), std::string::npos);
    EXPECT_EQ(report->GetFinding(6), nullptr);

    // A copy survives its source.
    auto copy = report->Clone();
    report.reset();
    ASSERT_NE(copy->GetDataset(), nullptr);
    EXPECT_EQ(copy->GetFindingCount(), 6);
    EXPECT_EQ(copy->GetFinding(1)->values[7], 20.0f);
    EXPECT_TRUE(copy->BuildHtml());
}

TEST_F(CADMarksTest, MammographyFindingsBecomeCADMarks)
{
    vqtest::TempDir images;
    // The MG image is made here from MR_small.dcm with dcmodify.
    const fs::path mgFile = images / "mg.dcm";
    fs::copy_file(vqtest::TestDataDir() / "MR_small.dcm", mgFile);
    ASSERT_EQ(imgtest::Run({"dcmodify", "-nb", "-m", std::string("(0008,0018)=") + kImage1, "-m", "(0008,0060)=MG",
                            mgFile.string()}),
              0);
    const fs::path report = MakeCADReport(dir_.path(), "mg", MammographyFindings());
    auto opened = imgtest::OpenImage(mgFile);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->ImageSopUID, kImage1);
    AImage* image = ImageOfStudy("MG", kImage1, {report}, std::move(opened));
    image->BuildCADMarks(nullptr);
    const CMarkHolder& holder = *image->GetCurrentMarkHolder();
    ASSERT_EQ(holder.CountItems(false), 2);
    const auto* point = holder.GetItem(0)->Payload<GraphCADMark>();
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->shape, GraphCADMark::kPoint);
    EXPECT_EQ(point->findingKind, 1);
    EXPECT_EQ(point->renderingIntent, 1);
    EXPECT_EQ(point->points, (std::vector<GraphCADMark::Point>{{102, 200}}));
    const auto* line = holder.GetItem(1)->Payload<GraphCADMark>();
    EXPECT_EQ(line->shape, GraphCADMark::kPolyline);
    EXPECT_EQ(line->findingKind, 2);
    EXPECT_EQ(line->renderingIntent, 2);
    EXPECT_EQ(line->points.size(), 4u);
    // Once per request.
    image->BuildCADMarks(nullptr);
    EXPECT_EQ(holder.CountItems(false), 2);

    AImage* second = image->parentSeries->AddImage(std::make_unique<AImage>());
    second->ImageSopUID = "x";
    second->sourceImageUIDs = {"1.2.826.0.1.3680043.2.1143.7002"};  // found as a source image
    second->pendingCAD = 0x3F;
    second->BuildCADMarks(nullptr);
    const CMarkHolder& other = *second->GetCurrentMarkHolder();
    ASSERT_EQ(other.CountItems(false), 2);
    const auto* ellipse = other.GetItem(0)->Payload<GraphCADMark>();
    EXPECT_EQ(ellipse->shape, GraphCADMark::kEllipse);
    EXPECT_EQ(ellipse->renderingIntent, 3);
    EXPECT_EQ(ellipse->findingKind, 3);
    EXPECT_EQ(ellipse->points.front(), (GraphCADMark::Point{50, 60}));
    const auto* noIntent = other.GetItem(1)->Payload<GraphCADMark>();
    EXPECT_EQ(noIntent->renderingIntent, 0);
    EXPECT_EQ(noIntent->findingKind, 1);

    // A report that is not a CAD report adds nothing.
    study_->structuredReports.front()->isCADReport = 0;
    image->pendingCAD = 0x3F;
    image->GetCurrentMarkHolder()->Clear();
    image->BuildCADMarks(nullptr);
    EXPECT_EQ(image->GetCurrentMarkHolder()->CountItems(false), 0);
}

TEST_F(CADMarksTest, OnOtherStudiesAPointAndAnOutlineGiveAnOutlineAndALabel)
{
    const fs::path report = MakeCADReport(dir_.path(), "ct",
                                          {Finding("F-01796", Description("Mass") + Scoord("POINT", "20/80", 1)),
                                           Finding("F-01776", Scoord("POLYLINE", "10/20,30/20,30/40,10/20", 1))});
    AImage* image = ImageOfStudy("CT", kImage1, {report});
    CImageFrame frame;
    frame.cadTextFont.setPixelSize(13);
    image->BuildCADMarks(&frame);
    const CMarkHolder& holder = *image->GetCurrentMarkHolder();
    ASSERT_EQ(holder.CountItems(false), 2);
    EXPECT_EQ(holder.GetItemType(0), kGraphPolyline);
    ASSERT_EQ(holder.GetItemType(1), kGraphText);
    const auto* label = holder.GetItem(1)->Payload<GraphText>();
    EXPECT_EQ(label->text, "Single Image Finding: Kind F-01796\r\nDescription: Mass\r\n\r\n");
    // Two lines on a 512-row image: h = 15. The box above the outline (left 10 + 10 - 10 - 30,
    // rows 20 - 45 to 20 - 15) moves inside the margin of 64 to rows 64..94, which hold the
    // point's row 80, nearer the bottom: it moves up to end 20 above the point.
    EXPECT_EQ((std::vector<int>{label->left, label->top, label->right, label->bottom}),
              (std::vector<int>{64, 30, 64, 60}));
    EXPECT_EQ(label->pointerX, 20);
    EXPECT_EQ(label->pointerY, 80);
}

// The least of a key-object document that the notes need: the title, the note text, the
// observer, the date and the images of the evidence sequence.
std::unique_ptr<CKeyObject> ReadKeyObject(const fs::path& file)
{
    DcmFileFormat format;
    EXPECT_TRUE(format.loadFile(file.c_str()).good());
    DcmDataset* dataset = format.getDataset();
    auto keyObject = std::make_unique<CKeyObject>();
    keyObject->FilePath = file.string();
    OFString text;
    if (dataset->findAndGetOFString(DCM_ContentDate, text).good())
        keyObject->ContentDate = text.c_str();
    DcmSequenceOfItems* sequence = nullptr;
    if (dataset->findAndGetSequence(DCM_ConceptNameCodeSequence, sequence).good())
        for (unsigned long i = 0; i < sequence->card(); ++i)
            if (sequence->getItem(i)->findAndGetOFString(DCM_CodeMeaning, text).good())
                keyObject->Title = text.c_str();
    if (dataset->findAndGetSequence(DCM_ContentSequence, sequence).good())
        for (unsigned long i = 0; i < sequence->card(); ++i) {
            DcmItem* item = sequence->getItem(i);
            if (item->findAndGetOFString(DCM_ValueType, text).good() && text == "TEXT" &&
                item->findAndGetOFString(DCM_TextValue, text).good())
                keyObject->NoteText = text.c_str();
        }
    if (dataset->findAndGetSequence(DCM_CurrentRequestedProcedureEvidenceSequence, sequence).good())
        for (unsigned long s = 0; s < sequence->card(); ++s) {
            DcmSequenceOfItems* series = nullptr;
            if (sequence->getItem(s)->findAndGetSequence(DCM_ReferencedSeriesSequence, series).bad())
                continue;
            for (unsigned long r = 0; r < series->card(); ++r) {
                DcmSequenceOfItems* sops = nullptr;
                if (series->getItem(r)->findAndGetSequence(DCM_ReferencedSOPSequence, sops).bad())
                    continue;
                for (unsigned long k = 0; k < sops->card(); ++k)
                    if (sops->getItem(k)->findAndGetOFString(DCM_ReferencedSOPInstanceUID, text).good())
                        keyObject->ReferencedUIDs.push_back(text.c_str());
            }
        }
    return keyObject;
}

TEST(KeyObjectNotesTest, EveryReferencedImageGetsTheNote)
{
    const fs::path folder = vqtest::TestDataDir() / "kos-pet";
    auto keyObject = ReadKeyObject(folder / "kos" / "kos.dcm");
    ASSERT_FALSE(keyObject->ReferencedUIDs.empty());
    int attached = 0;
    for (const auto& entry : fs::directory_iterator(folder / "images")) {
        auto image = imgtest::OpenImage(entry.path());
        ASSERT_TRUE(image) << entry.path();
        const auto& uids = keyObject->ReferencedUIDs;
        if (std::find(uids.begin(), uids.end(), image->ImageSopUID) == uids.end())
            continue;
        image->keyObjects.emplace_back(keyObject->Clone());
        image->pendingKeyNotes = 0x3F;
        image->BuildKONoteMarks();
        const CMarkHolder& holder = *image->GetCurrentMarkHolder();
        ASSERT_EQ(holder.CountItems(false), 1);
        const auto* note = holder.GetItem(0)->Payload<GraphKONote>();
        EXPECT_EQ(note->text, "KO_WITHOUT_TEXT");
        EXPECT_EQ(note->number, 0);
        EXPECT_EQ(note->reason, "Manifest");
        ++attached;
    }
    EXPECT_GT(attached, 0);

    // Key objects with a note are numbered on the image.
    vqtest::TempDir dir;
    const fs::path withText = dir / "text.dcm";
    fs::copy_file(folder / "kos" / "kos.dcm", withText);
    ASSERT_EQ(imgtest::Run({"dcmodify", "-nb", "-i", "(0040,a730)[10].(0040,a010)=CONTAINS", "-i",
                            "(0040,a730)[10].(0040,a040)=TEXT", "-i", "(0040,a730)[10].(0040,a160)=See the lesion",
                            withText.string()}),
              0);
    auto noted = ReadKeyObject(withText);
    EXPECT_EQ(noted->NoteText, "See the lesion");
    AImage image;
    image.keyObjects.emplace_back(noted->Clone());
    image.keyObjects.emplace_back(noted->Clone());
    image.pendingKeyNotes = 0x3F;
    image.BuildKONoteMarks();
    const CMarkHolder& holder = *image.GetCurrentMarkHolder();
    ASSERT_EQ(holder.CountItems(false), 2);
    EXPECT_EQ(holder.GetItem(0)->Payload<GraphKONote>()->number, 1);
    EXPECT_EQ(holder.GetItem(1)->Payload<GraphKONote>()->number, 2);
    EXPECT_EQ(holder.GetItem(1)->Payload<GraphKONote>()->text, "See the lesion");

    // Without key objects the request ends.
    AImage bare;
    bare.pendingKeyNotes = 0x3F;
    bare.BuildKONoteMarks();
    EXPECT_EQ(bare.pendingKeyNotes, 0);
}

}  // namespace
