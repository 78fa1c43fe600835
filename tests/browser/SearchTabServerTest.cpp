// The search tab against the archive test server, logged on through the network layer: the
// tab's search reaches the stand-in frame, which sends it as the frame's study-list requests;
// the patient view lists the answer and the frame closes the tab's window when the list loads.

#include "browser/BrowserMessages.h"
#include "browser/PatientFormView.h"
#include "browser/SearchTab.h"
#include "browser/SearchTabWindow.h"
#include "config/AppState.h"
#include "foundation/PersonName.h"
#include "foundation/StringUtils.h"
#include "net/StudyPrefetch.h"
#include "tests/browser/StandInFrame.h"
#include "tests/common/MessageWait.h"
#include "tests/net/NetManagerFixture.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The frame's side of the tab: a copy of the search goes to the stand-in frame's search, and
// the window closes when the list has loaded.
class SearchTabServerFrame : public platform::MessageWindow, public SearchTabOwner {
public:
    // Both handlers capture this object, and the one for the search message reads its pointer
    // parameter only while the message is being handled.
    SearchTabServerFrame(vqtest::StandInFrame& frame, CSearchTab& tab) : frame_(frame), tab_(tab)
    {
        OnMessage(RWM_SERVER_SEARCH_PATIENT_MSG(), [this](platform::WPARAM, platform::LPARAM l) -> platform::LRESULT {
            // The record is copied first and the copy is passed on, so the test can still compare
            // the request after the tab's own record is gone.
            sent = *reinterpret_cast<const GlobaQueryParameters*>(l);
            frame_.Search(sent);
            return 0;
        });
        // Zero means the search is not limited to local studies, so it goes on to the server.
        OnMessage(RWM_GET_ISSEARCHLOCALMODE(),
                  [](platform::WPARAM, platform::LPARAM) -> platform::LRESULT { return 0; });
    }
    // The handle goes while the members are still alive, because the handlers use them.
    ~SearchTabServerFrame() override { DestroyHandle(); }
    platform::WindowHandle GetSearchWindowHandle() const override { return Handle(); }
    void SetAccessionSearch(bool, const std::string&) override {}
    // The frame closes an open window as its close box does.
    void ListLoaded()
    {
        if (!tab_.IsWindowOpen())
            return;
        // An open window supplies closeWindow. A tab that was only marked open has none, so its
        // flag is cleared directly, as the first test needs.
        if (tab_.closeWindow)
            tab_.closeWindow();
        else
            tab_.SetWindowOpen(false);
    }

    GlobaQueryParameters sent;

private:
    vqtest::StandInFrame& frame_;
    CSearchTab& tab_;
};

class SearchTabServerTest : public vqtest::NetManagerFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes up first because the server is started through it. The on-line
        // flag is saved before it is overwritten, so that TearDown can put it back.
        NetManagerFixture::SetUp();
        wasOnline_ = gIsOnline;
        gIsOnline = true;
        server_ = &StartServer();
        archive_ = Record("Archive", *server_, false);
        StartServices(&archive_);
        view_ = std::make_unique<CPatientFormView>();
        // View and frame refer to each other: the frame is built on the view, then handed to it.
        // Both links stand before OnInitialUpdate runs.
        frame_ = std::make_unique<vqtest::StandInFrame>(*view_);
        frame_->servers.push_back(archive_);
        view_->SetFrame(frame_.get());
        view_->resize(1100, 400);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->OnInitialUpdate();
    }
    void TearDown() override
    {
        // The frame is dropped before the view it was built on, and both go before the base
        // fixture shuts down.
        frame_.reset();
        view_.reset();
        NetManagerFixture::TearDown();
        gIsOnline = wasOnline_;
    }

    bool wasOnline_ = false;
    vqserver::ArchiveTestServer* server_ = nullptr;
    ServerInfo archive_;
    std::unique_ptr<CPatientFormView> view_;
    std::unique_ptr<vqtest::StandInFrame> frame_;
};

