/*
 * Drives CContextHelper through attaching, committed and cancelled changes, failures and
 * detaching, with a common context living in the same process. The link joins that context through
 * whatever factory is installed when Attach runs, and the fixture's other participant plays the
 * second application. A change made there is only posted to the link's window, so the handlers'
 * values stay old until the posted messages are processed. Settings, the factory and FailNext
 * therefore come before Attach, and the message loop runs between a change and the checks on it.
 */
#include "app/ContextHelper.h"

#include "tests/app/ContextTestSupport.h"

#include <gtest/gtest.h>

using vqtest::ContextFixture;
using vqtest::ContextItems;

TEST(ContextHelper, WithoutTheSettingNoManagerIsMadeAndProposalsReachNobody)
{
    ContextFixture f;
    ContextFixture::Data().UseCCOW = false;
    int made = 0;
    // The factory is a working one that counts its calls, so a count of zero shows that the
    // setting stopped the link and not a lack of managers.
    SetContextManagerFactory([&] {
        ++made;
        return f.common->NewParticipant();
    });
    f.helper->Attach();
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(f.helper->IsEnabled());
    EXPECT_FALSE(f.helper->IsAttached());
    EXPECT_EQ(f.helper->TitleSuffix(), "");
    // With no link the proposal still returns true, so a caller is not held up; the log line and
    // the empty common context show that it went nowhere.
    EXPECT_TRUE(f.helper->GetPatientHandler().SetContext("patient.id.mrn", "123", "", ""));
    EXPECT_TRUE(f.log.Has("No Context attached"));
    EXPECT_TRUE(f.common->Items().empty());
    EXPECT_FALSE(f.log.Has("Starting attachment to Contextor/ContextManager."));
}

TEST(ContextHelper, WithoutAnInstalledManagerTheLinkStaysDownAndSaysSo)
{
    ContextFixture f;
    // The context holds a value before the attempt, so the empty answer further down means that
    // the link cannot read it, not that there is nothing to read.
    f.common->Commit({{"patient.id.mrn", "123"}});
    f.helper->Attach();
    EXPECT_TRUE(f.helper->IsEnabled());
    EXPECT_FALSE(f.helper->IsAttached());
    EXPECT_TRUE(f.log.Has("Starting attachment to Contextor/ContextManager."));
    EXPECT_TRUE(f.log.Has("Fail - m_Contextor.CreateDispatch"));
    EXPECT_FALSE(f.log.Has("Contextor/ContextManager found OK."));
    EXPECT_EQ(f.helper->GetContextValue("patient.id.mrn"), "");
    EXPECT_FALSE(f.helper->HasAcceptedUser());
    f.helper->SetTitleState(CContextHelper::kTitleNotLinked);
    EXPECT_EQ(f.helper->TitleSuffix(), " - CCOW NOT Linked");
}

