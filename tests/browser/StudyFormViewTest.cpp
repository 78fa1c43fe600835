// The study view on the offscreen platform: the record tree it hands the study list (study
// blocks, the more-studies block), the sort header and the sort and filter dialogs, the patient
// copies it keeps, its messages and the ensure-visible study, checked from the list's records,
// the header, the scroll position and the rendered pixels.

#include "browser/StudyFormView.h"

#include "browser/EditFilterStudyListOptions.h"
#include "browser/EditSortStudyListOptions.h"
#include "browser/SortHeaderCtrl.h"
#include "browser/StudyListPictures.h"
#include "config/MonitorTables.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "platform/DialogTemplate.h"
#include "platform/ui/ModalScript.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/browser/StudyListTestSupport.h"
#include "tests/common/Screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

// The frame: hides the studies of one list-load state, as it does for uncached studies in its
// local-search mode.
class ViewFilteringFrame : public vqtest::FakeFrame {
public:
    // Compared with the wParam of the filter query, which carries a study's list-load state. The
    // tests give studies the states 2 and -1, so the initial -100 hides nothing until a test sets
    // another value.
    int hiddenState = -100;
    bool dicomdirMode = false;
    bool localSearch = false;

protected:
    // The base runs first and its result is dropped: messages still reach the fake frame's record,
    // while the answers come from the flags here. A message that matches none of the three queries
    // answers 0.
    platform::LRESULT WindowProc(platform::UINT id, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        FakeFrame::WindowProc(id, wParam, lParam);
        if (id == platform::RegisterMessage("RWM_GET_ISDICOMDIRMODE"))
            return dicomdirMode ? 1 : 0;
        if (id == platform::RegisterMessage("RWM_GET_ISSEARCHLOCALMODE"))
            return localSearch ? 1 : 0;
        const bool hidden =
            id == platform::RegisterMessage("RWM_DO_FILTER_UNCACHED") && static_cast<int>(wParam) == hiddenState;
        return hidden ? 1 : 0;
    }
};

// The fixture keeps two models apart: frameList_ owns the patients as the frame would hold them,
// and view_ works on copies of them. A change to a source patient therefore has to be made before
// SetPatient or TakePatient; later changes go through GetCurrentPatient().
class StudyFormViewTest : public ::testing::Test {
protected:
    // The settings must exist before anything else here, because the next lines write through
    // gDataFromINI. The view gets its frame, monitor and callback before OnInitialUpdate. If the
    // window is not exposed, the fatal assertion skips the test body, but TearDown still runs.
    void SetUp() override
    {
        vqbrowser::PrepareListEnvironment();
        gDataFromINI->ImageDirectory = (dir_ / "images").string();
        gDataFromINI->TempPath = (dir_ / "tmp").string();
        // Zero means no limit, so tests that do not set the limit themselves see every study of
        // their patient.
        gDataFromINI->limitstudyview = 0;
        view_ = std::make_unique<CStudyFormView>();
        view_->SetFrame(&frame_);
        view_->SetMonitorIndex(1);
        // Null is recorded as well, so a test can tell an emptied view from one that made no call.
        view_->SetFrameCallback([this](APatient* patient) { callbacks_.push_back(patient); });
        view_->resize(640, 900);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->OnInitialUpdate();
    }
    // The order matters: the view goes while its settings and frame still exist, messages it left
    // in the queue are then delivered, and the settings and download states are released last.
    void TearDown() override
    {
        view_.reset();
        platform::ProcessPostedMessages();
        vqbrowser::ReleaseListEnvironment();
    }

