/*
 * Drives a patient list control through real widget events and checks its sort texts, row order,
 * painted pixels, column widths, and the messages and command batches it sends. The fixture loads
 * a study-list text into patients, inserts one row per study and wires the list to a fake owner,
 * frame and study view that record what reaches them. Tests take a study by patient and index,
 * find its current row by study key, and turn row and column id into a rectangle to click or
 * sample. Part of a click's work arrives only after the double-click interval, and width
 * collection runs from a posted message, so those tests wait or process messages before checking.
 */
#include "browser/VostListCtrlCustom.h"

#include "browser/PatientListColumns.h"
#include "foundation/LastActivity.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "platform/Notice.h"
#include "tests/browser/BrowserTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using platform::COLORREF;

namespace {

// Two patients, five studies: P1's two studies carry the marks and the urgent and hold states,
// P2's three studies are plain but for a discordance on the first.
const char* const kStudies =
    "PatientID=P1\r\nPatientName=ALPHA\r\nPatientSex=F\r\nPatientDOB=04/23/1961\r\nPatientStudyCount=2\r\n"
    "StudyUID=1.1\r\nStudyDate=05/06/2021\r\nStudyTime=02:05 PM\r\nStudyModality=CT\r\nStudyBodyPart=CHEST\r\n"
    "StudyStatus=ASSIGNED\r\nStudyHasKeyImages=true\r\nStudyHasReports=false\r\nStudyHasOrder=false\r\n"
    "StudyAccessionNumber=ACC1\r\nImagesCount=9\r\nRequestedProcedurePriority=routine\r\nUrgentActionNeeded=TRUE\r\n"
    "StudyRefPhy=SMITH\r\n"
    "StudyUID=1.2\r\nStudyDate=05/06/2021\r\nStudyTime=09:30 AM\r\nStudyModality=MR\r\nStudyBodyPart=HEAD\r\n"
    "StudyStatus=READ\r\nStudyHasKeyImages=false\r\nStudyHasReports=TRUE\r\nStudyHasOrder=true\r\n"
    "StudyAccessionNumber=ACC2\r\nImagesCount=10\r\nRequestedProcedurePriority=STAT\r\nHoldReason=Waiting\r\n"
    "StudyRefPhy=JONES\r\n"
    "PatientID=P2\r\nPatientName=BETA\r\nPatientSex=M\r\nPatientDOB=12/01/1950\r\nPatientStudyCount=3\r\n"
    "StudyUID=2.1\r\nStudyDate=01/02/2020\r\nStudyTime=10:00 AM\r\nStudyModality=CR\r\nStudyHasKeyImages=false\r\n"
    "StudyHasReports=false\r\nStudyHasOrder=false\r\nDiscordanceActionNeeded=true\r\nImagesCount=120\r\n"
    "RequestedProcedurePriority=Critical\r\n"
    "StudyUID=2.2\r\nStudyDate=01/03/2020\r\nStudyModality=US\r\nStudyHasKeyImages=false\r\nStudyHasReports=false\r\n"
    "StudyHasOrder=false\r\nRequestedProcedurePriority=ASAP\r\n"
    "StudyUID=2.3\r\nStudyDate=01/04/2020\r\nStudyModality=XA\r\nStudyHasKeyImages=false\r\nStudyHasReports=false\r\n"
    "StudyHasOrder=false\r\n";

// The colour test compares pixels with these for exact equality, so they must differ from one
// another and from the row backgrounds expected there.
const QColor kKeyMark(255, 0, 0);
const QColor kReportMark(0, 200, 0);
const QColor kOrderMark(0, 0, 255);
// Dark blue rather than black, because several row states switch the text to black and the pixel
// checks have to tell the two apart.
const COLORREF kListText = RGBColour(0, 0, 160);

// A 12 x 12 mark with a transparent two-pixel border.
QPixmap Mark(const QColor& colour)
{
    // The square covers pixels 2 to 9 in both directions, so a sample at (5, 5) hits the mark and
    // one at (1, 1) hits whatever lies beneath it.
    QPixmap mark(12, 12);
    // A new pixmap starts with undefined content, so the border is transparent only because of
    // this fill.
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.fillRect(2, 2, 8, 8, colour);
    return mark;
}

// Red sits in the lowest byte and blue in the third: 0xA00000 gives QColor(0, 0, 160).
QColor ToColour(COLORREF value)
{
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

// Compares channel by channel with the limit included and ignores alpha. With the default of 3, a
// red of 252 matches 255 and 251 does not.
bool Near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Gives each test a freshly loaded model and a visible list of five rows, with P1's two studies
// first and P2's three after them. The fakes are plain members, so a test changes the list's
// surroundings by setting their fields.
class PatientListTest : public vqtest::PatientsFromStudyList {
protected:
    void SetUp() override
    {
        // The order matters: the patients must be loaded before MakeList, which stores patient
        // pointers and study keys in the rows, and the owner gets its frame and study view before
        // the list is built on it.
        PatientsFromStudyList::SetUp();
        Load(kStudies);
        owner_.frame = &frame_;
        owner_.studyView = studyView_.get();
        // The interval belongs to the whole application, not to the list. At 150 ms the tests can
        // wait out a delayed click quickly.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(kDoubleClick);
        MakeList();
    }
    void TearDown() override
    {
        // The list goes first because its rows point at patients of the base fixture. Left to the
        // member's destructor, it would outlive the base TearDown.
        list_.reset();
        // Style hints outlast the fixture, so the shortened interval would otherwise carry over
        // into later tests.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
        PatientsFromStudyList::TearDown();
    }

    // Builds the columns, colours and marks first and then the rows, so that the cell loop can run
    // over the full column count. A row's text is only filler; which study it stands for is held
    // in its record.
    void MakeList()
    {
        list_ = std::make_unique<CVostListCtrlCustom>(&owner_);
        // The column id serves both as insert position and as id. Columns 1 to 3 hold the marks
        // and are 24 pixels wide, enough for a 12-pixel mark; the others get 56, a width the
        // column-width test counts on.
        for (const PatientListColumn& column : PatientListColumns)
            list_->InsertColumn(column.id, column.shortTitle, column.id, column.id <= 3 ? 24 : 56);
        list_->SetTextBkColor(settings_.patienttextbackgroundcolor);
        list_->SetTextColor(kListText);
        list_->SetHighlightColors(settings_.patienthighlightcolor, settings_.patienthighlighttextcolor);
        // The position in this list decides the column: key images in 1, reports in 2, orders in
        // 3.
        list_->SetMarkImages({Mark(kKeyMark), Mark(kReportMark), Mark(kOrderMark)});
        // This id comes back as the wParam of the show-report message, where the mark-column test
        // checks it.
        list_->SetControlId(1001);
        for (const char* id : {"P1", "P2"}) {
            APatient* patient = Patient(id);
            for (std::size_t s = 0; s < patient->studies.size(); ++s) {
                // Rows are appended, so before any sort they run 1.1, 1.2, 2.1, 2.2, 2.3.
                const int row = list_->InsertItem(list_->GetItemCount(), patient);
                LS_item* record = list_->GetItemData(row);
                // The row is inserted with its patient alone; index and key tie it to one study.
                // RowOf relies on the key, the sort test on the index.
                record->studyIndex = static_cast<int>(s);
                record->studyKey = patient->studies[s]->id.GetKey();
                // Starts at 1 because column 0 is the hidden one. Mark columns stay without text,
                // and the others get letters so that Shows has glyph pixels to find.
                for (int column = 1; column < list_->GetColumnCount(); ++column)
                    list_->SetItem(row, column, column <= 3 ? "" : "MWM");
            }
        }
        list_->resize(1240, 220);
        // The pointer away from the list, so that no row is painted hovered.
        QCursor::setPos(3000, 3000);
        // Clicks and pixel samples need laid-out cells in an exposed window, so the list is shown
        // here and not in the single tests.
        list_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list_.get()));
    }