TEST_F(SearchTabServerTest, ANameAndAModalityListTheMatchingStudiesAndTheTabRemembersThem)
{
    const auto& holdings = server_->Holdings();
    ASSERT_FALSE(holdings.Studies().empty());
    // The family name and first modality of the first study that has both, as a person types them.
    std::string family, modality;
    // Names are split at the first '^' and modalities at the first backslash: "DOE^JOHN" gives
    // "DOE" and "CT\SR" gives "CT". A name starting with '^' has no family part and is passed
    // over.
    for (const vqserver::CatalogueStudy& study : holdings.Studies()) {
        const vqserver::CataloguePatient* patient = holdings.FindPatient(study.patientID);
        if (patient == nullptr || patient->name.empty() || patient->name[0] == '^' || study.Modalities().empty())
            continue;
        family = patient->name.substr(0, patient->name.find('^'));
        modality = study.Modalities().substr(0, study.Modalities().find('\\'));
        break;
    }
    ASSERT_FALSE(family.empty());
    ASSERT_FALSE(modality.empty());
    // Names and values are matched by position, so selecting the second item stands for this one
    // modality code.
    gDataFromINI->Modalities = {"Any", modality};
    gDataFromINI->ModalityValues = {{"*"}, {modality}};
    gDataFromINI->BodyParts = {"Any"};
    gDataFromINI->BodyPartValues = {{""}};

    std::set<std::string> expected;
    for (const vqserver::CatalogueStudy& study : holdings.Studies()) {
        const vqserver::CataloguePatient* owner = holdings.FindPatient(study.patientID);
        // With a backslash at both ends a modality is matched as a whole element: "\CT\SR\"
        // contains "\CT\", but "\CTA\" does not.
        const std::string modalities = "\\" + study.Modalities() + "\\";
        // The '^' after the family name keeps longer names out: "DOE^" does not match
        // "DOERING^ANN".
        if (owner != nullptr && StartsWithNoCase(owner->name, family + "^") &&
            modalities.find("\\" + modality + "\\") != std::string::npos)
            expected.insert(study.studyUID);
    }
    // Without this check an empty answer would equal an empty expectation and the test would pass
    // without proving anything.
    ASSERT_FALSE(expected.empty());

    CSearchTab tab;
    SearchTabServerFrame link(*frame_, tab);
    // The link needs a tab to refer to and the tab needs the link as its owner. Assigning a new
    // value to the same object settles this and leaves the link's reference valid.
    tab = CSearchTab(&link);
    tab.formMode = CSearchTab::kFormHttp;
    tab.server = archive_;
    tab.modalities = {{"Any", {}, false}, {modality, {}, true}};
    tab.bodyParts = {{"Any", {}, true}};
    tab.statuses = {{"ALL", {}, true}};
    tab.priorities = {{"ALL", {}, true}};
    tab.facilities = {{"ALL", {}, true}};
    tab.locations = {{"ALL", {}, true}};
    tab.origins = {{"ALL", {}, true}};
    // "Family," is the family name with any given name.
    tab.patientName = family + ",";
    // No real window is created here; the tab is only marked open, so that the closing step has
    // something to change.
    tab.SetWindowOpen(true);

    // The log is emptied so that the options read below can come only from this search.
    server_->ClearLog();
    const std::size_t before = frame_->completions.size();
    ASSERT_TRUE(tab.OnSearchBn());
    // The search finishes asynchronously, so the test waits for exactly one more completion before
    // it looks at the list.
    ASSERT_TRUE(vqtest::WaitFor([&] { return frame_->completions.size() == before + 1; }));
    link.ListLoaded();
    EXPECT_FALSE(tab.IsWindowOpen());

    // The request carries the tab's query text line for line.
    GlobaQueryParameters record;
    // For a family name "Doe" the typed text "Doe," is expected to go out as "DOE^*".
    record.PatientNameLike = ToUpper(family) + "^*";
    record.PatientSex = "ALL";
    record.StudyModality = modality;
    EXPECT_EQ(link.sent.getSearchString(), record.getSearchString());
    // The request carries the search as sent: every criterion line of the tab's text is in it as
    // the tab wrote it.
    std::string options;
    for (const vqserver::LogEntry& entry : server_->RequestLog())
        if (entry.options.find("StudyModality=") != std::string::npos)
            options = entry.options;
    // A line break is put before the options so that the first line can match too. Each criterion
    // must then appear as a whole line and not as part of a longer one.
    for (const std::string& line :
         {"PatientNameLike=" + record.PatientNameLike, std::string("PatientSex=ALL"), "StudyModality=" + modality})
        EXPECT_NE(("\r\n" + options).find("\r\n" + line + "\r\n"), std::string::npos) << line << " in " << options;

    // Sets are compared, so the order of the rows does not matter.
    std::set<std::string> listed;
    for (int row = 0; row < view_->List().GetItemCount(); ++row)
        listed.insert(CObjID(view_->List().GetItemData(row)->studyKey).GetUID());
    EXPECT_EQ(listed, expected);

    // Reopened, the tab shows that search's selections.
    EXPECT_EQ(tab.rememberedLists[0], std::vector<std::string>{modality});
    EXPECT_EQ(tab.patientName, family + ",");
}

