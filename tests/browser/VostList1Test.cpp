// The study list: its record tree, selection, queries and messages, and its painting checked
// from the pixels of the rendered list.

#include "browser/VostList1.h"

#include "browser/SortHeaderCtrl.h"
#include "tests/browser/StudyListTestSupport.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>

using namespace vqbrowser;

namespace {

// Shared fixture: a shown 600 x 500 list in scheme 1, wired to a fake view whose frame is a fake
// frame. Tests fill the list with records, call Render() to have them laid out, then compare
// pixels or the rectangles the paint left in the records.
class StudyListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment is prepared before the list is created and released after the list is
        // gone, so the list never outlives it.
        PrepareListEnvironment();
        view.frame = &frame;
        list = std::make_unique<CVostList1>();
        list->SetScheme(1);
        list->SetOwner(&view);
        // Init comes after SetScheme because the scheme decides whether it takes colours from the
        // settings; the colour test below shows scheme 0 leaving the status colours unset.
        list->Init();
        list->SetColumns({"", "Date", "Modality"});
        list->resize(600, 500);
        list->show();
        // Showing and resizing queue events; delivering them here gives the list its final size
        // before a test looks at it.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The list is destroyed first, then the messages still queued are drained while the fake
        // view and frame are alive.
        list.reset();
        platform::ProcessPostedMessages();
        ReleaseListEnvironment();
    }

    // The list as it shows now (a layout pass runs when the buffer was marked).
    QImage Render()
    {
        // grab() paints the widget synchronously, and the conversion to RGB32 drops alpha, so
        // pixel colours can be compared exactly.
        QImage image = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Messages posted during the paint are delivered before returning, so a caller can check
        // their effects at once.
        platform::ProcessPostedMessages();
        return image;
    }
    // A point of the list's records (window co-ordinates of the rows) in the rendered image.
    QPoint Shown(const QPoint& point) const { return point + QPoint(0, list->Header()->height()); }
    // Takes a point in row co-ordinates, as stored in the records, and adds the header's height
    // itself. A point that already went through Shown() must be read with image.pixelColor()
    // instead, or the height is added twice.
    QColor PixelAt(const QImage& image, const QPoint& rowPoint) const { return image.pixelColor(Shown(rowPoint)); }

    // Declaration order matters: members die in reverse, so the list goes before the view it
    // points to, and the view before its frame.
    FakeStudyListFrame frame;
    FakeStudyListView view;
    std::unique_ptr<CVostList1> list;
};

// A record with text but no study, series or click message; tests add what they need before
// handing it over.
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
    // A null record is refused with -1 and leaves the list empty, so the next insert still gets
    // index 0.
    EXPECT_EQ(list->InsertCSItem(nullptr), -1);
    EXPECT_TRUE(list->Items().empty());
    // The position is a cursor owned by the caller: GetFirstCSItem sets it and GetNextCSItem moves
    // it on.
    CVostList1::Position position = 0;
    EXPECT_EQ(list->GetFirstCSItem(position), nullptr);

    auto first = Record("a");
    first->children.push_back(Record("a1"));
    // The null child sits between two real ones, so a walk that stopped at null instead of
    // skipping it would lose "a2".
    first->children.push_back(nullptr);
    first->children.push_back(Record("a2"));
    EXPECT_EQ(list->InsertCSItem(std::move(first)), 0);
    auto wide = Record("b");
    // More than 1024 children, so that the checks below can look at both sides of that count.
    for (int i = 0; i < 1100; ++i)
        wide->children.push_back(Record(QString::number(i)));
    // The returned index counts top-level records: "a" brought two children along, yet "b" gets 1.
    EXPECT_EQ(list->InsertCSItem(std::move(wide)), 1);
    EXPECT_EQ(list->InsertCSItem(Record("c")), 2);

    std::vector<QString> order;
    for (CS_item* item = list->GetFirstCSItem(position); item != nullptr; item = list->GetNextCSItem(position))
        order.push_back(item->text);
    // Three top-level records, two real children of "a" and 1100 of "b" make 1105; the null child
    // is not counted.
    ASSERT_EQ(order.size(), 3u + 2u + 1100u);
    EXPECT_EQ(order[0], "a");
    EXPECT_EQ(order[1], "a1");
    EXPECT_EQ(order[2], "a2");
    EXPECT_EQ(order[3], "b");
    // The walk visits a parent and then its children. "b" is at 3, so its child i is at 4 + i.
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
    // A sticky record keeps its selection when others are clicked; the loop below checks this
    // after each click.
    header->sticky = true;
    header->clickMessage = Msg("RWM_EXPAND_MORE_STUDY_MSG");
    auto date = Record("date");
    date->study = model.studies[0];
    date->clickMessage = Msg("RWM_SHOWSTUDY_MORE_STUDY_MSG");
    header->children.push_back(std::move(date));
    // The raw pointer is taken before the move. The list then owns the record, which stays at the
    // same heap address, so the pointer is good while the list holds it.
    CS_item* headerItem = header.get();
    list->InsertCSItem(std::move(header));
    std::vector<CS_item*> s;
    auto row = Record("s0");
    row->series = model.series[0][0];
    s.push_back(row.get());
    // s0 is a top-level record and s1 to s3 are its children, so a shift range has to run from a
    // parent into its children.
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

    // The flags stand for s0 to s3 and then t0, while hit indexes the series of study 0 only; t0
    // is never clicked.
    struct Case {
        const char* name;
        std::vector<bool> before;  // s0..s3, t0
        int hit;
        Qt::KeyboardModifiers modifiers;
        std::vector<bool> after;
    };
    // t0 ends unselected in each case because it belongs to another study, and it does not anchor
    // a range either. Shift on s2 with s0 selected gives s0 to s2; shift on s1 with only s3
    // selected finds nothing before it and runs forward to s3.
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
        // Each flag is set again for each case, so no case depends on the result of the one
        // before.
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
    // The header went into this click selected, so the first click turns it off and the second
    // turns it on again.
    EXPECT_FALSE(headerItem->selected);
    list->SelectCSItem(headerItem, Qt::NoModifier);
    EXPECT_TRUE(headerItem->selected);
    // The date record, which carries the show-study message, is selected together with the header
    // when the header is turned on.
    EXPECT_TRUE(headerItem->children[0]->selected);
    // With toggling disallowed the same click leaves the header selected instead of turning it
    // off.
    headerItem->toggleAllowed = false;
    list->SelectCSItem(headerItem, Qt::NoModifier);
    EXPECT_TRUE(headerItem->selected);
    // A click on nothing clears every record that is not sticky, and every pressed flag.
    s[0]->selected = true;
    // The pressed flag is separate from the selection; a click on nothing has to reset both.
    s[0]->pressed = true;
    list->SelectCSItem(nullptr, Qt::NoModifier);
    EXPECT_FALSE(s[0]->selected);
    EXPECT_FALSE(s[0]->pressed);
    EXPECT_TRUE(headerItem->selected);
}

