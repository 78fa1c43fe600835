// The frame's command table bound to its router: each row's menus, handler and update rule;
// the image commands on a shown MR image (zoom, flip, rotate, cine, sharpening, annotation
// mode) and the ranges the frame swallows.

#include "display/AScreen.h"
#include "display/Allscreens.h"
#include "frames/FrameCommands.h"
#include "imageframe/ImageFrameMenus.h"
#include "platform/ui/CommandRouter.h"
#include "tests/frames/FrameImagesSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::UINT;
using platform::ui::CommandSource;
using vqbaseframe::FrameEnvironment;

constexpr unsigned kIn128 = 1u << 0;
constexpr unsigned kIn176 = 1u << 1;
constexpr unsigned kIn325 = 1u << 2;

bool VqchInTable(UINT id)
{
    for (const FrameCommand& row : FrameCommandTable())
        if (row.id == id)
            return true;
    return false;
}

bool VqchHandled(CBaseFrame& frame, UINT id)
{
    for (platform::ui::CommandTarget* target : frame.GetCommandRouter()->Targets())
        if (target->HasCommandHandler(id))
            return true;
    return false;
}

// What the item shows after its update: -1 disabled, 1 enabled.
int VqchEnabled(CBaseFrame& frame, UINT id)
{
    QAction* action = frame.GetCommandRouter()->Action(id);
    frame.GetCommandRouter()->Update(id);
    return action->isEnabled() ? 1 : -1;
}

int VqchChecked(CBaseFrame& frame, UINT id)
{
    const platform::ui::CmdUI ui = frame.GetCommandRouter()->Update(id);
    return ui.Checked().value_or(false) ? 1 : 0;
}

// One row of the frame's table: the menus it stands in, and the item's state without a shown
// image, with an MR image shown in the light box and in DICOMDIR mode with it (0: not fixed
// by the row).
struct VqchRow {
    UINT id;
    unsigned menus;
    int bare;
    int shown;
    int dicomdir;
};

const VqchRow kVqchRows[] = {
    {32795, kIn176, -1, 1, 1},
    {32796, kIn176, -1, 1, 1},
    {32797, kIn176, -1, 1, 1},
    {32798, kIn176, -1, 1, 1},
    {34200, kIn176, -1, 1, 1},
    {32799, kIn176, -1, 1, 1},
    {34242, kIn176, -1, 0, 0},
    {32800, kIn176, -1, 1, 1},
    {34168, kIn176, -1, 1, 1},
    {34176, kIn176, -1, 1, 1},
    {32801, kIn176, -1, 1, 1},
    {32802, kIn176, -1, 1, 1},
    {32803, kIn176, -1, 1, 1},
    {32804, kIn176, -1, 1, 1},
    {32805, kIn176, -1, 1, 1},
    {32806, kIn176, -1, 1, 1},
    {32812, kIn176, -1, 1, 1},
    {32813, kIn176, -1, 1, 1},
    {32814, kIn176, -1, 1, 1},
    {32815, kIn176, -1, 1, 1},
    {34240, kIn176, -1, 1, 1},
    {34241, kIn176, -1, 1, 1},
    {32821, kIn176, -1, 1, 1},
    {35596, kIn176, -1, 1, 1},
    {32822, kIn176, -1, 1, 1},
    {32823, kIn176, -1, 1, 1},
    {32824, kIn176, -1, 1, 1},
    {32825, kIn176, -1, 1, 1},
    {32826, kIn176, -1, 1, 1},
    {32830, kIn176, -1, 1, 1},
    {34123, kIn176, -1, 1, 1},
    {32853, kIn176, -1, 1, 1},
    {34093, kIn176, -1, 1, 1},
    {34113, kIn176, -1, 1, 1},
    {34122, kIn128 | kIn176, 1, 1, 1},
    {35616, kIn176, -1, 1, 1},
    {35617, kIn176, -1, 1, 1},
    {35618, kIn176, -1, 1, 1},
    {35595, kIn176, -1, 1, 1},
    {34191, kIn176, -1, 1, 1},
    {34170, kIn128 | kIn176, -1, 1, 1},
    {32816, kIn176, -1, 1, 1},
    {34108, kIn176, -1, 0, 0},
    {34995, kIn176, -1, 0, 0},
    {34353, kIn176, -1, 0, 0},
    {34161, kIn176, -1, 0, 0},
    {34112, kIn176, -1, 0, 0},
    {34158, kIn176, -1, 0, 0},
    {35063, kIn176, -1, 0, 0},
    {34201, kIn128, 1, 1, 1},
    {34193, kIn325, -1, 0, 0},
    {34194, kIn325, -1, 0, 0},
    {34197, kIn325, -1, 0, 0},
    {32856, kIn128, 1, 1, 1},
    {33889, kIn128, 1, 1, -1},
    {34174, 0, 1, 1, -1},
    {34345, 0, 1, 1, -1},
    {101, 0, -1, -1, -1},
    {34153, 0, -1, -1, -1},
    {34154, 0, -1, -1, -1},
    {32854, 0, -1, 1, 1},
    {34190, 0, -1, 1, 1},
    {32855, kIn128 | kIn176, 1, 1, 1},
    {34096, kIn128 | kIn176, 0, 0, 0},
    {33887, kIn128, 1, 1, 1},
    {33886, kIn128, 1, 1, 1},
    {34202, 0, 1, 1, 1},
    {34203, 0, 1, 1, 1},
    {34000, 0, 1, 1, 1},
    {34900, 0, 1, 1, 1},
    {35619, kIn176, -1, 0, 0},
};

