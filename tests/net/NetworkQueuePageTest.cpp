// The network queue window on the offscreen platform: the rows as the download threads hand
// them out (through the page's row source), their order and texts, the progress cell checked
// from rendered pixels, the statistics, the buttons and the messages the commands send to a
// test main window, and the sheet's closing.

#include "net/NetworkQueuePage.h"

#include "platform/Tick.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using platform::LPARAM;
using platform::WPARAM;

namespace {

// Builds one row whose four texts all derive from the series UID, so a test can work out a cell
// from the UID alone: "1.7" gives "Patient 1.7", "ID1.7", "Study 1.7" and "Series 1.7". Fields not
// set here keep their LoadStatusItem defaults, and the facility is empty unless given.
LoadStatusItem Row(int kind, const std::string& server, const std::string& series, int count,
                   const std::string& facility = "")
{
    LoadStatusItem row;
    row.kind = kind;
    row.serverNickname = server;
    row.facilityKey = facility;
    row.seriesUID = series;
    row.count = count;
    row.patientName = "Patient " + series;
    row.patientID = "ID" + series;
    row.studyDescription = "Study " + series;
    row.seriesDescription = "Series " + series;
    return row;
}

// The main window: records every command with the series it names.
class TestMainWindow : public platform::MessageWindow {
public:
    // One received message. The key is held by value, so a test can inspect it after the click
    // that sent it has returned.
    struct Command {
        platform::UINT id;
        SeriesQueueKey key;
        LPARAM lParam;
    };
    // Registers one handler for the command without a key and one shared body for the three
    // commands that name a series. For those three, WPARAM carries a pointer to a SeriesQueueKey.
    TestMainWindow()
    {
        OnMessage(RWM_DOWNLOAD_MANAGER_POP_ALL_MSG(), [this](WPARAM, LPARAM l) {
            commands.push_back({RWM_DOWNLOAD_MANAGER_POP_ALL_MSG(), {}, l});
            // The hook runs after the command is recorded and gets a reference into the vector,
            // which stays valid until the next push_back.
            if (onCommand)
                onCommand(commands.back());
            return platform::LRESULT(0);
        });
        for (const platform::UINT id :
             {RWM_DOWNLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(), RWM_DOWNLOAD_MANAGER_MOVE_SERIES_TO_HEAD_MSG(),
              RWM_DOWNLOAD_MANAGER_LOAD_AGAIN_SERIES_MSG()})
            OnMessage(id, [this, id](WPARAM w, LPARAM l) {
                // `id` is captured by value because the loop variable is gone when the message
                // arrives. The key is copied out of the sender's memory here, during the call.
                commands.push_back({id, *reinterpret_cast<const SeriesQueueKey*>(w), l});
                if (onCommand)
                    onCommand(commands.back());
                return platform::LRESULT(0);
            });
    }
    // Destroying the handle in the destructor body does it while `commands` and `onCommand`, which
    // the handlers reach through `this`, still exist.
    ~TestMainWindow() override { DestroyHandle(); }
    std::vector<Command> commands;
    std::function<void(const Command&)> onCommand;
};

// Fixture with a page whose row source copies `errors_` and `status_` on each refresh. A test
// changes what the page shows by editing these lists and then causing a refresh with OnInitDialog,
// RefreshRows or OnTimer.
class NetworkQueuePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page_ = std::make_unique<CNetworkQueueDlg>(kNetworkQueueDownloadCaption, main_.Handle(),
                                                   [this](LoadStatusItemList& errors, LoadStatusItemList& status) {
                                                       // Counts calls of the row source, so a test can tell
                                                       // when a refresh took place and not just what it
                                                       // produced.
                                                       ++refreshes_;
                                                       errors = errors_;
                                                       status = status_;
                                                   });
    }
    // The page goes first, while the main window it sends to and the lists its row source reads
    // are still alive.
    void TearDown() override { page_.reset(); }

    // Reads the text from the model, so the page need not be shown or painted.
    std::string Cell(int row, int column) const
    {
        return page_->Model().data(page_->Model().index(row, column), Qt::DisplayRole).toString().toStdString();
    }
    std::string Label(int id) const { return platform::GetDlgItemAs<QLabel>(*page_, id)->text().toStdString(); }
    QPushButton* Button(int id) const { return platform::GetDlgItemAs<QPushButton>(*page_, id); }
    // Replaces the selection, adding the rows in the order given. The Rows flag widens column 0 to
    // the whole line, and Select without Clear keeps the rows added before.
    void SelectRows(const std::vector<int>& rows)
    {
        QTableView* list = page_->List();
        list->clearSelection();
        for (int row : rows)
            list->selectionModel()->select(page_->Model().index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The progress cell of the row as the list draws it.
    QImage ProgressCell(int row)
    {
        // The list needs to be shown and its pending events handled before the cell's rectangle is
        // asked for, so that the layout is settled.
        page_->show();
        QApplication::processEvents();
        QTableView* list = page_->List();
        const QRect cell = list->visualRect(page_->Model().index(row, NetworkQueueModel::kProgressColumn));
        // visualRect gives viewport coordinates, so the viewport is grabbed and not the whole list
        // with its header.
        const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The copy leaves out the rectangle's last column and last row, so widths in the tests are
        // measured on this slightly smaller image.
        return shot.copy(cell.adjusted(0, 0, -1, -1));
    }

    // Declared before `page_`, because the page is built with this window's handle and must not
    // outlive it.
    TestMainWindow main_;
    LoadStatusItemList errors_;
    LoadStatusItemList status_;
    int refreshes_ = 0;
    std::unique_ptr<CNetworkQueueDlg> page_;
};

// Each channel may differ by up to 39, so a grey of 128 matches from 89 to 167. Pixels blended
// about halfway between text and background match neither colour.
bool IsColour(QRgb pixel, int r, int g, int b)
{
    return std::abs(qRed(pixel) - r) < 40 && std::abs(qGreen(pixel) - g) < 40 && std::abs(qBlue(pixel) - b) < 40;
}

// Counts over the full height for columns x0 up to but not including x1. The range is clipped to
// the image, and an empty range gives 0.
int CountColour(const QImage& image, int x0, int x1, int r, int g, int b)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, image.width()); ++x)
            count += IsColour(image.pixel(x, y), r, g, b) ? 1 : 0;
    return count;
}