    // The index follows the order of the loaded text, so ("P1", 1) is study 1.2. Neither the
    // patient nor the index is checked, so both must exist.
    AStudy* Study(const char* patient, int index)
    {
        return Patient(patient)->studies[static_cast<std::size_t>(index)].get();
    }
    // The row of a study (the rows keep their insertion order until a sort).
    int RowOf(const AStudy* study) const
    {
        // Searches by key because a sort moves the rows. Callers use the result directly, so a
        // study without a row would reach them as -1.
        for (int row = 0; row < list_->GetItemCount(); ++row)
            if (list_->GetItemData(row)->studyKey == study->id.GetKey())
                return row;
        return -1;
    }
    QRect Cell(int row, int columnId) const
    {
        // The id is mapped to the logical column, which is what the model index needs; a display
        // position would be wrong once a header section has been moved.
        return list_->visualRect(list_->Model().index(row, list_->FindColumnById(columnId, false)));
    }
    QImage Picture()
    {
        // Pending layout and paint events are handled before the grab. RGB32 makes each pixel
        // opaque, so it can be compared with an opaque QColor by equality.
        QApplication::processEvents();
        return list_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // A pixel of the cell's background: the right end of the cell, clear of the text and marks.
    static QColor Background(const QImage& picture, const QRect& cell)
    {
        return picture.pixelColor(cell.right() - 2, cell.center().y());
    }
    // Whether some pixel of the cell is (close to) the colour: the text's glyphs.
    static bool Shows(const QImage& picture, const QRect& cell, const QColor& colour, int tolerance = 24)
    {
        // QRect's bottom and right are the last pixels inside the rectangle, hence the inclusive
        // bounds. The wide default tolerance accepts glyph pixels blended with the background; one
        // match is enough.
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (Near(picture.pixelColor(x, y), colour, tolerance))
                    return true;
        return false;
    }

    void DoubleClick(int row, int columnId, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // As the window system delivers it: press, release, double click, release.
        const QPoint point = Cell(row, columnId).center();
        // All the events go to the viewport, where an item view receives its mouse input, and to
        // one point computed beforehand, so the list's reaction to the first press can't move the
        // target.
        QTest::mousePress(list_->viewport(), Qt::LeftButton, modifiers, point);
        QTest::mouseRelease(list_->viewport(), Qt::LeftButton, modifiers, point);
        QTest::mouseDClick(list_->viewport(), Qt::LeftButton, modifiers, point);
        QTest::mouseRelease(list_->viewport(), Qt::LeftButton, modifiers, point);
    }

    // In milliseconds. Tests that must see a delayed click fail to come wait twice this long.
    static constexpr int kDoubleClick = 150;
    vqtest::FakeFrame frame_;
    std::unique_ptr<vqtest::FakeStudyView> studyView_ = std::make_unique<vqtest::FakeStudyView>();
    // Holds raw pointers to frame_ and studyView_. Both are declared above it and are therefore
    // destroyed after it.
    vqtest::FakeOwner owner_;
    std::unique_ptr<CVostListCtrlCustom> list_;
};

}  // namespace

// ---- sort texts and sort keys ----------------------------------------------------------------