void VqchCheckMenus(const VqchRow& row)
{
    const platform::ui::Menu image = imageframemenus::ImageContextMenu();
    const platform::ui::Menu labels = imageframemenus::NodeLabelMenu();
    if ((row.menus & kIn128) != 0)
        EXPECT_TRUE(VqchInTable(row.id)) << "menu 128";
    if ((row.menus & kIn176) != 0)
        EXPECT_NE(image.FindCommand(row.id), nullptr) << "menu 176";
    if ((row.menus & kIn325) != 0)
        EXPECT_NE(labels.FindCommand(row.id), nullptr) << "menu 325";
}

}  // namespace

TEST_F(BaseFrameImages, EveryRowOfTheCommandTableIsBoundAndFollowsItsUpdateRule)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    env.settings.Modalities = {"MR"};
    env.settings.ModalityValues = {{"MR"}};
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    for (const VqchRow& row : kVqchRows) {
        SCOPED_TRACE("id " + std::to_string(row.id));
        VqchCheckMenus(row);
        EXPECT_TRUE(VqchHandled(*frame, row.id) || row.id == 34096 || row.id == 32822 || row.bare != 0);
        if (row.bare != 0)
            EXPECT_EQ(VqchEnabled(*frame, row.id), row.bare) << "without an image";
    }
    ASSERT_NE(Show(*frame, vqtest::TestDataDir() / "MR_small.dcm"), nullptr);
    for (const VqchRow& row : kVqchRows) {
        SCOPED_TRACE("id " + std::to_string(row.id));
        if (row.shown != 0)
            EXPECT_EQ(VqchEnabled(*frame, row.id), row.shown) << "with an image";
    }
    frame->SetDicomdirMode(true, false);
    // Entering the mode closes what the frame showed: the image is shown again in it.
    ASSERT_NE(Show(*frame, vqtest::TestDataDir() / "MR_small.dcm"), nullptr);
    for (const VqchRow& row : kVqchRows) {
        SCOPED_TRACE("id " + std::to_string(row.id));
        if (row.dicomdir != 0)
            EXPECT_EQ(VqchEnabled(*frame, row.id), row.dicomdir) << "in DICOMDIR mode";
    }
    frame->SetDicomdirMode(false, false);
}

TEST_F(BaseFrameImages, TheImageItemsCheckExactlyAndGiveWayToCineAndAnnotations)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    AImage* image = Show(*frame, vqtest::TestDataDir() / "MR_small.dcm");
    ASSERT_NE(image, nullptr);
    CImageFrame* images = frame->GetImageFrame();
    AWindow* window = images->GetSelectedWindow();
    ASSERT_NE(window, nullptr);

    // Zoom: exact values; "Fit" for anything below 0.1.
    const struct {
        float zoom;
        UINT checked;  // 0: none of them
    } zooms[] = {{0.05f, 32795}, {0.5f, 32796}, {1.0f, 32797}, {2.0f, 32798},
                 {3.0f, 34200},  {4.0f, 32799}, {2.0001f, 0},  {0.1f, 0}};
    for (const auto& z : zooms) {
        SCOPED_TRACE(z.zoom);
        window->zoom = z.zoom;
        for (UINT id : {32795u, 32796u, 32797u, 32798u, 34200u, 32799u})
            EXPECT_EQ(VqchChecked(*frame, id), id == z.checked ? 1 : 0) << id;
    }
    window->zoom = 1.0f;

    // Rotate CW is checked by the rotation bit; CCW never; the flips by their bits.
    const struct {
        int code;
        int cw, fliplr, fliptb;
    } turns[] = {{0, 0, 0, 0}, {4, 1, 0, 0}, {1, 0, 1, 0}, {2, 0, 0, 1}, {7, 1, 1, 1}};
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.code);
        image->orientationCode = turn.code;
        EXPECT_EQ(VqchChecked(*frame, 32803), turn.cw);
        EXPECT_EQ(VqchChecked(*frame, 32804), 0);
        EXPECT_EQ(VqchChecked(*frame, 32802), turn.fliplr);
        EXPECT_EQ(VqchChecked(*frame, 32801), turn.fliptb);
    }
    image->orientationCode = 0;

    // While the window plays, these are disabled; the others stay.
    window->cineState = 1;
    for (UINT id :
         {32795u, 32797u, 32801u, 32802u, 32803u, 32804u, 32805u, 32815u, 35616u, 35617u, 35618u, 32830u, 34113u})
        EXPECT_EQ(VqchEnabled(*frame, id), -1) << id;
    EXPECT_EQ(VqchEnabled(*frame, 32821), 1);
    window->cineState = 0;
    EXPECT_EQ(VqchEnabled(*frame, 32795), 1);

    // In annotation edit mode the maximise items show checked and disabled.
    images->annotationEditMode = true;
    for (UINT id : {32821u, 32824u}) {
        EXPECT_EQ(VqchEnabled(*frame, id), -1) << id;
        EXPECT_EQ(VqchChecked(*frame, id), 1) << id;
    }
    images->annotationEditMode = false;
    EXPECT_EQ(VqchChecked(*frame, 32821), 0);
}

