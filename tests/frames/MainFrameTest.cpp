// The main frame's own handlers on real frames under the offscreen platform: the application's
// activation, the clinical context's patient turned into a search, a second start's command line
// and the floating windows' rectangles kept at close.

#include "app/CommandLineHandler.h"
#include "app/ContextHelper.h"
#include "app/PatientContextHandler.h"
#include "frames/MainFrame.h"
#include "tests/frames/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using vqbaseframe::FrameEnvironment;

void MainFrameSetCommandLine(const std::string& text)
{
    auto handler = std::make_unique<CommandLineHandler>();
    handler->checkForCommandLineOperation(text.c_str());
    SetCommandLineHandler(std::move(handler));
}

struct MainFrameCommandLineReset {
    ~MainFrameCommandLineReset() { SetCommandLineHandler(nullptr); }
};

TEST(MainFrame, ActivationTakesOnlyAChangedFlag)
{
    FrameEnvironment env;
    CMainFrame* frame = env.Make<CMainFrame>(0);
    ASSERT_NE(frame, nullptr);
    const int before = frame->GetActivateAppCount();
    const bool wasActive = frame->IsAppActive();
    frame->OnActivateApp(!wasActive);
    frame->OnActivateApp(!wasActive);
    EXPECT_EQ(frame->GetActivateAppCount(), before + 1);
    EXPECT_EQ(frame->IsAppActive(), !wasActive);
    frame->OnActivateApp(wasActive);
    EXPECT_EQ(frame->GetActivateAppCount(), before + 2);
    EXPECT_TRUE(frame->GetAutoBackup().IsRunning());
}

TEST(MainFrame, PatientContextWithoutPatientSearchesNoPatientAndShowsNotLinked)
{
    FrameEnvironment env;
    CMainFrame* frame = env.Make<CMainFrame>(0);
    ASSERT_NE(frame, nullptr);
    GetContextHelper().Reset();
    ASSERT_FALSE(GetContextHelper().GetPatientHandler().HasPatientContext());

    EXPECT_EQ(frame->OnUpdatePatientContext(), 0);
    EXPECT_NE(frame->GetContextSearchText().find("PatientID=NO_PATIENT_ID"), std::string::npos)
        << frame->GetContextSearchText();
    const std::string title = frame->windowTitle().toStdString();
    EXPECT_TRUE(title.ends_with(" - CCOW NOT Linked")) << title;

    // Through its message, as the context link posts it.
    EXPECT_EQ(platform::SendMessage(frame->Messages().Handle(), RWM_PATIENT_CONTEXT_UPDATED_MESSAGE(), 0, 0), 0);

    // Off-line or showing a disc: nothing is done.
    frame->SetDicomdirMode(true, true);
    EXPECT_EQ(frame->OnUpdatePatientContext(), 1);
    frame->SetDicomdirMode(false, false);
    env.app.m_bOnline = false;
    EXPECT_EQ(frame->OnUpdatePatientContext(), 1);
    GetContextHelper().Reset();
}

TEST(MainFrame, PatientContextIdentifierKindsGiveTheirSearch)
{
    struct Case {
        int kind;
        bool dfnAsSsn;
        const char* expected;  // empty: no search
    };
    const Case cases[] = {
        {CPatientContextHandler::kPatientID, true, "PatientID=P1"},
        {CPatientContextHandler::kDFN, true, "SocialSecurityNumber=D2"},
        {CPatientContextHandler::kDFN, false, "OtherID=D2"},
        {CPatientContextHandler::kICN, true, "SocialSecurityNumber=I3"},
        {CPatientContextHandler::kICN, false, "PatientICN=I3"},
        {CPatientContextHandler::kSSN, false, "SocialSecurityNumberLike=S4"},
        {CPatientContextHandler::kICNorDFN, false, "PatientICNorDFN=I3\\D2"},
        {CPatientContextHandler::kName, false, "PatientNameLike=DOE, JANE"},
        {7, false, ""},
    };
    for (const Case& c : cases) {
        const auto query = PatientContextQuery(c.kind, "P1", "D2", "I3", "S4", "DOE, JANE", c.dfnAsSsn);
        if (*c.expected == '\0') {
            EXPECT_FALSE(query.has_value()) << c.kind;
            continue;
        }
        ASSERT_TRUE(query.has_value()) << c.kind;
        EXPECT_NE(query->getSearchString().find(c.expected), std::string::npos)
            << c.kind << ": " << query->getSearchString();
    }
    // A value carrying a line break cannot add a search key of its own.
    const auto injected = PatientContextQuery(CPatientContextHandler::kName, "", "", "", "", "X\r\nPatientID=1", false);
    ASSERT_TRUE(injected.has_value());
    EXPECT_EQ(injected->getSearchString().find("\nPatientID="), std::string::npos) << injected->getSearchString();
}

