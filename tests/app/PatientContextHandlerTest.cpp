#include "app/PatientContextHandler.h"

#include "tests/app/ContextTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using vqtest::ContextFixture;
using vqtest::ContextItems;

namespace {

// Search orders in the order ID, DFN, ICN, SSN, name, ICN-or-DFN.
struct Orders {
    // Zero leaves a kind out of the search, and among the others the lower number is read first:
    // with ID 2 and DFN 1 the result is the DFN alone.
    int id = 0;
    int dfn = 0;
    int icn = 0;
    int ssn = 0;
    int name = 0;
    int icnOrDfn = 0;
};

// Writes all six ranks into the configuration shared through the fixture, so no rank of an earlier
// row stays in force. Call it before attaching.
void SetOrders(const Orders& orders)
{
    CDataFromINI& data = ContextFixture::Data();
    data.PatientIDSearchOrder = orders.id;
    data.PatientDFNSearchOrder = orders.dfn;
    data.PatientICNSearchOrder = orders.icn;
    data.PatientSSNSearchOrder = orders.ssn;
    data.PatientNameSearchOrder = orders.name;
    data.PatientICNorDFNSearchOrder = orders.icnOrDfn;
}

// The ending of the DFN item's name becomes part of the value read: dfn_500 with 12345 comes back
// as 500-12345.
const ContextItems kPatient = {{"patient.id.mrn", "MRN-1"},
                               {"patient.id.mrn.nationalidnumber", "V100"},
                               {"patient.id.ssn", "111223333"},
                               {"patient.id.mrn.dfn_500", "12345"},
                               {"patient.co.patientname", "DOE^JOHN^Q"}};

// Counts the main frame's update messages.
struct MainWindow {
    MainWindow()
    {
        // The callback keeps a pointer to this object, so the object must stay in place while its
        // window can still receive messages.
        window.OnMessage(RWM_PATIENT_CONTEXT_UPDATED_MESSAGE(), [this](platform::WPARAM, platform::LPARAM) {
            ++updates;
            return platform::LRESULT(0);
        });
    }
    platform::MessageWindow window;
    int updates = 0;
};

}  // namespace