TEST_F(BaseFrameImages, SmallAndBigByKeySwitchSharpeningOffAndByMenuKeepIt)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(Show(*frame, vqtest::TestDataDir() / "MR_small.dcm"), nullptr);
    AWindow* window = frame->GetImageFrame()->GetSelectedWindow();
    ASSERT_NE(window, nullptr);
    const struct {
        UINT id;
        int level;
        CommandSource source;
        int before;
        int after;
    } cases[] = {
        {35617, 1, CommandSource::Menu, 0, 1},     {35617, 1, CommandSource::Menu, 1, 1},
        {35617, 1, CommandSource::Keyboard, 0, 1}, {35617, 1, CommandSource::Keyboard, 1, 0},
        {35618, 4, CommandSource::Menu, 4, 4},     {35618, 4, CommandSource::Keyboard, 4, 0},
        {35618, 4, CommandSource::Keyboard, 1, 4}, {35616, 0, CommandSource::Menu, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + (c.source == CommandSource::Keyboard ? " by key" : " by menu") + " from " +
                     std::to_string(c.before));
        window->sharpenLevel = c.before;
        EXPECT_TRUE(frame->GetCommandRouter()->Execute(c.id, c.source));
        EXPECT_EQ(window->sharpenLevel, c.after);
        EXPECT_EQ(VqchChecked(*frame, c.id), window->sharpenLevel == c.level ? 1 : 0);
    }
}

TEST(BaseFrameCommandHandlers, TheReservedRangesAreSwallowedAndNeverReachTheApplication)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    std::vector<UINT> reached;
    platform::ui::CommandTarget application;
    application.OnCommandRange(1, 65535, [&reached](UINT id) { reached.push_back(id); });
    frame->GetCommandRouter()->SetApplicationTarget(&application);
    for (UINT id : {33992u, 34050u, 34092u, 34880u, 34984u, 34986u})
        EXPECT_TRUE(frame->GetCommandRouter()->Execute(id, CommandSource::Menu)) << id;
    EXPECT_TRUE(reached.empty());
    // Just outside the ranges the application is asked.
    frame->GetCommandRouter()->Execute(34877, CommandSource::Menu);
    EXPECT_EQ(reached, std::vector<UINT>{34877});
    frame->GetCommandRouter()->SetApplicationTarget(nullptr);
}

TEST_F(BaseFrameImages, AnImageCommandFromTheImageFramesMenuReachesTheViewTree)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(Show(*frame, vqtest::TestDataDir() / "MR_small.dcm"), nullptr);
    AWindow* window = frame->GetImageFrame()->GetSelectedWindow();
    ASSERT_NE(window, nullptr);
    // The image frame sends the chosen id to its monitor frame as WM_COMMAND.
    platform::SendMessage(frame->GetImageFrame()->GetParentFrameHandle(), WM_COMMAND, 32798, 0);
    PumpFrames();
    EXPECT_EQ(window->zoom, 2.0f);
    EXPECT_EQ(VqchChecked(*frame, 32798), 1);
    frame->OnCommand(32802);
    EXPECT_EQ(VqchChecked(*frame, 32802), 1);
    // The study close finds the study under the selected window; its only viewer on this
    // frame closes through the frame's own close-all command, which the application never sees.
    std::vector<UINT> reached;
    platform::ui::CommandTarget application;
    application.OnCommand(32831, [&reached] { reached.push_back(32831); });
    frame->GetCommandRouter()->SetApplicationTarget(&application);
    frame->OnCommand(32826);
    PumpFrames();
    frame->GetCommandRouter()->SetApplicationTarget(nullptr);
    EXPECT_TRUE(reached.empty());
    EXPECT_EQ(frame->GetCloseAllCount(), 1);
    EXPECT_EQ(frame->GetImageFrame()->GetActivePatient(), nullptr);
}