TEST_F(PatientListTest, CompareStringsAndRowOrderOverEveryColumn)
{
    // The states below are set when the rows already exist, and the expected texts reflect them,
    // so the compare strings must come from the study at the time of the call. The "MWM" cell
    // texts play no part.
    AStudy* first = Study("P1", 0);
    AStudy* second = Study("P1", 1);
    // State 1 reads "Local" in column 15. The second study keeps its loaded state and reads
    // "Local/Remote" while off line.
    first->DownloadState = 1;
    first->PowerModeStatus = 1;
    second->PowerModeStatus = 4;
    Study("P2", 0)->attachments.push_back(std::make_unique<AStudy::Attachment>("report.pdf"));
    // These record pointers are used across dozens of sorts, which relies on a record keeping its
    // address while its row moves.
    const LS_item* a = list_->GetItemData(RowOf(first));
    const LS_item* b = list_->GetItemData(RowOf(second));
    const LS_item* c = list_->GetItemData(RowOf(Study("P2", 0)));
    const LS_item* d = list_->GetItemData(RowOf(Study("P2", 1)));

    struct Case {
        int id;
        const LS_item* left;
        const LS_item* right;
        std::string leftText;
        std::string rightText;
        int order;  // sign of CompareRows(left, right) with the column as the ascending key
    };
    // Each value is turned into text whose alphabetical order is the wanted order. Marks give "B"
    // when present and "A" when not, dates run from year to second, and counts are padded to six
    // digits: "000009" sorts before "000010", where a plain "9" would follow "10". Ids 0 and 21
    // give an empty text, so the rows compare as equal.
    const std::vector<Case> cases = {
        {1, a, b, "B", "A", 1},
        {2, a, b, "A", "B", -1},
        {2, c, d, "B", "A", 1},  // an attachment counts as a report
        {3, a, b, "A", "B", -1},
        {4, a, c, Patient("P1")->PatientName, Patient("P2")->PatientName, -1},
        {5, a, c, "P1", "P2", -1},
        {6, a, c, "19610423", "19501201", 1},
        {7, a, c, "F", "M", -1},
        {8, a, b, "CT", "MR", -1},
        {9, a, b, "CHEST", "HEAD", -1},
        // The study list keeps the times in DICOM form: 02:05 PM after 09:30 AM of the same day.
        {10, a, b, "20210506140500", "20210506093000", 1},
        {10, c, a, "20200102100000", "20210506140500", -1},
        {11, a, c, "000002", "000003", -1},
        {12, a, c, "srv", "srv", 0},
        {13, a, c, "", "", 0},
        {14, a, b, "ASSIGNED", "READ", -1},
        {15, a, b, "Local", "Local/Remote", -1},
        {16, a, b, "ACC1", "ACC2", -1},
        {17, a, b, "000009", "000010", -1},
        {18, a, b, "3", "0", 1},  // routine in lower case is 3; STAT is 0, before Critical (1)
        {18, c, d, "1", "2", -1},
        {19, a, b, " 1", " 4", -1},
        {20, a, b, "SMITH", "JONES", 1},
        {0, a, b, "", "", 0},
        {21, a, b, "", "", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("column " + std::to_string(test.id));
        EXPECT_EQ(list_->GetCompareString(test.left, test.id), test.leftText);
        EXPECT_EQ(list_->GetCompareString(test.right, test.id), test.rightText);
        const int ids[1] = {test.id};
        const unsigned char up[1] = {1};
        const unsigned char down[1] = {0};
        // CompareRows works with the keys in force, so the column has to become the only key
        // before the two records are compared.
        list_->Sort(ids, up, 1);
        const int ascending = list_->CompareRows(test.left, test.right);
        // Reduces the result to -1, 0 or 1, so CompareRows may return any magnitude: 7 becomes (1
        // - 0) = 1.
        EXPECT_EQ((ascending > 0) - (ascending < 0), test.order);
        list_->Sort(ids, down, 1);
        const int descending = list_->CompareRows(test.left, test.right);
        // Descending must be the exact mirror. Rows with equal texts give 0 both ways, as with
        // "srv" in column 12.
        EXPECT_EQ((descending > 0) - (descending < 0), -test.order);
    }
    // A missing record yields an empty text instead of being dereferenced.
    EXPECT_EQ(list_->GetCompareString(nullptr, 4), "");

    // Off line, a study that is not cached reads "Local/Remote"; on line "Remote".
    gIsOnline = true;
    EXPECT_EQ(list_->GetCompareString(b, 15), "Remote");
    EXPECT_EQ(CVostListCtrlCustom::GetLoadStateText(2), "Viewed");
    EXPECT_EQ(CVostListCtrlCustom::GetLoadStateText(3), "Done");
}

TEST_F(PatientListTest, SortKeysChangeAsTheGesturesSay)
{
    // The ids and ascending fields are the keys in force before the gesture; column, add and keep
    // are the gesture itself. A free slot reads as id 0 with direction 0.
    struct Case {
        const char* what;
        std::vector<int> ids;
        std::vector<unsigned char> ascending;
        int column;
        bool add;
        bool keep;
        std::vector<int> wantIds;
        std::vector<unsigned char> wantAscending;
    };
    // An added column first takes a slot with id 0 and only then one that repeats an earlier slot.
    // So {4, 4} plus 8 becomes {4, 4, 8}, using the empty third slot, while {4, 5, 5} plus 8
    // becomes {4, 5, 8}, replacing the repeat. With three different keys there is no room and
    // nothing changes. A column that newly becomes a key starts ascending.
    const std::vector<Case> cases = {
        {"the same column twice flips", {4}, {1}, 4, false, false, {4, 0, 0}, {0, 0, 0}},
        {"and flips back", {4}, {0}, 4, false, false, {4, 0, 0}, {1, 0, 0}},
        {"keep-direction makes it ascending", {4}, {0}, 4, false, true, {4, 0, 0}, {1, 0, 0}},
        {"another column becomes the only key", {4, 5, 8}, {1, 0, 1}, 10, false, false, {10, 0, 0}, {1, 0, 0}},
        {"add on a listed column flips it", {4, 5}, {1, 1}, 5, true, false, {4, 5, 0}, {1, 0, 0}},
        {"add with keep-direction keeps it", {4, 5}, {1, 0}, 5, true, true, {4, 5, 0}, {1, 0, 0}},
        {"add fills the first empty slot", {4, 4}, {1, 0}, 8, true, false, {4, 4, 8}, {1, 0, 1}},
        {"add takes the later of two equal slots", {4, 5, 5}, {1, 0, 0}, 8, true, false, {4, 5, 8}, {1, 0, 1}},
        {"add on a fourth column leaves three keys", {4, 5, 8}, {1, 0, 1}, 10, true, false, {4, 5, 8}, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One list serves all the cases, so each sets its own starting keys before the gesture;
        // otherwise it would build on the result of the case before.
        list_->Sort(c.ids.data(), c.ascending.data(), static_cast<int>(c.ids.size()));
        list_->Sort(c.column, c.add, c.keep);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(list_->SortIds()[i], c.wantIds[i]) << i;
            EXPECT_EQ(list_->SortAscending()[i], c.wantAscending[i]) << i;
        }
        // The slot after the third stays empty in every case, including the one that adds a fourth
        // column.
        EXPECT_EQ(list_->SortIds()[3], 0);
    }
}

TEST_F(PatientListTest, SortingOrdersTheRowsAlsoByAHiddenColumnAndWhenTheKeysStay)
{
    // Reads the order through the records rather than the cell texts, so it also works after the
    // columns have been removed.
    const auto studyOrder = [this] {
        std::vector<std::string> order;
        for (int row = 0; row < list_->GetItemCount(); ++row) {
            const LS_item* record = list_->GetItemData(row);
            order.push_back(record->patient->studies[static_cast<std::size_t>(record->studyIndex)]->id.GetUID());
        }
        return order;
    };
    // Image counts 9, 10, 120 and none: by the text "%06d", so 9 before 10.
    const int images[1] = {17};
    const unsigned char up[1] = {1};
    // Studies 2.2 and 2.3 have no image count. They come first and keep the order they had between
    // them, followed by 9, 10 and 120.
    list_->Sort(images, up, 1);
    EXPECT_EQ(studyOrder(), (std::vector<std::string>{"2.2", "2.3", "1.1", "1.2", "2.1"}));

    // Date descending: the newest first, the PM study before the AM study of the same day.
    list_->Sort(10, false, false);
    // The call before made column 10 the only key, ascending; repeating it flips the direction to
    // descending.
    list_->Sort(10, false, false);
    EXPECT_EQ(studyOrder(), (std::vector<std::string>{"1.1", "1.2", "2.3", "2.2", "2.1"}));

    // Three different keys and a fourth column added: the keys stay, the new row still finds its place.
    const int three[3] = {5, 8, 9};
    // The patient id descends, so P2 comes before P1. Within a patient the modality decides: CR,
    // US, XA and then CT, MR.
    const unsigned char ascending[3] = {0, 1, 1};
    list_->Sort(three, ascending, 3);
    EXPECT_EQ(studyOrder(), (std::vector<std::string>{"2.1", "2.2", "2.3", "1.1", "1.2"}));
    // The record gets no study index or key here and reads as the patient's first study, which is
    // why 2.1 appears twice in the order below.
    const LS_item* added = list_->GetItemData(list_->InsertItem(list_->GetItemCount(), Patient("P2")));
    // All three slots hold different columns, so 16 finds no place. The rows are sorted again
    // nevertheless, which brings the new row from the end up to the other 2.1.
    list_->Sort(16, true, false);
    EXPECT_EQ(list_->SortIds()[0], 5);
    EXPECT_EQ(list_->SortIds()[2], 9);
    EXPECT_EQ(studyOrder(), (std::vector<std::string>{"2.1", "2.1", "2.2", "2.3", "1.1", "1.2"}));

    // Only the name column shown: a key on the image count still sorts, and the header shows
    // only the shown key.
    for (int row = 0; row < list_->GetItemCount(); ++row)
        if (list_->GetItemData(row) == added)
            EXPECT_TRUE(list_->DeleteItem(row--));
    // The rows survive the loss of their columns. Since the compare texts come from the studies, a
    // key needs no column to sort by.
    list_->DeleteAllColumns();
    list_->InsertColumn(1, "Name", 4, 120);
    const int keys[2] = {17, 4};
    const unsigned char directions[2] = {0, 1};
    // Image count descending gives 120, 10 and 9, that is 2.1, 1.2, 1.1. The two studies without a
    // count come last.
    list_->Sort(keys, directions, 2);
    EXPECT_EQ(studyOrder(), (std::vector<std::string>{"2.1", "1.2", "1.1", "2.2", "2.3"}));
    // Must stop the test on a wrong size, because the next check indexes the first entry.
    ASSERT_EQ(list_->SortHeaderCtrl().SortColumns().size(), 1u);
    // The header names the column by its logical position, 1, and not by its id, 4.
    EXPECT_EQ(list_->SortHeaderCtrl().SortColumns()[0].column, 1);
}

// ---- colours and marks -----------------------------------------------------------------------

TEST_F(PatientListTest, StateColoursMarksAndSelectionFromPixels)
{
    // Together with the loaded flags this gives each of the five studies a different row state:
    // urgent, on hold, discordance action needed, and discordance codes 2 and 4.
    Study("P1", 0)->DownloadState = 1;
    Study("P1", 1)->DownloadState = 3;
    Study("P2", 1)->DiscordanceCode = 2;
    Study("P2", 2)->DiscordanceCode = 4;
    Study("P2", 0)->attachments.push_back(std::make_unique<AStudy::Attachment>("report.pdf"));
    const QColor listBackground = ToColour(settings_.patienttextbackgroundcolor);
    const QColor listText = ToColour(kListText);
    struct Case {
        AStudy* study;
        QColor background;
        QColor text;
        QColor cacheColour;  // of the Local/Remote cell
        std::vector<int> marks;
    };
    // The hold row is the only one that keeps the list's text colour; the others turn black.
    // Column 15 ignores the row's background and takes its colour from the download state: 1 is
    // cached, 3 is read, and the untouched studies count as uncached. Study 2.1 shows a report
    // mark for its attachment alone, as its report flag is false.
    const std::vector<Case> cases = {
        {Study("P1", 0), QColor(255, 160, 122), Qt::black, ToColour(settings_.patientListCachedColor), {1}},
        {Study("P1", 1), QColor(255, 255, 0), listText, ToColour(settings_.patientListReadColor), {2, 3}},
        {Study("P2", 0), QColor(64, 224, 208), Qt::black, ToColour(settings_.patientListUncachedColor), {2}},
        {Study("P2", 1), QColor(175, 238, 238), Qt::black, ToColour(settings_.patientListUncachedColor), {}},
        {Study("P2", 2), QColor(255, 99, 71), Qt::black, ToColour(settings_.patientListUncachedColor), {}},
    };
    const std::vector<std::pair<int, QColor>> markColours = {{1, kKeyMark}, {2, kReportMark}, {3, kOrderMark}};
    // One picture serves all five cases, since none of them changes the list.
    QImage picture = Picture();
    for (const Case& c : cases) {
        const int row = RowOf(c.study);
        SCOPED_TRACE("row " + std::to_string(row));
        for (int id : {4, 8, 17}) {
            EXPECT_EQ(Background(picture, Cell(row, id)), c.background) << id;
            EXPECT_TRUE(Shows(picture, Cell(row, id), c.text)) << id;
        }
        EXPECT_EQ(Background(picture, Cell(row, 15)), c.cacheColour);
        for (const auto& [id, colour] : markColours) {
            const QRect cell = Cell(row, id);
            const bool wanted = std::find(c.marks.begin(), c.marks.end(), id) != c.marks.end();
            // The mark is drawn from the cell's top left corner. Comparing the equality with the
            // expectation also catches a mark painted where none belongs.
            EXPECT_EQ(picture.pixelColor(cell.topLeft() + QPoint(5, 5)) == colour, wanted) << id;
            // The mark's transparent border shows the cell.
            EXPECT_NE(picture.pixelColor(cell.topLeft() + QPoint(1, 1)), colour) << id;
        }
    }

    // A selected row shows the two selection colours in every cell, never a state colour.
    const QColor highlight = ToColour(settings_.patienthighlightcolor);
    const QColor highlightText = ToColour(settings_.patienthighlighttextcolor);
    list_->SelectRow(RowOf(Study("P1", 0)));
    // The earlier picture is a copy from before the selection, so a new one has to be taken.
    picture = Picture();
    const int selected = RowOf(Study("P1", 0));
    for (const PatientListColumn& column : PatientListColumns) {
        EXPECT_EQ(Background(picture, Cell(selected, column.id)), highlight) << column.id;
        // Mark columns have no text, so the text colour can only be looked for beyond column 3.
        if (column.id > 3)
            EXPECT_TRUE(Shows(picture, Cell(selected, column.id), highlightText)) << column.id;
    }
    // The neighbouring row keeps its hold colour; the selection colours stay within their own row.
    EXPECT_EQ(Background(picture, Cell(RowOf(Study("P1", 1)), 4)), QColor(255, 255, 0));

    // In DICOMDIR mode no state colours: every unselected cell keeps the list's colours.
    owner_.dicomDir = true;
    // Clears the selection, since a row still selected would show the highlight instead of the
    // list's background.
    list_->SelectRow(-1);
    // The flag was set on the owner alone and the list is not told of it, so a repaint is
    // requested here.
    list_->viewport()->update();
    picture = Picture();
    for (const Case& c : cases)
        for (int id : {4, 15, 17}) {
            // Column 15 is among the ids, so the download-state colour must vanish along with the
            // row states.
            EXPECT_EQ(Background(picture, Cell(RowOf(c.study), id)), listBackground) << id;
            EXPECT_TRUE(Shows(picture, Cell(RowOf(c.study), id), listText)) << id;
        }
}

TEST_F(PatientListTest, RowAndCellStylesGiveTheirColoursAndFonts)
{
    LS_item* row = list_->GetItemData(RowOf(Study("P2", 2)));
    row->rowStyle = std::make_unique<LS_item>();
    // The flags say which fields of a style count. The row supplies a background and bold type but
    // no text colour.
    row->rowStyle->styleFlags = LS_item::kOwnBackground | LS_item::kBold;
    row->rowStyle->backgroundColour = RGBColour(200, 200, 255);
    const int nameColumn = list_->FindColumnById(4, false);
    const int idColumn = list_->FindColumnById(5, false);
    // The cells leave out the hidden column 0, so column n has its record at n - 1; column 4 is
    // cells[3].
    LS_item* cell = row->cells[static_cast<std::size_t>(nameColumn) - 1].get();
    cell->styleFlags = LS_item::kOwnTextColour | LS_item::kItalic;
    cell->textColour = RGBColour(0, 128, 0);
    LS_item* alone = row->cells[static_cast<std::size_t>(idColumn) - 1].get();
    // Takes this one cell out of the row-wide style, while its neighbour in the name column merges
    // with it.
    alone->styleFlags = LS_item::kNoRowStyle;
    // Without a discordance the row has no state colour, so the colours seen below come from the
    // styles.
    Study("P2", 2)->DiscordanceCode = 0;

    // Asks the model directly, which tells fonts and brushes apart more exactly than pixels can.
    // The captured row is an index found once, when the lambda is created, and it hides the record
    // pointer of the same name.
    const auto role = [this, row = RowOf(Study("P2", 2))](int column, int which) {
        return list_->Model().data(list_->Model().index(row, column), which);
    };
    EXPECT_EQ(role(nameColumn, Qt::BackgroundRole).value<QBrush>().color(), QColor(200, 200, 255));
    EXPECT_EQ(role(nameColumn, Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 128, 0));
    // Bold comes from the row's style and italic from the cell's, so the two are combined and the
    // cell's flags do not replace the row's.
    const QFont merged = role(nameColumn, Qt::FontRole).value<QFont>();
    EXPECT_TRUE(merged.bold());
    EXPECT_TRUE(merged.italic());
    // A cell that does not inherit the row-wide style keeps the list's background.
    EXPECT_EQ(role(idColumn, Qt::BackgroundRole).value<QBrush>().color(),
              ToColour(settings_.patienttextbackgroundcolor));
    // Confirms in the painted cell what the model answered.
    QImage picture = Picture();
    EXPECT_EQ(Background(picture, Cell(RowOf(Study("P2", 2)), 4)), QColor(200, 200, 255));
}

// ---- mouse and keys --------------------------------------------------------------------------

TEST_F(PatientListTest, ASingleClickActsAfterTheDoubleClickTime)
{
    const int row = RowOf(Study("P1", 1));
    // Started before the click, so that the measured time covers the whole delay.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier, Cell(row, 4).center());
    // Selection, thumbnails, report study and scrolling into view must be done when the click
    // returns. No events are processed in between, so nothing here can come from the timer.
    EXPECT_EQ(list_->GetSelectedStudy(), Study("P1", 1));
    EXPECT_EQ(frame_.Of(RWM_LOAD_PATIENT_THUMBNAILS_MSG()).size(), 1u);
    ASSERT_EQ(frame_.Of(RWM_SET_REPORT_STUDY_MSG()).size(), 1u);
    EXPECT_EQ(frame_.Of(RWM_SET_REPORT_STUDY_MSG())[0].lParam, reinterpret_cast<platform::LPARAM>(Study("P1", 1)));
    EXPECT_EQ(studyView_->ensureVisible, (std::vector<std::string>{Study("P1", 1)->id.GetKey()}));
    EXPECT_TRUE(frame_.Of(RWM_UPDATE_CACHE_GLOB_INFO_MSG()).empty());

    // The wait runs the event loop, which the delayed part needs in order to arrive; two seconds
    // is only the upper limit.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !frame_.Of(RWM_UPDATE_CACHE_GLOB_INFO_MSG()).empty(); }, 2000));
    // Ten milliseconds of slack for timer accuracy: anything from 140 ms on passes.
    EXPECT_GE(clock.elapsed(), kDoubleClick - 10);
    // These three messages make up the delayed part. Their wParam is 0 after a mouse click; after
    // an arrow key the order and report messages carry 1.
    for (platform::UINT id : {RWM_LOAD_ORDER_MSG(), RWM_LOAD_REPORT_MSG(), RWM_UPDATE_CACHE_GLOB_INFO_MSG()}) {
        ASSERT_EQ(frame_.Of(id).size(), 1u);
        EXPECT_EQ(frame_.Of(id)[0].wParam, 0u);
        EXPECT_EQ(frame_.Of(id)[0].lParam, reinterpret_cast<platform::LPARAM>(Study("P1", 1)));
    }
    EXPECT_TRUE(studyView_->opened.empty());
}

TEST_F(PatientListTest, ADoubleClickOpensTheStudyAndClicksAtOnceWithoutTheDelayedClick)
{
    // Column 8 is an ordinary text column. A double click in columns 1 to 3 acts on the marks
    // instead.
    DoubleClick(RowOf(Study("P2", 0)), 8);
    EXPECT_EQ(studyView_->opened, (std::vector<std::string>{Study("P2", 0)->id.GetKey()}));
    EXPECT_EQ(frame_.Of(RWM_UPDATE_CACHE_GLOB_INFO_MSG()).size(), 1u);
    // Outlasts any timer the first click may have started. The count staying at one shows that the
    // delayed click was dropped and not added to the immediate one.
    QTest::qWait(kDoubleClick * 2);
    EXPECT_EQ(frame_.Of(RWM_UPDATE_CACHE_GLOB_INFO_MSG()).size(), 1u);
    EXPECT_EQ(frame_.Of(RWM_LOAD_ORDER_MSG()).size(), 1u);
}

TEST_F(PatientListTest, KeysRightClicksAndInputWhileTheFrameSearches)
{
    list_->SelectRow(0);
    list_->setFocus();
    // An arrow key acts without the delay of a click, so the messages are checked straight away.
    // Finding exactly one of each also shows that SelectRow(0) sent none of its own.
    QTest::keyClick(list_.get(), Qt::Key_Down);
    EXPECT_EQ(list_->GetSelectedStudy(), Study("P1", 1));
    for (platform::UINT id : {RWM_LOAD_ORDER_MSG(), RWM_LOAD_REPORT_MSG()}) {
        ASSERT_EQ(frame_.Of(id).size(), 1u);
        EXPECT_EQ(frame_.Of(id)[0].wParam, 1u);
        EXPECT_EQ(frame_.Of(id)[0].lParam, reinterpret_cast<platform::LPARAM>(Study("P1", 1)));
    }
    EXPECT_EQ(studyView_->ensureVisible.size(), 1u);

    const QPoint point = Cell(RowOf(Study("P2", 1)), 4).center();
    // A right click selects the row under the pointer as well, and the owner is asked for a menu
    // at that point in screen coordinates.
    QTest::mouseClick(list_->viewport(), Qt::RightButton, Qt::NoModifier, point);
    EXPECT_EQ(list_->GetSelectedStudy(), Study("P2", 1));
    EXPECT_EQ(owner_.menus, (std::vector<QPoint>{list_->viewport()->mapToGlobal(point)}));

    // While the frame searches, only the question reaches it.
    frame_.searching = true;
    // The records are emptied first, so that whatever they hold afterwards was sent during the
    // search.
    frame_.messages.clear();
    studyView_->messages.clear();
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier, Cell(0, 4).center());
    // Cell (0, 1) carries a key-image mark, so without the search this double click would produce
    // a batch.
    DoubleClick(0, 1);
    QTest::keyClick(list_.get(), Qt::Key_Up);
    // Long enough for a delayed click to show up, had the blocked input started one.
    QTest::qWait(kDoubleClick * 2);
    EXPECT_EQ(list_->GetSelectedStudy(), Study("P2", 1));
    // Without this check the loop below would also pass if the list had sent nothing at all.
    EXPECT_FALSE(frame_.messages.empty());
    for (const vqtest::SentMessage& message : frame_.messages)
        EXPECT_EQ(message.id, RWM_IS_SEARCHING_NOW_MSG());
    EXPECT_TRUE(studyView_->messages.empty());
    EXPECT_TRUE(frame_.batches.empty());
}