TEST(MainFrame, SecondStartAsksOnlyForAnotherStudyAndNoKeepsTheFirst)
{
    MainFrameCommandLineReset reset;
    FrameEnvironment env;
    MainFrameSetCommandLine("/CL WEB /URLMODE true /PID abc /ACC A1");
    CMainFrame* frame = env.Make<CMainFrame>(0);
    ASSERT_NE(frame, nullptr);
    int questions = 0;
    bool answer = false;
    frame->SetOpenNewStudyQuestion([&](const CommandLineValues& current, const CommandLineValues& next) {
        ++questions;
        EXPECT_EQ(current.patientID, "ABC");
        EXPECT_EQ(next.patientID, "XYZ");
        return answer;
    });

    // The same patient in another letter case: no question, the new line is taken.
    MainFrameSetCommandLine("/CL WEB /URLMODE true /PID ABC /ACC a1");
    frame->OnUpdateCommandLine(false);
    EXPECT_EQ(questions, 0);
    ASSERT_NE(GetCommandLineHandler(), nullptr);
    EXPECT_EQ(GetCommandLineHandler()->GetPID(), "ABC");

    // Another patient answered No: the previous command line is current again.
    MainFrameSetCommandLine("/CL WEB /URLMODE true /PID XYZ /ACC A2");
    frame->OnUpdateCommandLine(false);
    EXPECT_EQ(questions, 1);
    ASSERT_NE(GetCommandLineHandler(), nullptr);
    EXPECT_EQ(GetCommandLineHandler()->GetPID(), "ABC");
    ASSERT_TRUE(GetParsedCommandLineValues().has_value());
    EXPECT_EQ(GetParsedCommandLineValues()->accessionNumber, "a1");

    // Answered Yes: the new one stays.
    answer = true;
    MainFrameSetCommandLine("/CL WEB /URLMODE true /PID XYZ /ACC A2");
    frame->OnUpdateCommandLine(false);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(GetCommandLineHandler()->GetPID(), "XYZ");
}

TEST(MainFrame, FloatingRectanglesOfMonitorZeroOnlyAreStored)
{
    FrameEnvironment env;
    CMainFrame* main = env.Make<CMainFrame>(0);
    CBaseFrame* second = env.Make(1);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(second, nullptr);
    int writes = 0;
    main->SetIniWriter([&] { ++writes; });

    // Nothing created: nothing stored, no INI written.
    EXPECT_FALSE(main->StoreFloatingRects());
    EXPECT_EQ(writes, 0);

    // A floating report on the second monitor has no slot.
    ASSERT_TRUE(second->GetFloatingReport().CreateOver(second, 1));
    EXPECT_FALSE(main->StoreFloatingRects());
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(env.settings.floatingreportrect.IsEmpty());

    ASSERT_TRUE(main->GetFloatingReport().CreateOver(main, 0));
    main->GetFloatingReport().setGeometry(40, 50, 300, 200);
    main->GetFloatingReport().show();
    vqbaseframe::PumpFrames();
    EXPECT_TRUE(main->StoreFloatingRects());
    EXPECT_EQ(writes, 1);
    const QRect shown = main->GetFloatingReport().frameGeometry();
    EXPECT_EQ(env.settings.floatingreportrect.left, shown.left());
    EXPECT_EQ(env.settings.floatingreportrect.bottom - env.settings.floatingreportrect.top, shown.height());
    EXPECT_TRUE(env.settings.floatingorderrect.IsEmpty());
}

}  // namespace