    // A patient of the frame with `count` studies on days 1..count (modality and region run the
    // other way), each with `seriesCount` series of one image.
    APatient* AddPatient(int count, int seriesCount = 1, const std::string& server = "SRV",
                         const std::string& id = "PID")
    {
        fs::create_directories(dir_ / id);
        APatient* patient = frameList_.AddPatient(std::make_unique<APatient>(
            CObjID(server, CFacility("Site", ""), id), (dir_ / id).string() + "/", (dir_ / id).string() + "/"));
        for (int s = 0; s < count; ++s) {
            auto study = std::make_unique<AStudy>();
            study->id = CObjID(server, CFacility("Site", ""), "1.2." + id + "." + std::to_string(s));
            // One digit is appended, so the date keeps its eight characters for up to nine
            // studies; a tenth would give "202001010".
            study->StudyDate = "2020010" + std::to_string(s + 1);
            // Study 0 gets "ZM", study 1 "YM", study 2 "XM", so ascending modality is the reverse
            // of ascending date and the two sorts can be told apart.
            study->Modality = std::string(1, static_cast<char>('Z' - s)) + "M";
            // With four studies the letters are A, D, C, B, so ascending region lists 0 3 2 1, an
            // order that neither date nor modality gives. When count is a multiple of three the
            // letters repeat: with three studies each one is "APART".
            study->BodyPart = std::string(1, static_cast<char>('A' + (s * 3) % count)) + "PART";
            // Order() cuts the first six characters off this text, so the prefix must stay six
            // characters long.
            study->StudyDescription = "Study " + std::to_string(s);
            study->AccessionNumber = "ACC" + std::to_string(s);
            study->StudyStatus = "NEW";
            study->Reports = "false";
            study->KeyImages = "false";
            // Ownership has moved into the patient, so the series are added through the returned
            // pointer and not through the emptied unique_ptr.
            AStudy* added = patient->AddStudy(std::move(study));
            for (int k = 0; k < seriesCount; ++k) {
                auto series = std::make_unique<ASeries>();
                series->SeriesInstanceUID = added->id.GetUID() + "." + std::to_string(k);
                series->SeriesDescription = "Series " + std::to_string(k);
                auto image = std::make_unique<AImage>();
                // The kind decides whether the series gets a thumbnail; a structured report gets
                // none. No file name is set, so the image counts towards the total but not as
                // locally available.
                image->objectKind = kObjectImage;
                series->AddImage(std::move(image));
                added->AddSeries(std::move(series));
            }
        }
        return patient;
    }
    // Recognises a study block by the expand message on its header row, skipping null entries and
    // the thumbnail and information rows. The list owns the items, so the pointers hold only until
    // the list is filled again or emptied.
    std::vector<CS_item*> Headers() const
    {
        std::vector<CS_item*> found;
        for (const auto& item : view_->List().Items())
            if (item != nullptr && item->clickMessage == platform::RegisterMessage("RWM_EXPAND_MORE_STUDY_MSG"))
                found.push_back(item.get());
        return found;
    }
    // Null means the fill left no study out because of the limit.
    CS_item* MoreBlock() const
    {
        for (const auto& item : view_->List().Items())
            if (item != nullptr && item->clickMessage == platform::RegisterMessage("RWM_VIEW_ALL_STUDIES_MSG"))
                return item.get();
        return nullptr;
    }
    // The studies' descriptions in list order.
    std::string Order() const
    {
        std::string text;
        // "Study 3" becomes "3", and the comparison with the last header keeps a space off the
        // end, giving text such as "3 2 1 0". A description shorter than six characters would make
        // substr throw.
        for (const CS_item* header : Headers())
            text += header->study->StudyDescription.substr(6) + (header == Headers().back() ? "" : " ");
        return text;
    }
    // Aims at the middle of the section, away from the edges where a header takes a press as a
    // resize. The event goes to the viewport, since that is the widget of a header view that
    // receives the mouse.
    void ClickHeader(int column)
    {
        CSortHeaderCtrl* header = view_->List().Header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // Grabbing forces a paint, and the queue is then emptied so that notices posted during the
    // paint take effect. The image is taken before that, so a scroll caused by such a notice shows
    // up in the next Render.
    QImage Render()
    {
        QImage image = view_->List().grab().toImage().convertToFormat(QImage::Format_RGB32);
        platform::ProcessPostedMessages();
        return image;
    }

    vqtest::TempDir dir_;
    ViewFilteringFrame frame_;
    // Owns the source patients; AddPatient hands out plain pointers into it.
    Allpatients frameList_;
    std::unique_ptr<CStudyFormView> view_;
    std::vector<APatient*> callbacks_;
};

TEST_F(StudyFormViewTest, TheStudyLimitLeavesAMoreStudiesBlock)
{
    APatient* patient = AddPatient(5);
    struct Case {
        int limit;
        int blocks;
        bool more;
    };
    // The edges are a limit equal to the number of studies, which leaves nothing over and so gives
    // no extra block, and zero, which switches the limit off.
    for (const Case c : {Case{3, 3, true}, Case{0, 5, false}, Case{5, 5, false}, Case{9, 5, false}}) {
        gDataFromINI->limitstudyview = c.limit;
        // Passing null first empties the view, so each limit acts on a fresh fill and not on rows
        // of the case before.
        view_->SetPatient(nullptr);
        view_->SetPatient(patient);
        EXPECT_EQ(Headers().size(), static_cast<std::size_t>(c.blocks)) << c.limit;
        EXPECT_EQ(MoreBlock() != nullptr, c.more) << c.limit;
        // Two list-view rows per block.
        EXPECT_EQ(view_->List().GetItemCount(), 2 * (c.blocks + (c.more ? 1 : 0))) << c.limit;
    }

    gDataFromINI->limitstudyview = 3;
    view_->SetPatient(patient);
    CS_item* more = MoreBlock();
    ASSERT_NE(more, nullptr);
    // The block has as many cells as a study header. The first carries the message, whose number
    // is the studies left out: 5 - 3 = 2.
    ASSERT_EQ(more->children.size(), 6u);
    EXPECT_EQ(more->children[0]->text.toStdString(), "There are 2 more studies for this patient.");
    EXPECT_FALSE(more->toggleAllowed) << "a click does not flip it";
    EXPECT_EQ(more->study, Headers().front()->study);
    // The placeholder row after it shows the "IMAGE" picture.
    const auto& items = view_->List().Items();
    // The block came from this same list, so the search finds it and at + 1 is at most the end,
    // which the assertion then rules out.
    const auto at = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.get() == more; });
    ASSERT_NE(at + 1, items.end());
    EXPECT_EQ((*(at + 1))->thumbnail, StudyListPictures::Picture(StudyListPictures::kImagePlaceholder));
    vqtest::SaveScreenshot("study-view-more-studies", *view_);

    // The frame's RWM_VIEW_ALL_STUDIES_MSG handler sets the flag: every study, no more block.
    view_->SetShowAllStudies(true);
    // The view is refilled from its own copy, the way a frame that holds no separate pointer can
    // do it. The limit is still 3 here, so the flag alone brings the five blocks.
    view_->SetPatient(view_->GetCurrentPatient());
    EXPECT_EQ(Headers().size(), 5u);
    EXPECT_EQ(MoreBlock(), nullptr);
    // A reset puts the limit back for the next fill.
    platform::SendMessage(view_->Handle(), RWM_STUDY_LIST_RESET_MSG());
    EXPECT_FALSE(view_->GetShowAllStudies());
}