TEST_F(SearchTabServerTest, TheWindowsSearchListsTheStudiesClosesAndReopensWithItsSelections)
{
    const auto& holdings = server_->Holdings();
    std::string family, modality;
    for (const vqserver::CatalogueStudy& study : holdings.Studies()) {
        const vqserver::CataloguePatient* patient = holdings.FindPatient(study.patientID);
        if (patient == nullptr || patient->name.empty() || patient->name[0] == '^' || study.Modalities().empty())
            continue;
        family = patient->name.substr(0, patient->name.find('^'));
        modality = study.Modalities().substr(0, study.Modalities().find('\\'));
        break;
    }
    ASSERT_FALSE(family.empty());
    gDataFromINI->Modalities = {"Any", modality};
    gDataFromINI->ModalityValues = {{"*"}, {modality}};
    gDataFromINI->BodyParts = {"Any"};
    gDataFromINI->BodyPartValues = {{""}};

    CSearchTab tab;
    SearchTabServerFrame link(*frame_, tab);
    tab = CSearchTab(&link);
    tab.formMode = CSearchTab::kFormHttp;
    tab.server = archive_;
    // The QPointer turns null when the window is deleted, which is how the closing is checked
    // below.
    QPointer<CSearchTabWindow> window = CSearchTabWindow::Open(tab, frame_->servers);
    ASSERT_TRUE(window);
    platform::GetDlgItemAs<QLineEdit>(*window, 193)->setText(QString::fromStdString(family + ","));
    auto* modalities = platform::GetDlgItemAs<QListWidget>(*window, 1303);
    ASSERT_EQ(modalities->count(), 2);
    // The list allows several selections, so the first item has to be deselected or it would take
    // part in the search.
    modalities->item(0)->setSelected(false);
    modalities->item(1)->setSelected(true);

    const std::size_t before = frame_->completions.size();
    window->PressButton(215);
    ASSERT_TRUE(vqtest::WaitFor([&] { return frame_->completions.size() == before + 1; }));
    EXPECT_EQ(link.sent.StudyModality, modality);
    EXPECT_EQ(link.sent.PatientNameLike, ToUpper(family) + "^*");
    EXPECT_GT(view_->List().GetItemCount(), 0);
    link.ListLoaded();
    // Closing only schedules the deletion. Delivering the deferred event here makes the pointer
    // null before it is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(tab.IsWindowOpen());

    // The same tab is opened again, so the name and the selection can only come from what the tab
    // kept.
    window = CSearchTabWindow::Open(tab, frame_->servers);
    ASSERT_TRUE(window);
    EXPECT_EQ(platform::GetDlgItemAs<QLineEdit>(*window, 193)->text().toStdString(), family + ",");
    modalities = platform::GetDlgItemAs<QListWidget>(*window, 1303);
    EXPECT_FALSE(modalities->item(0)->isSelected());
    EXPECT_TRUE(modalities->item(1)->isSelected());
    window->PressButton(214);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

}  // namespace