TEST_F(StudyListTest, SortColumnHistoryAndExpandedStudies)
{
    // The history holds four columns, the newest in front; pushing 5 moves the others back and
    // drops column 3.
    EXPECT_EQ(list->SortColumns(), (std::array<int, 4>{0, 1, 2, 3}));
    list->PushSortColumn(5);
    EXPECT_EQ(list->SortColumns(), (std::array<int, 4>{5, 0, 1, 2}));
    // Pushing the column that is already in front changes nothing.
    list->PushSortColumn(5);
    EXPECT_EQ(list->SortColumns(), (std::array<int, 4>{5, 0, 1, 2}));
    list->PushSortColumn(1);
    // Only the front is compared with the new column. Column 1 is already third in {5, 0, 1, 2},
    // yet it is put in front again, so it appears twice and 2 drops off.
    EXPECT_EQ(list->SortColumns(), (std::array<int, 4>{1, 5, 0, 1}));

    ModelFixture model(3);
    // The third argument of AddStudyBlock is the expanded flag: studies 0 and 2 are expanded,
    // study 1 is collapsed.
    for (int s = 0; s < 3; ++s)
        AddStudyBlock(*list, model.studies[s], s != 1, {}, {});
    // The vector starts with a leftover key to show that the call empties it even when it has
    // nothing to report.
    std::vector<std::string> keys{"stale"};
    list->GetExpandedStudies(keys);
    EXPECT_TRUE(keys.empty()) << "no patient shown";
    list->SetPatient(model.patient);
    list->GetExpandedStudies(keys);
    // The keys come back in list order, and the collapsed study 1 is left out.
    EXPECT_EQ(keys, (std::vector<std::string>{model.studies[0]->id.GetKey(), model.studies[2]->id.GetKey()}));
}

TEST_F(StudyListTest, OpenStudyByIDSendsTheStudyToTheSelectedFrames)
{
    ModelFixture model(2);
    list->SetPatient(model.patient);
    AddStudyBlock(*list, model.studies[0], false, {}, {});
    AddStudyBlock(*list, model.studies[1], false, {}, {});
    FakeStudyListFrame other;
    FakeStudyListFrame exportFrame;
    exportFrame.cdExport = true;

    // One call of OpenStudyByID: the key asked for, the frames selected at that time and the
    // message expected. The frame count is compared only for the send-to-frames message.
    struct Case {
        const char* name;
        std::string key;
        CFrameWndArray selected;
        const char* message;  // null: nothing sent
        std::size_t frames;
    };
    // A single selected frame in export mode gets the DICOMDIR message. The list's own frame is
    // the exception: it gets the ordinary frames message although it is in export mode too.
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
        // The list's own frame is put in export mode just for the case where it is the only one
        // selected, and taken out of it for the others.
        frame.cdExport = c.selected.size() == 1 && c.selected[0] == &frame;
        frame.selected = c.selected;
        // Selections left by the previous case are cleared, so the check at the end depends on
        // this call alone.
        list->unSelectCSItems(nullptr);
        list->OpenStudyByID(c.key);
        if (c.message == nullptr) {
            EXPECT_TRUE(frame.log.empty());
            continue;
        }
        ASSERT_EQ(frame.log.size(), 1u);
        EXPECT_EQ(frame.log[0].id, Msg(c.message));
        // The message carries the study as a pointer in wParam. The DICOMDIR message also carries
        // the target frame in lParam, while the frames message is checked by the number of frames
        // it lists.
        AStudy* study = reinterpret_cast<AStudy*>(frame.log[0].wParam);
        EXPECT_EQ(study->id.GetKey(), c.key);
        if (std::string(c.message) == "RWM_SEND_STUDY_TO_DICOMDIR_MSG")
            EXPECT_EQ(reinterpret_cast<FrameLink*>(frame.log[0].lParam), &exportFrame);
        else
            EXPECT_EQ(frame.log[0].frameCount, c.frames);
        // The study's first main record (not a sticky toggle, no series, draggable) is selected.
        const int block = study == model.studies[0] ? 0 : 2;
        // The check is on the header record. A block added without text lines takes two top-level
        // records, the header and the thumbnail row, so study 0 starts at index 0 and study 1 at
        // index 2.
        EXPECT_FALSE(list->Items()[block]->selected);
    }
}