TEST_F(StudyFormViewTest, AStudyBlockHoldsItsHeaderThumbnailsAndInformationRows)
{
    // The three series of study 0 cover three thumbnail cases: a plain one, one with an empty
    // description that falls back to "No Data", and an archived one that shows the archive
    // picture.
    APatient* patient = AddPatient(2, 3);
    AStudy* study = patient->studies[0].get();
    study->KeyImages = "true";
    study->Reports = "true";
    study->series[1]->SeriesDescription.clear();
    study->series[2]->Archived = true;
    // The report text is found by the accession number in the patient's folder, so the file name
    // has to match the ACC0 that AddPatient gave study 0.
    vqtest::WriteFile(dir_ / "PID" / "ACC0.rpt", "Title\nA finding\n");
    // The second study has no series thumbnails: only reports.
    AStudy* bare = patient->studies[1].get();
    for (const auto& series : bare->series)
        series->images[0]->objectKind = kObjectStructuredReport;

    // The lowest byte is red: 0xC8, 0xDC, 0xF0 become QColor(200, 220, 240), the value expected
    // below for the shaded information lines.
    gDataFromINI->studybackgroundshadedcolor = 0xF0DCC8;
    view_->TakePatient(patient);
    const std::vector<std::string> keys{view_->GetCurrentPatient()->studies[0]->id.GetKey()};
    // The first argument names the studies to show expanded, the second the selected one. Result 0
    // means that something was listed. The keys are read from the view's copy, which keeps the
    // identities of the source.
    ASSERT_EQ(view_->LoadMoreStudies(&keys, &keys[0]), 0);
    view_->List().SetContentReady(true);
    const auto& items = view_->List().Items();
    // Each block takes 1 + 1 + 4 items, so 0 to 5 belong to Study 1 and 6 to 11 to Study 0. The
    // fixed indexes below depend on this: 7 is the thumbnail row, 8 to 11 are the information
    // lines, and 5 is the bare study's report line.
    ASSERT_EQ(items.size(), 12u) << "two blocks of a header, a thumbnail row and four information rows";

    // Sorted newest first: the bare study (day 2) leads.
    const CS_item& bareHeader = *items[0];
    EXPECT_EQ(bareHeader.study->StudyDescription, "Study 1");
    EXPECT_FALSE(bareHeader.selected);
    EXPECT_EQ(items[1]->text.toStdString(), "No Data");
    EXPECT_EQ(items[1]->height, 96);
    EXPECT_FALSE(items[1]->clickable);
    EXPECT_EQ(items[1]->series, nullptr);

    const CS_item& header = *items[6];
    EXPECT_TRUE(header.selected) << "the selected study is expanded";
    EXPECT_TRUE(header.noDrag && header.sticky && header.clickable);
    ASSERT_EQ(header.children.size(), 6u);
    EXPECT_EQ(header.children[0]->text.toStdString(), "20200101");
    EXPECT_TRUE(header.children[0]->selected) << "the first-selected study's date cell";
    EXPECT_EQ(header.children[1]->text.toStdString(), "ZM");
    EXPECT_EQ(header.children[2]->text.toStdString(), "APART");
    EXPECT_EQ(header.children[3]->clickMessage, platform::RegisterMessage("RWM_SHOWKEY_MORE_STUDY_MSG"));
    EXPECT_EQ(header.children[4]->clickMessage, platform::RegisterMessage("RWM_SHOW_REPORT_MSG"));
    EXPECT_EQ(header.children[5]->clickMessage, 0u) << "no order: an empty cell";
    EXPECT_FALSE(header.children[5]->clickable);
    EXPECT_TRUE(header.children[5]->thumbnail.isNull());

    const CS_item& row = *items[7];
    // The row item is itself the thumbnail of series 0; series 1 and 2 are its children 0 and 1,
    // so three series give two children.
    ASSERT_EQ(row.children.size(), 2u) << "one row: the first thumbnail holds the others";
    EXPECT_EQ(row.text.toStdString(), "Series 0");
    EXPECT_EQ(row.children[0]->text.toStdString(), "No Data");
    EXPECT_EQ(row.children[1]->thumbnail, StudyListPictures::Picture(StudyListPictures::kArchivePlaceholder));
    EXPECT_EQ(row.totalImages, 1);
    EXPECT_EQ(row.availableImages, 0) << "no local file";
    EXPECT_FALSE(row.clickable);
    EXPECT_EQ(row.font->pointSize(), 6);

    const char* labels[] = {"Description: ", "Accession: ", "Status: ", "Report Snip: "};
    const char* values[] = {"Study 0", "ACC0", "NEW", "Title\nA finding\n"};
    for (int i = 0; i < 4; ++i) {
        const CS_item& line = *items[8 + static_cast<std::size_t>(i)];
        EXPECT_EQ(line.text.toStdString(), labels[i]);
        ASSERT_EQ(line.children.size(), 1u);
        EXPECT_EQ(line.children[0]->text.toStdString(), values[i]);
        EXPECT_EQ(line.children[0]->backColour, i == 1 ? QColor(201, 187, 171) : QColor(200, 220, 240)) << labels[i];
    }
    EXPECT_EQ(items[5]->children[0]->text.toStdString(), "No Report");

    // The expanded study paints its thumbnails where the list placed them.
    const QImage shown = Render();
    vqtest::SaveScreenshot("study-view-blocks", *view_);
    // The row itself cannot be clicked (no local images); its selected look has the same place.
    ASSERT_TRUE(row.selectedLook->selectableArea.has_value());
    const QRect place = *row.selectedLook->selectableArea;
    EXPECT_EQ(place.size(), QSize(85, 85));
    // The area is measured in the list's viewport, but the grabbed picture includes the column
    // header above it, so its height is added for the screen pixel. The thumbnail is read at the
    // same spot relative to its own corner, (42, 42) in an 85 x 85 area.
    const QPoint centre = place.center() + QPoint(0, view_->List().Header()->height());
    const QPoint inPicture = place.center() - place.topLeft();
    // A series without local images is drawn greyed: the list ORs light grey over it.
    EXPECT_EQ(shown.pixel(centre) & 0xFFFFFF, (row.thumbnail.pixel(inPicture) | 0xD3D3D3) & 0xFFFFFF);
}

