/*
 * Drives the real search window through its controls, addressed by number, and checks what it
 * shows and what it sends. MakeTab prepares one server and a fresh tab, Open builds the window on
 * them, and CloseWindow presses the close button and delivers the pending deletion. Searches end
 * in a message window that keeps copies. The tab outlives its window, so reopening shows what it
 * kept. The on-line flag and the configuration are global and are set up and put back around each
 * test.
 */
#include "browser/SearchTabWindow.h"

#include "browser/BrowserMessages.h"
#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "net/StudyPrefetch.h"
#include "platform/Notice.h"
#include "platform/Window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The frame as the window's searches reach it: a real message window keeping a copy of each.
class SearchWinFrame : public platform::MessageWindow, public SearchTabOwner {
public:
    SearchWinFrame()
    {
        OnMessage(RWM_SERVER_SEARCH_PATIENT_MSG(), [this](platform::WPARAM, platform::LPARAM l) -> platform::LRESULT {
            // The copy is needed because the pointer belongs to the sender and is read after the
            // message has been handled.
            searches.push_back(*reinterpret_cast<const GlobaQueryParameters*>(l));
            return 0;
        });
        OnMessage(RWM_GET_ISSEARCHLOCALMODE(),
                  [](platform::WPARAM, platform::LPARAM) -> platform::LRESULT { return 0; });
    }
    ~SearchWinFrame() override { DestroyHandle(); }
    platform::WindowHandle GetSearchWindowHandle() const override { return Handle(); }
    void SetAccessionSearch(bool, const std::string&) override {}

    std::vector<GlobaQueryParameters> searches;
};

// Each status made here is meant to be listed; only its unread and order flags vary.
StudyStatusDesc SearchWinStatus(const std::string& name, bool unread, bool order)
{
    StudyStatusDesc status;
    status.name = name;
    status.StatusStudy = true;
    status.StatusUnread = unread;
    status.extraFlag1 = order;
    status.extraFlag3 = true;
    return status;
}

// Returns the texts from top to bottom, so comparisons check the order as well as the content.
std::vector<std::string> SearchWinRows(const QListWidget& list, bool selectedOnly)
{
    std::vector<std::string> rows;
    for (int i = 0; i < list.count(); ++i)
        if (!selectedOnly || list.item(i)->isSelected())
            rows.push_back(list.item(i)->text().toStdString());
    return rows;
}

class SearchTabWindowTest : public ::testing::Test {
protected:
    SearchTabWindowTest()
    {
        // The configuration must exist before a window is opened, since the modality and body part
        // lists come from it.
        CreateDataFromINI();
        gDataFromINI->Modalities = {"CT", "MR", "CR/DX"};
        gDataFromINI->ModalityValues = {{"CT"}, {"MR"}, {"CR", "DX"}};
        gDataFromINI->BodyParts = {"ALL", "Chest"};
        gDataFromINI->BodyPartValues = {{"*"}, {"CHEST"}};
        // The flag is global and one test changes it, so the earlier value is kept and put back in
        // the destructor.
        wasOnline_ = gIsOnline;
        gIsOnline = true;
    }
    ~SearchTabWindowTest() override
    {
        // The order matters: the window works on the tab, so it goes first, then the tab, and the
        // configuration last.
        CloseWindow();
        tab_.reset();
        gIsOnline = wasOnline_;
        DestroyDataFromINI();
    }

    // One server of the form's kind announcing statuses and a facility.
    void MakeTab(int form, int serverType)
    {
        ServerInfo server;
        server.type = serverType;
        // With this feature on, an HTTP form can offer the unread-only box. The test of that box
        // switches it off again for some cases.
        server.features.ServerStudyStatusList = true;
        server.studyStatuses = {SearchWinStatus("Unread", true, false), SearchWinStatus("Read", false, false),
                                SearchWinStatus("Ordered", false, true)};
        // Facility and site share the shown name "North", so HTTP and JSON forms can be tested
        // with the same expected list.
        FacilityDesc facility;
        facility.texts[0] = "NorthHosp";
        facility.texts[1] = "North";
        server.facilities = {facility};
        SiteDesc site;
        site.text1 = "site-n";
        site.text2 = "North";
        server.sites = {site};
        servers_ = {server};
        tab_ = std::make_unique<CSearchTab>(&frame_);
        tab_->formMode = form;
        // The tab holds a server of its own beside the list. A test that changes the tab's server
        // does not touch the list.
        tab_->server = server;
    }

