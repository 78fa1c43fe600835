// Overlay texts from the template "markup-template.xml". The template is written here; the MG
// image is made here from MR_small.dcm with dcmodify. The template is read once per process,
// so every case of this file uses the one template below.

#include "config/DataFromINI.h"
#include "imaging/AImage.h"
#include "imaging/Markup.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTemplate = R"(<?xml version="1.0"?>
<Modality>
<All>
  <MarkupItem>
    <Align>lefttop</Align>
    <Line><Text>Name: </Text><DicomAttribute>PatientName</DicomAttribute></Line>
    <Line><Function>MakeNiceDate</Function><DicomAttribute>StudyDate</DicomAttribute></Line>
    <!-- <Text>Hidden</Text> -->
    <TextJustify>center</TextJustify>
  </MarkupItem>
</All>
<CT>
  <MarkupItem>
    <Color>255,255,0</Color>
    <Coords>0.5,0.25</Coords>
    <Line><Text>Se: </Text><DicomAttribute>0020:0011</DicomAttribute><Text> Im: </Text><DicomAttribute>InstanceNumber</DicomAttribute></Line>
    <Line><Text>W: </Text><Function>MakeNiceNumber</Function><DicomAttribute>WindowWidth</DicomAttribute></Line>
    <Line><DicomAttribute>8:20</DicomAttribute></Line>
    <Line><Text>Two&#10;</Text><Text>lines</Text></Line>
    <Align>BottomRight</Align>
    <TextJustify>Right</TextJustify>
  </MarkupItem>
</CT>
<MR>
  <MarkupItem>
    <Line><DicomAttribute>PatientID</DicomAttribute><DicomAttribute>SeriesDescription</DicomAttribute></Line>
    <Line><Text>Exam </Text><DatabaseInfo>ExamDate</DatabaseInfo></Line>
    <Line><Text>Patient </Text><DatabaseInfo>PatientID</DatabaseInfo></Line>
    <Line><Function>MakePathSafe</Function><DicomAttribute>PatientName</DicomAttribute></Line>
    <Line><Text>Desc: </Text><DicomAttribute>SeriesDescription</DicomAttribute></Line>
    <Group>MRGroup</Group><Fixed>TRUE</Fixed><Font>Arial</Font>
    <RelativeCoords>0.1,0.9</RelativeCoords>
  </MarkupItem>
</MR>
<US>
  <MarkupItem><Line><Text>US </Text><DicomAttribute>Modality</DicomAttribute></Line><Align>RightTop</Align></MarkupItem>
</US>
<MG>
  <MarkupItem><Line><Text>View </Text><MammoDescription></MammoDescription></Line><MammoLateralityAlign>true</MammoLateralityAlign></MarkupItem>
</MG>
<Default>
  <MarkupItem><Line><Text>Default</Text></Line></MarkupItem>
</Default>
</Modality>
)";

class MarkupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new vqtest::TempDir();
        // "&#10;" stands for a line feed inside a text: the template is read as plain text.
        std::string text = kTemplate;
        const std::string entity = "&#10;";
        text.replace(text.find(entity), entity.size(), "\n");
        vqtest::WriteFile(folder_->path() / "markup-template.xml", text);
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        settings_.ConfigPath = folder_->str();
        settings_.Modalities = {"CT", "MR", "US", "MG"};
        settings_.ModalityValues = {{"CT"}, {"MR"}, {"US"}, {"MG"}};
        saved_ = gDataFromINI;
        gDataFromINI = &settings_;
    }
    void TearDown() override { gDataFromINI = saved_; }

    // The overlay items of a file's image in a study of its own.
    std::vector<MarkupItem> ItemsOf(const fs::path& file, bool includeAll = true)
    {
        study_ = std::make_unique<AStudy>();
        study_->StudyDate = "20040826";
        patient_ = std::make_unique<APatient>(CObjID("srv", "site", "PID7"), "", "", nullptr);
        study_->patient = patient_.get();
        ASeries* series = study_->AddSeries(std::make_unique<ASeries>());
        AImage* image = series->AddImage(std::make_unique<AImage>());
        format_ = std::make_unique<DcmFileFormat>();
        EXPECT_TRUE(format_->loadFile(file.c_str()).good()) << file;
        CMarkup markup(image);
        EXPECT_TRUE(markup.MakeMarkups(image, format_.get(), includeAll));
        mammo_ = markup.mammoDescription;
        orientation_ = markup.patientOrientation;
        return markup.items;
    }

    static vqtest::TempDir* folder_;
    CDataFromINI settings_;
    CDataFromINI* saved_ = nullptr;
    std::unique_ptr<AStudy> study_;
    std::unique_ptr<APatient> patient_;
    std::unique_ptr<DcmFileFormat> format_;
    std::string mammo_;
    std::string orientation_;
};

vqtest::TempDir* MarkupTest::folder_ = nullptr;

using Lines = std::vector<std::string>;