TEST_F(StudyListTest, RectangleQueriesFindTheRecordsTheLastPaintPlaced)
{
    ModelFixture model(2, 2);
    const QImage mr = ThumbnailOf("MR_small.dcm");
    ASSERT_FALSE(mr.isNull());
    list->SetPatient(model.patient);
    // A cell gives the series, its picture, the total and the cached image counts, and the label.
    AddStudyBlock(*list, model.studies[0], true,
                  {{model.series[0][0], mr, 4, 4, "T1"}, {model.series[0][1], mr, 4, 4, "T2"}}, {});
    AddStudyBlock(*list, model.studies[1], false, {{model.series[1][0], mr, 4, 4, "X"}}, {});
    list->SetContentReady(true);
    // Records get their areas during the layout pass, so the queries below need a paint first.
    Render();

    const auto& items = list->Items();
    // The first series of a block is the thumbnail row itself and the later ones are its children,
    // so the row's child 0 is series 1.
    const CS_item* row = items[1].get();
    ASSERT_TRUE(row->selectableArea);
    // A copy, because a later layout pass may rewrite the area stored in the record.
    const QRect second = *row->children[0]->selectableArea;
    EXPECT_EQ(list->getItemSeriesFromRect(&second), model.series[0][1]);
    EXPECT_EQ(list->getItemStudyFromRect(&*items[0]->headerBand), model.studies[0]);
    EXPECT_EQ(list->getItemStudyFromRect(&*items[2]->headerBand), model.studies[1]);
    const QRect nowhere(1, 1, 3, 3);
    EXPECT_EQ(list->getItemStudyFromRect(&nowhere), nullptr);
    // A null rectangle is a valid argument and finds nothing.
    EXPECT_EQ(list->getItemStudyFromRect(nullptr), nullptr);
    EXPECT_EQ(list->getItemSeriesFromRect(nullptr), nullptr);
    // The queries leave the buffer marked, so the next paint runs a layout pass again.
    EXPECT_FALSE(list->IsBufferValid()) << "queries mark the buffer";
    EXPECT_EQ(list->getItemFromPoint(second.center(), true), row->children[0].get());
    EXPECT_EQ(list->getItemFromPoint(QPoint(-5, -5), false), nullptr);
    // This record was built for a series, and its study is reached from there.
    EXPECT_EQ(CVostList1::GetItemStudy(row->children[0].get()), model.studies[0]) << "through the series";
    EXPECT_EQ(CVostList1::GetItemStudy(nullptr), nullptr);

    // The collapsed study's thumbnail got an empty area; a forced area is set even then.
    ASSERT_TRUE(items[3]->selectableArea);
    // The area is present but empty: the record was placed, yet no point can fall inside it.
    EXPECT_TRUE(items[3]->selectableArea->isEmpty());
    CS_item plain;
    const QRect area(3, 4, 5, 6);
    // The last argument forces the area. Without it a record that is not clickable, like this
    // fresh one, gets none.
    list->setSelectableArea(&area, &plain, false);
    EXPECT_FALSE(plain.selectableArea) << "not clickable";
    list->setSelectableArea(&area, &plain, true);
    EXPECT_EQ(plain.selectableArea, area);
}

TEST_F(StudyListTest, OneFontObjectPerDescription)
{
    // The checks count from here because the list may have cached fonts of its own already.
    const int before = list->FontCacheSize();
    const QFont& a = list->GetCachedFont({"Arial", -13, 400});
    const QFont& again = list->GetCachedFont({"Arial", -13, 400});
    // Addresses are compared, not fonts: the second request has to return the same object, not an
    // equal one.
    EXPECT_EQ(&a, &again);
    EXPECT_EQ(list->FontCacheSize(), before + 1);
    // Each description differs from the first in one part, weight, height or family, and each
    // needs its own entry.
    const QFont* distinct[] = {&list->GetCachedFont({"Arial", -13, 700}), &list->GetCachedFont({"Arial", -14, 400}),
                               &list->GetCachedFont({"Courier", -13, 400})};
    for (const QFont* font : distinct)
        EXPECT_NE(font, &a);
    // One entry from the first description and three from these. The reference a is used again
    // after the cache has grown, so entries must not move when others are added.
    EXPECT_EQ(list->FontCacheSize(), before + 4);
    // The height is given as a negative number; -13 gives a font of 13 pixels.
    EXPECT_EQ(a.pixelSize(), 13);
}

TEST_F(StudyListTest, FreeingTheTreeLeavesNothingBehind)
{
    ModelFixture model(3);
    // The second round builds on the emptied list, so anything the first left behind would meet
    // new records.
    for (int round = 0; round < 2; ++round) {
        for (int s = 0; s < 3; ++s)
            AddStudyBlock(*list, model.studies[s], true, {{model.series[s][0], QImage(), 1, 1, "a"}},
                          {{"Description: ", "x"}}, {SolidIcon(Qt::red), SolidIcon(Qt::green), {}, {}});
        list->SetContentReady(true);
        // Painting before the delete gives the records areas and cached drawing state, so the tree
        // is freed in its used condition.
        Render();
        list->DeleteAllCSItems();
        EXPECT_TRUE(list->Items().empty());
        CVostList1::Position position = 0;
        EXPECT_EQ(list->GetFirstCSItem(position), nullptr);
    }
}