    CSearchTabWindow& Open()
    {
        window_ = CSearchTabWindow::Open(*tab_, servers_);
        // This check only records a failure and does not stop the test, so a missing window would
        // still be used on the next line.
        EXPECT_NE(window_, nullptr);
        return *window_;
    }
    void CloseWindow()
    {
        // A window that is already gone is skipped, so this can be called again, as the destructor
        // does after a test has closed its window.
        if (window_)
            window_->PressButton(214);
        // No event loop runs here, so the scheduled deletion has to be delivered by hand before
        // the pointer turns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <class T>
    T& Get(int id)
    {
        // A wrong number or control type gives null, and the failure is recorded with the number
        // before the pointer is used.
        T* control = platform::GetDlgItemAs<T>(*window_, id);
        if (control == nullptr)
            ADD_FAILURE() << "no control " << id;
        return *control;
    }
    void Choose(int id, int index)
    {
        auto& combo = Get<QComboBox>(id);
        // Setting the index in code does not send Qt's activated signal, which stands for a user's
        // choice. It is sent by hand so that the window reacts.
        combo.setCurrentIndex(index);
        emit combo.activated(index);
    }
    // A click toggles the box and sends its signals, but Qt ignores it while the box is disabled.
    void Click(int id) { Get<QCheckBox>(id).click(); }

    // Declared first and so destroyed last, after the tab that holds its address.
    SearchWinFrame frame_;
    ServerInfoList servers_;
    std::unique_ptr<CSearchTab> tab_;
    // The window deletes itself, so it is only watched here, not owned.
    QPointer<CSearchTabWindow> window_;
    bool wasOnline_ = false;
};

TEST_F(SearchTabWindowTest, FirstOpenShowsTheDefaultsOfEachForm)
{
    struct Case {
        int form;
        int serverType;
        std::vector<std::string> dateKinds;
        int priorities;  // 0 hidden, 1 shown and empty, 2 shown with its items
        bool workflow;
    };
    // Form 2 appears twice because the form number does not decide everything: with a DICOM server
    // it has neither priorities nor workflow, with an off-line server it has both.
    const std::vector<Case> cases = {
        {0, SERVER_TYPE_HTTP, {"Performed Date", "Arrival Date"}, 2, false},
        {1, SERVER_TYPE_DICOM, {"Performed Date"}, 1, false},
        {2, SERVER_TYPE_DICOM, {"Performed Date"}, 0, false},
        {2, SERVER_TYPE_OFFLINE, {"Performed Date"}, 2, true},
        {3, SERVER_TYPE_JSON, {"Performed Date", "Arrival Date", "Last Updated Date"}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        MakeTab(c.form, c.serverType);
        CSearchTabWindow& window = Open();
        EXPECT_EQ(window.windowTitle().toStdString(), "VOST Quil Advanced Search");
        EXPECT_TRUE(tab_->IsWindowOpen());
        EXPECT_EQ(Get<QComboBox>(195).currentText().toStdString(), " Any Age / Birth Date");
        // Without an age criterion the date field is still visible but disabled, while the age
        // field is hidden.
        EXPECT_TRUE(Get<QDateEdit>(231).isVisible());
        EXPECT_FALSE(Get<QDateEdit>(231).isEnabled());
        EXPECT_EQ(Get<QDateEdit>(231).date(), QDate::currentDate());
        EXPECT_FALSE(Get<QLineEdit>(196).isVisible());
        EXPECT_EQ(Get<QComboBox>(197).currentText().toStdString(), " ALL");
        EXPECT_EQ(SearchWinRows(Get<QListWidget>(1303), true), std::vector<std::string>{"CT"});
        EXPECT_EQ(SearchWinRows(Get<QListWidget>(1314), true), std::vector<std::string>{"ALL"});
        EXPECT_EQ(SearchWinRows(Get<QListWidget>(199), false),
                  (std::vector<std::string>{"ALL", "Unread", "Read", "Ordered"}));
        EXPECT_EQ(SearchWinRows(Get<QListWidget>(199), true), std::vector<std::string>{"ALL"});
        EXPECT_EQ(Get<QComboBox>(1614).currentText().toStdString(), "Any date and time");
        EXPECT_EQ(Get<QLineEdit>(205).text().toStdString(), "1");
        // The count already holds its default of "1" although the field is hidden.
        EXPECT_FALSE(Get<QLineEdit>(205).isVisible());
        EXPECT_EQ(Get<QLineEdit>(212).text().toStdString(), "100");
        EXPECT_EQ(Get<QComboBox>(209).currentText().toStdString(), "Don't use favorites");
        std::vector<std::string> kinds;
        for (int i = 0; i < Get<QComboBox>(404).count(); ++i)
            kinds.push_back(Get<QComboBox>(404).itemText(i).toStdString());
        EXPECT_EQ(kinds, c.dateKinds);
        // Any value above zero means visible. The items are compared afterwards, and the value 1
        // expects an empty list.
        EXPECT_EQ(Get<QListWidget>(1315).isVisible(), c.priorities > 0);
        const std::vector<std::string> priorityItems = {"ALL", "STAT", "ASAP", "ROUTINE"};
        if (c.priorities > 0)
            EXPECT_EQ(SearchWinRows(Get<QListWidget>(1315), false),
                      c.priorities == 1 ? std::vector<std::string>() : priorityItems);
        // A form may lack the control or only hide it; both count as no workflow.
        EXPECT_EQ(window.Item(200) != nullptr && window.Item(200)->isVisible(), c.workflow);
        // The facility list is looked up only on the HTTP and JSON forms, since a failed lookup
        // would itself be recorded as a failure.
        if (c.form == 0 || c.form == 3)
            EXPECT_EQ(SearchWinRows(Get<QListWidget>(1304), false), (std::vector<std::string>{"ALL", "North"}));
        // A picture of each form is saved only when the variable names a folder; the checks do not
        // depend on it.
        if (const char* folder = std::getenv("VQ_TEST_PNG_DIR"))
            window.grab().toImage().save(
                QString::fromStdString(std::string(folder) + "/search-window-" + std::to_string(c.form) + ".png"));
        CloseWindow();
        EXPECT_TRUE(window_.isNull());
        EXPECT_FALSE(tab_->IsWindowOpen());
    }
}

TEST_F(SearchTabWindowTest, ShowOnlyMyPatientsFollowsTheUsersRoles)
{
    struct Case {
        int form;
        int role;  // -1: none
        bool enabled;
    };
    // Roles 3 and 4 enable the box on both forms and role 10 is tried on the JSON form, while role
    // 7 does not enable it on the HTTP form.
    const std::vector<Case> cases = {
        {0, 3, true}, {0, 4, true}, {0, 7, false}, {0, -1, false},
        {3, 3, true}, {3, 4, true}, {3, 10, true}, {3, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.form) + " role " + std::to_string(c.role));
        MakeTab(c.form, c.form);
        // The role is set before the window opens, so it is known when the boxes are set up. The
        // value -1 is passed as well and must enable nothing.
        tab_->server.roles.Set(c.role, true);
        Open();
        EXPECT_EQ(Get<QCheckBox>(1545).isEnabled(), c.enabled);
        EXPECT_FALSE(Get<QCheckBox>(1545).isChecked());
        CloseWindow();
    }
}

TEST_F(SearchTabWindowTest, AgeModesAndDateOptionsShowTheirFields)
{
    MakeTab(0, SERVER_TYPE_HTTP);
    Open();
    // Shown ids of the age row: 196, 231, 234, 201, 233; and whether 231 is enabled.
    struct AgeCase {
        int mode;
        std::vector<bool> shown;
        bool dateEnabled;
    };
    // Field 234 appears in both range modes, 4 and 8, between dates as well as between ages. The
    // date field stays enabled even in the age modes that hide it.
    const std::vector<AgeCase> ages = {
        {0, {false, true, false, false, false}, false}, {1, {false, true, false, false, false}, true},
        {3, {false, true, false, false, false}, true},  {4, {false, true, true, false, true}, true},
        {5, {true, false, false, false, false}, true},  {7, {true, false, false, false, false}, true},
        {8, {true, false, true, true, false}, true},
    };
    const int row[] = {196, 231, 234, 201, 233};
    for (const AgeCase& c : ages) {
        // The modes follow each other in the same window, so each one must also hide what the
        // previous one had shown.
        Choose(195, c.mode);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(window_->Item(row[i])->isVisible(), c.shown[i]) << c.mode << " " << row[i];
        EXPECT_EQ(Get<QDateEdit>(231).isEnabled(), c.dateEnabled) << c.mode;
    }
    // Hiding the age edits makes their texts valid numbers.
    Choose(195, CSearchTab::kAgeBetween);
    // Text that is no number falls back to 0, and 200 is cut to the upper limit of 150.
    Get<QLineEdit>(196).setText("abc");
    Get<QLineEdit>(201).setText("200");
    Choose(195, CSearchTab::kBirthDateEqual);
    EXPECT_EQ(Get<QLineEdit>(196).text().toStdString(), "0");
    EXPECT_EQ(Get<QLineEdit>(201).text().toStdString(), "150");
    // The arguments are the text, the lowest and highest value and the fallback. Hexadecimal is
    // understood, so "0x10" gives 16, while -3 is raised to the lowest value.
    EXPECT_EQ(CSearchTabWindow::ClampNumberText("0x10", 0, 150, 0), "16");
    EXPECT_EQ(CSearchTabWindow::ClampNumberText("-3", 0, 150, 0), "0");

    // Shown ids of the date row: 205, 206, 208, 227, 207.
    struct DateCase {
        int option;
        std::vector<bool> shown;
    };
    // Option 1 shows the count and its unit, option 2 the date range. The others need no further
    // field.
    const std::vector<DateCase> dates = {
        {0, {false, false, false, false, false}}, {1, {true, true, false, false, false}},
        {2, {false, false, true, true, true}},    {3, {false, false, false, false, false}},
        {4, {false, false, false, false, false}}, {5, {false, false, false, false, false}},
    };
    const int dateRow[] = {205, 206, 208, 227, 207};
    for (const DateCase& c : dates) {
        Choose(1614, c.option);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(window_->Item(dateRow[i])->isVisible(), c.shown[i]) << c.option << " " << dateRow[i];
    }
    Choose(1614, CSearchTab::kWithinLast);
    // An empty count is replaced when its field is hidden, and the value put in is "1", not 0,
    // which a search would refuse.
    Get<QLineEdit>(205).clear();
    Choose(1614, CSearchTab::kToday);
    EXPECT_EQ(Get<QLineEdit>(205).text().toStdString(), "1");
}

TEST_F(SearchTabWindowTest, UnreadOnlyUnfilledOrdersAndMaximumResultsFollowServerAndConnection)
{
    struct Case {
        int form;
        bool statusList;  // the server announces its status list
        bool online;
        bool unreadEnabled;
        bool ordersEnabled;  // JSON form only
        bool maximumEnabled;
    };
    // On the HTTP form unread only needs the server's status list; on the JSON form it does not.
    // Off-line, the last row, everything is disabled even though the list is announced.
    const std::vector<Case> cases = {
        {0, true, true, true, false, true},     {0, false, true, false, false, true},
        {1, false, false, false, false, false}, {3, false, true, true, true, true},
        {3, true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.form) + (c.online ? " on-line" : " off-line"));
        gIsOnline = c.online;
        MakeTab(c.form, c.form);
        // This overrides the value set by MakeTab and has to happen before the window opens.
        tab_->server.features.ServerStudyStatusList = c.statusList;
        CSearchTabWindow& window = Open();
        EXPECT_EQ(Get<QCheckBox>(1470).isEnabled(), c.unreadEnabled);
        // Other forms do not have this control at all, so its absence is checked through Item,
        // which may return null.
        if (c.form == CSearchTab::kFormJson)
            EXPECT_EQ(Get<QCheckBox>(1608).isEnabled(), c.ordersEnabled);
        else
            EXPECT_EQ(window.Item(1608), nullptr);
        EXPECT_EQ(Get<QLineEdit>(212).isEnabled(), c.maximumEnabled);
        CloseWindow();
    }
}