TEST(ContextHelper, AttachingJoinsWithThePasscodeAndCommittedChangesRunBothHandlers)
{
    ContextFixture f;
    ContextFixture::Data().ApplicationPasscode = std::string("Pass-code_0123456789");
    f.common->Commit({{"patient.id.mrn", "111"}});
    CContextHelper& link = f.Attach();
    ASSERT_TRUE(link.IsAttached());
    ASSERT_EQ(f.common->Joins().size(), 1u);
    const vqtest::LocalJoin& join = f.common->Joins().front();
    EXPECT_EQ(join.applicationName, "VostQuil#");
    EXPECT_EQ(join.passcode, "Pass-code_0123456789");
    EXPECT_TRUE(join.survey);
    EXPECT_EQ(join.participant, "*");
    // The fixture's other participant came from the same NewParticipant call but is not counted,
    // so one means the link alone.
    EXPECT_EQ(f.common->Participants(), 1);
    EXPECT_TRUE(f.log.Has("Contextor/ContextManager found OK."));
    link.SetTitleState(CContextHelper::kTitleLinked);
    EXPECT_EQ(link.TitleSuffix(), " - CCOW Linked");
    // The attachment read the context once.
    EXPECT_EQ(link.GetPatientHandler().GetRawPatientID(), "111");
    EXPECT_EQ(f.Count("User context handler fired"), 1u);

    // Committed by another participant: delivered through the link's window, both handlers run.
    f.other->ChangeContext({{"patient.id.mrn", "222"}});
    EXPECT_EQ(link.GetPatientHandler().GetRawPatientID(), "111") << "handled only from the message loop";
    platform::ProcessPostedMessages();
    EXPECT_EQ(link.GetPatientHandler().GetRawPatientID(), "222");
    EXPECT_EQ(f.Count("User context handler fired"), 2u);
    // The item was committed in lower case, so this lookup also proves that names match in any
    // case.
    EXPECT_EQ(link.GetContextValue("PATIENT.ID.MRN"), "222");
    EXPECT_EQ(link.GetContextValue("patient.id.none"), "");

    // Pending and Cancelled change nothing.
    auto* sinkOwner = link.GetManager();
    ASSERT_NE(sinkOwner, nullptr);
    // The proposal is built by hand here because the test needs the response that
    // EndContextChanges returns.
    f.common->SetNextResponse(ContextManager::kResponseCancelled);
    auto proposal = f.other->CreateItemCollection();
    auto item = f.other->CreateItem();
    item->SetName("patient.id.mrn");
    item->SetValue("333");
    proposal->Add(item);
    EXPECT_EQ(f.other->EndContextChanges(true, proposal), ContextManager::kResponseCancelled);
    platform::ProcessPostedMessages();
    EXPECT_EQ(link.GetPatientHandler().GetRawPatientID(), "222");
    EXPECT_EQ(f.Count("User context handler fired"), 2u);

    // The passcode is a secret.
    EXPECT_EQ(f.log.Text().find("Pass-code_0123456789"), std::string::npos);

    // Detached: the manager has let go of the sink; later changes reach nobody.
    link.Detach();
    EXPECT_FALSE(link.IsAttached());
    EXPECT_EQ(f.common->Participants(), 0);
    // Change also processes the posted messages, so the old value below cannot be explained by a
    // notification still waiting.
    f.Change({{"patient.id.mrn", "444"}});
    EXPECT_EQ(link.GetPatientHandler().GetRawPatientID(), "222");
}

TEST(ContextHelper, AFailingJoinOrAdviseLeavesTheLinkDownWithTheManagersText)
{
    // Both steps of attaching are failed in turn; whichever one fails, no manager and no
    // participant may remain.
    for (const char* operation : {"JoinCommonContext", "Advise"}) {
        SCOPED_TRACE(operation);
        ContextFixture f;
        f.common->FailNext(operation, 0x80040154u, "Class not registered");
        CContextHelper& link = f.Attach();
        EXPECT_FALSE(link.IsAttached());
        EXPECT_EQ(link.GetManager(), nullptr);
        EXPECT_TRUE(f.log.Has("OLE Dispatch Exception: 0x80040154 Class not registered"));
        EXPECT_EQ(f.common->Participants(), 0);
        // Not attached: the handlers did not run.
        EXPECT_EQ(f.Count("User context handler fired"), 0u);
    }
}

TEST(ContextHelper, AbsentObjectsCountNothingAndHoldNothing)
{
    const std::shared_ptr<ContextItemCollection> none;
    EXPECT_EQ(ContextCount(none), 0);
    EXPECT_EQ(ContextItemAt(none, 1), nullptr);
    EXPECT_EQ(ContextPresent(none, "x"), nullptr);
    EXPECT_EQ(ContextItemName(nullptr), "");
    EXPECT_EQ(ContextItemValue(nullptr), "");
    // A manager that delivers no current context: the handlers read nothing and nothing throws.
    ContextFixture f;
    f.common->FailNext("GetCurrentContext", 0x8000ffffu, "Catastrophic failure");
    CContextHelper& link = f.Attach();
    // Failing to read the context is not a failure to attach: the error is logged and the link
    // stays up.
    EXPECT_TRUE(link.IsAttached());
    EXPECT_TRUE(f.log.Has("OLE Dispatch Exception: 0x8000ffff Catastrophic failure"));
    EXPECT_FALSE(link.GetUserHandler().HasUserContext());
}