TEST_F(MarkupTest, ATemplateThatCannotBeReadYetIsReadByALaterCall)
{
    // A failed read leaves nothing half done behind it (no once-flag stuck in progress): the
    // same name fails again at once and is read as soon as the file is there.
    const fs::path later = folder_->path() / "later-template.xml";
    fs::remove(later);
    EXPECT_FALSE(CMarkup::GetTemplate(later.string()));
    EXPECT_FALSE(CMarkup::GetTemplate(later.string()));
    std::ofstream(later) << "<Default></Default>";
    EXPECT_TRUE(CMarkup::GetTemplate(later.string()));
    fs::remove(later);
    EXPECT_TRUE(CMarkup::GetTemplate(later.string())) << "read once per name";
}

TEST_F(MarkupTest, ItemsOfTheModalityGroupAndAll)
{
    // A template that cannot be read gives no texts, and the next image tries again.
    EXPECT_FALSE(CMarkup::GetTemplate((folder_->path() / "missing.xml").string()));

    const fs::path ct = vqtest::TestDataDir() / "dicomdir" / "77654033" / "CT2" / "17136";
    std::vector<MarkupItem> items = ItemsOf(ct);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].lines, (Lines{"Name: Doe^Archibald", "09/03/1995"}));
    EXPECT_EQ(items[0].corner, 1);
    EXPECT_EQ(items[0].justification, 2);
    // The short form 8:20 names nothing, so its line is left out.
    EXPECT_EQ(items[1].lines, (Lines{"Se: 2 Im: 180", "W: 100", "Two", "lines"}));
    EXPECT_EQ(items[1].color, "255,255,0");
    EXPECT_FLOAT_EQ(items[1].x, 0.5f);
    EXPECT_FLOAT_EQ(items[1].y, 0.25f);
    EXPECT_EQ(items[1].corner, 4);
    EXPECT_EQ(items[1].justification, 1);
    EXPECT_EQ(ItemsOf(ct, false).size(), 1u);

    items = ItemsOf(vqtest::TestDataDir() / "MR_small.dcm");
    ASSERT_EQ(items.size(), 2u);
    // Only the first of two attributes exists; an attribute that is missing drops its line.
    EXPECT_EQ(items[1].lines, (Lines{"4MR1", "Exam 20040826", "Patient PID7", "COMPRESSEDSAMPLES^MR1"}));
    EXPECT_EQ(items[1].group, "MRGroup");
    EXPECT_EQ(items[1].fixed, 1);
    EXPECT_EQ(items[1].font, "Arial");
    EXPECT_FLOAT_EQ(items[1].y, 0.9f);

    items = ItemsOf(vqtest::TestDataDir() / "OBXXXX1A.dcm");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].lines, (Lines{"Name: OB^^^^", "05/25/2011"}));
    EXPECT_EQ(items[1].lines, (Lines{"US US"}));
    EXPECT_EQ(items[1].corner, 2);

    // A modality no section names: the Default items.
    items = ItemsOf(vqtest::TestDataDir() / "OT-PAL-8-face.dcm");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].lines, (Lines{"Default"}));

    vqtest::TempDir dir;
    const fs::path mg = dir / "mg.dcm";
    fs::copy_file(vqtest::TestDataDir() / "MR_small.dcm", mg);
    ASSERT_EQ(imgtest::Run({"dcmodify", "-nb", "-m", "(0008,0060)=MG", "-i", "(0054,0220)[0].(0008,0100)=R-10242", "-i",
                            "(0020,0062)=L", "-i", "(0020,0020)=A\\R", mg.string()}),
              0);
    items = ItemsOf(mg);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].lines, (Lines{"View LCC"}));
    EXPECT_EQ(items[1].lateralityAlign, 1);
    EXPECT_EQ(mammo_, "LCC");
    EXPECT_EQ(orientation_, "A\\R");

    // The template was read once: a changed file changes nothing.
    vqtest::WriteFile(folder_->path() / "markup-template.xml", "<Default><MarkupItem></MarkupItem></Default>");
    EXPECT_EQ(ItemsOf(ct).size(), 2u);
}

TEST(MarkupFunctionsTest, FormatTheirText)
{
    const struct {
        std::string (*function)(const std::string&);
        const char* in;
        const char* out;
    } cases[] = {
        {CMarkup::MakeNiceDate, "20260102", "01/02/2026"},
        {CMarkup::MakeNiceDate, "", "N-A"},
        {CMarkup::MakeNiceTime, "093015", "9:30:15"},
        {CMarkup::MakeNiceTime, "0930", "9:30:00"},
        {CMarkup::MakeNiceNumber, "12.0", "12"},
        {CMarkup::MakeNiceNumber, "12.345", "12.35"},
        {CMarkup::MakeNiceNumber, "abc", "0"},
        {CMarkup::MakePathSafe, ".doe/jo:hn?", "_DOE_JO_HN_"},
        {CMarkup::MakePathSafe, "a\\b\"c*d<e>f\tg", "A_B_C_D_E_F_G"},
        {CMarkup::MakePathSafe, "", "N-A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.function(c.in), c.out) << c.in;
}

}  // namespace