// The first column of the top pixel row that is not blue.
int FilledWidth(const QImage& cell)
{
    int x = 0;
    // The pixels are read at y = 1, so the image must be at least two rows high. White text
    // crossing that row would end the scan early; a fully blue row returns the whole width.
    while (x < cell.width() && IsColour(cell.pixel(x, 1), 0, 0, 255))
        ++x;
    return x;
}

// ---- durations -------------------------------------------------------------------------------------------------

struct DurationCase {
    // Also becomes the last part of the test's name, so it has to keep to letters, digits and
    // underscores.
    const char* name;
    int seconds;
    const char* text;
};
// GoogleTest finds this overload by argument type and prints the case's name in its output in
// place of the raw bytes of the struct.
void PrintTo(const DurationCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormatDurationTest : public ::testing::TestWithParam<DurationCase> {};

// Hours and minutes bring their own trailing space and seconds do not, so 3600 gives "1 h " with
// the space, while 3723 = 3600 + 2 * 60 + 3 gives "1 h 2 min 3 sec".
TEST_P(FormatDurationTest, JoinsTheNonZeroParts)
{
    EXPECT_EQ(FormatDuration(GetParam().seconds), GetParam().text);
}

// Zero and negative input give an empty text. Hours are the largest unit and do not roll over into
// days: 360059 seconds stay "100 h 59 sec".
INSTANTIATE_TEST_SUITE_P(Durations, FormatDurationTest,
                         ::testing::Values(DurationCase{"Zero", 0, ""}, DurationCase{"Negative", -5, ""},
                                           DurationCase{"Seconds", 59, "59 sec"},
                                           DurationCase{"OneMinute", 60, "1 min "},
                                           DurationCase{"MinuteAndHalf", 90, "1 min 30 sec"},
                                           DurationCase{"OneHour", 3600, "1 h "},
                                           DurationCase{"HourAndSeconds", 3601, "1 h 1 sec"},
                                           DurationCase{"AllParts", 3723, "1 h 2 min 3 sec"},
                                           DurationCase{"ManyHours", 100 * 3600 + 59, "100 h 59 sec"}),
                         [](const ::testing::TestParamInfo<DurationCase>& info) { return info.param.name; });

// ---- the template ----------------------------------------------------------------------------------------------

TEST(DialogTemplateTest, PlacesControlsInDialogUnitsAndFindsThemById)
{
    QWidget dialog;
    // Two controls have ids to look up and the label has IDC_STATIC. Control 11 sets both closing
    // flags, which are checked below as read-only and hidden.
    const platform::DialogTemplate tmpl{
        1,
        100,
        40,
        {{10, platform::DialogControlKind::Button, 4, 8, 40, 16, "OK", false, false},
         {platform::IDC_STATIC, platform::DialogControlKind::Label, 4, 28, 40, 8, "Text", false, false},
         {11, platform::DialogControlKind::MultiLineEdit, 50, 8, 40, 24, "", true, true}}};
    ASSERT_TRUE(platform::BuildDialogFromTemplate(dialog, tmpl));
    // Dialog units scale with the font: 4 by 8 units are about one average character. The geometry
    // checks below use the same conversion, so they test the placement; this width check makes
    // sure that the conversion does not collapse to nothing.
    const QRect unit = platform::DialogUnitsToPixels(QFontMetrics(dialog.font()), QRect(0, 0, 4, 8));
    ASSERT_GT(unit.width(), 0);
    auto* ok = platform::GetDlgItemAs<QPushButton>(dialog, 10);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(ok->geometry(), platform::DialogUnitsToPixels(QFontMetrics(dialog.font()), QRect(4, 8, 40, 16)));
    EXPECT_EQ(dialog.size(), platform::DialogUnitsToPixels(QFontMetrics(dialog.font()), QRect(0, 0, 100, 40)).size());
    auto* edit = platform::GetDlgItemAs<QPlainTextEdit>(dialog, 11);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_TRUE(edit->isHidden());
    EXPECT_EQ(platform::GetDlgItem(dialog, 12), nullptr);
    // The template does hold a label with this id, yet looking it up gives null: IDC_STATIC does
    // not identify a control.
    EXPECT_EQ(platform::GetDlgItem(dialog, platform::IDC_STATIC), nullptr);
    // Wrong kind, or an id used twice.
    EXPECT_EQ(platform::GetDlgItemAs<QLabel>(dialog, 10), nullptr);
    QWidget twice;
    EXPECT_FALSE(platform::BuildDialogFromTemplate(
        twice, {2,
                10,
                10,
                {{5, platform::DialogControlKind::Label, 0, 0, 5, 5, "a", false, false},
                 {5, platform::DialogControlKind::Button, 0, 5, 5, 5, "b", false, false}}}));
    // A refused template leaves no half-built dialog behind: the first label, valid by itself, is
    // not there either.
    EXPECT_TRUE(twice.children().isEmpty());
}

// ---- rows ------------------------------------------------------------------------------------------------------

TEST_F(NetworkQueuePageTest, ListsErrorsThenRunningThenQueuedWithTheirCountsAndColumns)
{
    // The input is out of order on purpose, and series 1.8 is an error row delivered in the status
    // list. It must still land among the errors, so the row's kind decides its group and not the
    // list it came in.
    errors_ = {Row(LOAD_STATUS_ERROR, "beta", "1.9", 2)};
    status_ = {Row(LOAD_STATUS_QUEUED, "beta", "1.5", 3),        Row(LOAD_STATUS_QUEUED, "Alpha", "1.2", 4),
               Row(LOAD_STATUS_RUNNING, "beta", "1.7", 5),       Row(LOAD_STATUS_QUEUED, "alpha", "1.3", 6),
               Row(LOAD_STATUS_QUEUED, "alpha", "1.1", 1, "F2"), Row(LOAD_STATUS_ERROR, "Alpha", "1.8", 7)};
    page_->OnInitDialog();
    EXPECT_TRUE(page_->TimerRunning());

    // kind, then server and facility ascending (letter case ignored), then series descending.
    const std::vector<std::string> series = {"1.8", "1.9", "1.7", "1.3", "1.2", "1.1", "1.5"};
    // This must be an ASSERT, because the loop dereferences the row pointers.
    ASSERT_EQ(page_->Model().rowCount(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page_->Model().Row(i)->seriesUID, series[i]);
        // The number column counts from 0.
        EXPECT_EQ(Cell(i, 1), std::to_string(i));
        EXPECT_EQ(Cell(i, 2), "Patient " + series[i]);
        EXPECT_EQ(Cell(i, 3), "ID" + series[i]);
        EXPECT_EQ(Cell(i, 4), "Study " + series[i]);
        EXPECT_EQ(Cell(i, 5), "Series " + series[i]);
    }
    // The text is images left of total, where the total is left plus done. With nothing done both
    // numbers are the row's count.
    EXPECT_EQ(Cell(0, 6), "7 of 7");
    EXPECT_EQ(Cell(2, 6), "5 of 5");
    EXPECT_EQ(Cell(2, 7), "beta");
    // Error rows count as images left too: 2 + 7 in errors, 5 running and 3 + 4 + 6 + 1 queued
    // make 28. The error label below shows the 2 + 7 alone.
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_IMAGES_LEFT), "28 of 28");
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_ERRORS), "9");
    // Nothing finished yet: no estimate.
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_ESTIMATED), "");

    // Columns and their widths; one row image per kind.
    const int widths[] = {20, 20, 120, 110, 150, 100, 80, 150};
    const char* headers[] = {
        "",           "#", "Patient Name", "Patient ID", "Study Description", "Series Description", "Images count",
        "Server name"};
    for (int c = 0; c < NetworkQueueModel::kColumnCount; ++c) {
        EXPECT_EQ(page_->List()->columnWidth(c), widths[c]);
        EXPECT_EQ(page_->Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), headers[c]);
    }
    // Column 0 carries the row's picture as its decoration; one sampled pixel tells the kinds
    // apart. Row 0 is an error, row 2 is running and row 3 is queued.
    const auto image = [this](int row) {
        return page_->Model().data(page_->Model().index(row, 0), Qt::DecorationRole).value<QPixmap>().toImage();
    };
    EXPECT_EQ(image(0).size(), QSize(16, 16));
    EXPECT_TRUE(IsColour(image(0).pixel(4, 4), 255, 0, 0));
    EXPECT_TRUE(IsColour(image(2).pixel(8, 8), 0, 0, 255));
    EXPECT_TRUE(IsColour(image(3).pixel(8, 8), 128, 128, 128));
}