TEST_F(StudyListTest, ColoursComeFromTheSettingsForTheScreenDepth)
{
    // The plain and the _8bit settings get different values, so a colour shows which set it came
    // from.
    gDataFromINI->studybackgroundcolor = RGBColour(10, 20, 30);
    gDataFromINI->studybackgroundcolor_8bit = RGBColour(40, 50, 60);
    gDataFromINI->statusIconReadColor = RGBColour(1, 2, 3);
    gDataFromINI->statusIconReadColor_8bit = RGBColour(4, 5, 6);
    struct Case {
        int bits;
        QColor background;
        QColor read;
    };
    // Depths of 32 and 24 bits use the plain settings; 16 bits already uses the _8bit ones.
    for (const Case& c : {Case{32, QColor(10, 20, 30), QColor(1, 2, 3)}, Case{24, QColor(10, 20, 30), QColor(1, 2, 3)},
                          Case{16, QColor(40, 50, 60), QColor(4, 5, 6)}}) {
        SCOPED_TRACE(c.bits);
        // The depth is a global and has to be set before Init, where the list takes its colours.
        gDeviceScreenBits = c.bits;
        CVostList1 other;
        other.SetScheme(1);
        other.Init();
        EXPECT_EQ(other.BackgroundColour(), c.background);
        EXPECT_EQ(other.StatusColourOf(CVostList1::kRead), c.read);
    }
    // Scheme 0 takes nothing from the settings.
    CVostList1 plain;
    plain.Init();
    // A default QColor is an invalid colour, which differs from a valid black.
    EXPECT_EQ(plain.StatusColourOf(CVostList1::kRead), QColor());
    // The global outlives this test, so it is put back by hand; the EXPECT checks above do not
    // return early, so this line is reached.
    gDeviceScreenBits = 32;
}

// ---- painting ----------------------------------------------------------------------------------