TEST_F(StudyFormViewTest, ASeriesCountsItsLocalImagesUnlessTheFrameSaysAllAreThere)
{
    VQ_REQUIRE_TESTDATA();
    APatient* patient = AddPatient(1, 1);
    ASeries* series = patient->studies[0]->series[0].get();
    // AddPatient already gave the series one image, so two more make the total of three.
    for (int i = 0; i < 2; ++i) {
        auto image = std::make_unique<AImage>();
        image->objectKind = kObjectImage;
        series->AddImage(std::move(image));
    }
    // One of the three images is in the cache.
    fs::copy_file(vqtest::TestDataDir() / "MR_small.dcm", dir_ / "PID" / "IM1.dcm");
    // Both the name and the full path are set on the second image; the other two have neither and
    // stay uncounted in the cases that look at local files.
    series->images[1]->fileName = "IM1.dcm";
    series->images[1]->fullLocalPath = (dir_ / "PID" / "IM1.dcm").string();
    struct Case {
        const char* name;
        bool dicomdir;
        bool ccow;
        bool localSearch;
        int cached;
    };
    const Case cases[] = {
        {"the local files", false, false, false, 1},
        {"a DICOMDIR medium holds them all", true, false, false, 3},
        {"CCOW outside the local search", false, true, false, 3},
        {"CCOW in the local search", false, true, true, 1},
    };
    // The frame's answers and the CCOW state are set before the fill, because the count of
    // available images is stored in the row when it is built. The third and fourth cases differ
    // only in the local search, which brings the count back from 3 to 1.
    for (const Case& c : cases) {
        frame_.dicomdirMode = c.dicomdir;
        frame_.localSearch = c.localSearch;
        SetCCOWLinkActive(c.ccow);
        view_->SetPatient(nullptr);
        view_->SetPatient(patient);
        const CS_item& row = *view_->List().Items()[1];
        EXPECT_EQ(row.totalImages, 3) << c.name;
        EXPECT_EQ(row.availableImages, c.cached) << c.name;
        EXPECT_TRUE(row.clickable) << c.name;
    }
    // The CCOW state lives outside the fixture, so it has to be switched off here or it would
    // carry over into the next test. The loop uses non-fatal checks, so this line is reached even
    // after a failure.
    SetCCOWLinkActive(false);
}