TEST_F(NetworkQueuePageTest, FinishedImagesFillTheBarAndTheEstimate)
{
    // Series sort in descending order, so 1.7 is row 0 and 1.6 is row 1 throughout this test.
    status_ = {Row(LOAD_STATUS_QUEUED, "Archive", "1.7", 7), Row(LOAD_STATUS_QUEUED, "Archive", "1.6", 2)};
    page_->OnInitDialog();
    EXPECT_EQ(Cell(0, 6), "7 of 7");
    // Unlisted series, server or facility: nothing changes.
    EXPECT_FALSE(page_->AddFinishedImages("1.9", "Archive", "", 3));
    EXPECT_FALSE(page_->AddFinishedImages("1.7", "Other", "", 3));
    EXPECT_FALSE(page_->AddFinishedImages("1.7", "Archive", "F", 3));
    EXPECT_TRUE(page_->AddFinishedImages("1.7", "Archive", "", 3));
    // A row's count is what is still left, so the source has to report 4 once 3 are done. The page
    // adds the two up again: 4 + 3 keeps the total at 7.
    status_[0].count = 4;
    page_->RefreshRows();
    EXPECT_EQ(page_->Model().Row(0)->doneCount, 3);
    EXPECT_EQ(page_->Model().Row(0)->total, 7);
    EXPECT_EQ(page_->Model().Row(1)->doneCount, 0);
    EXPECT_EQ(Cell(0, 6), "4 of 7");

    // Drawn: three sevenths blue, the rest white, the text white on blue and blue on white.
    const QImage cell = ProgressCell(0);
    ASSERT_GT(cell.width(), 40);
    // For a cell 77 pixels wide this gives 33. The two-pixel margins below keep the edge of the
    // bar out of both text counts.
    const int expected = cell.width() * 3 / 7;
    EXPECT_NEAR(FilledWidth(cell), expected, 2);
    EXPECT_TRUE(IsColour(cell.pixel(cell.width() - 2, 1), 255, 255, 255));
    EXPECT_GT(CountColour(cell, 0, expected - 2, 255, 255, 255), 0) << "white text on the bar";
    EXPECT_GT(CountColour(cell, expected + 2, cell.width(), 0, 0, 255), 0) << "blue text beside it";
    EXPECT_EQ(CountColour(cell, 0, cell.width(), 255, 0, 0), 0);
    // The unfinished series: an empty bar.
    EXPECT_EQ(FilledWidth(ProgressCell(1)), 0);

    // 90 s elapsed, 90 images done: 1 image a second, 6 left.
    ASSERT_TRUE(page_->AddFinishedImages("1.6", "Archive", "", 87));
    // Moving the start back makes 90 seconds pass without waiting.
    page_->SetStartTick(platform::GetTickCount() - 90000);
    page_->UpdateStatistics(true);
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_ELAPSED), "1 min 30 sec");
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_ESTIMATED), "6 sec");
    // Left is 4 + 2 = 6, and the total is 6 + 90 = 96.
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_IMAGES_LEFT), "6 of 96");
    // Without the estimate the estimate label keeps its text.
    page_->SetStartTick(platform::GetTickCount() - 3600000);
    // A fresh estimate would differ: 90 images in 3600 seconds is 40 seconds each, or 4 minutes
    // for the 6 left. The old "6 sec" therefore shows that the label was not touched.
    page_->UpdateStatistics(false);
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_ESTIMATED), "6 sec");
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_ELAPSED), "1 h ");

    // Nothing left: the row goes, the time labels are cleared, the done images still count.
    status_.clear();
    page_->RefreshRows();
    page_->UpdateStatistics(true);
    EXPECT_EQ(page_->Model().rowCount(), 0);
    // The records of the vanished rows still give 3 + 87 done, with nothing left to add.
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_IMAGES_LEFT), "0 of 90");
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_ESTIMATED), "");
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_ELAPSED), "");
    // A series that was listed keeps its record while the page is open.
    EXPECT_TRUE(page_->AddFinishedImages("1.7", "Archive", "", 1));
}