TEST_F(PatientListTest, MouseMovementCountsAsActivityOnlyWithAnIdleExit)
{
    // An hour back, so any newly recorded activity is certain to differ from it.
    const auto longAgo = CVostViewAppActivity::Clock::now() - std::chrono::hours(1);
    // With 0 there is no idle exit and movement must leave the time alone; with 300 it must be
    // recorded.
    for (int seconds : {0, 300}) {
        settings_.IdleLogoutSeconds = seconds;
        CVostViewAppActivity::SetLastActivityTime(longAgo);
        // The offset makes each pass use new positions, (40, 30) and (60, 40), then (70, 30) and
        // (90, 40), so every call is a real movement.
        QTest::mouseMove(list_->viewport(), QPoint(40 + seconds / 10, 30));
        QTest::mouseMove(list_->viewport(), QPoint(60 + seconds / 10, 40));
        EXPECT_EQ(CVostViewAppActivity::GetLastActivityTime() != longAgo, seconds > 0) << seconds;
    }
}

// ---- the mark columns ------------------------------------------------------------------------

namespace {

using K = FrameCommandKind;

// Batches are compared as whole vectors, so the order of the steps counts. The display step comes
// last, after everything it shows has been fetched or updated.
const std::vector<K> kFullKeyBatch = {
    K::GetStudyGlobB,      K::UpdateThumbnails, K::UpdateKeyObjects, K::UpdatePSObjects, K::UpdateStructuredReports,
    K::UpdateAttachements, K::GetReportFile,    K::GetOrderFile,     K::DisplayKeyImages};

}  // namespace