TEST_F(StudyFormViewTest, HeaderClicksSortAndBecomeTheChosenMode)
{
    APatient* patient = AddPatient(4);
    view_->SetPatient(patient);
    EXPECT_EQ(Order(), "3 2 1 0") << "date descending at first";
    // Set on the view's copy, so that the sorts below have a flag to clear.
    view_->GetCurrentPatient()->studies[2]->Flag3 = true;

    struct Step {
        int column;
        int mode;
        const char* order;
    };
    // Odd modes ascend and the even mode after each descends: 1 and 2 for the date, 3 for the
    // region, 5 and 6 for the modality. A click on the current sort column flips its direction,
    // and a click on another column starts ascending. The first click gives 1 because the list
    // starts out date descending.
    const Step steps[] = {{1, 1, "0 1 2 3"}, {1, 2, "3 2 1 0"}, {2, 5, "3 2 1 0"},
                          {2, 6, "0 1 2 3"}, {3, 3, "0 3 2 1"}, {1, 1, "0 1 2 3"}};
    for (const Step& step : steps) {
        ClickHeader(step.column);
        EXPECT_EQ(view_->GetSortMode(), step.mode) << step.column;
        EXPECT_EQ(view_->GetChosenSortMode(), step.mode);
        EXPECT_EQ(Order(), step.order) << step.column;
        ASSERT_EQ(view_->List().Header()->SortColumns().size(), 1u);
        EXPECT_EQ(view_->List().Header()->SortColumns()[0].column, step.column);
        EXPECT_EQ(view_->List().Header()->SortColumns()[0].ascending, step.mode % 2 == 1);
        // Stays set from the click until a paint has been reported, and nothing in this loop
        // paints through Render.
        EXPECT_TRUE(view_->IsRelayoutPending());
    }
    EXPECT_FALSE(view_->GetCurrentPatient()->studies[2]->Flag3) << "re-sorting clears the priority flag";
    // The hidden column keeps the mode.
    view_->OnItemclickMorthumbnails(0);
    EXPECT_EQ(view_->GetSortMode(), 1);
    // The paint report ends the relayout.
    Render();
    EXPECT_FALSE(view_->IsRelayoutPending());
}

