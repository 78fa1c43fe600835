// Patient and study utilities on study trees and DICOM datasets made here.

#include "model/UtilitiesStudies.h"

#include "foundation/UtilitiesFiles.h"
#include "model/WorkspacePatientEntry.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/KeyObject.h"
#include "model/ModalityGroup.h"
#include "platform/Notice.h"
#include "tests/common/TestSupport.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"

#include <gtest/gtest.h>

#include <memory>

namespace fs = std::filesystem;

namespace {

// Checks the patient and study helpers in CUtilities against a small model built in memory: one
// patient, studies added as needed, and DICOM datasets or temporary files where a helper reads
// them. SetUp points the global settings at this fixture's own object before a test body runs, and
// TearDown puts the former pointer back, so changes a test makes to settings_ stay inside it.
// Studies hang on the shared patient in the order they were added, and some tests rely on that
// order later. Expected values are written out by hand, with null input and missing data tested
// beside the normal cases.
class UtilitiesStudiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The former pointer must be kept before it is overwritten: settings_ dies with the
        // fixture, and TearDown needs saved_ so that the global does not point at a destroyed
        // object.
        saved_ = gDataFromINI;
        gDataFromINI = &settings_;
        settings_.Modalities = {"CT", "MR", "CR"};
        // Entries pair up with Modalities by position: the second list {"MR", "MRI"} belongs to
        // "MR", so a lookup of "MRI" gives "MR" and one of "DX" gives "CR". Both vectors have to
        // keep the same order and length.
        settings_.ModalityValues = {{"CT"}, {"MR", "MRI"}, {"CR", "DX"}};
        settings_.ImageDirectory = (dir_ / "images").string();
        patient_ = std::make_unique<APatient>(CObjID("SRV", CFacility("Site", "Second"), "PID-1"), "/f/", "/g/");
        patient_->PatientName = "DOE^JOHN";
        patient_->PatientSex = "M";
        patient_->PatientDOB = "19600101";
    }
    void TearDown() override { gDataFromINI = saved_; }

    AStudy* AddStudy(const std::string& date, const std::string& time, const std::string& comparison = {})
    {
        auto study = std::make_unique<AStudy>();
        study->id = CObjID("SRV2", CFacility("Other", "Place"), "1.2.3." + std::to_string(patient_->studies.size()));
        study->StudyDate = date;
        study->StudyTime = time;
        study->Comparison = comparison;
        return patient_->AddStudy(std::move(study));
    }

    vqtest::TempDir dir_;
    CDataFromINI settings_;
    CDataFromINI* saved_ = nullptr;
    std::unique_ptr<APatient> patient_;
};

}  // namespace

