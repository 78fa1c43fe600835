// The study list: its record tree, selection, queries and messages, and its painting checked
// from the pixels of the rendered list.

#include "browser/VostList1.h"

#include "platform/ui/SortHeader.h"
#include "tests/browser/StudyListTestSupport.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>

using namespace vqbrowser;

namespace {

class StudyListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareListEnvironment();
        view.frame = &frame;
        list = std::make_unique<CVostList1>();
        list->SetScheme(1);
        list->SetOwner(&view);
        list->Init();
        list->SetColumns({"", "Date", "Modality"});
        list->resize(600, 500);
        list->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        list.reset();
        platform::ProcessPostedMessages();
        ClearStudyDownloadedStates();
    }

    // The list as it shows now (a layout pass runs when the buffer was marked).
    QImage Render()
    {
        QImage image = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
        platform::ProcessPostedMessages();
        return image;
    }
    // A point of the list's records (window co-ordinates of the rows) in the rendered image.
    QPoint Shown(const QPoint& point) const { return point + QPoint(0, list->Header()->height()); }
    QColor PixelAt(const QImage& image, const QPoint& rowPoint) const { return image.pixelColor(Shown(rowPoint)); }

    FakeFrame frame;
    FakeStudyView view;
    std::unique_ptr<CVostList1> list;
};

std::unique_ptr<CS_item> Record(const QString& text = {})
{
    auto item = NewItem();
    item->text = text;
    return item;
}

}  // namespace

// ---- records -----------------------------------------------------------------------------------

TEST_F(StudyListTest, TraversalSkipsNullRecordsAndChildrenAndWalksPastAThousandChildren)
{
    EXPECT_EQ(list->InsertCSItem(nullptr), -1);
    EXPECT_TRUE(list->Items().empty());
    CVostList1::Position position = 0;
    EXPECT_EQ(list->GetFirstCSItem(position), nullptr);

    auto first = Record("a");
    first->children.push_back(Record("a1"));
    first->children.push_back(nullptr);
    first->children.push_back(Record("a2"));
    EXPECT_EQ(list->InsertCSItem(std::move(first)), 0);
    auto wide = Record("b");
    for (int i = 0; i < 1100; ++i)
        wide->children.push_back(Record(QString::number(i)));
    EXPECT_EQ(list->InsertCSItem(std::move(wide)), 1);
    EXPECT_EQ(list->InsertCSItem(Record("c")), 2);

    std::vector<QString> order;
    for (CS_item* item = list->GetFirstCSItem(position); item != nullptr; item = list->GetNextCSItem(position))
        order.push_back(item->text);
    ASSERT_EQ(order.size(), 3u + 2u + 1100u);
    EXPECT_EQ(order[0], "a");
    EXPECT_EQ(order[1], "a1");
    EXPECT_EQ(order[2], "a2");
    EXPECT_EQ(order[3], "b");
    EXPECT_EQ(order[4], "0");
    EXPECT_EQ(order[4 + 1023], "1023");
    EXPECT_EQ(order[4 + 1024], "1024");
    EXPECT_EQ(order[4 + 1099], "1099");
    EXPECT_EQ(order.back(), "c");
}