TEST_F(StudyFormViewTest, TheSortChosenAtLoginReachesTheHeaderAndGoesBackToTheSettings)
{
    // The login hands the profile's value to the frame, which gives it to its study view.
    gDataFromINI->StudyListSort[0] = 5;
    // The mode is set before there is a patient: the header shows the arrow at once, and the fill
    // that follows uses the order. Mode 5 is column 2, ascending.
    view_->SetChosenSortMode(StudyListSortAt<kMonitorLimit>(gDataFromINI->StudyListSort, 0));
    ASSERT_EQ(view_->List().Header()->SortColumns().size(), 1u);
    EXPECT_EQ(view_->List().Header()->SortColumns()[0].column, 2);
    EXPECT_TRUE(view_->List().Header()->SortColumns()[0].ascending);
    view_->SetPatient(AddPatient(3));
    EXPECT_EQ(Order(), "2 1 0") << "modality ascending";
    // A reset keeps it (it used to fall back to the date).
    platform::SendMessage(view_->Handle(), RWM_STUDY_LIST_RESET_MSG());
    EXPECT_EQ(view_->GetSortMode(), 5);

    // With three studies the region is "APART" throughout, so the check below is on the stored
    // mode and not on an order.
    ClickHeader(3);
    // The shell stores the frame's value back into the profile.
    SetStudyListSortAt<kMonitorLimit>(gDataFromINI->StudyListSort, 0, view_->GetChosenSortMode());
    std::map<std::string, std::string> profile;
    // The writer hands each key and value to the lambda, so the result lands in a map and no real
    // profile is touched.
    WriteColumnSettings<kMonitorLimit>([&](const std::string& key, const std::string& value) { profile[key] = value; },
                                       gDataFromINI->StudyListSort, {"layout"}, {""});
    EXPECT_EQ(profile["Monitor_0_study_list_sort"], "3");
}

TEST_F(StudyFormViewTest, TheSortAndFilterDialogsChangeTheList)
{
    APatient* patient = AddPatient(3);
    // Has to come before SetPatient, since the view filters its own copy.
    patient->studies[1]->Reports = "true";
    view_->SetPatient(patient);
    platform::ui::ScriptedDialogAnswerer answers;
    using SS = CEditSortStudyListOptions;
    int shown = 0;
    // The answer is registered before EditSortOptions opens the modal dialog, which runs it in
    // place of a user. The counter shows that the dialog came up exactly once.
    answers.Answer(SS::IDD, [&](platform::ui::Dialog& dialog) {
        ++shown;
        platform::GetDlgItemAs<QComboBox>(dialog, SS::IDC_SORT_KEY)->setCurrentText("Date");
        platform::GetDlgItemAs<QRadioButton>(dialog, SS::IDC_ASCENDING)->setChecked(true);
        dialog.PressButton(platform::IDOK);
    });
    view_->EditSortOptions();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(view_->GetChosenSortMode(), 1);
    EXPECT_EQ(Order(), "0 1 2");
    // A later answer for the same dialog replaces the first, so the second opening is cancelled
    // and mode 1 has to remain.
    answers.Press(SS::IDD, platform::IDCANCEL);
    view_->EditSortOptions();
    EXPECT_EQ(view_->GetChosenSortMode(), 1) << "cancel changes nothing";

    using FS = CEditFilterStudyListOptions;
    answers.Answer(FS::IDD, [](platform::ui::Dialog& dialog) {
        platform::GetDlgItemAs<QCheckBox>(dialog, FS::IDC_WITH_REPORTS)->setChecked(true);
        dialog.PressButton(platform::IDOK);
    });
    view_->EditFilterOptions();
    // The filter choice is kept as bits in the view's patient list; 0x20 is the one the reports
    // box sets. The list is refilled on OK, without another SetPatient.
    EXPECT_NE(view_->GetPatients().FilterFlags & 0x20, 0);
    EXPECT_EQ(Order(), "1") << "only the study with a report";
}