TEST_F(NetworkQueuePageTest, ErrorAndEmptyRunningRowsAreDrawnAsSpecified)
{
    errors_ = {Row(LOAD_STATUS_ERROR, "Archive", "1.1", 12)};
    // With count 0 and nothing done the total is 0, so there is no fraction to fill by; the bar
    // has to come out empty.
    status_ = {Row(LOAD_STATUS_RUNNING, "Archive", "1.2", 0)};
    page_->OnInitDialog();
    EXPECT_EQ(Cell(1, 6), "0 of 0");

    const QImage error = ProgressCell(0);
    EXPECT_EQ(FilledWidth(error), 0);
    EXPECT_TRUE(IsColour(error.pixel(1, 1), 255, 255, 255));
    // Asking for more than 10 pixels demands real text, not a stray matching pixel.
    EXPECT_GT(CountColour(error, 0, error.width(), 255, 0, 0), 10) << "the count in red";
    EXPECT_EQ(CountColour(error, 0, error.width(), 0, 0, 255), 0);

    const QImage running = ProgressCell(1);
    EXPECT_EQ(FilledWidth(running), 0);
    EXPECT_TRUE(IsColour(running.pixel(running.width() - 2, 1), 255, 255, 255));
    EXPECT_GT(CountColour(running, 0, running.width(), 0, 0, 255), 10) << "0 of 0 in blue on white";
}