TEST_F(PatientListTest, MarkColumnClicksGiveTheirBatchesAndMessages)
{
    // Stands for a second frame the user may have selected as the place to show key images.
    vqtest::FakeFrame other;
    const std::filesystem::path present = dir_ / "KO.present.dcm";
    // Whether an object counts as local depends on its file, so this one is really written, while
    // the missing path below is never created.
    vqtest::WriteFile(present, "x");
    // Puts an object into the study's first series, creating that series if there is none, so a
    // key object and a presentation state added in turn share one series.
    const auto addObject = [](AStudy* study, int kind, const std::string& path) {
        if (study->series.empty()) {
            auto series = std::make_unique<ASeries>();
            series->SeriesInstanceUID = "objects";
            study->AddSeries(std::move(series));
        }
        auto image = std::make_unique<AImage>();
        image->ImageSopUID = path;
        image->objectKind = kind;
        image->fileName = std::filesystem::path(path).filename().string();
        image->fullLocalPath = path;
        study->series.front()->AddImage(std::move(image));
    };
    const std::string presentPath = present.string();
    const std::string missingPath = (dir_ / "KO.missing.dcm").string();

    struct Case {
        const char* what;
        // Runs after the common reset and describes only how the case departs from it.
        std::function<void()> setUp;
        AStudy* clicked;
        int column;
        bool ctrl;
        // The study the batch must be for, which need not be the clicked one; null where no batch
        // is expected.
        AStudy* batchStudy;
        std::vector<std::vector<K>> batches;
        FrameLink* displayTarget;  // of the display step, or of the display message
        int displayMessages;       // RWM_DISPLAY_STUDY_KEY_IMAGES_MSG to the target
        int fileRequests;          // RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG to the target
        int reports;
        int orders;
        int notices;
    };
    AStudy* keys = Study("P1", 0);
    // For key images, a study whose update is incomplete gets the full batch. A complete one gets
    // only the steps whose objects are not local, then the display step; with nothing left to
    // fetch, the display message goes out with no batch. If the clicked study lacks the mark, the
    // patient's other studies are searched: the order click on 1.1 ends at 1.2, and the key-image
    // click on 2.3 wraps round to 2.1.
    const std::vector<Case> cases = {
        {"update not complete: the full batch", [] {}, keys, 1, false, keys, {kFullKeyBatch}, &frame_, 0, 0, 0, 0, 0},
        {"complete, key objects not local",
         [&] { keys->SeriesLoaded = true; },
         keys,
         1,
         false,
         keys,
         {{K::UpdateKeyObjects, K::UpdatePSObjects, K::UpdateStructuredReports, K::UpdateAttachements,
           K::DisplayKeyImages}},
         &frame_,
         0,
         0,
         0,
         0,
         0},
        {"complete, key objects local: shown at once",
         [&] {
             // With the update complete and the file on disk nothing has to be fetched, so there
             // is a display message and no batch.
             keys->SeriesLoaded = true;
             addObject(keys, kObjectKeyObject, presentPath);
         },
         keys,
         1,
         false,
         nullptr,
         {},
         &frame_,
         1,
         1,
         0,
         0,
         0},
        {"another selected frame, Ctrl down",
         [&] {
             // The selected frame receives the display message and the file request in place of
             // the list's own frame, and the Ctrl key travels along as wParam 1.
             keys->SeriesLoaded = true;
             addObject(keys, kObjectKeyObject, presentPath);
             frame_.answerSelected = true;
             frame_.selectedFrames = {&other};
         },
         keys,
         1,
         true,
         nullptr,
         {},
         &other,
         1,
         1,
         0,
         0,
         0},
        {"DICOMDIR mode counts as complete; off line no file request",
         [&] {
             // SeriesLoaded stays false here, so it is DICOMDIR mode alone that makes the study
             // count as complete. Being off line suppresses the file request but not the display.
             owner_.dicomDir = true;
             owner_.onLine = false;
             addObject(keys, kObjectKeyObject, presentPath);
         },
         keys,
         1,
         false,
         nullptr,
         {},
         &frame_,
         1,
         0,
         0,
         0,
         0},
        {"presentation states not local",
         [&] {
             // The key object is on disk and the presentation state is not, so the batch shrinks
             // to one update and the display. The frame answers with an empty selection, so the
             // list's own frame is the target.
             keys->SeriesLoaded = true;
             addObject(keys, kObjectKeyObject, presentPath);
             addObject(keys, kObjectPresentationState, missingPath);
             frame_.answerSelected = true;
             frame_.selectedFrames = {};
         },
         keys,
         1,
         true,
         keys,
         {{K::UpdatePSObjects, K::DisplayKeyImages}},
         &frame_,
         0,
         1,
         0,
         0,
         0},
        {"an export target",
         [&] {
             // An export frame can't show key images, so a notice replaces the display message;
             // the file request still goes to it.
             keys->SeriesLoaded = true;
             addObject(keys, kObjectKeyObject, presentPath);
             other.cdExport = true;
             frame_.answerSelected = true;
             frame_.selectedFrames = {&other};
         },
         keys,
         1,
         false,
         nullptr,
         {},
         &other,
         0,
         1,
         0,
         0,
         1},
        {"the accession-search study replaces the row's",
         [&] {
             // The number matches ACC1 regardless of case, so a click on study 1.2 acts on study
             // 1.1.
             owner_.accession = {true, "acc1"};
         },
         Study("P1", 1),
         1,
         false,
         keys,
         {kFullKeyBatch},
         &frame_,
         0,
         0,
         0,
         0,
         0},
        {"the search wraps round to the patient's first study",
         [&] { Study("P2", 0)->KeyImages = "true"; },
         Study("P2", 2),
         1,
         false,
         Study("P2", 0),
         {kFullKeyBatch},
         &frame_,
         0,
         0,
         0,
         0,
         0},
        {"no study with the mark: one pass, nothing",
         [] {},
         Study("P2", 1),
         1,
         false,
         nullptr,
         {},
         nullptr,
         0,
         0,
         0,
         0,
         0},
        {"report on line",
         [] {},
         Study("P1", 1),
         2,
         false,
         Study("P1", 1),
         {{K::GetReportFile}},
         nullptr,
         0,
         0,
         1,
         0,
         0},
        {"report in DICOMDIR mode",
         [&] {
             // The report step changes from fetching a file to updating structured reports and
             // attachments; the report is still shown once.
             owner_.dicomDir = true;
             owner_.onLine = false;
         },
         Study("P1", 1),
         2,
         false,
         Study("P1", 1),
         {{K::UpdateStructuredReports, K::UpdateAttachements}},
         nullptr,
         0,
         0,
         1,
         0,
         0},
        {"report flag and an attachment: shown twice",
         [&] { Study("P1", 1)->attachments.push_back(std::make_unique<AStudy::Attachment>("a.pdf")); },
         Study("P1", 1),
         2,
         false,
         Study("P1", 1),
         {{K::GetReportFile}},
         nullptr,
         0,
         0,
         2,
         0,
         0},
        {"an attachment alone: shown without a batch",
         [&] { Study("P2", 1)->attachments.push_back(std::make_unique<AStudy::Attachment>("a.pdf")); },
         Study("P2", 1),
         2,
         false,
         nullptr,
         {},
         nullptr,
         0,
         0,
         1,
         0,
         0},
        {"order on line", [] {}, Study("P1", 0), 3, false, Study("P1", 1), {{K::GetOrderFile}}, nullptr, 0, 0, 0, 1, 0},
        {"no order anywhere", [] {}, Study("P2", 0), 3, false, nullptr, {}, nullptr, 0, 0, 0, 0, 0},
    };
    // The whole table runs again without a study view. Only the scrolling into view may differ;
    // batches and messages must be the same.
    for (bool withStudyView : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (withStudyView ? "" : ", no study view"));
            // A fresh model state for every case.
            for (const char* id : {"P1", "P2"})
                for (const auto& study : Patient(id)->studies) {
                    // Studies, owner and frames live through all the cases, so whatever any case
                    // sets has to be undone here before its successor runs.
                    study->SeriesLoaded = false;
                    study->series.clear();
                    study->attachments.clear();
                }
            Study("P2", 0)->KeyImages = "false";
            owner_.dicomDir = false;
            owner_.onLine = true;
            owner_.accession = {};
            owner_.studyView = withStudyView ? studyView_.get() : nullptr;
            frame_.answerSelected = false;
            frame_.selectedFrames.clear();
            other.cdExport = false;
            c.setUp();
            // Cleared after the setup and just before the click, so the counts below belong to
            // this case alone.
            frame_.messages.clear();
            frame_.batches.clear();
            frame_.keptPatients.clear();
            other.messages.clear();
            other.keptPatients.clear();
            frame_.arraysGiven = 0;
            studyView_->ensureVisible.clear();
            // Has to exist before the click, so that notices raised by it are recorded; it lives
            // for one case only, so the counts start afresh.
            platform::ScriptedNoticeAnswerer notices;

            DoubleClick(RowOf(c.clicked), c.column, c.ctrl ? Qt::ControlModifier : Qt::NoModifier);

            // Stops on a wrong count, since the loop below indexes both lists by the expected
            // number.
            ASSERT_EQ(frame_.batches.size(), c.batches.size());
            for (std::size_t i = 0; i < c.batches.size(); ++i) {
                EXPECT_EQ(frame_.batches[i].steps, c.batches[i]);
                EXPECT_EQ(frame_.batches[i].study, c.batchStudy);
                // Only a batch ending in the display step has a target to compare. The test for
                // emptiness guards the call to back().
                if (!c.batches[i].empty() && c.batches[i].back() == K::DisplayKeyImages) {
                    EXPECT_EQ(frame_.batches[i].displayTarget, c.displayTarget);
                    EXPECT_EQ(frame_.batches[i].displayCtrl, c.ctrl);
                }
            }
            // Where a case names no target, the messages are counted on the list's own frame,
            // which must then have received none.
            vqtest::FakeFrame* target = c.displayTarget == &other ? &other : &frame_;
            const auto display = target->Of(RWM_DISPLAY_STUDY_KEY_IMAGES_MSG());
            ASSERT_EQ(static_cast<int>(display.size()), c.displayMessages);
            for (const vqtest::SentMessage& message : display)
                EXPECT_EQ(message.wParam, c.ctrl ? 1u : 0u);
            // Each display message goes with exactly one patient kept by the receiving frame, so
            // the totals must agree.
            EXPECT_EQ(frame_.keptPatients.size() + other.keptPatients.size(),
                      static_cast<std::size_t>(c.displayMessages));
            EXPECT_EQ(static_cast<int>(target->Of(RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG()).size()), c.fileRequests);
            EXPECT_EQ(static_cast<int>(frame_.Of(RWM_SHOW_REPORT_MSG()).size()), c.reports);
            EXPECT_EQ(static_cast<int>(frame_.Of(RWM_SHOW_ORDER_MSG()).size()), c.orders);
            for (const vqtest::SentMessage& message : frame_.Of(RWM_SHOW_REPORT_MSG()))
                EXPECT_EQ(message.wParam, 1001u);
            const auto boxes = notices.Requests();
            ASSERT_EQ(static_cast<int>(boxes.size()), c.notices);
            for (const platform::NoticeRequest& box : boxes) {
                EXPECT_EQ(box.text, "Can't show key images on CD/DVD export window!");
                EXPECT_EQ(box.caption, "Information");
                // The mask picks out the icon, leaving other style bits such as the buttons out of
                // the comparison.
                EXPECT_EQ(box.style & platform::MB_ICONMASK, platform::MB_ICONINFORMATION);
            }
            // The key-image click asks for the selected frames once; the answer is freed by the list.
            const bool keyImagesFound = c.column == 1 && (!c.batches.empty() || c.displayMessages > 0 || c.notices > 0);
            EXPECT_EQ(frame_.Of(RWM_MONITOR_GET_SELECTED_MSG()).size(), keyImagesFound ? 1u : 0u);
            EXPECT_EQ(studyView_->ensureVisible.empty(), !withStudyView);
            // The row click's own messages follow the action.
            EXPECT_EQ(frame_.Of(RWM_UPDATE_CACHE_GLOB_INFO_MSG()).size(), 1u);
        }
    }
}