TEST_F(StudyListTest, SelectionFollowsCtrlShiftAndPlainClicks)
{
    ModelFixture model(2, 4);
    // Study 0: header (sticky), then series s0..s3; study 1: series t0, t1.
    auto header = Record();
    header->study = model.studies[0];
    header->sticky = true;
    header->clickMessage = Msg("RWM_EXPAND_MORE_STUDY_MSG");
    auto date = Record("date");
    date->study = model.studies[0];
    date->clickMessage = Msg("RWM_SHOWSTUDY_MORE_STUDY_MSG");
    header->children.push_back(std::move(date));
    CS_item* headerItem = header.get();
    list->InsertCSItem(std::move(header));
    std::vector<CS_item*> s;
    auto row = Record("s0");
    row->series = model.series[0][0];
    s.push_back(row.get());
    for (int k = 1; k < 4; ++k) {
        auto child = Record("s");
        child->series = model.series[0][k];
        s.push_back(child.get());
        row->children.push_back(std::move(child));
    }
    list->InsertCSItem(std::move(row));
    auto other = Record("t0");
    other->series = model.series[1][0];
    CS_item* t0 = other.get();
    list->InsertCSItem(std::move(other));

    struct Case {
        const char* name;
        std::vector<bool> before;  // s0..s3, t0
        int hit;
        Qt::KeyboardModifiers modifiers;
        std::vector<bool> after;
    };
    const Case cases[] = {
        {"plain click selects only the hit", {1, 0, 1, 0, 1}, 1, Qt::NoModifier, {0, 1, 0, 0, 0}},
        {"ctrl toggles the hit, keeps the study's", {1, 0, 1, 0, 1}, 1, Qt::ControlModifier, {1, 1, 1, 0, 0}},
        {"ctrl on a selected one deselects it", {1, 1, 0, 0, 0}, 0, Qt::ControlModifier, {0, 1, 0, 0, 0}},
        {"shift from the last selected before", {1, 0, 0, 0, 1}, 2, Qt::ShiftModifier, {1, 1, 1, 0, 0}},
        {"shift with none before: through the first after", {0, 0, 0, 1, 0}, 1, Qt::ShiftModifier, {0, 1, 1, 1, 0}},
        {"shift with none selected: the hit alone", {0, 0, 0, 0, 1}, 2, Qt::ShiftModifier, {0, 0, 1, 0, 0}},
        {"ctrl+shift is a shift range", {1, 0, 0, 0, 0}, 3, Qt::ControlModifier | Qt::ShiftModifier, {1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 4; ++k)
            s[k]->selected = c.before[k];
        t0->selected = c.before[4];
        headerItem->selected = true;
        list->SelectCSItem(s[c.hit], c.modifiers);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(s[k]->selected, c.after[k]) << "series " << k;
        EXPECT_EQ(t0->selected, c.after[4]);
        EXPECT_TRUE(headerItem->selected) << "sticky records keep their selection";
    }

    // A sticky record that may toggle flips; expanding a study selects its main records.
    list->SelectCSItem(headerItem, Qt::NoModifier);
    EXPECT_FALSE(headerItem->selected);
    list->SelectCSItem(headerItem, Qt::NoModifier);
    EXPECT_TRUE(headerItem->selected);
    EXPECT_TRUE(headerItem->children[0]->selected);
    headerItem->toggleAllowed = false;
    list->SelectCSItem(headerItem, Qt::NoModifier);
    EXPECT_TRUE(headerItem->selected);
    // A click on nothing clears every record that is not sticky, and every pressed flag.
    s[0]->selected = true;
    s[0]->pressed = true;
    list->SelectCSItem(nullptr, Qt::NoModifier);
    EXPECT_FALSE(s[0]->selected);
    EXPECT_FALSE(s[0]->pressed);
    EXPECT_TRUE(headerItem->selected);
}

TEST_F(StudyListTest, SortColumnHistoryAndExpandedStudies)
{
    EXPECT_EQ(list->SortColumns(), (std::array<int, 4>{0, 1, 2, 3}));
    list->PushSortColumn(5);
    EXPECT_EQ(list->SortColumns(), (std::array<int, 4>{5, 0, 1, 2}));
    list->PushSortColumn(5);
    EXPECT_EQ(list->SortColumns(), (std::array<int, 4>{5, 0, 1, 2}));
    list->PushSortColumn(1);
    EXPECT_EQ(list->SortColumns(), (std::array<int, 4>{1, 5, 0, 1}));

    ModelFixture model(3);
    for (int s = 0; s < 3; ++s)
        AddStudyBlock(*list, model.studies[s], s != 1, {}, {});
    std::vector<std::string> keys{"stale"};
    list->GetExpandedStudies(keys);
    EXPECT_TRUE(keys.empty()) << "no patient shown";
    list->SetPatient(model.patient);
    list->GetExpandedStudies(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{model.studies[0]->id.GetKey(), model.studies[2]->id.GetKey()}));
}