// ---- selection and buttons ---------------------------------------------------------------------------------------

TEST_F(NetworkQueuePageTest, TheFirstSelectedRowChoosesTheButtonsAndTheErrorText)
{
    errors_ = {Row(LOAD_STATUS_ERROR, "Archive", "1.1", 2)};
    // The message has bare line feeds; ErrorText is expected to return them as CR LF pairs.
    errors_[0].messageText = "Server returned an error\nStatus 500\n";
    status_ = {Row(LOAD_STATUS_QUEUED, "Archive", "1.2", 3)};
    // The page must be shown, since isVisible is false for a child of a hidden window whatever the
    // child's own state.
    page_->show();
    page_->OnInitDialog();
    auto* text = platform::GetDlgItemAs<QPlainTextEdit>(*page_, IDC_NETWORK_QUEUE_ERROR_TEXT);
    auto* caption = platform::GetDlgItem(*page_, IDC_NETWORK_QUEUE_ERROR_CAPTION);

    // Nothing selected: only "Remove All" acts.
    EXPECT_FALSE(Button(IDC_NETWORK_QUEUE_REMOVE_SELECTED)->isEnabled());
    EXPECT_TRUE(Button(IDC_NETWORK_QUEUE_REMOVE_ALL)->isEnabled());
    EXPECT_FALSE(Button(IDC_NETWORK_QUEUE_SEND_AGAIN)->isVisible());
    EXPECT_FALSE(Button(IDC_NETWORK_QUEUE_MOVE_ON_TOP)->isVisible());
    EXPECT_FALSE(text->isVisible());

    SelectRows({0});
    EXPECT_EQ(page_->SelectedRows(), std::vector<int>{0});
    EXPECT_TRUE(Button(IDC_NETWORK_QUEUE_REMOVE_SELECTED)->isEnabled());
    EXPECT_TRUE(Button(IDC_NETWORK_QUEUE_SEND_AGAIN)->isVisible());
    EXPECT_EQ(Button(IDC_NETWORK_QUEUE_SEND_AGAIN)->text(), QStringLiteral("Load again"));
    EXPECT_FALSE(Button(IDC_NETWORK_QUEUE_MOVE_ON_TOP)->isVisible());
    EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(page_->ErrorText(), "Server returned an error\r\nStatus 500\r\n");
    // Two lines make three blocks, because the closing line break starts an empty last one. A CR
    // LF pair counts as one break.
    EXPECT_EQ(text->document()->blockCount(), 3);
    EXPECT_EQ(text->document()->findBlockByNumber(1).text(), QStringLiteral("Status 500"));

    // Row 1 is selected before row 0, so "first" means topmost in the list and not first chosen.
    SelectRows({1, 0});
    EXPECT_TRUE(Button(IDC_NETWORK_QUEUE_SEND_AGAIN)->isVisible()) << "the first selected row decides";
    SelectRows({1});
    EXPECT_FALSE(Button(IDC_NETWORK_QUEUE_SEND_AGAIN)->isVisible());
    EXPECT_TRUE(Button(IDC_NETWORK_QUEUE_MOVE_ON_TOP)->isVisible());
    EXPECT_FALSE(text->isVisible());
    EXPECT_FALSE(caption->isVisible());

    // The selection survives a refresh; an index past the end selects the last row.
    page_->RefreshRows();
    EXPECT_EQ(page_->SelectedRows(), std::vector<int>{1});
    errors_.clear();
    // Calls the timer handler directly instead of waiting for a tick. With the error row gone, the
    // remembered index 1 lies past the single remaining row, so row 0 is selected.
    page_->OnTimer(kNetworkQueueTimerId);
    ASSERT_EQ(page_->Model().rowCount(), 1);
    EXPECT_EQ(page_->Model().Row(0)->seriesUID, "1.2");
    EXPECT_EQ(page_->SelectedRows(), std::vector<int>{0});
}