TEST_F(UtilitiesStudiesTest, ReconciliationLinesReplaceOnlyTheLinesThatExist)
{
    struct Case {
        const char* record;
        const char* id;
        const char* name;
        const char* sex;
        const char* birth;
    };
    const Case cases[] = {
        {"", "PID-1", "DOE^JOHN", "M", "19600101"},
        {"a\nb\nNEW-ID", "NEW-ID", "DOE^JOHN", "M", "19600101"},  // three lines: only the ID
        {"a\nb\nNEW-ID\n\nx", "NEW-ID", "", "M", "19600101"},     // an empty line 3 empties the name
        {"a\nb\nID\nROE^JANE\nx\nF\n19700202", "ID", "ROE^JANE", "F", "19700202"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        AStudy* study = AddStudy("01/02/2020", "09:00 AM", c.record);
        // The "?" marks show that the call writes all four outputs even when the record is empty
        // and the patient's own values apply.
        std::string id = "?", name = "?", sex = "?", birth = "?";
        CUtilities::GetPatientDemographics(patient_.get(), study, id, name, sex, birth);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(sex, c.sex);
        EXPECT_EQ(birth, c.birth);
        EXPECT_EQ(CUtilities::GetPatientName(patient_.get(), study), c.name);
        EXPECT_EQ(CUtilities::GetPatientSex(patient_.get(), study), c.sex);
        EXPECT_EQ(CUtilities::GetPatientBirthDate(patient_.get(), study), c.birth);
        const CObjID objId = CUtilities::GetPatientObjId(patient_.get(), study);
        EXPECT_EQ(objId.GetUID(), c.id);
        // A replaced ID takes the server and facility of the study.
        EXPECT_EQ(objId.GetServerNick(), std::string(c.record).empty() ? "SRV" : "SRV2");
    }
    std::string id = "unset";
    std::string name, sex, birth;
    // With a null patient and study the outputs stay as they were, unlike the getters that return
    // a value, which give an empty one.
    CUtilities::GetPatientDemographics(nullptr, nullptr, id, name, sex, birth);
    EXPECT_EQ(id, "unset");
    EXPECT_EQ(CUtilities::GetPatientObjId(nullptr, nullptr).GetKey(), "");
    EXPECT_EQ(CUtilities::GetPatientName(nullptr, nullptr), "");

    CWorkspacePatientEntry entry{patient_.get(), {}};
    EXPECT_EQ(CUtilities::GetWorkspacePatientName(&entry), "DOE^JOHN");
    // Index 2 is the study of the third case above, since the loop added one study per case. Its
    // record blanks the name, so the entry shows "" and does not fall back to "DOE^JOHN", which it
    // gave while it had no studies.
    entry.studies.push_back(patient_->studies[2].get());
    EXPECT_EQ(CUtilities::GetWorkspacePatientName(&entry), "");
    EXPECT_EQ(CUtilities::GetWorkspacePatientObjId(&entry).GetUID(), "NEW-ID");
    EXPECT_EQ(CUtilities::GetWorkspacePatientName(nullptr), "");
    EXPECT_EQ(CUtilities::GetWorkspacePatientObjId(nullptr).GetKey(), "");
}

TEST_F(UtilitiesStudiesTest, FacilityAndPatientWithOverrides)
{
    const std::string nine = "0\n1\n2\n3\n4\n5\n6\n7\n8\nNewSite";
    AStudy* ten = AddStudy("", "", nine);
    AStudy* eleven = AddStudy("", "", nine + "\nNewSecond");
    EXPECT_EQ(CUtilities::GetStudyFacility(ten).GetName(), "NewSite");
    EXPECT_EQ(CUtilities::GetStudyFacility(ten).GetSecondName(), "Place");
    EXPECT_EQ(CUtilities::GetStudyFacility(eleven).GetName(), "NewSite");
    EXPECT_EQ(CUtilities::GetStudyFacility(eleven).GetSecondName(), "NewSecond");
    EXPECT_EQ(CUtilities::GetStudyFacility(nullptr).GetName(), "");

    AStudy* study = AddStudy("", "", "a\nb\nNEW-ID\nROE^JANE\nx\nF\n19700202");
    const std::unique_ptr<APatient> made = CUtilities::MakePatientWithOverrides(patient_.get(), study);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id.GetServerNick(), "SRV2");
    EXPECT_EQ(made->id.GetFacility().GetName(), "Other");
    EXPECT_EQ(made->id.GetUID(), "NEW-ID");
    EXPECT_EQ(made->PatientName, "ROE^JANE");
    EXPECT_EQ(made->PatientSex, "F");
    EXPECT_EQ(made->PatientDOB, "19700202");
    EXPECT_FALSE(made->IsFromMedium());
    // The expected folder is built from the ID of the new patient, not the original one, so images
    // of the overridden patient get a cache folder under their new ID. The trailing slash is part
    // of the stored value.
    const std::string folder = CUtilities::GetCacheFolder(settings_.GetImageDirectoryFullPath(), made->id) + "/";
    EXPECT_EQ(made->PatientFolder, folder);
    EXPECT_EQ(made->ImageFolder, folder);
    EXPECT_FALSE(CUtilities::MakePatientWithOverrides(nullptr, nullptr));
}

