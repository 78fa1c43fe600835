/*
 * Builds small trees of patients, studies, series and images and checks how they are searched,
 * filtered, copied, compared and cleared of marks. The helpers for images, series and studies move
 * each new node into its parent, which then owns it, and return a plain pointer that is good only
 * while the parent lives. Two tests use a temporary folder, one for its log and one for the object
 * files it looks up. The CCOW test also points the global gDataFromINI at a local object and has
 * to set it back.
 */
#include "config/DataFromINI.h"
#include "config/ServerInfo.h"
#include "display/AWindow.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "imaging/PresentationState.h"
#include "imaging/StructuredReport.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "model/KeyObject.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const CFacility kNorth("North", "");

AImage* AddImage(ASeries& series, const std::string& uid, int kind = kObjectImage)
{
    auto image = std::make_unique<AImage>();
    image->ImageSopUID = uid;
    image->objectKind = kind;
    return series.AddImage(std::move(image));
}

ASeries* AddSeries(AStudy& study, const std::string& uid, std::vector<std::string> images)
{
    auto series = std::make_unique<ASeries>();
    series->SeriesInstanceUID = uid;
    // The unique_ptr is empty after the move, so later steps must use the pointer that AddSeries
    // returns.
    ASeries* added = study.AddSeries(std::move(series));
    for (const std::string& image : images)
        AddImage(*added, image);
    return added;
}

AStudy* AddStudy(APatient& patient, const std::string& uid, const std::string& date = "", const std::string& time = "")
{
    auto study = std::make_unique<AStudy>();
    // The study takes server and site from its patient, so a lookup with the patient's own server
    // and site can find it.
    study->id = CObjID(patient.id.GetServerNick(), patient.id.GetFacility(), uid);
    study->StudyDate = date;
    study->StudyTime = time;
    return patient.AddStudy(std::move(study));
}

std::unique_ptr<APatient> Patient(const std::string& server, const std::string& id, const CFacility& site = kNorth)
{
    return std::make_unique<APatient>(CObjID(server, site, id), "/cache/" + id + "/", "/cache/" + id + "/");
}

}  // namespace