// ---- commands ----------------------------------------------------------------------------------------------------

TEST_F(NetworkQueuePageTest, CommandsSendOneMessagePerSelectedRowFromTheLastToTheFirst)
{
    // The rows come out as 0: error 1.1, 1: running 1.4, 2: queued 1.3, 3: queued 1.2 on the other
    // server.
    errors_ = {Row(LOAD_STATUS_ERROR, "Archive", "1.1", 2, "F1")};
    status_ = {Row(LOAD_STATUS_RUNNING, "Archive", "1.4", 3), Row(LOAD_STATUS_QUEUED, "Archive", "1.3", 4),
               Row(LOAD_STATUS_QUEUED, "Other", "1.2", 5)};
    page_->OnInitDialog();
    // Copies to restore from, because the hook below erases rows from the fixture's lists.
    const LoadStatusItemList allErrors = errors_;
    const LoadStatusItemList allStatus = status_;
    // The main window removes the series it is told to remove, as the managers do.
    int refreshesDuringSends = -1;
    main_.onCommand = [&](const TestMainWindow::Command& command) {
        // Each command overwrites this, so after the click it holds the refresh count as of the
        // last send. If it equals the count before the click, no refresh renumbered the rows
        // between the sends.
        refreshesDuringSends = refreshes_;
        // The other commands leave the lists alone, so the same four rows stay listed in the later
        // steps.
        if (command.id != RWM_DOWNLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG())
            return;
        for (LoadStatusItemList* rows : {&errors_, &status_})
            std::erase_if(*rows, [&](const LoadStatusItem& row) { return row.seriesUID == command.key.seriesUID; });
    };

    SelectRows({0, 2, 3});
    // Creates progress for a series about to be removed, so that the check after the removal has a
    // record to miss.
    ASSERT_TRUE(page_->AddFinishedImages("1.2", "Other", "", 1));
    const int before = refreshes_;
    // click() runs the page's handler and its sends before it returns, so the commands can be
    // checked at once.
    Button(IDC_NETWORK_QUEUE_REMOVE_SELECTED)->click();
    ASSERT_EQ(main_.commands.size(), 3u);
    const char* order[] = {"1.2", "1.3", "1.1"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(main_.commands[i].id, RWM_DOWNLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG());
        EXPECT_EQ(main_.commands[i].key.seriesUID, order[i]);
    }
    EXPECT_EQ(main_.commands[0].key.serverNickname, "Other");
    EXPECT_EQ(main_.commands[0].lParam, 0);
    EXPECT_EQ(main_.commands[2].key.facilityKey, "F1");
    // LPARAM tells the main window which list to empty: 1 for the error list, 0 for the queue.
    EXPECT_EQ(main_.commands[2].lParam, 1) << "an error row";
    EXPECT_EQ(refreshesDuringSends, before) << "the page refreshes after its sends";
    EXPECT_EQ(refreshes_, before + 1);
    // The rows went, and their progress records with them.
    ASSERT_EQ(page_->Model().rowCount(), 1);
    EXPECT_EQ(page_->Model().Row(0)->seriesUID, "1.4");
    EXPECT_FALSE(page_->AddFinishedImages("1.2", "Other", "", 1));
    EXPECT_EQ(page_->SelectedRows(), std::vector<int>{0}) << "a remembered row past the end selects the last";
    errors_ = allErrors;
    status_ = allStatus;
    page_->RefreshRows();

    // Move on top: error rows are skipped; the moved rows become the first ones selected.
    main_.commands.clear();
    SelectRows({0, 2, 3});
    Button(IDC_NETWORK_QUEUE_MOVE_ON_TOP)->click();
    ASSERT_EQ(main_.commands.size(), 2u);
    // Sending the lower row first keeps the order of the moved rows: 1.2 goes to the head, then
    // 1.3 goes ahead of it, and 1.3 is above 1.2 as before.
    EXPECT_EQ(main_.commands[0].id, RWM_DOWNLOAD_MANAGER_MOVE_SERIES_TO_HEAD_MSG());
    EXPECT_EQ(main_.commands[0].key.seriesUID, "1.2");
    EXPECT_EQ(main_.commands[1].key.seriesUID, "1.3");
    // The hook does not reorder the lists, so this selection comes from the number of rows moved,
    // here two, and not from where the series are now.
    EXPECT_EQ(page_->SelectedRows(), (std::vector<int>{0, 1}));

    // Load again: error rows only.
    main_.commands.clear();
    // Row 0 is the error and row 1 the running series; the latter must produce no message.
    SelectRows({0, 1});
    Button(IDC_NETWORK_QUEUE_SEND_AGAIN)->click();
    ASSERT_EQ(main_.commands.size(), 1u);
    EXPECT_EQ(main_.commands[0].id, RWM_DOWNLOAD_MANAGER_LOAD_AGAIN_SERIES_MSG());
    EXPECT_EQ(main_.commands[0].key.seriesUID, "1.1");
    EXPECT_EQ(main_.commands[0].key.serverNickname, "Archive");
    EXPECT_EQ(main_.commands[0].lParam, 0);

    // Remove All: the queues, then the error lists; every progress record goes.
    main_.commands.clear();
    // Gives the page two done images. If they survived Remove All, the label at the end would read
    // "14 of 16".
    ASSERT_TRUE(page_->AddFinishedImages("1.3", "Archive", "", 2));
    Button(IDC_NETWORK_QUEUE_REMOVE_ALL)->click();
    ASSERT_EQ(main_.commands.size(), 2u);
    EXPECT_EQ(main_.commands[0].id, RWM_DOWNLOAD_MANAGER_POP_ALL_MSG());
    EXPECT_EQ(main_.commands[0].lParam, 0);
    EXPECT_EQ(main_.commands[1].lParam, 1);
    page_->UpdateStatistics(true);
    // The hook ignores the two Remove All commands, so the lists still hold 2 + 3 + 4 + 5 = 14
    // images.
    EXPECT_EQ(Label(IDC_NETWORK_QUEUE_IMAGES_LEFT), "14 of 14") << "the done count went with the records";
}