TEST_F(StudyListTest, OpenStudyByIDSendsTheStudyToTheSelectedFrames)
{
    ModelFixture model(2);
    list->SetPatient(model.patient);
    AddStudyBlock(*list, model.studies[0], false, {}, {});
    AddStudyBlock(*list, model.studies[1], false, {}, {});
    FakeFrame other;
    FakeFrame exportFrame;
    exportFrame.cdExport = true;

    struct Case {
        const char* name;
        std::string key;
        CFrameWndArray selected;
        const char* message;  // null: nothing sent
        std::size_t frames;
    };
    const Case cases[] = {
        {"unknown study", "SRV\nSite\n9.9.9", {&other}, nullptr, 0},
        {"two frames", model.studies[1]->id.GetKey(), {&other, &frame}, "RWM_SEND_STUDY_TO_FRAMES_MSG", 2},
        {"one export frame", model.studies[1]->id.GetKey(), {&exportFrame}, "RWM_SEND_STUDY_TO_DICOMDIR_MSG", 0},
        {"the list's own frame in export mode",
         model.studies[0]->id.GetKey(),
         {&frame},
         "RWM_SEND_STUDY_TO_FRAMES_MSG",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.log.clear();
        frame.cdExport = c.selected.size() == 1 && c.selected[0] == &frame;
        frame.selected = c.selected;
        list->unSelectCSItems(nullptr);
        list->OpenStudyByID(c.key);
        if (c.message == nullptr) {
            EXPECT_TRUE(frame.log.empty());
            continue;
        }
        ASSERT_EQ(frame.log.size(), 1u);
        EXPECT_EQ(frame.log[0].id, Msg(c.message));
        AStudy* study = reinterpret_cast<AStudy*>(frame.log[0].wParam);
        EXPECT_EQ(study->id.GetKey(), c.key);
        if (std::string(c.message) == "RWM_SEND_STUDY_TO_DICOMDIR_MSG")
            EXPECT_EQ(reinterpret_cast<FrameLink*>(frame.log[0].lParam), &exportFrame);
        else
            EXPECT_EQ(frame.log[0].frameCount, c.frames);
        // The study's first main record (not a sticky toggle, no series, draggable) is selected.
        const int block = study == model.studies[0] ? 0 : 2;
        EXPECT_FALSE(list->Items()[block]->selected);
    }
}

TEST_F(StudyListTest, RectangleQueriesFindTheRecordsTheLastPaintPlaced)
{
    ModelFixture model(2, 2);
    const QImage mr = ThumbnailOf("MR_small.dcm");
    ASSERT_FALSE(mr.isNull());
    list->SetPatient(model.patient);
    AddStudyBlock(*list, model.studies[0], true,
                  {{model.series[0][0], mr, 4, 4, "T1"}, {model.series[0][1], mr, 4, 4, "T2"}}, {});
    AddStudyBlock(*list, model.studies[1], false, {{model.series[1][0], mr, 4, 4, "X"}}, {});
    list->SetContentReady(true);
    Render();

    const auto& items = list->Items();
    const CS_item* row = items[1].get();
    ASSERT_TRUE(row->selectableArea);
    const QRect second = *row->children[0]->selectableArea;
    EXPECT_EQ(list->getItemSeriesFromRect(&second), model.series[0][1]);
    EXPECT_EQ(list->getItemStudyFromRect(&*items[0]->headerBand), model.studies[0]);
    EXPECT_EQ(list->getItemStudyFromRect(&*items[2]->headerBand), model.studies[1]);
    const QRect nowhere(1, 1, 3, 3);
    EXPECT_EQ(list->getItemStudyFromRect(&nowhere), nullptr);
    EXPECT_EQ(list->getItemStudyFromRect(nullptr), nullptr);
    EXPECT_EQ(list->getItemSeriesFromRect(nullptr), nullptr);
    EXPECT_FALSE(list->IsBufferValid()) << "queries mark the buffer";
    EXPECT_EQ(list->getItemFromPoint(second.center(), true), row->children[0].get());
    EXPECT_EQ(list->getItemFromPoint(QPoint(-5, -5), false), nullptr);
    EXPECT_EQ(CVostList1::GetItemStudy(row->children[0].get()), model.studies[0]) << "through the series";
    EXPECT_EQ(CVostList1::GetItemStudy(nullptr), nullptr);

    // The collapsed study's thumbnail got an empty area; a forced area is set even then.
    ASSERT_TRUE(items[3]->selectableArea);
    EXPECT_TRUE(items[3]->selectableArea->isEmpty());
    CS_item plain;
    const QRect area(3, 4, 5, 6);
    list->setSelectableArea(&area, &plain, false);
    EXPECT_FALSE(plain.selectableArea) << "not clickable";
    list->setSelectableArea(&area, &plain, true);
    EXPECT_EQ(plain.selectableArea, area);
}

TEST_F(StudyListTest, OneFontObjectPerDescription)
{
    const int before = list->FontCacheSize();
    const QFont& a = list->GetCachedFont({"Arial", -13, 400});
    const QFont& again = list->GetCachedFont({"Arial", -13, 400});
    EXPECT_EQ(&a, &again);
    EXPECT_EQ(list->FontCacheSize(), before + 1);
    const QFont* distinct[] = {&list->GetCachedFont({"Arial", -13, 700}), &list->GetCachedFont({"Arial", -14, 400}),
                               &list->GetCachedFont({"Courier", -13, 400})};
    for (const QFont* font : distinct)
        EXPECT_NE(font, &a);
    EXPECT_EQ(list->FontCacheSize(), before + 4);
    EXPECT_EQ(a.pixelSize(), 13);
}

TEST_F(StudyListTest, FreeingTheTreeLeavesNothingBehind)
{
    ModelFixture model(3);
    for (int round = 0; round < 2; ++round) {
        for (int s = 0; s < 3; ++s)
            AddStudyBlock(*list, model.studies[s], true, {{model.series[s][0], QImage(), 1, 1, "a"}},
                          {{"Description: ", "x"}}, {SolidIcon(Qt::red), SolidIcon(Qt::green), {}, {}});
        list->SetContentReady(true);
        Render();
        list->DeleteAllCSItems();
        EXPECT_TRUE(list->Items().empty());
        CVostList1::Position position = 0;
        EXPECT_EQ(list->GetFirstCSItem(position), nullptr);
    }
}

// ---- painting ----------------------------------------------------------------------------------

TEST_F(StudyListTest, HeaderBandsAndThumbnailRowsArePlacedByTheRules)
{
    ModelFixture model(3, 8);
    const QImage thumbs[] = {ThumbnailOf("MR_small.dcm"), ThumbnailOf("US-PAL-8-10x-echo.dcm"),
                             ThumbnailOf("SC_rgb_jpeg_dcmtk.dcm"), ThumbnailOf("OT-PAL-8-face.dcm")};
    for (const QImage& t : thumbs)
        ASSERT_EQ(t.size(), QSize(85, 85));
    list->resize(400, 700);
    QApplication::processEvents();
    list->SetPatient(model.patient);
    std::vector<SeriesCell> cells;
    for (int k = 0; k < 6; ++k)
        cells.push_back({model.series[0][k], thumbs[k % 4], 10, 10, "S" + QString::number(k)});
    AddStudyBlock(*list, model.studies[0], true, cells, {{"Accession: ", "A1"}});
    AddStudyBlock(*list, model.studies[1], false, {{model.series[1][0], thumbs[0], 1, 1, "c"}},
                  {{"Accession: ", "A2"}});
    AddStudyBlock(*list, model.studies[2], true, {}, {{"Accession: ", "A3"}});
    list->SetContentReady(true);
    const QImage image = Render();
    if (const char* out = std::getenv("VQ_TEST_PNG_DIR"))
        image.save(QString::fromUtf8(out) + "/study-list-blocks.png");
    const auto& items = list->Items();

    // Thumbnails at x = 5, 95, 185, 275, then wrapped (275 + 2 x 85 + 5 is not below 400).
    const CS_item* row = items[1].get();
    const int top = items[0]->headerBand->bottom() + 1;
    EXPECT_EQ(items[0]->headerBand->top(), 0);
    const QPoint expected[] = {{5, 0}, {95, 0}, {185, 0}, {275, 0}, {5, 100}, {95, 100}};
    std::vector<const CS_item*> placed{row};
    for (const auto& child : row->children)
        placed.push_back(child.get());
    for (std::size_t k = 0; k < placed.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(placed[k]->selectableArea);
        EXPECT_EQ(placed[k]->selectableArea->topLeft(), expected[k] + QPoint(0, top));
        // The thumbnail's own pixels (off the count overlay).
        const QPoint probe(40, 30);
        EXPECT_EQ(PixelAt(image, placed[k]->selectableArea->topLeft() + probe), thumbs[k % 4].pixelColor(probe));
    }

    // Each band is 40 pixels of the header gradient; the collapsed study takes only its band.
    const int bTop = items[3]->headerBand->top();
    const int cTop = items[6]->headerBand->top();
    EXPECT_EQ(cTop, bTop + 40);
    EXPECT_GT(bTop, top + 185);
    for (int bandTop : {0, bTop, cTop}) {
        SCOPED_TRACE(bandTop);
        EXPECT_EQ(PixelAt(image, {1, bandTop}), list->BackgroundColour());
        EXPECT_EQ(PixelAt(image, {1, bandTop + 39}), list->BackgroundColour());
        const QColor right = PixelAt(image, {398, bandTop + 20});
        EXPECT_LT(std::abs(right.red() - list->GradientColour().red()), 4);
    }
    EXPECT_EQ(PixelAt(image, {398, bTop - 1}), list->BackgroundColour()) << "no band above the collapsed one";
    ASSERT_TRUE(items[4]->selectableArea);
    EXPECT_TRUE(items[4]->selectableArea->isEmpty()) << "collapsed thumbnails are not hit";
    // The "No Data" row of the last study stands below its band.
    EXPECT_EQ(items[7]->thumbnail.size(), QSize(96, 96));
    EXPECT_GT(list->LaidOutHeight(), cTop + 40 + 96);
    // The scroll range is the laid-out height.
    EXPECT_EQ(list->verticalScrollBar()->maximum(), std::max(0, list->LaidOutHeight() - list->viewport()->height()));
}