TEST_F(UtilitiesStudiesTest, StudySortsCompareTwentyFourHourTimesAndKeepNullsLast)
{
    // The times are chosen so that plain text order would be wrong: "01:00 PM" sorts before "09:00
    // AM" as text, yet is 13:00. Likewise "12/31/2020" is later than "03/04/2021" as text but the
    // earlier date.
    AStudy* afternoon = AddStudy("03/04/2021", "01:00 PM");
    AStudy* morning = AddStudy("03/04/2021", "09:00 AM");
    AStudy* noon = AddStudy("03/04/2021", "12:30 PM");
    AStudy* older = AddStudy("12/31/2020", "11:00 PM");
    AStudy* untimed = AddStudy("03/04/2021", "");
    std::vector<AStudy*> list{afternoon, nullptr, morning, noon, older, untimed};
    CUtilities::SortStudies(list.data(), static_cast<int>(list.size()), 1);
    // 12:30 PM is half past noon: before 1 PM. An empty time compares as text (first).
    EXPECT_EQ(list, (std::vector<AStudy*>{older, untimed, morning, noon, afternoon, nullptr}));
    // Order 2 reverses the dates and times but not the place of the null, which stays last in both
    // directions.
    CUtilities::SortStudies(list.data(), static_cast<int>(list.size()), 2);
    EXPECT_EQ(list, (std::vector<AStudy*>{afternoon, noon, morning, untimed, older, nullptr}));

    // Regions and modalities fold ASCII letters only; equal keys keep their order.
    afternoon->BodyPart = "chest";
    morning->BodyPart = "Abdomen";
    noon->BodyPart = "CHEST";
    // The name starts with a UTF-8 letter outside ASCII. Its first byte, 0xC3, is above every
    // ASCII letter, so it sorts after "chest" going up and comes first going down.
    older->BodyPart = "\xC3\x89paule";
    untimed->BodyPart = "abdomen";
    list = {afternoon, morning, noon, older, untimed};
    CUtilities::SortStudies(list.data(), 5, 3);
    EXPECT_EQ(list, (std::vector<AStudy*>{morning, untimed, afternoon, noon, older}));
    // Descending order is not a reversed ascending list: afternoon still precedes noon, and
    // morning still precedes untimed, because equal keys keep the order they came in.
    CUtilities::SortStudies(list.data(), 5, 4);
    EXPECT_EQ(list, (std::vector<AStudy*>{older, afternoon, noon, morning, untimed}));
    afternoon->Modality = "MR";
    morning->Modality = "ct";
    noon->Modality = "CT";
    older->Modality = "US";
    untimed->Modality = "MG";
    // The input is the result of the previous sort, where noon stood before morning. That is why
    // noon leads the two CT studies here although it was added later.
    CUtilities::SortStudies(list.data(), 5, 5);
    EXPECT_EQ(list, (std::vector<AStudy*>{noon, morning, untimed, afternoon, older}));
    CUtilities::SortStudies(list.data(), 5, 6);
    EXPECT_EQ(list, (std::vector<AStudy*>{older, afternoon, untimed, noon, morning}));
    const std::vector<AStudy*> before = list;
    // An order code outside 1 to 6 leaves the list untouched.
    CUtilities::SortStudies(list.data(), 5, 7);
    EXPECT_EQ(list, before);

    // Any study of the patient will do as the argument; its siblings are numbered too. Numbers
    // start at 1 with the newest: afternoon 1, noon 2, morning 3, untimed 4, older 5. A study
    // without a patient gives false.
    EXPECT_TRUE(CUtilities::RenumberStudies(older));
    EXPECT_EQ(afternoon->StudyNumber, 1);
    EXPECT_EQ(noon->StudyNumber, 2);
    EXPECT_EQ(older->StudyNumber, 5);
    AStudy lonely;
    EXPECT_FALSE(CUtilities::RenumberStudies(&lonely));
}

TEST_F(UtilitiesStudiesTest, StatusTestsAndKeyImages)
{
    for (const char* status : {"ASSIGNED", "READ", "TRANSCRIBED", "DICTATED", "REPORTED", "SIGNED", "AMENDED"})
        EXPECT_TRUE(CUtilities::IsReportStatusFinal(status)) << status;
    EXPECT_FALSE(CUtilities::IsReportStatusFinal("signed"));
    EXPECT_FALSE(CUtilities::IsReportStatusFinal("NEWSTUDY"));
    EXPECT_TRUE(CUtilities::IsNewStudyStatus("NEWSTUDY"));
    // "ASSIGNED" passes both this test and the final-status test above, so the two are not
    // opposites and one can't be replaced by negating the other.
    EXPECT_TRUE(CUtilities::IsNewStudyStatus("ASSIGNED"));
    EXPECT_FALSE(CUtilities::IsNewStudyStatus("READ"));

    AStudy* study = AddStudy("", "");
    auto key = std::make_unique<CKeyObject>();
    // UIDs must match in full, so the leading part "1.2.840" is no hit, but letter case is
    // ignored: the stored "abc" matches "ABC".
    key->ReferencedUIDs = {"1.2.840.5", "1.2.abc.7"};
    study->keyObjects.push_back(std::move(key));
    EXPECT_TRUE(IsKeyImageFile(study, "1.2.840.5"));
    EXPECT_TRUE(IsKeyImageFile(study, "1.2.ABC.7"));
    EXPECT_FALSE(IsKeyImageFile(study, "1.2.840"));
    EXPECT_FALSE(IsKeyImageFile(nullptr, "1.2.840.5"));
}