// ---- the sheet ---------------------------------------------------------------------------------------------------

TEST(NetworkQueueSheetTest, RefreshesOnItsTimerAndFreesItsRowsWhenClosed)
{
    TestMainWindow main;
    int refreshes = 0;
    bool sawSheet = false;
    bool timerStoppedOnClose = false;
    int rowsAfterClose = -1;
    // Appends without clearing, so the two rows expected below also show that each refresh hands
    // over empty lists. The queued row's count is the number of the refresh, which lets the test
    // see that the newest data is displayed.
    const auto rows = [&](LoadStatusItemList& errors, LoadStatusItemList& status) {
        ++refreshes;
        errors.push_back(Row(LOAD_STATUS_ERROR, "Archive", "1.1", 1));
        status.push_back(Row(LOAD_STATUS_QUEUED, "Archive", "1.2", refreshes));
    };
    // The sheet is modal: the callback runs while it is open, and the call returns once it has
    // closed. What happens at closing is therefore kept in the locals above.
    ShowNetworkQueueSheet(
        main.Handle(), nullptr,
        [&](QDialog& sheet, CNetworkQueueDlg& page) {
            sawSheet = sheet.isVisible() && sheet.isModal();
            EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Network Queue"));
            // Every path ends with the sheet closed, so that a failure cannot leave it open.
            auto* tabs = sheet.findChild<QTabWidget*>();
            if (tabs == nullptr) {
                ADD_FAILURE() << "no tabs";
                sheet.reject();
                return;
            }
            EXPECT_EQ(tabs->count(), 1);
            EXPECT_EQ(tabs->tabText(0), QStringLiteral("Download series"));
            EXPECT_EQ(tabs->widget(0), &page);
            EXPECT_TRUE(page.TimerRunning());
            // Runs inside accept() or reject(), while the page still exists. By then the timer
            // must be stopped and the rows freed.
            QObject::connect(&sheet, &QDialog::finished, [&] {
                timerStoppedOnClose = !page.TimerRunning();
                rowsAfterClose = page.Model().rowCount();
            });
            // Three timer rounds (every 500 ms) refresh the rows.
            QElapsedTimer waited;
            waited.start();
            // The first refresh comes from opening the page, so four calls mean three timer
            // rounds. Each pass waits at most 50 ms for events, and the 30-second limit ends the
            // loop if the timer never fires.
            while (refreshes < 4 && waited.elapsed() < 30000)
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            EXPECT_GE(refreshes, 4);
            EXPECT_EQ(page.Model().rowCount(), 2);
            // No events are processed between the loop and this check, so the row's count and the
            // counter belong to the same refresh.
            EXPECT_EQ(page.Model().Row(1)->count, refreshes);
            sheet.accept();
        },
        rows);
    EXPECT_TRUE(sawSheet);
    EXPECT_TRUE(timerStoppedOnClose);
    EXPECT_EQ(rowsAfterClose, 0);
}

}  // namespace