TEST_F(SearchTabWindowTest, UnreadOnlyRefillsTheStatusesAndTheUnfilledOrdersBox)
{
    MakeTab(3, SERVER_TYPE_JSON);
    Open();
    EXPECT_TRUE(Get<QCheckBox>(1470).isEnabled());
    EXPECT_TRUE(Get<QCheckBox>(1608).isEnabled());
    EXPECT_TRUE(Get<QCheckBox>(1608).isChecked());
    // One click changes two things: only the unread status is left, and the box for unfilled
    // orders is both cleared and disabled.
    Click(1470);
    EXPECT_EQ(SearchWinRows(Get<QListWidget>(199), false), std::vector<std::string>{"Unread"});
    EXPECT_EQ(SearchWinRows(Get<QListWidget>(199), true), std::vector<std::string>{"Unread"});
    EXPECT_FALSE(Get<QCheckBox>(1608).isChecked());
    EXPECT_FALSE(Get<QCheckBox>(1608).isEnabled());
    Click(1470);
    EXPECT_TRUE(Get<QCheckBox>(1608).isEnabled());
    // Switching back enables the box but does not tick it again, so orders stay left out until the
    // user asks for them.
    EXPECT_FALSE(Get<QCheckBox>(1608).isChecked());
    // Orders left out: the order's status goes and every status is selected.
    EXPECT_EQ(SearchWinRows(Get<QListWidget>(199), true), (std::vector<std::string>{"Unread", "Read"}));
    // With the orders back, "ALL" returns and is the only status selected, although two were
    // selected just before.
    Click(1608);
    EXPECT_EQ(SearchWinRows(Get<QListWidget>(199), true), std::vector<std::string>{"ALL"});
    EXPECT_EQ(SearchWinRows(Get<QListWidget>(199), false),
              (std::vector<std::string>{"ALL", "Unread", "Read", "Ordered"}));
}