TEST_F(StudyFormViewTest, TheFrameFilterTheNumbersAndTheSearchedAccession)
{
    APatient* patient = AddPatient(4);
    // This state matches hiddenState below, so study 0 is the one the frame hides.
    patient->studies[0]->DownloadState = 2;
    patient->studies[2]->AccessionNumber = "ACC-Searched";
    patient->studies[3]->Flag3 = true;
    // The case differs from the study's number on purpose: the match ignores case. The view keeps
    // a pointer to this local, so it is set back to null before the test ends.
    AccessionSearch accession{true, "acc-searched"};
    view_->SetAccessionSearch(&accession);
    frame_.hiddenState = 2;
    view_->SetPatient(patient);
    // Newest first is 3 2 1; the searched accession goes to the place of the first study, or of
    // the first study with the priority flag when it has that flag itself.
    EXPECT_EQ(Order(), "2 3 1") << "the viewed study is hidden, the searched one first";
    for (const CS_item* header : Headers())
        EXPECT_GE(header->study->StudyNumber, 1);
    std::set<int> numbers;
    for (const auto& study : view_->GetCurrentPatient()->studies)
        numbers.insert(study->StudyNumber);
    // Four studies give four different numbers, and the three listed ones are at least 1, so the
    // hidden study holds 0: hidden studies are numbered too.
    EXPECT_EQ(numbers, (std::set<int>{0, 1, 2, 3})) << "the taken studies numbered in the order taken";

    // A searched study with the priority flag takes the place of the first flagged study.
    APatient* copy = view_->GetCurrentPatient();
    copy->studies[2]->AccessionNumber = "ACC2";
    copy->studies[1]->AccessionNumber = "ACC-SEARCHED";
    copy->studies[3]->Flag3 = false;
    copy->studies[2]->Flag3 = true;
    copy->studies[1]->Flag3 = true;
    view_->SetPatient(copy);
    EXPECT_EQ(Order(), "3 1 2");

    // Nothing passes: an empty list, result 1.
    frame_.hiddenState = -1;
    for (const auto& study : view_->GetCurrentPatient()->studies)
        study->DownloadState = -1;
    // Emptying the list first means that the check afterwards shows LoadMoreStudies added nothing,
    // and does not depend on it clearing old rows.
    view_->List().DeleteAllCSItems();
    EXPECT_EQ(view_->LoadMoreStudies(nullptr, nullptr), 1);
    EXPECT_TRUE(view_->List().Items().empty());
    view_->SetAccessionSearch(nullptr);
}

TEST_F(StudyFormViewTest, TakingAPatientMovesMergedStudiesToTheirOwnPatient)
{
    APatient* patient = AddPatient(2);
    // The second study came from the same person on another server.
    patient->studies[1]->SourcePatient =
        std::make_unique<APatient>(CObjID("OTHER", CFacility("Site", ""), "PID"), "/tmp/o/", "/tmp/o/");
    view_->TakePatient(patient);
    Allpatients& held = view_->GetPatients();
    ASSERT_EQ(held.patients.size(), 2u);
    APatient* current = view_->GetCurrentPatient();
    EXPECT_EQ(current, held.patients[0].get());
    EXPECT_NE(current, patient) << "a copy";
    ASSERT_EQ(current->studies.size(), 1u);
    ASSERT_EQ(held.patients[1]->studies.size(), 1u);
    AStudy* moved = held.patients[1]->studies[0].get();
    // The source patient still has its second study, so the split was made on the copy and the
    // frame's model is left as it was.
    EXPECT_EQ(moved->id.GetKey(), patient->studies[1]->id.GetKey());
    // The moved study must point back to its new owner, and its source patient is used up by the
    // move.
    EXPECT_EQ(moved->patient, held.patients[1].get());
    EXPECT_EQ(moved->SourcePatient, nullptr);
    EXPECT_EQ(held.patients[1]->id.GetServerNick(), "OTHER");
    // One call for the whole take, with the main patient, although two patients are now held.
    ASSERT_EQ(callbacks_.size(), 1u);
    EXPECT_EQ(callbacks_[0], current);

    // Both are listed; the view's own patient again changes nothing.
    view_->LoadMoreStudies(nullptr, nullptr);
    EXPECT_EQ(Headers().size(), 2u);
    view_->TakePatient(held.patients[1].get());
    EXPECT_EQ(callbacks_.size(), 1u);
    EXPECT_EQ(view_->GetCurrentPatient(), current);
    // Null is not treated like the view's own patient: it drops the current patient, empties the
    // list and calls the frame back with null.
    view_->TakePatient(nullptr);
    EXPECT_EQ(view_->GetCurrentPatient(), nullptr);
    EXPECT_TRUE(view_->List().Items().empty());
    EXPECT_EQ(callbacks_.back(), nullptr);
}