TEST(PatientTreeTest, LookupsCompareAsTheirIdentitiesDo)
{
    Allpatients list;
    APatient* p1 = list.AddPatient(Patient("srv", "PID"));
    // This id differs from the first patient's only in case, and the site differs as well. Which
    // of the two is found therefore shows how a lookup treats case and site.
    APatient* p2 = list.AddPatient(Patient("srv", "pid", CFacility("South", "")));
    AStudy* study = AddStudy(*p1, "1.2.3");
    study->StudyKey = "KEY";
    // The image UIDs differ only in case, so a lookup that ignored case would stop at index 0 when
    // asked for sop.A.
    ASeries* series = AddSeries(*study, "1.2.3.4.A", {"sop.a", "sop.A"});

    // Starts at a value that no lookup here returns, so an index left unwritten would show.
    int index = 7;
    // FindPatient ignores the case of the id but not that of the server: pid finds PID, while SRV
    // finds nothing and sets the index to -1.
    EXPECT_EQ(list.FindPatient(CObjID("srv", kNorth, "pid"), &index), p1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(list.FindPatient(CObjID("SRV", kNorth, "PID"), &index), nullptr);
    EXPECT_EQ(index, -1);
    // FindPatientByServerAndID works the other way round: it ignores the site but compares the id
    // exactly. So pid reaches the second patient, and Pid matches neither.
    EXPECT_EQ(list.FindPatientByServerAndID(CObjID("srv", CFacility("Any", ""), "pid"), &index), p2);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(list.FindPatientByServerAndID(CObjID("srv", kNorth, "Pid"), &index), nullptr);
    EXPECT_EQ(list.FindStudyByKey("KEY"), study);
    EXPECT_EQ(list.FindStudyByKey("key"), nullptr);
    EXPECT_EQ(p1->FindStudy(CObjID("srv", kNorth, "1.2.3"), &index), study);
    EXPECT_EQ(p1->FindStudy(CObjID("srv", CFacility("South", ""), "1.2.3"), &index), nullptr);
    EXPECT_EQ(index, -1);

    // Series UIDs are matched without regard to case, unlike the image UIDs below.
    EXPECT_EQ(study->FindSeries("1.2.3.4.a", &index), series);
    EXPECT_EQ(index, 0);
    AStudy empty;
    EXPECT_EQ(empty.FindSeries("1.2.3.4.a", &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(series->FindImage("sop.A", &index), series->images[1].get());
    EXPECT_EQ(index, 1);
    EXPECT_EQ(series->FindImage("SOP.A", &index), nullptr);
    EXPECT_EQ(index, -1);

    AWindow window;
    window.series = series;
    EXPECT_EQ(study->FindSeriesIndexOfWindow(&window), 0);
    EXPECT_EQ(study->FindSeriesIndexOfWindow(nullptr), -1);
    AddSeries(*study, "2", {});
    window.series = study->series[1].get();
    EXPECT_TRUE(study->SetActiveSeriesByWindow(&window));
    EXPECT_EQ(study->ActiveSeriesIndex, 1);
    // A series from outside the study is refused, and the active index stays at 1 instead of being
    // reset.
    ASeries stranger;
    window.series = &stranger;
    EXPECT_FALSE(study->SetActiveSeriesByWindow(&window));
    EXPECT_EQ(study->ActiveSeriesIndex, 1);
}

TEST(PatientTreeTest, FilterBitsDecideWhichStudiesAreShown)
{
    AStudy orders;
    orders.Orders = "true";
    orders.Reports = "false";
    AStudy reports;
    reports.Orders = "false";
    // The capitals matter: the 0x131 row shows this study, so the text is read as true whatever
    // its case.
    reports.Reports = "TRUE";
    AStudy held;
    // Any text that is not a plain true or false; the study still counts as held.
    held.Held = "waiting";
    AStudy urgent;
    urgent.UrgentActionNeeded = true;
    AStudy noImages;
    noImages.StudyImages = "0";
    // Its image count was never set, which is not the same as a count of 0: with flags 0x001 this
    // study is shown and the one above is not.
    AStudy unknownImages;
    struct Case {
        int flags;
        const AStudy* study;
        int state;
        bool shown;
    };
    // The low bits admit states: 0x104 lets state 2 through but not 3, and 0x108 admits 3. Bit
    // 0x10 asks for orders, 0x20 for reports, 0x40 for held and 0x80 for urgent studies. When
    // several of these are set, one match is enough, so 0x131 shows both the orders and the
    // reports study. Bit 0x100 lets studies without images through.
    const Case cases[] = {
        {0x10F, nullptr, -1, true},   {0x10F, &orders, 4, true},        {0x10F, &orders, 5, false},
        {0x10E, &orders, 0, false},   {0x10E, nullptr, 0, false},       {0x104, &orders, 2, true},
        {0x104, &orders, 3, false},   {0x108, &orders, 3, true},        {0x131, &orders, 0, true},
        {0x131, &reports, 0, true},   {0x111, &reports, 0, false},      {0x111, &orders, 0, true},
        {0x121, &orders, 0, false},   {0x1C1, &held, 0, true},          {0x1C1, &urgent, 0, true},
        {0x1C1, &orders, 0, false},   {0x141, &urgent, 0, false},       {0x181, &urgent, 0, true},
        {0x001, &noImages, 0, false}, {0x001, &unknownImages, 0, true}, {0x101, &noImages, 0, true},
    };
    for (const Case& c : cases) {
        Allpatients list;
        list.FilterFlags = c.flags;
        EXPECT_EQ(list.IsStudyShown(c.study, c.state), c.shown) << std::hex << c.flags << " state " << c.state;
    }
    // The default sets the four low bits and 0x100 but none of the bits for orders, reports, held
    // or urgent, so a new list does not narrow by those.
    EXPECT_EQ(Allpatients().FilterFlags, 0x10F);
}

TEST(PatientTreeTest, TheDefaultStudyIsTheLatest)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> studies;
        int want;
    };
    // The first row tells date order from text order: as text, 05/06/2020 sorts after 01/02/2021,
    // yet the study of 2021 must win. On an exact tie the later index wins, giving 1, but without
    // any dates the answer is 0.
    const Case cases[] = {
        {{{"05/06/2020", "10:00 AM"}, {"01/02/2021", "09:00 AM"}}, 1},
        {{{"01/02/2021", "11:00 AM"}, {"01/02/2021", "09:00 AM"}}, 0},
        {{{"01/02/2021", "09:00 AM"}, {"01/02/2021", "09:00 AM"}}, 1},
        {{{"", ""}, {"", ""}}, 0},
    };
    for (const Case& c : cases) {
        auto patient = Patient("srv", "P");
        for (std::size_t i = 0; i < c.studies.size(); ++i)
            AddStudy(*patient, std::to_string(i), c.studies[i].first, c.studies[i].second);
        EXPECT_EQ(patient->GetDefaultStudyIndex(), c.want);
    }
    // Without dates nothing is kept: a date given later counts.
    auto patient = Patient("srv", "P");
    AddStudy(*patient, "1");
    AStudy* later = AddStudy(*patient, "2");
    EXPECT_EQ(patient->GetDefaultStudyIndex(), 0);
    EXPECT_EQ(patient->DefaultStudyIndex, -1);
    later->StudyDate = "01/01/2001";
    EXPECT_EQ(patient->GetDefaultStudyIndex(), 1);
    later->StudyDate.clear();
    EXPECT_EQ(patient->GetDefaultStudyIndex(), 1) << "kept once computed";
    // No studies at all gives -1, unlike a patient whose studies merely lack dates.
    EXPECT_EQ(Patient("srv", "none")->GetDefaultStudyIndex(), -1);
}

TEST(PatientTreeTest, CopiesIntoAnotherListAddOnlyWhatIsMissing)
{
    auto source = Patient("srv", "P1");
    AStudy* study = AddStudy(*source, "S1", "01/02/2021");
    AddStudy(*source, "S0", "01/02/2020");
    ASeries* series = AddSeries(*study, "1.2", {"a", "b"});
    series->SeriesDescription = "Axial";

    Allpatients frame;
    // With false as second argument a series that is already in the list is reused; with true, as
    // further down, a second copy is made.
    ASeries* copy = frame.AddSeries(series, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, series);
    ASSERT_EQ(frame.patients.size(), 1u);
    // Every level of the copy must point to its new parent. A pointer left into the source tree
    // would dangle once the source is destroyed.
    EXPECT_EQ(frame.patients[0]->patients, &frame);
    EXPECT_EQ(copy->study->patient, frame.patients[0].get());
    EXPECT_EQ(copy->SeriesDescription, "Axial");
    EXPECT_EQ(copy->images.size(), 2u);
    EXPECT_EQ(copy->images[0]->parentSeries, copy);
    // Copying also writes to the source: its studies get their numbers, 1 for the one of 2021 and
    // 2 for the one of 2020.
    EXPECT_EQ(study->StudyNumber, 1) << "the source patient's studies were numbered, newest first";
    EXPECT_EQ(source->studies[1]->StudyNumber, 2);
    EXPECT_EQ(copy->study->StudyNumber, 1);

    AddImage(*series, "c");
    // The second call returns the existing copy and adds only the missing image c, which takes it
    // from two images to three.
    EXPECT_EQ(frame.AddSeries(series, false), copy);
    EXPECT_EQ(copy->images.size(), 3u);
    ASeries* duplicate = frame.AddSeries(series, true);
    EXPECT_NE(duplicate, copy);
    EXPECT_EQ(copy->study->series.size(), 2u);
    // Adding to a patient that is already listed appends no new one, so the active index stays at
    // the only entry.
    EXPECT_EQ(frame.ActivePatientIndex, 0);

    // Another patient is appended and becomes the active one.
    auto other = Patient("srv", "P2");
    ASeries* otherSeries = AddSeries(*AddStudy(*other, "S2"), "9", {"z"});
    EXPECT_NE(frame.AddSeries(otherSeries, false), nullptr);
    EXPECT_EQ(frame.ActivePatientIndex, 1);

    // Sources without a study, a patient or a UID copy nothing.
    ASeries loose;
    loose.SeriesInstanceUID = "1";
    EXPECT_EQ(frame.AddSeries(&loose, false), nullptr);
    EXPECT_EQ(frame.AddSeries(nullptr, false), nullptr);
    ASeries* noUid = AddSeries(*study, "", {"q"});
    EXPECT_EQ(frame.AddSeries(noUid, false), nullptr);
    // Removes the series without a UID again, so that the study copied next holds only the usable
    // one.
    study->series.pop_back();

    // The return value is the source study that was passed in, not its copy in the list; null says
    // that there was nothing to copy.
    EXPECT_EQ(frame.AddStudySeries(study, false), study);
    EXPECT_EQ(frame.AddStudySeries(source->studies[1].get(), false), nullptr) << "a study without series";
}

TEST(PatientTreeTest, AStudyOfAnotherSiteKeepsItsSourcePatient)
{
    Allpatients frame;
    // Same server and id as the source, but another site and no name. The series copied below
    // joins this patient instead of bringing a second one into the list.
    frame.AddPatient(Patient("srv", "P1", CFacility("South", "")));
    auto source = Patient("srv", "P1");
    source->PatientName = "DOE";
    ASeries* series = AddSeries(*AddStudy(*source, "S1"), "1", {"a"});
    ASeries* copy = frame.AddSeries(series, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(frame.patients.size(), 1u) << "found by server and PatientID";
    // The listed patient belongs to South and the study to North, so the study carries its own
    // copy of the source patient and the name DOE is not lost. That copy comes without studies.
    ASSERT_TRUE(copy->study->SourcePatient);
    EXPECT_EQ(copy->study->SourcePatient->PatientName, "DOE");
    EXPECT_TRUE(copy->study->SourcePatient->studies.empty());
}

TEST(PatientTreeTest, KeyImagesOfASeriesAndTheSeriesTheyLeaveBehind)
{
    auto source = Patient("srv", "P1");
    AStudy* study = AddStudy(*source, "S1");
    ASeries* series = AddSeries(*study, "1.2", {"a", "b", "c"});
    ASeries* plain = AddSeries(*study, "1.3", {"x"});
    auto keyObject = std::make_unique<CKeyObject>();
    // B refers to the image b, so the match ignores case; image a is not referenced and must be
    // left out.
    keyObject->ReferencedUIDs = {"B", "c"};
    study->keyObjects.push_back(std::move(keyObject));

    Allpatients frame;
    ASSERT_TRUE(frame.AddKeyImagesOfSeries(series));
    AStudy* target = frame.patients[0]->studies[0].get();
    ASSERT_EQ(target->series.size(), 1u);
    ASSERT_EQ(target->series[0]->images.size(), 2u);
    EXPECT_EQ(target->series[0]->images[0]->ImageSopUID, "b");
    EXPECT_EQ(target->series[0]->images[1]->ImageSopUID, "c");

    // No key image: a series made for it goes again.
    EXPECT_FALSE(frame.AddKeyImagesOfSeries(plain));
    EXPECT_EQ(target->series.size(), 1u);
    // A series that was already there stays, whatever it shows.
    frame.AddSeries(plain, false);
    ASSERT_EQ(target->series.size(), 2u);
    // Kept to compare addresses afterwards: a count of 2 alone would also hold if the series had
    // been removed and made anew.
    ASeries* shown = target->series[1].get();
    EXPECT_FALSE(frame.AddKeyImagesOfSeries(plain));
    ASSERT_EQ(target->series.size(), 2u);
    EXPECT_EQ(target->series[1].get(), shown);
}

TEST(PatientTreeTest, CCOWValuesFollowTheSearchOrderAndMaskTheSSN)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    CDataFromINI settings;
    settings.PatientIDkey = "patient.id.mrn";
    settings.PatientDFNkey = "patient.id.dfn";
    settings.PatientICNkey = "patient.id.icn";
    settings.PatientSSNkey = "patient.id.ssn";
    // CCOWMakeValues compares its argument with these settings to choose the identifier, so 1
    // selects the MRN key and 5 the ICN and DFN pair. No setting has the value 9, which the last
    // row uses.
    settings.PatientIDSearchOrder = 1;
    settings.PatientDFNSearchOrder = 2;
    settings.PatientSSNSearchOrder = 3;
    settings.PatientICNSearchOrder = 4;
    settings.PatientICNorDFNSearchOrder = 5;
    // The global now points to a local object and must be reset before the test ends. The checks
    // in between are EXPECT and not ASSERT, because an early return would skip the reset.
    gDataFromINI = &settings;
    auto patient = std::make_unique<APatient>(CObjID("srv", CFacility("North", ""), "PID7"), "", "");
    patient->PatientSSN = "500-123456";
    patient->PatientICN = "ICN9";
    // Expected values are built by CObjID itself, so the table does not depend on how a key is
    // spelled out.
    const auto key = [](const std::string& uid) { return CObjID("srv", CFacility("North", ""), uid).GetKey(); };
    struct Case {
        int order;
        const char* ssn;
        bool result;
        std::string key;
        std::string value;
        std::string key2;
        std::string value2;
    };
    // Order 2 takes the first three characters into the key and the rest after the hyphen as
    // value: 500-123456 gives patient.id.dfn_500 and 123456. If the hyphen is not the fourth
    // character, the key is still set but the value stays empty and the call fails. Order 5
    // succeeds on the ICN even when its DFN value is empty. Order 9 matches no setting: it fills
    // in the MRN pair and yet returns false.
    const Case cases[] = {
        {1, "500-123456", true, "patient.id.mrn", key("PID7"), "", ""},
        {2, "500-123456", true, "patient.id.dfn_500", key("123456"), "", ""},
        {2, "5001-23456", false, "patient.id.dfn_500", "", "", ""},
        {2, "500123456", false, "patient.id.dfn_500", "", "", ""},
        {3, "500-123456", true, "patient.id.ssn", key("500-123456"), "", ""},
        {4, "500-123456", true, "patient.id.icn", key("ICN9"), "", ""},
        {5, "500-123456", true, "patient.id.icn", key("ICN9"), "patient.id.dfn", key("123456")},
        {5, "50-0123456", true, "patient.id.icn", key("ICN9"), "patient.id.dfn", ""},
        {9, "500-123456", false, "patient.id.mrn", key("PID7"), "", ""},
    };
    for (const Case& c : cases) {
        patient->PatientSSN = c.ssn;
        // Preset so that a second pair left untouched would show; every order here except 5 has to
        // empty it.
        patient->CCOWKey2 = "stale";
        patient->CCOWValue2 = "stale";
        EXPECT_EQ(patient->CCOWMakeValues(c.order), c.result) << c.order << c.ssn;
        EXPECT_EQ(patient->CCOWKey, c.key) << c.order << c.ssn;
        EXPECT_EQ(patient->CCOWValue, c.value) << c.order << c.ssn;
        EXPECT_EQ(patient->CCOWKey2, c.key2) << c.order << c.ssn;
        EXPECT_EQ(patient->CCOWValue2, c.value2) << c.order << c.ssn;
    }
    gDataFromINI = nullptr;
    const std::string text = log.Text();
    EXPECT_EQ(text.find("123456"), std::string::npos) << "SSN-derived values are masked";
    // Masking leaves the last four digits readable, 3456. The ICN does not come from the SSN and
    // is logged in full.
    EXPECT_NE(text.find("3456\nKey2"), std::string::npos);
    EXPECT_NE(text.find("Value = " + key("ICN9")), std::string::npos);
    EXPECT_TRUE(log.Has("CCOWMakeValues SetContext ICN or DFN"));
}

TEST(PatientTreeTest, StudyComparisonsAndColours)
{
    AStudy a;
    AStudy b;
    // Only the day of arrival counts, so 10:00 and 11:30 on the same date are equal. The image
    // count and the id differ as well and are not part of the comparison.
    a.StudyArrivedDate = "2021/05/06 10:00";
    b.StudyArrivedDate = "2021/05/06 11:30";
    b.StudyImages = "12";
    b.id = CObjID("other", CFacility(), "x");
    EXPECT_TRUE(a.IsSameStudyData(&b));
    EXPECT_FALSE(a.IsSameStudyData(nullptr));
    b.StudyArrivedDate = "2021/05/07 10:00";
    EXPECT_FALSE(a.IsSameStudyData(&b));
    // Each difference is undone before the next one is made, so every check below fails for one
    // reason only.
    b.StudyArrivedDate = a.StudyArrivedDate;
    b.Text2 = "Data";
    EXPECT_FALSE(a.IsSameStudyData(&b));
    b.Text2 = a.Text2;
    // A description on one side only makes the studies differ; once both have one with the same
    // content they are equal again, although the objects are separate.
    b.FacilityDescription = std::make_unique<FacilityDesc>();
    EXPECT_FALSE(a.IsSameStudyData(&b));
    a.FacilityDescription = std::make_unique<FacilityDesc>();
    EXPECT_TRUE(a.IsSameStudyData(&b));
    b.DiscordanceCode = 2;
    EXPECT_FALSE(a.IsSameStudyData(&b));

    // No case expects this colour, so a field that was left alone can be told from one that was
    // set to 0.
    const platform::COLORREF unset = 0x123456;
    struct Case {
        const char* comparison;
        bool writes;
        platform::COLORREF mark, tint, selected;
    };
    // The first line gives the letter and the second the detail. Text without a line break writes
    // nothing. An empty second line also leaves t without colours, but it turns f red, where f
    // with a detail gets the other colour.
    const Case cases[] = {
        {"one line", false, 0, 0, 0},
        {"t\nx", true, RGBColour(0, 0, 255), RGBColour(128, 128, 255), RGBColour(0, 0, 255)},
        {"T\n", false, 0, 0, 0},
        {"t\n\nmore", false, 0, 0, 0},
        {"f\nmatch", true, RGBColour(234, 0, 195), RGBColour(255, 92, 212), RGBColour(234, 0, 195)},
        {"f\n\n", true, RGBColour(255, 0, 0), RGBColour(255, 128, 128), RGBColour(255, 0, 0)},
    };
    for (const Case& c : cases) {
        AStudy study;
        study.Comparison = c.comparison;
        ComparisonColors colours{unset, unset, unset, unset, unset};
        study.GetComparisonColors(colours);
        // A comparison text does not change the plain background, whichever row is used.
        EXPECT_EQ(colours.background, unset) << c.comparison;
        EXPECT_EQ(colours.mark, c.writes ? c.mark : unset) << c.comparison;
        EXPECT_EQ(colours.tint, c.writes ? c.tint : unset) << c.comparison;
        EXPECT_EQ(colours.selectedBackground, c.writes ? c.selected : unset) << c.comparison;
        EXPECT_EQ(colours.contrast, c.writes ? RGBColour(255, 255, 255) : unset) << c.comparison;
    }
    AStudy plain;
    ComparisonColors colours{unset, unset, unset, unset, unset};
    plain.GetComparisonColors(colours);
    EXPECT_EQ(colours.mark, 0u);
    EXPECT_EQ(colours.contrast, 0u);
    // Without a comparison text the tint is the one field not written. The selected background is
    // the normal one less 100 in each channel: 251, 237, 221 become 151, 137, 121.
    EXPECT_EQ(colours.tint, unset);
    EXPECT_EQ(colours.background, RGBColour(251, 237, 221));
    EXPECT_EQ(colours.selectedBackground, RGBColour(151, 137, 121));
}

TEST(PatientTreeTest, ClonesCopyWhatTheyShould)
{
    auto patient = Patient("srv", "P1");
    patient->PatientName = "DOE";
    patient->PatientStudyCount = "3";
    AStudy* study = AddStudy(*patient, "S1");
    study->StudyNumber = 2;
    study->LinkType = 3;
    study->PagingLocked = true;
    // SeriesLoaded and ActiveSeriesIndex are set here to show that a clone does not take them
    // over, while the number, link type and paging lock above do carry over.
    study->SeriesLoaded = true;
    study->ActiveSeriesIndex = 1;
    study->TextList = {"t"};
    study->SourcePatient = Patient("srv", "SRC");
    study->FacilityDescription = std::make_unique<FacilityDesc>();
    study->FacilityDescription->texts[0] = "F";
    study->keyObjects.push_back(std::make_unique<CKeyObject>());
    study->presentationStates.push_back(std::make_unique<CPresentationState>());
    study->structuredReports.push_back(std::make_unique<CStructuredReport>());
    study->attachments.push_back(std::make_unique<AStudy::Attachment>("/cache/doc.dcm"));
    study->attachments[0]->Applied = 1;
    study->attachments[0]->PdfPath = "/cache/doc.dcm";  // the source itself: never deleted
    ASeries* series = AddSeries(*study, "1.2", {"a", "b"});
    // The key object sits among the images of the series, so clones have three entries in images
    // while CountNonImageObjects reports one.
    AddImage(*series, "k", kObjectKeyObject);
    series->WindowLow = -160;
    series->WindowHigh = 240;
    series->InvertState = 1;
    series->WindowMode = 0;
    series->IsRemote = true;
    // The current image and frame belong to the viewing of this one series, so a clone starts both
    // at 0 again although its window settings are kept.
    series->ActiveImageIndex = 2;
    series->MultiFrameNumber = 1;
    EXPECT_EQ(series->CountNonImageObjects(), 1);

    const std::unique_ptr<AStudy> bare = study->Clone(false);
    EXPECT_TRUE(bare->series.empty());
    // A clone belongs to no patient until it is added to one.
    EXPECT_EQ(bare->patient, nullptr);
    EXPECT_EQ(bare->id, study->id);
    EXPECT_EQ(bare->StudyNumber, 2);
    EXPECT_EQ(bare->LinkType, 3);
    EXPECT_TRUE(bare->PagingLocked);
    EXPECT_FALSE(bare->SeriesLoaded);
    EXPECT_EQ(bare->ActiveSeriesIndex, 0);
    EXPECT_EQ(bare->TextList, study->TextList);
    EXPECT_EQ(bare->keyObjects.size(), 1u);
    EXPECT_EQ(bare->presentationStates.size(), 1u);
    EXPECT_EQ(bare->structuredReports.size(), 1u);
    ASSERT_EQ(bare->attachments.size(), 1u);
    EXPECT_EQ(bare->attachments[0]->Applied, 1);
    // Applied is copied but the PDF path is not; the path stays with the source attachment alone.
    EXPECT_EQ(bare->attachments[0]->PdfPath, "");
    ASSERT_TRUE(bare->FacilityDescription);
    // Different address but same text: the description is copied, so neither study depends on the
    // other's lifetime.
    EXPECT_NE(bare->FacilityDescription.get(), study->FacilityDescription.get());
    EXPECT_EQ(bare->FacilityDescription->texts[0], "F");
    ASSERT_TRUE(bare->SourcePatient);
    EXPECT_EQ(bare->SourcePatient->id.GetUID(), "SRC");

    const std::unique_ptr<AStudy> full = study->Clone(true);
    ASSERT_EQ(full->series.size(), 1u);
    const ASeries& copy = *full->series[0];
    EXPECT_EQ(copy.study, full.get());
    EXPECT_EQ(copy.images.size(), 3u);
    EXPECT_EQ(copy.images[0]->parentSeries, &copy);
    EXPECT_EQ(copy.WindowLow, -160);
    EXPECT_EQ(copy.WindowHigh, 240);
    EXPECT_EQ(copy.InvertState, 1);
    EXPECT_EQ(copy.WindowMode, 0);
    EXPECT_TRUE(copy.IsRemote);
    EXPECT_EQ(copy.ActiveImageIndex, 0);
    EXPECT_EQ(copy.MultiFrameNumber, 0);

    const std::unique_ptr<ASeries> noImages = series->Clone(false);
    EXPECT_TRUE(noImages->images.empty());
    EXPECT_EQ(noImages->SeriesInstanceUID, "1.2");
    EXPECT_EQ(noImages->study, nullptr);

    const std::unique_ptr<APatient> patientCopy = patient->Clone(true);
    EXPECT_EQ(patientCopy->PatientName, "DOE");
    // The count is not carried over: the source says 3, the clone goes back to the default text.
    EXPECT_EQ(patientCopy->PatientStudyCount, "No Data");
    EXPECT_EQ(patientCopy->PatientFolder, patient->PatientFolder);
    ASSERT_EQ(patientCopy->studies.size(), 1u);
    EXPECT_EQ(patientCopy->studies[0]->patient, patientCopy.get());
    EXPECT_EQ(patientCopy->studies[0]->series.size(), 1u);
    EXPECT_TRUE(patient->Clone(false)->studies.empty());

    AStudy other;
    other.CopyStructuredReportsFrom(study);
    other.CopyAttachmentsFrom(study);
    EXPECT_EQ(other.structuredReports.size(), 1u);
    EXPECT_EQ(other.attachments.size(), 1u);
    // A null source is accepted and leaves the attachments already there untouched.
    other.CopyAttachmentsFrom(nullptr);
    EXPECT_EQ(other.attachments.size(), 1u);
}

TEST(PatientTreeTest, SeriesStateMarksAndCounts)
{
    ASeries fresh;
    EXPECT_LT(fresh.WindowHigh, fresh.WindowLow) << "no window yet";
    EXPECT_EQ(fresh.WindowMode, 2);
    EXPECT_EQ(fresh.InvertState, 2);
    EXPECT_EQ(fresh.SigmoidState, 2);
    EXPECT_EQ(fresh.ReferenceLine, nullptr);
    // A series without images counts as fully cached, since no file of it can be missing.
    EXPECT_TRUE(IsSeriesFullyCached(&fresh));

    auto patient = Patient("srv", "P1");
    ASeries* series = AddSeries(*AddStudy(*patient, "S1"), "1", {"a", "b"});
    for (const auto& image : series->images) {
        image->fileName = "missing.dcm";
        image->fullLocalPath = "/nonexistent/missing.dcm";
        CMarkHolder* holder = image->GetCurrentMarkHolder();
        holder->items.push_back(std::make_unique<GraphItem>(1));
        holder->items.push_back(std::make_unique<GraphItem>(2));
        // Only the second mark of each image gets a flag. DeleteMarks(true) removes just the
        // flagged ones, so type 1 remains until DeleteMarks(false) clears the rest.
        holder->items.back()->userFlag = 4;
    }
    EXPECT_FALSE(IsSeriesFullyCached(series));
    series->DeleteMarks(true);
    for (const auto& image : series->images) {
        ASSERT_EQ(image->GetCurrentMarkHolder()->items.size(), 1u);
        EXPECT_EQ(image->GetCurrentMarkHolder()->items[0]->type, 1u) << "the mark without flags stays";
    }
    series->DeleteMarks(false);
    for (const auto& image : series->images)
        EXPECT_TRUE(image->GetCurrentMarkHolder()->items.empty());

    AStudy study;
    // Both output pointers may be null when only the returned total is wanted.
    EXPECT_EQ(study.CountImageSeries(nullptr, nullptr), 0);
    ASeries* keys = AddSeries(study, "k", {});
    AddImage(*keys, "k1", kObjectKeyObject);
    AddSeries(study, "empty", {});
    AddSeries(study, "i", {"1", "2", "3"});
    AddSeries(study, "j", {"4"});
    int count = -1;
    int first = -1;
    // Series holding only a key object or nothing are passed over. The other two have 3 and 1
    // images, so the total is 4, the series count 2 and the first such series is at index 2.
    EXPECT_EQ(study.CountImageSeries(&count, &first), 4);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(first, 2);
    // One remote series among four is enough for the study to count as pending.
    study.series[3]->IsRemote = true;
    EXPECT_TRUE(study.HasSeriesPendingUpdate());

    auto keyObject = std::make_unique<CKeyObject>();
    keyObject->ReferencedUIDs = {"1.2.3.4"};
    study.keyObjects.push_back(std::move(keyObject));
    // The referenced UID is matched against the file name, so changing its last digit from 4 to 5
    // is enough to miss.
    EXPECT_TRUE(study.IsKeyImageFile("/cache/IM.1.2.3.4.dcm"));
    EXPECT_FALSE(study.IsKeyImageFile("/cache/IM.1.2.3.5.dcm"));
    ASeriesUIDGenerator generator;
    EXPECT_TRUE(generator.List1.empty() && generator.List2.empty() && generator.List3.empty());
}

TEST(PatientTreeTest, ObjectQueriesLookAtKindsAndLocalFiles)
{
    vqtest::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    // Only these two files exist; PS.missing.dcm, named further down, is deliberately never
    // written. Their content does not matter to the checks.
    vqtest::WriteFile(dir / "KO.present.dcm", "x");
    vqtest::WriteFile(dir / "PS.present.dcm", "x");
    auto patient = std::make_unique<APatient>(CObjID("srv", kNorth, "P1"), folder, folder);
    AStudy* first = AddStudy(*patient, "S1");
    AStudy* second = AddStudy(*patient, "S2");
    ASeries* objects = AddSeries(*first, "1", {"img"});
    // Adds an object whose full path lies in the temporary folder, whether or not such a file
    // exists there.
    const auto add = [&](ASeries& series, const std::string& uid, int kind, const std::string& file) {
        AImage* image = AddImage(series, uid, kind);
        image->fileName = file;
        image->fullLocalPath = folder + file;
    };
    add(*objects, "ko", kObjectKeyObject, "KO.present.dcm");
    add(*objects, "ps", kObjectPresentationState, "PS.present.dcm");
    ASeries* later = AddSeries(*second, "2", {});
    add(*later, "ps2", kObjectPresentationState, "PS.missing.dcm");

    // A null study asks about the whole patient; a given one narrows the question to that study.
    EXPECT_TRUE(patient->HasKeyObjects(nullptr));
    EXPECT_TRUE(patient->HasKeyObjects(first));
    EXPECT_FALSE(patient->HasKeyObjects(second));
    EXPECT_FALSE(patient->HasStructuredReports(nullptr));
    EXPECT_TRUE(patient->AreKeyObjectsLocal(first));
    EXPECT_FALSE(patient->AreKeyObjectsLocal(second)) << "none at all";
    EXPECT_TRUE(patient->ArePresentationStatesLocal(first));
    // Across the whole patient one absent file is enough for false: the first study's file exists,
    // the second's does not.
    EXPECT_FALSE(patient->ArePresentationStatesLocal(nullptr));
    EXPECT_FALSE(patient->AreStructuredReportsLocal(nullptr));
    EXPECT_TRUE(patient->PresentationStateFilesComplete(first));
    EXPECT_FALSE(patient->PresentationStateFilesComplete(nullptr));
    const AStudy none;
    // Nothing to look for counts as complete here, while AreKeyObjectsLocal above answers false
    // when there are no objects.
    EXPECT_TRUE(patient->PresentationStateFilesComplete(&none));
    EXPECT_FALSE(patient->HasOrders());
    second->Orders = "true";
    EXPECT_TRUE(patient->HasOrders());
    EXPECT_TRUE(patient->AllStudiesHaveSeries());
    // One study without series is enough to turn the answer for the whole patient to false.
    AddStudy(*patient, "S3");
    EXPECT_FALSE(patient->AllStudiesHaveSeries());

    std::vector<AImage*> present;
    std::vector<AImage*> missing;
    EXPECT_TRUE(CollectStudyObjectsByKind(first, present, missing, kObjectPresentationState));
    // The lists are added to and not cleared, so after two calls they hold the results of both
    // studies: ps as present, ps2 as missing.
    EXPECT_TRUE(CollectStudyObjectsByKind(second, present, missing, kObjectPresentationState));
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0]->ImageSopUID, "ps");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0]->ImageSopUID, "ps2");
    EXPECT_FALSE(CollectStudyObjectsByKind(nullptr, present, missing, 3));
}