TEST_F(StudyListTest, HeaderBandsAndThumbnailRowsArePlacedByTheRules)
{
    ModelFixture model(3, 8);
    const QImage thumbs[] = {ThumbnailOf("MR_small.dcm"), ThumbnailOf("US-PAL-8-10x-echo.dcm"),
                             ThumbnailOf("SC_rgb_jpeg_dcmtk.dcm"), ThumbnailOf("OT-PAL-8-face.dcm")};
    for (const QImage& t : thumbs)
        ASSERT_EQ(t.size(), QSize(85, 85));
    // This width makes the fifth thumbnail wrap. The events are processed so that the new size is
    // in effect before the layout.
    list->resize(400, 700);
    QApplication::processEvents();
    list->SetPatient(model.patient);
    std::vector<SeriesCell> cells;
    // Six cells share four pictures, so cell k shows picture k % 4; the pixel check below uses the
    // same rule.
    for (int k = 0; k < 6; ++k)
        cells.push_back({model.series[0][k], thumbs[k % 4], 10, 10, "S" + QString::number(k)});
    AddStudyBlock(*list, model.studies[0], true, cells, {{"Accession: ", "A1"}});
    AddStudyBlock(*list, model.studies[1], false, {{model.series[1][0], thumbs[0], 1, 1, "c"}},
                  {{"Accession: ", "A2"}});
    AddStudyBlock(*list, model.studies[2], true, {}, {{"Accession: ", "A3"}});
    list->SetContentReady(true);
    const QImage image = Render();
    // With the variable set, the image is also written to that directory for a look by eye; no
    // check depends on it.
    if (const char* out = std::getenv("VQ_TEST_PNG_DIR"))
        image.save(QString::fromUtf8(out) + "/study-list-blocks.png");
    const auto& items = list->Items();

    // Thumbnails at x = 5, 95, 185, 275, then wrapped (275 + 2 x 85 + 5 is not below 400).
    const CS_item* row = items[1].get();
    // QRect::bottom() is the last row inside the rectangle, so the row below the band is one
    // further.
    const int top = items[0]->headerBand->bottom() + 1;
    EXPECT_EQ(items[0]->headerBand->top(), 0);
    // Thumbnails stand 90 pixels apart, 85 of width and a gap of 5, and rows 100 apart. At x = 185
    // the sum is 185 + 2 x 85 + 5 = 360, still below 400, so a fourth fits.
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
    // The second row of thumbnails starts 100 below the band and is 85 high, so it ends at 185;
    // the next band must lie below that.
    EXPECT_GT(bTop, top + 185);
    for (int bandTop : {0, bTop, cTop}) {
        SCOPED_TRACE(bandTop);
        // Near the left edge the band has the background colour in its first and last rows. Near
        // the right edge it has almost reached the gradient colour, so a difference of up to 3 in
        // red is accepted.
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

namespace {

// An exact match: pixels blended with the outline or the picture do not count as yellow.
bool IsCountYellow(const QColor& c)
{
    return c == QColor(224, 224, 0);
}

// The columns of `area` (list rows) that hold a pixel of the count overlay's yellow.
std::pair<int, int> YellowColumns(const QImage& image, const QRect& area)
{
    // Returns -1 for both columns when nothing matches, so callers test the first for being below
    // 0. Columns are scanned from left to right: the first match sets the left end and each later
    // one moves the right end.
    int first = -1;
    int last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (IsCountYellow(image.pixelColor(x, y))) {
                if (first < 0)
                    first = x;
                last = x;
            }
    return {first, last};
}

// The columns of `area` with a dark (text) pixel.
std::pair<int, int> DarkColumns(const QImage& image, const QRect& area)
{
    // Works like YellowColumns but on grey value: anything below 100 counts, so the darker pixels
    // of smoothed text are found as well as pure black.
    int first = -1;
    int last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (qGray(image.pixel(x, y)) < 100) {
                if (first < 0)
                    first = x;
                last = x;
            }
    return {first, last};
}

// Combines the channels bit by bit, so no channel gets darker: 100 | 211 is 247.
QColor Or(const QColor& a, const QColor& b)
{
    return QColor(a.red() | b.red(), a.green() | b.green(), a.blue() | b.blue());
}

}  // namespace

TEST_F(StudyListTest, ThumbnailOverlaysLighteningAndLabels)
{
    ModelFixture model(2, 4);
    const QImage mr = ThumbnailOf("MR_small.dcm");
    ASSERT_FALSE(mr.isNull());
    list->SetPatient(model.patient);
    AddStudyBlock(*list, model.studies[0], true,
                  {{model.series[0][0], mr, 12, 12, "T1"},
                   {model.series[0][1], mr, 12, 3, "A much longer series description"},
                   {model.series[0][2], mr, 12, 0, "", false},
                   {model.series[0][3], mr, 5, 5, ""}},
                  {});
    // The more-studies placeholder: clickable, no series, no text; then the "No Data" row.
    AddStudyBlock(*list, model.studies[1], true, {{nullptr, QImage(), 0, 0, "", true}}, {});
    // A block without cells gets the "No Data" row in place of thumbnails. The same study is used
    // twice, since only the records are looked at.
    AddStudyBlock(*list, model.studies[1], true, {}, {});
    list->SetContentReady(true);
    const QImage image = Render();
    if (const char* out = std::getenv("VQ_TEST_PNG_DIR"))
        image.save(QString::fromUtf8(out) + "/study-list-thumbnails.png");
    const auto& items = list->Items();
    const CS_item* row = items[1].get();
    // The rectangles are listed in series order: series 0 is the row, series 1 to 3 are its
    // children 0 to 2.
    std::vector<QRect> rects{*row->selectableArea, *row->children[0]->selectableArea};
    // The unavailable series has no area of its own: it stands between the two others.
    rects.push_back(QRect(rects[1].topLeft() + QPoint(90, 0), QSize(85, 85)));
    rects.push_back(*row->children[2]->selectableArea);
    EXPECT_FALSE(row->children[1]->selectableArea) << "not clickable, never placed as a target";
    // The unavailable series is not a target, but it still takes its 90 pixels in the row.
    EXPECT_EQ(rects[3].left(), rects[2].left() + 90);

    // "12" when all images are there, "3/12" when some are: yellow with a black outline at the foot.
    auto foot = [&](const QRect& r) { return QRect(Shown(r.topLeft()) + QPoint(0, 70), QSize(60, 15)); };
    const auto whole = YellowColumns(image, foot(rects[0]));
    const auto part = YellowColumns(image, foot(rects[1]));
    ASSERT_GE(whole.first, 0);
    ASSERT_GE(part.first, 0);
    EXPECT_LE(whole.first, Shown(rects[0].topLeft()).x() + 4) << "left-aligned";
    EXPECT_GT(part.second - part.first, whole.second - whole.first) << "two counts and a slash";
    // One yellow pixel with a black one directly below proves the outline. The inner loop stops
    // before the last row so that y + 1 stays inside the foot.
    bool outlined = false;
    const QRect footRect = foot(rects[0]);
    for (int x = footRect.left(); x <= footRect.right() && !outlined; ++x)
        for (int y = footRect.top(); y < footRect.bottom(); ++y)
            if (IsCountYellow(image.pixelColor(x, y)) && image.pixelColor(x, y + 1) == Qt::black)
                outlined = true;
    EXPECT_TRUE(outlined);
    // The upper 60 rows hold no yellow, which also shows that the picture itself does not contain
    // this colour there.
    EXPECT_LT(YellowColumns(image, QRect(Shown(rects[0].topLeft()), QSize(85, 60))).first, 0) << "only at the foot";

    // The unavailable thumbnail is lightened (its pixels OR light grey); the available ones not.
    const QPoint probe(40, 30);
    EXPECT_EQ(PixelAt(image, rects[0].topLeft() + probe), mr.pixelColor(probe));
    EXPECT_EQ(PixelAt(image, rects[2].topLeft() + probe), Or(mr.pixelColor(probe), QColor(211, 211, 211)));
    // The placeholder (clickable) shows the default picture as it is; the "No Data" row lightened.
    const QImage defaults = list->GetDefaultBitmap();
    // These blocks have no text lines and take two records each, so the thumbnail rows are at 1, 3
    // and 5.
    const CS_item* placeholder = items[3].get();
    const CS_item* noData = items[5].get();
    ASSERT_TRUE(placeholder->selectableArea);
    EXPECT_EQ(PixelAt(image, placeholder->selectableArea->topLeft() + probe), defaults.pixelColor(probe));
    EXPECT_FALSE(noData->selectableArea);
    // The "No Data" row has no area to ask for, so its corner is worked out: 5 pixels from the
    // left, directly below its band.
    const QPoint noDataTop(5, items[4]->headerBand->bottom() + 1);
    EXPECT_EQ(PixelAt(image, noDataTop + probe), Or(defaults.pixelColor(probe), QColor(211, 211, 211)));

    // Labels: the long one is shortened to the thumbnail's width, the short one centred under it.
    auto labelBand = [&](const QRect& r) { return QRect(Shown(r.bottomLeft()) + QPoint(-4, 2), QSize(93, 8)); };
    const auto shortLabel = DarkColumns(image, labelBand(rects[0]));
    const auto longLabel = DarkColumns(image, labelBand(rects[1]));
    ASSERT_GE(shortLabel.first, 0);
    ASSERT_GE(longLabel.first, 0);
    // Column 42 is the middle of the 85 columns 0 to 84.
    const int centre = Shown(rects[0].topLeft()).x() + 42;
    EXPECT_LE(std::abs((shortLabel.first + shortLabel.second) / 2 - centre), 3);
    EXPECT_GE(longLabel.first, Shown(rects[1].topLeft()).x());
    EXPECT_LE(longLabel.second, Shown(rects[1].topLeft()).x() + 84);
    EXPECT_GT(longLabel.second - longLabel.first, 60) << "shortened, not dropped";
    EXPECT_LT(DarkColumns(image, labelBand(rects[3])).first, 0) << "an empty label stays empty";
}

TEST_F(StudyListTest, ValueLinesBreakAtLineBreaksAndTheRightMargin)
{
    ModelFixture model(3);
    const QString longText = QString("word ").repeated(60);
    struct Case {
        const char* name;
        QString value;
        int lines;
    };
    const Case cases[] = {
        {"one line", "A1", 1}, {"a line break", "first\nsecond", 2}, {"CR LF", "first\r\nsecond\r\nthird", 3}};
    // The first case sets this base height and the later cases measure against it, so "one line"
    // has to stay first.
    int oneLine = 0;
    int lineHeight = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->DeleteAllCSItems();
        AddStudyBlock(*list, model.studies[0], true, {}, {{"Accession: ", c.value}});
        list->SetContentReady(true);
        Render();
        if (c.lines == 1) {
            oneLine = list->LaidOutHeight();
            continue;
        }
        // The extra height divided by the extra lines. The next check multiplies it back, which
        // fails if the division left a remainder, that is if the lines were not equally high. "CR
        // LF" expects three lines, so each pair counts as one break.
        lineHeight = (list->LaidOutHeight() - oneLine) / (c.lines - 1);
        EXPECT_EQ(list->LaidOutHeight(), oneLine + (c.lines - 1) * lineHeight);
        EXPECT_GT(lineHeight, 8);
    }

    // A long value wraps inside the right margin; the second output line starts at the label column.
    list->DeleteAllCSItems();
    AddStudyBlock(*list, model.studies[0], true, {}, {{"Report Snip: ", longText}, {"Status: ", "Read"}});
    list->SetContentReady(true);
    const QImage image = Render();
    if (const char* out = std::getenv("VQ_TEST_PNG_DIR"))
        image.save(QString::fromUtf8(out) + "/study-list-lines.png");
    // The value column's first row: the first with the value's background at the margin.
    int textTop = list->Items()[0]->headerBand->bottom() + 1;
    // Walks down past the "No Data" row until the pixel near the right margin shows the value's
    // background. The limit of 400 ends the search if that colour never appears.
    while (textTop < 400 && PixelAt(image, QPoint(list->viewport()->width() - 12, textTop)) != ShadedColour())
        ++textTop;
    const QRect valueArea(Shown(QPoint(0, textTop)), QSize(600, 4 * lineHeight));
    const auto dark = DarkColumns(image, valueArea);
    ASSERT_GE(dark.first, 0);
    // The text must keep clear of the last 10 pixels of the window.
    EXPECT_LT(dark.second, list->viewport()->width() - 10);
    const auto firstLine = DarkColumns(image, QRect(valueArea.topLeft(), QSize(600, lineHeight)));
    const auto secondLine =
        DarkColumns(image, QRect(valueArea.topLeft() + QPoint(0, lineHeight), QSize(600, lineHeight)));
    ASSERT_GE(secondLine.first, 0) << "the text went on on a second line";
    // The wrapped line has no label in front, so its first dark column is where the value column
    // begins.
    const int labelColumn = secondLine.first;
    EXPECT_GT(labelColumn, firstLine.first + 20) << "the label stands left of the value column";
    // The value column is filled with the value's own background up to the margin.
    EXPECT_EQ(image.pixelColor(QPoint(list->viewport()->width() - 12, valueArea.top() + lineHeight + 1)),
              ShadedColour());

    // A value the view changes after a paint is measured again.
    const int wrapped = list->LaidOutHeight();
    // The long value is child 0 of the third record; the header and the "No Data" row come before
    // it.
    list->Items()[2]->children[0]->text = "short";
    list->InvalidateList();
    Render();
    // Now there are two lines of text, each one line high: the second adds its line height and a
    // gap of 5 pixels to the height of a block with one.
    EXPECT_EQ(list->LaidOutHeight(), oneLine + lineHeight + 5);
    EXPECT_LT(list->LaidOutHeight(), wrapped);
}

TEST_F(StudyListTest, HeaderIconsAreRightAlignedTouchingAndShowThePressedLook)
{
    ModelFixture model(1);
    // The first three icons stand in the band. The yellow one is the pressed look of the second
    // and shows up only further down.
    StudyIcons icons{SolidIcon(Qt::red), SolidIcon(Qt::green), SolidIcon(Qt::blue), SolidIcon(Qt::yellow)};
    AddStudyBlock(*list, model.studies[0], false, {}, {}, icons);
    list->SetContentReady(true);
    QImage image = Render();
    const CS_item* header = list->Items()[0].get();
    const int width = list->viewport()->width();
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The icon records are children 3 to 5 of the header.
        const auto& area = header->children[3 + k]->selectableArea;
        ASSERT_TRUE(area);
        // right() is the last column inside, so adding 1 gives the edge. The red icon ends at the
        // window's edge and each next one 16 pixels further left, with no gap.
        EXPECT_EQ(area->right() + 1, width - 16 * k);
        EXPECT_EQ(area->top(), (40 - 16) / 2);
        EXPECT_EQ(PixelAt(image, area->center()), colours[k]);
        // The white border is transparent: the band shows through.
        EXPECT_NE(PixelAt(image, area->topLeft()), QColor(Qt::white));
    }
    // A missing icon takes no room.
    list->DeleteAllCSItems();
    AddStudyBlock(*list, model.studies[0], false, {}, {}, {SolidIcon(Qt::red), {}, SolidIcon(Qt::blue), {}});
    list->SetContentReady(true);
    Render();
    // The green icon is missing, so blue moves up to end at width - 16 instead of width - 32. Its
    // record is still child 5.
    EXPECT_EQ(list->Items()[0]->children[5]->selectableArea->right() + 1, width - 16);

    // The pressed look shows while the link is pressed, for one paint.
    list->DeleteAllCSItems();
    AddStudyBlock(*list, model.studies[0], false, {}, {}, icons);
    list->SetContentReady(true);
    Render();
    CS_item* report = list->Items()[0]->children[4].get();
    report->pressed = true;
    list->InvalidateList();
    image = Render();
    EXPECT_EQ(PixelAt(image, report->selectableArea->center()), QColor(Qt::yellow));
    // The paint itself clears the flag. The next layout pass therefore draws the normal icon
    // again, which the green pixel below confirms.
    EXPECT_FALSE(report->pressed);
    list->InvalidateList();
    image = Render();
    EXPECT_EQ(PixelAt(image, report->selectableArea->center()), QColor(Qt::green));
}

