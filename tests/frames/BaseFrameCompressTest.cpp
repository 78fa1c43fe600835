/*
 * Sends the five compression commands to one frame and checks what each leaves behind: the
 * setting, the table of downloaded studies, the lists, the check marks and finally the user's
 * profile on disk. Two frames hold one patient each, the second in DICOMDIR mode to show which
 * lists a reload skips. The settings and the download table are shared state, so they are prepared
 * before the first command.
 */
#include "browser/PatientFormView.h"
#include "browser/VostListCtrlCustom.h"
#include "cache/DownloadTables.h"
#include "model/Allpatients.h"
#include "platform/ui/CmdUI.h"
#include "platform/ui/CommandRouter.h"
#include "tests/frames/OpenPathTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using vqopen::OpenPathTest;

// A file that can't be opened gives an empty string, so the failure shows in the caller's search
// for the text.
std::string CompressTestRead(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(OpenPathTest, ACompressionItemSetsTheTypeForgetsTheDownloadsAndReloadsTheLists)
{
    std::vector<CBaseFrame*> frames = MakeFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    // The profile the setting is written to lives in the test's folder.
    vqtest::TempDir profiles;
    env_.settings.UsersProfilesPath = profiles.path().string();
    env_.settings.UsersActivityLogPath = profiles.path().string();
    env_.settings.LastUserID = "tester";
    // Starts at a type other than the first item's 4, so the first command is a real change; the
    // repeated 32793 at the end covers the unchanged type.
    env_.settings.CompressionMode = 1;
    frames[1]->SetDicomdirMode(true, false);
    InitStudyDownloadedStates();
    for (CBaseFrame* frame : frames) {
        auto list = std::make_unique<Allpatients>();
        list->AddPatient(MakePatient({1}, true)->Clone(true));
        frame->GetPatientView()->SetPatients(std::move(list));
    }

    const struct {
        platform::UINT id;
        int type;
        const char* quality;  // as the profile writes it
    } items[] = {{32789, 4, "dicom"}, {32790, 3, "lossless"}, {32791, 2, "high"},
                 {32792, 1, "good"},  {32793, 0, "fast"},     {32793, 0, "fast"}};
    platform::ui::CommandRouter* router = frames[0]->GetCommandRouter();
    ASSERT_NE(router, nullptr);
    for (const auto& item : items) {
        // Entered anew in each round, because the command before has removed it and the check
        // below would otherwise prove nothing.
        SetStudyDownloadedState("srv\nsite\n1.2.3", "", "", 2, 2, 0, 2);
        frames[0]->OnCommand(static_cast<int>(item.id));
        EXPECT_EQ(env_.settings.CompressionMode.load(), item.type) << item.id;
        StudyDownloadedState state;
        EXPECT_FALSE(FindStudyDownloadedState("srv\nsite\n1.2.3", state)) << "the same type again forgets too";
        // The lists were filled again; the DICOMDIR monitor's list was left alone.
        EXPECT_EQ(frames[0]->GetPatientView()->List().GetItemCount(), 1) << item.id;
        EXPECT_EQ(frames[1]->GetPatientView()->List().GetItemCount(), 0) << item.id;
        // Only the item of the type in force is checked.
        for (const auto& other : items) {
            // An item whose handler sets no check state counts as unchecked.
            const platform::ui::CmdUI ui = router->Update(other.id);
            EXPECT_EQ(ui.Checked().value_or(false), other.type == item.type) << item.id << " " << other.id;
        }
    }
    // The user's folder is named after LastUserID. All its files are read, so the check does not
    // depend on a file name.
    const std::filesystem::path profile = profiles.path() / "tester";
    std::string written;
    for (const auto& entry : std::filesystem::directory_iterator(profile))
        written += CompressTestRead(entry.path());
    EXPECT_NE(written.find("fast"), std::string::npos) << written;
    FreeStudyDownloadedStates();
}

}  // namespace