// ---- column widths ---------------------------------------------------------------------------

TEST_F(PatientListTest, HeaderDragsAndResizesStoreWidthFractions)
{
    CSortHeaderCtrl& header = list_->SortHeaderCtrl();
    // Fraction i belongs to display position i + 1, as the hidden column at position 0 has none.
    // Each is the section's width divided by the usable client width, so 56 pixels of 1120 would
    // be 0.05.
    const auto expectFractions = [this, &header] {
        const double usable = list_->GetUsableClientRect().width();
        ASSERT_GT(usable, 0);
        ASSERT_EQ(list_->WidthFractions().size(), static_cast<std::size_t>(header.count() - 1));
        for (int position = 1; position < header.count(); ++position)
            EXPECT_DOUBLE_EQ(list_->WidthFractions()[static_cast<std::size_t>(position) - 1],
                             header.sectionSize(header.logicalIndex(position)) / usable)
                << position;
    };
    // Nothing is stored until the user changes the header; the widths set by MakeList do not
    // count.
    EXPECT_TRUE(list_->WidthFractions().empty());
    // The name column dragged to display position 1.
    header.moveSection(header.visualIndex(list_->FindColumnById(4, false)), 1);
    EXPECT_EQ(list_->GetColumnId(1, true), 4);
    EXPECT_EQ(list_->FindColumnById(4, true), 1);
    // The fractions are collected by a posted message, so they are still unchanged until the queue
    // has been worked off.
    platform::ProcessPostedMessages();
    expectFractions();
    EXPECT_DOUBLE_EQ(list_->WidthFractions()[0], 56.0 / list_->GetUsableClientRect().width());

    // The divider after the name column dragged 30 pixels right by the mouse.
    const int y = header.height() / 2;
    // The last pixel of the name column, close enough to its right edge to take hold of the
    // divider. The column now comes right after the hidden one.
    const int divider = header.sectionViewportPosition(list_->FindColumnById(4, false)) + 56 - 1;
    // Builds the events by hand because a drag needs moves that report the left button as held;
    // the release reports no button held any more.
    const auto mouse = [&header](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, header.viewport()->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(header.viewport(), &event);
    };
    mouse(QEvent::MouseButtonPress, {divider, y}, Qt::LeftButton);
    // Six moves of 5 pixels make 30, so the width goes from 56 to 86.
    for (int step = 1; step <= 6; ++step)
        mouse(QEvent::MouseMove, {divider + 5 * step, y}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {divider + 30, y}, Qt::NoButton);
    EXPECT_EQ(list_->GetColumnWidth(1, true), 86);
    platform::ProcessPostedMessages();
    expectFractions();
    EXPECT_DOUBLE_EQ(list_->WidthFractions()[0], 86.0 / list_->GetUsableClientRect().width());

    // The rows overflow a short list: the scroll bar's width is not usable.
    const int wide = list_->GetUsableClientRect().width();
    list_->resize(1240, 60);
    EXPECT_LT(list_->GetUsableClientRect().width(), wide);

    // A list without width keeps the fractions it has.
    const std::vector<double> before = list_->WidthFractions();
    // A width of 0 can't serve as a divisor. The collection is posted by hand to make sure it runs
    // in this state, and the stored fractions must come through unchanged.
    list_->resize(0, 60);
    platform::PostMessage(list_->Handle(), RWM_COLLECT_COLUMN_WIDTHS_MSG());
    platform::ProcessPostedMessages();
    EXPECT_EQ(list_->WidthFractions(), before);
    // Unknown columns have their own answers: -1 for the width, 0 for the id and -1 for the
    // lookup.
    EXPECT_EQ(list_->GetColumnWidth(99, true), -1);
    EXPECT_EQ(list_->GetColumnId(99, false), 0);
    EXPECT_EQ(list_->FindColumnById(42, false), -1);
}