TEST_F(SearchTabWindowTest, ClearCloseAndReopenRestoreTheSelections)
{
    MakeTab(0, SERVER_TYPE_HTTP);
    Open();
    Get<QLineEdit>(193).setText("DOE^J");
    Choose(195, CSearchTab::kAgeBetween);
    Get<QLineEdit>(196).setText("20");
    Get<QLineEdit>(201).setText("30");
    Choose(197, 2);
    // The default item is deselected first, because these lists keep several selections.
    Get<QListWidget>(1303).item(0)->setSelected(false);
    Get<QListWidget>(1303).item(1)->setSelected(true);
    Get<QListWidget>(1304).item(0)->setSelected(false);
    Get<QListWidget>(1304).item(1)->setSelected(true);
    Choose(404, 1);
    Choose(1614, CSearchTab::kWithinLast);
    Choose(206, CSearchTab::kHours);
    Get<QLineEdit>(205).setText("12");
    Get<QLineEdit>(212).setText("40");
    // The date field is hidden under this date option, yet its value must still be kept and come
    // back after reopening.
    Get<QDateEdit>(208).setDate(QDate(2024, 2, 29));
    window_->PressButton(215);
    ASSERT_EQ(frame_.searches.size(), 1u);
    // The ages 20 and 30 go out as ">20" and "<31": the upper one is raised by one.
    EXPECT_EQ(frame_.searches[0].PatientAge, ">20\t<31");
    EXPECT_EQ(frame_.searches[0].FacilityName, "NorthHosp");
    EXPECT_NE(tab_->lastSearchText.find("StudyTime=>Last12Hours"), std::string::npos) << tab_->lastSearchText;
    // This frame does not close the window after a search, so it must still be there for the
    // changes that follow.
    EXPECT_TRUE(window_);
    // Changes after the search are not kept: the reopened window shows the search's state.
    Get<QLineEdit>(198).setText("ACC1");
    Choose(197, 3);
    CloseWindow();
    ASSERT_TRUE(window_.isNull());

    Open();
    EXPECT_EQ(Get<QLineEdit>(193).text().toStdString(), "DOE^J");
    EXPECT_EQ(Get<QComboBox>(195).currentIndex(), CSearchTab::kAgeBetween);
    // The chosen mode must also bring its fields back into view, not just its position in the box.
    EXPECT_TRUE(Get<QLineEdit>(201).isVisible());
    EXPECT_EQ(Get<QLineEdit>(196).text().toStdString(), "20");
    EXPECT_EQ(Get<QLineEdit>(201).text().toStdString(), "30");
    EXPECT_EQ(Get<QComboBox>(197).currentIndex(), 2);
    EXPECT_EQ(SearchWinRows(Get<QListWidget>(1303), true), std::vector<std::string>{"MR"});
    EXPECT_EQ(SearchWinRows(Get<QListWidget>(1304), true), std::vector<std::string>{"North"});
    EXPECT_EQ(Get<QComboBox>(404).currentIndex(), 1);
    EXPECT_EQ(Get<QComboBox>(1614).currentData().toInt(), CSearchTab::kWithinLast);
    EXPECT_TRUE(Get<QLineEdit>(205).isVisible());
    EXPECT_EQ(Get<QComboBox>(206).currentIndex(), CSearchTab::kHours);
    EXPECT_EQ(Get<QLineEdit>(205).text().toStdString(), "12");
    EXPECT_EQ(Get<QLineEdit>(212).text().toStdString(), "40");
    EXPECT_EQ(Get<QDateEdit>(208).date(), QDate(2024, 2, 29));

    // Clearing must reach the controls at once and undo the restored search as well as the values
    // typed since.
    window_->PressButton(213);
    EXPECT_EQ(Get<QLineEdit>(193).text().toStdString(), "");
    EXPECT_EQ(Get<QComboBox>(195).currentIndex(), 0);
    EXPECT_EQ(Get<QComboBox>(197).currentIndex(), 0);
    EXPECT_EQ(SearchWinRows(Get<QListWidget>(1303), true), std::vector<std::string>{"CT"});
    EXPECT_EQ(SearchWinRows(Get<QListWidget>(1304), true), std::vector<std::string>{"ALL"});
    EXPECT_EQ(Get<QComboBox>(1614).currentData().toInt(), CSearchTab::kAnyDate);
    EXPECT_EQ(Get<QComboBox>(206).currentIndex(), CSearchTab::kDays);
    EXPECT_EQ(Get<QLineEdit>(212).text().toStdString(), "100");
    EXPECT_EQ(Get<QDateEdit>(208).date(), QDate::currentDate());
    CloseWindow();
    // What "Clear" left is what the next opening shows.
    Open();
    EXPECT_EQ(Get<QComboBox>(195).currentIndex(), 0);
    EXPECT_EQ(SearchWinRows(Get<QListWidget>(1303), true), std::vector<std::string>{"CT"});
    EXPECT_EQ(Get<QComboBox>(1614).currentData().toInt(), CSearchTab::kAnyDate);
    EXPECT_EQ(Get<QDateEdit>(208).date(), QDate::currentDate());

    // A new log-in closes the window as its close box does.
    tab_->ResetSelections();
    // The reset closes the window through the tab, but the deletion is again only scheduled until
    // it is delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window_.isNull());
    EXPECT_FALSE(tab_->IsWindowOpen());
    // A frame that goes with its window open takes the window with its tab.
    Open();
    // The tab is destroyed first on purpose here, the reverse of the usual order, and has to close
    // the window itself.
    tab_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window_.isNull());
}