// Each row ranks the kinds, plays its contexts in order and compares all getters, so a kind that
// was read by mistake shows up as a text that should be empty.
TEST(PatientContextHandler, ReadsTheRankedIdentifierKindsOfEachPosition)
{
    struct Case {
        const char* name;
        Orders orders;
        std::vector<ContextItems> contexts;  // the first at attachment, the others committed later
        int kind;
        const char* id;
        const char* dfn;
        const char* icn;
        const char* ssn;
        const char* patientName;
        bool hasPatient;
    };
    // On a shared position one kind wins: ID before ICN, ICN before SSN, SSN before DFN, DFN
    // before ICN-or-DFN. The name, kind 9, is read when the ranked kind gives nothing. In the
    // empty-SSN row the first context stores 111223333, the second brings an empty SSN, and the
    // handler keeps the stored number and takes the name left from the first context. With neither
    // ID nor name the kind stays 1 and there is no patient.
    const Case cases[] = {
        {"ID and ICN on one position: ID only", {1, 0, 1, 0, 0, 0}, {kPatient}, 1, "MRN-1", "", "", "", "", true},
        {"ICN and SSN on one position: ICN only", {0, 0, 1, 1, 0, 0}, {kPatient}, 3, "", "", "V100", "", "", true},
        {"SSN and DFN on one position: SSN only", {0, 1, 0, 1, 0, 0}, {kPatient}, 4, "", "", "", "111223333", "", true},
        {"DFN and ICN-or-DFN on one position: DFN only",
         {0, 1, 0, 0, 0, 1},
         {kPatient},
         2,
         "",
         "500-12345",
         "",
         "",
         "",
         true},
        {"ICN or DFN", {0, 0, 0, 0, 0, 1}, {kPatient}, 5, "", "500-12345", "V100", "", "", true},
        {"a lower rank is read first", {2, 1, 0, 0, 0, 0}, {kPatient}, 2, "", "500-12345", "", "", "", true},
        {"an empty SSN keeps the stored one and reads the name",
         {0, 0, 0, 1, 0, 0},
         {kPatient, {{"patient.id.ssn", ""}}},
         9,
         "",
         "",
         "",
         "111223333",
         "DOE, JOHN",
         true},
        {"a missing ID reads the name",
         {1, 0, 0, 0, 0, 0},
         {{{"patient.co.patientname", "DOE^JOHN^Q"}}},
         9,
         "",
         "",
         "",
         "",
         "DOE, JOHN",
         true},
        {"the name's rank has no effect", {1, 0, 0, 0, 1, 0}, {kPatient}, 1, "MRN-1", "", "", "", "", true},
        {"nothing but the name's rank", {0, 0, 0, 0, 1, 0}, {kPatient}, 9, "", "", "", "", "DOE, JOHN", true},
        {"no patient", {1, 0, 0, 0, 0, 0}, {{{"user.id.logon.name", "ann"}}}, 1, "", "", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps identifiers stored by one row out of the next, which
        // matters because an empty item does not erase a stored value.
        ContextFixture f;
        SetOrders(c.orders);
        f.common->Commit(c.contexts.front());
        CContextHelper& link = f.Attach();
        ASSERT_TRUE(link.IsAttached());
        // Starts at 1 because the attachment has already read the first context.
        for (std::size_t i = 1; i < c.contexts.size(); ++i)
            f.Change(c.contexts[i]);
        const CPatientContextHandler& patient = link.GetPatientHandler();
        EXPECT_EQ(patient.GetIdentifierKind(), c.kind);
        EXPECT_EQ(patient.GetRawPatientID(), c.id);
        EXPECT_EQ(patient.GetDFN(), c.dfn);
        EXPECT_EQ(patient.GetICN(), c.icn);
        EXPECT_EQ(patient.GetSSN(), c.ssn);
        EXPECT_EQ(patient.GetPatientName(), c.patientName);
        EXPECT_EQ(patient.HasPatientContext(), c.hasPatient);
    }
}

TEST(PatientContextHandler, PatientNamesAndFormattedIDs)
{
    // Only the first two parts separated by ^ are used, and the comma appears only when both have
    // text: DOE^JOHN^Q gives DOE, JOHN, while ^JOHN gives JOHN and DOE^^Q gives DOE.
    const struct {
        const char* value;
        const char* name;
    } names[] = {{"DOE^JOHN^Q", "DOE, JOHN"}, {"DOE^JOHN", "DOE, JOHN"}, {"DOE", "DOE"}, {"DOE^", "DOE"},
                 {"^JOHN", "JOHN"},           {"DOE^^Q", "DOE"}};
    for (const auto& n : names)
        EXPECT_EQ(CPatientContextHandler::NameFromContext(n.value), n.name) << n.value;

    // Hyphens need both the setting and a length of exactly nine: 123456789 becomes 123-45-6789,
    // but eight or ten digits come back as they are.
    const struct {
        const char* id;
        bool isSSN;
        const char* shown;
    } ids[] = {{"123456789", true, "123-45-6789"},
               {"12345678", true, "12345678"},
               {"1234567890", true, "1234567890"},
               {"123456789", false, "123456789"}};
    for (const auto& i : ids) {
        SCOPED_TRACE(i.id);
        ContextFixture f;
        ContextFixture::Data().PatientIDisSSN = i.isSSN;
        f.common->Commit({{"patient.id.mrn", i.id}});
        EXPECT_EQ(f.Attach().GetPatientHandler().GetPatientID(), i.shown);
    }
}

TEST(PatientContextHandler, TheMainFrameHearsOfEveryChangeAfterTheFirstWhileAUserContextExists)
{
    for (const bool withUser : {true, false}) {
        SCOPED_TRACE(withUser ? "user context" : "no user context");
        ContextFixture f;
        MainWindow main;
        f.helper->SetMainWindow(main.window.Handle());
        ContextItems first = {{"patient.id.mrn", "abc123"}};
        // The login name belongs to the first commit, so the user context is already there when
        // the later changes decide whether to post.
        if (withUser)
            first.emplace_back("user.id.logon.name", "ann");
        f.common->Commit(first);
        CContextHelper& link = f.Attach();
        // Delivers whatever the attachment may have posted. Without this step the zero below would
        // only show that nothing had been delivered yet.
        platform::ProcessPostedMessages();
        // The attachment read a new patient but never tells the frame.
        EXPECT_EQ(link.GetPatientHandler().GetChangeMark(), 1);
        EXPECT_EQ(main.updates, 0);
        f.Change({{"patient.id.mrn", "def456"}});
        platform::ProcessPostedMessages();
        // Without a user the count stays at zero through both changes, although the patient ID
        // really changes.
        EXPECT_EQ(main.updates, withUser ? 1 : 0);
        // The mark stays: a change of anything posts again.
        f.Change({{"patient.co.patientname", "X^Y"}});
        platform::ProcessPostedMessages();
        EXPECT_EQ(main.updates, withUser ? 2 : 0);
    }
}

TEST(PatientContextHandler, APatientIDInOtherLetterCaseIsNoChange)
{
    // Every read before sets the mark (an empty ID too), so the rule shows in the value: a
    // change would store the context's spelling.
    ContextFixture f;
    // The name gives the search something to fall back on. If an ID differing only in case were
    // taken as missing, the kind checked below would be the name's and not kPatientID.
    f.common->Commit({{"patient.id.mrn", "abc123"}, {"patient.co.patientname", "DOE^JOHN"}});
    CContextHelper& link = f.Attach();
    CPatientContextHandler& patient = link.GetPatientHandler();
    ASSERT_EQ(patient.GetRawPatientID(), "abc123");
    f.Change({{"patient.id.mrn", "ABC123"}});
    EXPECT_EQ(patient.GetRawPatientID(), "abc123");
    EXPECT_EQ(patient.GetIdentifierKind(), CPatientContextHandler::kPatientID);
    // A change of the last character is a real change, so this time the new spelling is stored,
    // capitals included.
    f.Change({{"patient.id.mrn", "ABC124"}});
    EXPECT_EQ(patient.GetRawPatientID(), "ABC124");
}

TEST(PatientContextHandler, TheDumpListsEveryItemButTheTokensValue)
{
    ContextFixture f;
    f.common->Commit(
        {{"patient.id.mrn", "MRN-1"}, {"user.id.logon.token", "tok-secret"}, {"user.id.logon.name", "ann"}});
    CContextHelper& link = f.Attach();
    EXPECT_TRUE(f.log.Has("Current Context info:"));
    EXPECT_TRUE(f.log.Has("patient.id.mrn = MRN-1"));
    EXPECT_TRUE(f.log.Has("user.id.logon.token = "));
    EXPECT_TRUE(f.log.Has("user.id.logon.name = ann"));
    // Searches the whole log and not just the listing, so the token's value may not appear in
    // another message either.
    EXPECT_EQ(f.log.Text().find("tok-secret"), std::string::npos);
    // The dump takes the login name up for the user handler.
    EXPECT_EQ(link.GetUserHandler().m_strLoginNameValue, "ann");
    EXPECT_TRUE(link.GetUserHandler().HasUserContext());
    // Below the Information level nothing is listed.
    CLog::GetInstance()->SetLevel(LOG_WARNING);
    // The count is taken after the level is raised to warnings, so the listing written at the
    // attachment is already in it and only a new one could change it.
    const std::size_t before = f.Count("Current Context info:");
    link.GetPatientHandler().DumpContext();
    EXPECT_EQ(f.Count("Current Context info:"), before);
}

TEST(PatientContextHandler, SetContextActsOnTheManagersResponse)
{
    struct Case {
        int response;
        bool result;
        const char* logged;
        bool committed;
    };
    // The result and the commit are separate matters: a broken link returns true although nothing
    // was committed, so true alone does not mean that the new patient is in the context. The 7
    // stands for a response outside the three known ones, which is logged with its number and
    // returns false.
    const Case cases[] = {
        {ContextManager::kResponseCommitted, true,
         "CPatientContextHandler::SetContext - New context has been committed", true},
        {ContextManager::kResponseCancelled, false, "Proposed context change is canceled", false},
        {ContextManager::kResponseLinkBroken, true,
         "The contextor has broken the link by suspending from the common context.", false},
        {7, false, "Unexpected response while changing context: 7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        ContextFixture f;
        CContextHelper& link = f.Attach();
        CPatientContextHandler& patient = link.GetPatientHandler();
        // Set after the attachment, so that the prepared response meets the proposal made by
        // SetContext.
        f.common->SetNextResponse(c.response);
        EXPECT_EQ(patient.SetContext("patient.id.mrn", "MRN-9", "patient.co.patientname", "DOE^JANE"), c.result);
        EXPECT_TRUE(f.log.Has(c.logged)) << f.log.Text();
        // The log text joins the item's name directly to the word before it. Both items are logged
        // whatever the manager answers.
        EXPECT_TRUE(f.log.Has("CPatientContextHandler::SetContext - Items changedpatient.id.mrn MRN-9"));
        EXPECT_TRUE(f.log.Has("CPatientContextHandler::SetContext - Items changedpatient.co.patientname DOE^JANE"));
        // The handler takes over the proposed ID only on a commit; otherwise it stays empty, as
        // the fixture committed no patient before.
        EXPECT_EQ(patient.GetRawPatientID(), c.committed ? "MRN-9" : "");
        EXPECT_EQ(patient.HasPatientContext(), c.committed);
        EXPECT_EQ(link.GetContextValue("patient.id.mrn"), c.committed ? "MRN-9" : "");
        // The context is listed after every proposal.
        EXPECT_EQ(f.Count("Current Context info:"), 2u);
    }
}

TEST(PatientContextHandler, SetContextProposesAnSSNAsNineDigitsAndFailsWithTheManager)
{
    ContextFixture f;
    ContextFixture::Data().PatientIDisSSN = true;
    f.common->Commit({{"patient.id.mrn", "123-45-6789"}});
    CContextHelper& link = f.Attach();
    CPatientContextHandler& patient = link.GetPatientHandler();
    // Eleven characters show that the raw ID keeps the hyphens of the context's spelling, even
    // with the SSN setting on.
    ASSERT_EQ(patient.GetRawPatientID().size(), 11u);
    EXPECT_TRUE(patient.SetContext("patient.id.mrn", "987-65-4321", "", ""));
    // The two sides hold different spellings after the commit: the context gets the nine digits
    // 987654321, while the handler keeps 987-65-4321 as it was passed in.
    EXPECT_EQ(f.common->Items().front().second, "987654321");
    EXPECT_EQ(patient.GetRawPatientID(), "987-65-4321");

    // Makes the last step of the proposal fail. SetContext must then return false, log the error,
    // still list the context once and keep the ID of the previous successful change.
    f.common->FailNext("EndContextChanges", 0x80004005u, "Unspecified error");
    const std::size_t dumps = f.Count("Current Context info:");
    EXPECT_FALSE(patient.SetContext("patient.id.mrn", "555", "", ""));
    EXPECT_TRUE(f.log.Has("OLE Dispatch Exception: 0x80004005 Unspecified error"));
    EXPECT_EQ(f.Count("Current Context info:"), dumps + 1);
    EXPECT_EQ(patient.GetRawPatientID(), "987-65-4321");
}