TEST_F(UtilitiesStudiesTest, MammographyViewNames)
{
    struct Case {
        const char* code;
        const char* modifier;
        const char* laterality;
        const char* intent;
        const char* description;
        const char* name;
    };
    // A missing laterality gives "R". "CV" carries no side, and "-PROC" goes last. Without a known
    // view code the series description counts, but only if it is a view name as a whole: "LCC
    // view" gives "". In the last row the description's "RCC" wins over laterality "L".
    const Case cases[] = {
        {"R-10226", nullptr, "L", nullptr, nullptr, "LMLO"},
        {"R-10226", nullptr, nullptr, nullptr, nullptr, "RMLO"},
        {"R-10226", "R-102D3", "R", nullptr, nullptr, "RMLO-RL"},
        {"R-10226", nullptr, nullptr, "FOR PROCESSING", nullptr, "RMLO-PROC"},
        {"R-10242", "R-102D2", "L", nullptr, nullptr, "CV"},
        {"R-10242", "R-102D2", "R", "FOR PROCESSING", nullptr, "CV-PROC"},
        {nullptr, nullptr, nullptr, nullptr, "LCC", "LCC"},
        {nullptr, nullptr, nullptr, nullptr, "LCC view", ""},
        {"X-99999", nullptr, "L", nullptr, "RCC", "RCC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DcmDataset data;
        // A null column leaves the attribute out of the dataset altogether, which is not the same
        // as inserting an empty value.
        if (c.code != nullptr) {
            DcmItem* view = nullptr;
            ASSERT_TRUE(data.findOrCreateSequenceItem(DCM_ViewCodeSequence, view, 0).good());
            view->putAndInsertString(DCM_CodeValue, c.code);
            if (c.modifier != nullptr) {
                DcmItem* modifier = nullptr;
                // The modifier sequence is nested in the view code item, not placed at the top
                // level of the dataset.
                ASSERT_TRUE(view->findOrCreateSequenceItem(DCM_ViewModifierCodeSequence, modifier, 0).good());
                modifier->putAndInsertString(DCM_CodeValue, c.modifier);
            }
        }
        if (c.laterality != nullptr)
            data.putAndInsertString(DCM_ImageLaterality, c.laterality);
        if (c.intent != nullptr)
            data.putAndInsertString(DCM_PresentationIntentType, c.intent);
        if (c.description != nullptr)
            data.putAndInsertString(DCM_SeriesDescription, c.description);
        EXPECT_EQ(CUtilities::GetMammoViewName(&data), c.name);
    }
    EXPECT_EQ(CUtilities::GetMammoViewName(nullptr), "");
}

TEST_F(UtilitiesStudiesTest, ModalityGroupsReportsAndPresets)
{
    EXPECT_EQ(CUtilities::GetModalityGroup("MRI"), "MR");
    EXPECT_EQ(CUtilities::GetModalityGroup("DX"), "CR");
    // Matching is case-sensitive, and a value found in no group gives an empty string.
    EXPECT_EQ(CUtilities::GetModalityGroup("mr"), "");

    const fs::path reports = dir_ / "reports";
    fs::create_directories(reports);
    std::string path = "x";
    // The result tells which file was found: 1 for report.hrpt, 2 for report.rpt, 3 for the file
    // named by the UID, 4 for none. Files are added from the weakest to the strongest, so each
    // call has to prefer the newest one over those already there. The path is cleared when nothing
    // is found, hence the "x" it starts with.
    EXPECT_EQ(CUtilities::GetReportFileName(reports.string(), "report", "1.2.3", path, false), 4);
    EXPECT_EQ(path, "");
    vqtest::WriteFile(reports / "1.2.3.rpt", "r");
    EXPECT_EQ(CUtilities::GetReportFileName(reports.string(), "report", "1.2.3", path, false), 3);
    vqtest::WriteFile(reports / "report.rpt", "r");
    EXPECT_EQ(CUtilities::GetReportFileName(reports.string() + "/", "report", "1.2.3", path, false), 2);
    EXPECT_EQ(path, (reports / "report.rpt").string());
    vqtest::WriteFile(reports / "report.hrpt", "h");
    EXPECT_EQ(CUtilities::GetReportFileName(reports.string(), "report", "1.2.3", path, false), 1);
    // Names from outside lose their path characters: no way out of the folder.
    vqtest::WriteFile(reports / "a_b.rpt", "r");
    EXPECT_EQ(CUtilities::GetReportFileName(reports.string(), "a/b", "none", path, true), 2);
    EXPECT_EQ(path, (reports / "a_b.rpt").string());
    const fs::path pdfOnly = dir_ / "pdf";
    fs::create_directories(pdfOnly);
    vqtest::WriteFile(pdfOnly / "report.pdf", "%PDF");
    // A folder holding only a PDF gives 4, the same result as no report at all.
    EXPECT_EQ(CUtilities::GetReportFileName(pdfOnly.string(), "report", "1.2.3", path, true), 4);
    CUtilities::FreeSharedBuffer();

    settings_.WindowsLevelPresets = {{"CT", "Bone", 2000, 400}, {"CT", "Lung", 1500, -600}, {"MR", "T1", 500, 250}};
    struct Case {
        const char* modality;
        const char* name;
        int index;
    };
    // The index keeps the presets ordered by modality, then name, and -1 means that the pair
    // already exists. "Brain" falls between "Bone" and "Lung" and gets 1. Names compare with case,
    // so "bone" is no duplicate of "Bone" and goes after "Lung", at 2.
    const Case cases[] = {{"AB", "x", 0},           {"CT", "Abdomen", 0}, {"CT", "Brain", 1}, {"CT", "Lung", -1},
                          {"CT", "Mediastinum", 2}, {"CT", "bone", 2},    {"MR", "T2", 3},    {"US", "x", 3}};
    for (const Case& c : cases)
        EXPECT_EQ(CUtilities::FindPresetInsertIndex({c.modality, c.name, 1, 1}), c.index) << c.modality << c.name;
    settings_.WindowsLevelPresets.clear();
    EXPECT_EQ(CUtilities::FindPresetInsertIndex({"CT", "Bone", 1, 1}), 0);
}

TEST_F(UtilitiesStudiesTest, LargeDownloadsAskFirst)
{
    AStudy* study = AddStudy("", "");
    ASeries* series = study->AddSeries(std::make_unique<ASeries>());
    study->Modality = "CT";
    for (int i = 0; i < 10; ++i) {
        auto image = std::make_unique<AImage>();
        image->fileName = "image" + std::to_string(i) + ".dcm";
        image->fullLocalPath = (dir_ / image->fileName).string();
        series->AddImage(std::move(image));
    }
    // The ten uncached CT images are estimated at 5 MB, about half a megabyte each. A limit of 5
    // already asks and one of 6 does not, so the limit itself counts as large.
    settings_.LargeImagesDownloadingWarning = 5;
    {
        platform::ScriptedNoticeAnswerer answers({platform::IDNO});
        // Answering No gives 1, which stands for not downloading; 0 means go on, whether the user
        // agreed or was not asked.
        EXPECT_EQ(CUtilities::CheckSeriesDownloadSize(nullptr, {series}), 1);
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].text,
                  "Series to download have size approx. 5 MB.\nContinue downloading these series?");
        EXPECT_EQ(answers.Requests()[0].caption, "Warning");
        EXPECT_EQ(answers.Requests()[0].style, platform::MB_ICONQUESTION | platform::MB_YESNO);
    }
    {
        platform::ScriptedNoticeAnswerer answers({platform::IDYES});
        EXPECT_EQ(CUtilities::CheckSeriesDownloadSize(nullptr, {series}), 0);
    }
    // Below the threshold, or with the images cached, nothing is asked.
    settings_.LargeImagesDownloadingWarning = 6;
    platform::ScriptedNoticeAnswerer answers;
    EXPECT_EQ(CUtilities::CheckSeriesDownloadSize(nullptr, {series}), 0);
    // The limit drops to 1 so that the same series would surely ask if its files were missing.
    // Only the files written next can explain the silence.
    settings_.LargeImagesDownloadingWarning = 1;
    for (const auto& image : series->images)
        vqtest::WriteFile(image->fullLocalPath, "cached");
    EXPECT_EQ(CUtilities::CheckSeriesDownloadSize(nullptr, {series}), 0);
    // This covers both calls since the answerer was made, the one below the limit and the one with
    // cached files.
    EXPECT_TRUE(answers.Requests().empty());
}