TEST_F(StudyFormViewTest, MessagesOfTheFrameAndTheLists)
{
    APatient* patient = AddPatient(2);
    view_->SetPatient(patient);
    const CObjID study = patient->studies[0]->id;

    // A study to open later, then nothing for a null identity.
    platform::SendMessage(view_->Handle(), RWM_STUDY_OPEN_MSG(), 1, reinterpret_cast<platform::LPARAM>(&study));
    EXPECT_EQ(view_->GetStudyToOpen(), study.GetKey());
    platform::SendMessage(view_->Handle(), RWM_STUDY_OPEN_MSG(), 1, 0);
    platform::SendMessage(view_->Handle(), RWM_STUDY_OPEN_MSG(), 0, 0);
    EXPECT_EQ(view_->GetStudyToOpen(), study.GetKey());

    // The ensure-visible study until a resize.
    platform::SendMessage(view_->Handle(), RWM_STUDY_LIST_SET_ENSURE_STUDY_VISIBLE_MSG(), 0,
                          reinterpret_cast<platform::LPARAM>(new std::string(study.GetKey())));
    EXPECT_EQ(view_->GetEnsureVisibleStudy(), study.GetKey());
    view_->resize(600, 880);
    QApplication::processEvents();
    EXPECT_EQ(view_->GetEnsureVisibleStudy(), "");
    EXPECT_EQ(view_->List().geometry(), view_->rect()) << "the list covers the view";
    const auto& widths = view_->GetColumnWidths();
    EXPECT_EQ(view_->List().Header()->sectionSize(1), widths[1]);
    EXPECT_GT(widths[3], widths[2]);

    // A clear empties the view and tells the frame.
    frame_.messages.clear();
    platform::SendMessage(view_->Handle(), platform::RegisterMessage("RWM_STUDY_LIST_CLEAR_MSG"));
    EXPECT_EQ(view_->GetCurrentPatient(), nullptr);
    EXPECT_TRUE(view_->List().Items().empty());
    platform::ProcessPostedMessages();
    EXPECT_EQ(frame_.Of(platform::RegisterMessage("RWM_STUDY_LIST_SELECTION_CHANGED_MSG")).size(), 1u);
}

TEST_F(StudyFormViewTest, TheEnsureVisibleStudyIsScrolledIntoViewAfterThePaint)
{
    // The lower height, with six expanded studies of four series, makes the list overflow, without
    // which there would be nothing to scroll.
    view_->resize(640, 400);
    QApplication::processEvents();
    APatient* patient = AddPatient(6, 4);
    view_->TakePatient(patient);
    std::vector<std::string> keys;
    for (const auto& study : view_->GetCurrentPatient()->studies)
        keys.push_back(study->id.GetKey());
    // The keys of the whole patient expand each block, and no study is selected. The list is
    // filled by hand here, so it is also marked as ready before the first paint.
    view_->LoadMoreStudies(&keys, nullptr);
    view_->List().SetContentReady(true);
    Render();
    QScrollBar* bar = view_->List().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list is taller than the view";
    EXPECT_EQ(bar->value(), 0);

    // The oldest study is listed last.
    const std::string last = keys.front();
    platform::SendMessage(view_->Handle(), RWM_STUDY_LIST_SET_ENSURE_STUDY_VISIBLE_MSG(), 0,
                          reinterpret_cast<platform::LPARAM>(new std::string(last)));
    // The request is acted on after a paint, so the list is invalidated to get one. The first
    // Render paints and then scrolls while emptying the queue; the second paints at the new
    // position, which brings the header's band up to date for the checks.
    view_->InvalidateList();
    Render();
    EXPECT_GT(bar->value(), 0);
    Render();
    const CS_item* header = Headers().back();
    ASSERT_EQ(header->study->id.GetKey(), last);
    ASSERT_TRUE(header->headerBand.has_value());
    EXPECT_GE(header->headerBand->top(), 0);
    EXPECT_LE(header->headerBand->bottom(), view_->List().viewport()->height());
    EXPECT_EQ(view_->GetEnsureVisibleStudy(), last) << "kept until another comes or a resize";
}

}  // namespace