TEST_F(PatientListTest, RowLookupsAndRecords)
{
    // Column 0 is there but hidden, with id 0 and no width, which is why ids and cells start at
    // column 1.
    EXPECT_EQ(list_->GetColumnId(0, false), 0);
    EXPECT_EQ(list_->GetColumnWidth(0, false), 0);
    EXPECT_TRUE(list_->SortHeaderCtrl().isSectionHidden(0));
    EXPECT_EQ(list_->GetSelectedPatient(), nullptr);
    EXPECT_EQ(list_->GetSelectedStudy(), nullptr);
    // With nothing selected the call returns 0 and sends nothing to the frame.
    EXPECT_EQ(list_->LoadSelectedPatient(), 0);
    EXPECT_TRUE(frame_.messages.empty());
    // The first row of the patient counts: P1 takes rows 0 and 1, so P2 starts at 2.
    EXPECT_EQ(list_->FindPatientIndex(Patient("P2")), 2);
    EXPECT_EQ(list_->FindPatientIndex(nullptr), -1);
    EXPECT_EQ(list_->GetpStudyByUID(Study("P2", 1)->id.GetKey()), Study("P2", 1));
    // Lookups want the study's full key; the bare UID finds nothing.
    EXPECT_EQ(list_->GetpStudyByUID("2.1"), nullptr);
    EXPECT_EQ(list_->GetpPatientByID(Patient("P2")->id.GetKey()), Patient("P2"));
    EXPECT_EQ(list_->GetpPatientByID("nobody"), nullptr);
    EXPECT_EQ(list_->GetItemData(-1), nullptr);

    // Inserted between P1's two rows, so the rows behind it move down by one and this becomes P2's
    // first row.
    const int row = list_->InsertItem(1, Patient("P2"), 77);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(list_->GetItemData(row)->userData, 77);
    EXPECT_EQ(list_->GetItemData(row)->userDataSet, 1);
    EXPECT_EQ(list_->GetItemData(row)->cells.size(), static_cast<std::size_t>(list_->GetColumnCount() - 1));
    // The last argument replaces the user data of the whole row, not of the cell. The call returns
    // 0 on success and -1 for a row that does not exist.
    EXPECT_EQ(list_->SetItem(row, 4, "name", 78), 0);
    EXPECT_EQ(list_->GetItemData(row)->userData, 78);
    EXPECT_EQ(list_->SetItem(99, 4, "name"), -1);
    EXPECT_EQ(list_->FindPatientIndex(Patient("P2")), 1);
    // A column inserted later gives every row a cell record.
    EXPECT_EQ(list_->InsertColumn(2, "Extra", 21), 2);
    // Rows that were there before the column must grow with it, so that cells keeps one record for
    // each column but the hidden one.
    EXPECT_EQ(list_->GetItemData(0)->cells.size(), static_cast<std::size_t>(list_->GetColumnCount() - 1));
    EXPECT_EQ(list_->GetColumnId(2, false), 21);
    // Removing the extra row brings the count back to five, and a row out of range is refused
    // without touching it.
    EXPECT_TRUE(list_->DeleteItem(row));
    EXPECT_FALSE(list_->DeleteItem(99));
    EXPECT_EQ(list_->GetItemCount(), 5);

    list_->SelectRow(RowOf(Study("P1", 1)));
    EXPECT_EQ(list_->GetSelectedPatient(), Patient("P1"));
    list_->LoadSelectedPatient();
    ASSERT_EQ(frame_.Of(RWM_LOAD_PATIENT_THUMBNAILS_MSG()).size(), 1u);
    // The thumbnails message carries the row's record, unlike the order and report messages, which
    // carry the study.
    EXPECT_EQ(frame_.Of(RWM_LOAD_PATIENT_THUMBNAILS_MSG())[0].lParam,
              reinterpret_cast<platform::LPARAM>(list_->GetItemData(RowOf(Study("P1", 1)))));
    EXPECT_EQ(studyView_->messages.size(), 1u);
    list_->DeleteAllItems();
    EXPECT_EQ(list_->GetItemCount(), 0);
}