TEST_F(SearchTabWindowTest, BadNumbersKeepTheWindowOpenAndUsable)
{
    MakeTab(0, SERVER_TYPE_HTTP);
    Open();
    // This mode makes the age field visible, so its number takes part in the checks.
    Choose(195, CSearchTab::kAgeEqual);
    struct Case {
        int id;
        std::string text;
        std::string message;
    };
    // A number that can be read but lies outside the limits gets the message with the range. Text
    // that is no integer, and 99999999999, which is too large for one, get the shorter message.
    const std::vector<Case> cases = {
        {196, "151", "Enter an integer between 0 and 150."},
        {196, "x", "Enter an integer."},
        {212, "-1", "Enter an integer between 0 and 2147483647."},
        {212, "99999999999", "Enter an integer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both fields are made valid again before one of them is spoiled, so each refusal has a
        // single cause.
        Get<QLineEdit>(196).setText("40");
        Get<QLineEdit>(212).setText("100");
        Get<QLineEdit>(c.id).setText(QString::fromStdString(c.text));
        // A new object for each round means that the notices counted belong to this press alone.
        platform::ScriptedNoticeAnswerer boxes;
        window_->PressButton(215);
        const auto requests = boxes.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].text, c.message);
        EXPECT_TRUE(frame_.searches.empty());
        ASSERT_TRUE(window_);
        EXPECT_TRUE(window_->isVisible());
    }
    Get<QLineEdit>(212).setText("100");
    Get<QLineEdit>(196).setText("40");
    // After four refusals the same window must still search, and 40 goes out as "=40".
    window_->PressButton(215);
    ASSERT_EQ(frame_.searches.size(), 1u);
    EXPECT_EQ(frame_.searches[0].PatientAge, "=40");
}