TEST_F(StudyListTest, ProgressCirclesFollowTheSharedStates)
{
    ModelFixture model(1);
    AddStudyBlock(*list, model.studies[0], false, {}, {});
    list->SetContentReady(true);
    Render();
    const CS_item* header = list->Items()[0].get();
    ASSERT_TRUE(header->progressCircle);
    // Copied after the first paint. The circle's square is 40 pixels, the full height of the band.
    const QRect circle = *header->progressCircle;
    EXPECT_EQ(circle.size(), QSize(40, 40));
    const std::string key = model.studies[0]->id.GetKey();
    const QPoint centre = circle.center();
    // The bare band colour at the circle's centre, taken before this test stores a state; the
    // cases without a circle are compared with it.
    const QColor band = PixelAt(Render(), centre);

    struct Case {
        const char* name;
        bool entry;
        const char* server;
        int state, total, cached, waiting;
        std::optional<CVostList1::StatusColour> centreColour;  // none: the band shows
    };
    // In the first three cases no circle is drawn: there is no entry, the total is 0, or the entry
    // belongs to a server other than the study's. State 7 is not one of the listed states and
    // falls back to the uncached background.
    const Case cases[] = {
        {"no entry", false, "SRV", 0, 0, 0, 0, std::nullopt},
        {"state -1", true, "SRV", 0, 0, 0, 0, std::nullopt},
        {"another server", true, "OTHER", 1, 10, 10, 0, std::nullopt},
        {"cached", true, "SRV", 1, 10, 10, 0, CVostList1::kCached},
        {"viewed", true, "SRV", 2, 10, 10, 0, CVostList1::kViewed},
        {"read", true, "SRV", 3, 10, 10, 0, CVostList1::kRead},
        {"loading", true, "SRV", 4, 10, 10, 0, CVostList1::kLoadingPie},
        {"other state", true, "SRV", 7, 10, 10, 0, CVostList1::kUncachedBackground},
    };
    // The count before the loop; redrawing circles must leave it unchanged.
    int passes = list->LayoutPassCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The states are shared outside the list, so each case clears what the previous one
        // stored.
        ClearStudyDownloadedStates();
        if (c.entry) {
            // The call returns the state it stored: -1 when the total is 0, whatever was passed,
            // otherwise the given state.
            const int expected = SetStudyDownloadedState(key, c.server, "PID", c.total, c.cached, c.waiting, c.state);
            ASSERT_EQ(expected, c.total == 0 ? -1 : c.state);
        }
        // The 1-second refresh redraws the circle into the buffer without a layout pass.
        list->DrawCircularGraphs();
        const QImage image = Render();
        EXPECT_EQ(list->LayoutPassCount(), passes);
        if (!c.centreColour) {
            // The second check compares two rows in the same column, since the band's colour
            // changes from left to right.
            EXPECT_EQ(PixelAt(image, centre), band);
            EXPECT_EQ(PixelAt(image, QPoint(centre.x(), circle.top() + 5)), PixelAt(image, QPoint(centre.x(), 2)))
                << "not even the outline";
        } else {
            EXPECT_EQ(PixelAt(image, centre), list->StatusColourOf(*c.centreColour));
            EXPECT_EQ(PixelAt(image, QPoint(centre.x(), circle.top() + 5)), list->StatusColourOf(CVostList1::kBorder));
        }
    }
    EXPECT_EQ(list->LayoutPassCount(), passes);

    // A partly cached study: the pie covers d degrees clockwise from 12 o'clock.
    for (const auto& [cached, waiting] : {std::pair{3, 0}, std::pair{9, 2}}) {
        SCOPED_TRACE(cached);
        ClearStudyDownloadedStates();
        SetStudyDownloadedState(key, "SRV", "PID", 12, cached, waiting, 0);
        StudyDownloadedState s;
        // Read back to make sure the entry was stored with state 0, the one that draws a pie.
        ASSERT_TRUE(FindStudyDownloadedState(key, s));
        ASSERT_EQ(s.state, 0);
        list->DrawCircularGraphs();
        const QImage image = Render();
        if (const char* out = std::getenv("VQ_TEST_PNG_DIR"))
            image.copy(Shown(circle.topLeft()).x() - 20, Shown(circle.topLeft()).y(), 80, 40)
                .scaled(320, 160)
                .save(QString::fromUtf8(out) + QString("/study-list-pie-%1.png").arg(cached));
        const double degrees = cached * 360.0 / 12;
        const QColor pie = list->StatusColourOf(waiting > 0 ? CVostList1::kLoadingPie : CVostList1::kUncachedPie);
        const QColor back =
            list->StatusColourOf(waiting > 0 ? CVostList1::kLoadingBackground : CVostList1::kPartlyCachedBackground);
        // Sample at 9 pixels from the centre, 10 degrees inside and outside each edge of the sector.
        auto at = [&](double clockwise) {
            // An angle of 0 points to 3 o'clock, so subtracting 90 makes 12 o'clock the start.
            // Since y grows downwards, larger angles run clockwise: 90 gives (9, 0), to the right
            // of the centre.
            const double a = (clockwise - 90) * M_PI / 180;
            return centre + QPoint(static_cast<int>(std::lround(9 * std::cos(a))),
                                   static_cast<int>(std::lround(9 * std::sin(a))));
        };
        EXPECT_EQ(PixelAt(image, at(10)), pie);
        // For 3 of 12 the samples are at 10 and 80 degrees inside the pie and at 100 and 350
        // outside. The 10 degrees of distance keep them off the edges.
        EXPECT_EQ(PixelAt(image, at(degrees - 10)), pie);
        EXPECT_EQ(PixelAt(image, at(degrees + 10)), back);
        EXPECT_EQ(PixelAt(image, at(350)), back);
    }
    EXPECT_EQ(list->LayoutPassCount(), passes);

    // A frame in CD/DVD export mode has no circles.
    view.cdExport = true;
    // The mode is checked on a full layout pass, which draws the band anew without the circle.
    list->InvalidateList();
    EXPECT_EQ(PixelAt(Render(), centre), band);
}