TEST_F(SearchTabWindowTest, ChoosingASavedSearchFillsTheControls)
{
    GlobaQueryParameters saved;
    saved.Query = "Old men";
    saved.PatientNameLike = "DOE*";
    // The upper bound is stored raised by one: "<81" has to show as 80 and become "<81" again when
    // it is sent.
    saved.PatientAge = ">60\t<81";
    // The search is stored before the window opens, so that the box of saved searches can list it.
    gDataFromINI->SavedSearches.push_back(saved);
    // The form is stored separately under the search's name, so both names must agree.
    gDataFromINI->SavedSearchForms["Old men"] = CSearchTab::kFormHttp;
    MakeTab(0, SERVER_TYPE_HTTP);
    Open();
    // This button becomes usable only while a saved search is chosen, and is disabled again when
    // the first entry is picked.
    EXPECT_FALSE(window_->Item(228)->isEnabled());
    // The position is confirmed before it is used: the first saved search stands third, after
    // "Don't use favorites" and one more entry.
    ASSERT_EQ(Get<QComboBox>(209).itemText(2).toStdString(), "Old men");
    Choose(209, 2);
    EXPECT_EQ(Get<QLineEdit>(193).text().toStdString(), "DOE*");
    EXPECT_EQ(Get<QComboBox>(195).currentIndex(), CSearchTab::kAgeBetween);
    EXPECT_TRUE(Get<QLineEdit>(201).isVisible());
    EXPECT_EQ(Get<QLineEdit>(196).text().toStdString(), "60");
    EXPECT_EQ(Get<QLineEdit>(201).text().toStdString(), "80");
    EXPECT_TRUE(window_->Item(228)->isEnabled());
    window_->PressButton(215);
    ASSERT_EQ(frame_.searches.size(), 1u);
    EXPECT_EQ(frame_.searches[0].PatientAge, ">60\t<81");
    // Going back to the first entry empties the fields that the saved search had filled.
    Choose(209, 0);
    EXPECT_EQ(Get<QLineEdit>(193).text().toStdString(), "");
    EXPECT_EQ(Get<QComboBox>(195).currentIndex(), CSearchTab::kAgeAny);
    EXPECT_FALSE(window_->Item(228)->isEnabled());
}

}  // namespace