TEST_F(StudyListTest, EveryLayoutPassIsFollowedByThePaintCompletedNotice)
{
    // An empty list: one control row, and the notice all the same.
    Render();
    // The control still counts one row although the list holds no records.
    EXPECT_EQ(list->GetItemCount(), 1);
    const int afterEmpty = view.paintCompleted;
    EXPECT_GE(afterEmpty, 1);
    EXPECT_EQ(list->LaidOutHeight(), 0);

    ModelFixture model(12);
    // Twelve blocks, alternately expanded and collapsed, are enough to exceed the window; the
    // scroll checks below require that.
    for (int s = 0; s < 12; ++s)
        AddStudyBlock(*list, model.studies[s], s % 2 == 0, {}, {{"Accession: ", "A"}, {"Status: ", "Read"}});
    list->SetContentReady(true);
    Render();
    EXPECT_GT(view.paintCompleted, afterEmpty);
    EXPECT_TRUE(list->IsBufferValid());

    // The scroll range is the laid-out height, in pixels; a step of 7 moves the blocks 7 pixels.
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(list->LaidOutHeight(), list->viewport()->height());
    EXPECT_EQ(bar->maximum(), list->LaidOutHeight() - list->viewport()->height());
    // Bands are stored in window co-ordinates, so scrolling moves them.
    const int before = list->Items()[4]->headerBand->top();
    const int passes = list->LayoutPassCount();
    const int notices = view.paintCompleted;
    bar->setValue(7);
    // Scrolling marks the buffer at once; the bands get their new places in the paint that
    // follows.
    EXPECT_FALSE(list->IsBufferValid());
    Render();
    EXPECT_EQ(list->Items()[4]->headerBand->top(), before - 7);
    EXPECT_GT(list->LayoutPassCount(), passes);
    EXPECT_GT(view.paintCompleted, notices);
    // At the end of the range the last block's last line is inside the window.
    bar->setValue(bar->maximum());
    Render();
    // The height without the part scrolled away fills the window exactly, so no content is cut off
    // and no space is left below.
    EXPECT_EQ(list->LaidOutHeight() - bar->value(), list->viewport()->height());

    // A repaint from the valid buffer runs no layout pass.
    const int settled = list->LayoutPassCount();
    list->viewport()->repaint();
    Render();
    EXPECT_EQ(list->LayoutPassCount(), settled);
}
