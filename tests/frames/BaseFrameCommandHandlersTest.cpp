// The frame's command table bound to its router: each row's menus, handler and update rule;
// the image commands on a shown MR image (zoom, flip, rotate, cine, sharpening, annotation
// mode) and the ranges the frame swallows.

#include "display/AScreen.h"
#include "display/Allscreens.h"
#include "frames/FrameCommands.h"
#include "imageframe/ImageFrameMenus.h"
#include "browser/PatientFormView.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/MenuBuilder.h"
#include "tests/frames/FrameImagesSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::UINT;
using platform::ui::CommandSource;
using vqbaseframe::FrameEnvironment;

// Each menu has its own bit, so a row can stand in several: kIn128 | kIn405 | kIn176 is 1 + 16 + 2
// = 19. A row with 0 is looked up in no menu, and its absence from the menus is not asserted
// either.
constexpr unsigned kIn128 = 1u << 0;
constexpr unsigned kIn176 = 1u << 1;
constexpr unsigned kIn325 = 1u << 2;
constexpr unsigned kIn305 = 1u << 3;
constexpr unsigned kIn405 = 1u << 4;

// Asks each of the router's targets in turn, not just the frame, and stops at the first that has a
// handler for the id. The handler is looked up and not run, so the test can go over whole ranges
// of ids without carrying out their commands.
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
    // The action is dereferenced without a check, so the router must have one for the id. A
    // disabled item gives -1 and not 0, because 0 in a row of the table means that the state is
    // not fixed.
    QAction* action = frame.GetCommandRouter()->Action(id);
    // The update has to run before isEnabled() is read, or the action would still show the state
    // of an earlier update. Reading the action and not the returned CmdUI checks what the item
    // really shows.
    frame.GetCommandRouter()->Update(id);
    return action->isEnabled() ? 1 : -1;
}

// Reads the mark from the update's result, where it is optional: a rule that sets no mark counts
// as unchecked, so 0 does not tell "unchecked" from "never set".
int VqchChecked(CBaseFrame& frame, UINT id)
{
    const platform::ui::CmdUI ui = frame.GetCommandRouter()->Update(id);
    return ui.Checked().value_or(false) ? 1 : 0;
}

// The command handler a row asks for: one of the frame's (an empty one counts), none, or one
// that another part of the frame binds (not checked here): closing and cache clearing, the
// removal from and the copy of a disc, and the main frame's options and network queue.
enum VqchHandler { kBound, kNoHandler, kElsewhere };

// One row of the frame's table, a range of ids when `last` is set: the menus it stands in, its
// handler, and the item's state without a shown image, with an MR image shown in the light box
// and in DICOMDIR mode with it (0: not fixed by the row, it depends on more than the table
// says).
struct VqchRow {
    UINT id;
    // The last id of the range, itself included: {32789, 32793} covers five ids. With 0 the row is
    // for `id` alone.
    UINT last;
    unsigned menus;
    // With kElsewhere the handler loop of the table test is skipped, while the row's menus and
    // states are still checked.
    VqchHandler handler;
    // This state and the two below use the values of VqchEnabled, 1 and -1, so they can be
    // compared with its result directly.
    int bare;
    int shown;
    int dicomdir;
};

// Read a row like this: {32795, 0, kIn176, kBound, -1, 1, 1} is one id in menu 176 with a handler,
// disabled without an image and enabled with one, in DICOMDIR mode too. The row of 33889 ends in
// 1, 1, -1: only DICOMDIR mode disables it. Menus and handlers are checked for each id of a range,
// the states for its two ends.
const VqchRow kVqchRows[] = {
    {11, 0, kIn128, kBound, 1, 1, 1},
    {12, 0, 0, kBound, 0, 0, 0},
    {101, 0, 0, kBound, -1, -1, -1},
    {1001, 0, 0, kNoHandler, 0, 0, 0},
    {1003, 0, 0, kNoHandler, 0, 0, 0},
    {1005, 0, 0, kNoHandler, 1, 1, 1},
    {1007, 0, 0, kNoHandler, 1, 1, 1},
    {32782, 0, 0, kBound, 1, 1, 1},
    {32784, 0, kIn128, kBound, 1, 1, 1},
    {32788, 0, kIn128, kElsewhere, 1, 1, 1},
    {32789, 32793, kIn128, kBound, 0, 0, 0},
    {32794, 0, kIn128, kBound, 1, 1, 1},
    {32795, 0, kIn176, kBound, -1, 1, 1},
    {32796, 0, kIn176, kBound, -1, 1, 1},
    {32797, 0, kIn176, kBound, -1, 1, 1},
    {32798, 0, kIn176, kBound, -1, 1, 1},
    {34200, 0, kIn176, kBound, -1, 1, 1},
    {32799, 0, kIn176, kBound, -1, 1, 1},
    {34242, 0, kIn176, kBound, -1, 0, 0},
    {34351, 0, 0, kBound, -1, 0, 0},
    {32800, 0, kIn176, kBound, -1, 1, 1},
    {34168, 0, kIn176, kBound, -1, 1, 1},
    {33885, 0, 0, kBound, -1, 0, 0},
    {34176, 0, kIn176, kBound, -1, 1, 1},
    {33891, 33991, 0, kBound, 1, 1, 1},
    {34177, 34187, 0, kBound, 1, 1, 1},
    {32801, 0, kIn176, kBound, -1, 1, 1},
    {32802, 0, kIn176, kBound, -1, 1, 1},
    {32803, 0, kIn176, kBound, -1, 1, 1},
    {32804, 0, kIn176, kBound, -1, 1, 1},
    {32805, 0, kIn176, kBound, -1, 1, 1},
    {32806, 32812, kIn176, kBound, -1, 1, 1},
    {32813, 0, kIn176, kBound, -1, 1, 1},
    {32814, 0, kIn176, kBound, -1, 1, 1},
    {32815, 0, kIn176, kBound, -1, 1, 1},
    {34240, 0, kIn176, kBound, -1, 1, 1},
    {34241, 0, kIn176, kBound, -1, 1, 1},
    {32816, 0, kIn176, kBound, -1, 1, 1},
    {36099, 0, 0, kBound, -1, 1, 1},
    {32821, 0, kIn176, kBound, -1, 1, 1},
    {35596, 0, kIn176, kBound, -1, 1, 1},
    {32822, 0, kIn176, kBound, -1, 1, 1},
    {32823, 0, kIn176, kBound, -1, 1, 1},
    {32824, 0, kIn176, kBound, -1, 1, 1},
    {32825, 0, kIn176, kBound, -1, 1, 1},
    {32826, 0, kIn176, kBound, -1, 1, 1},
    {35597, 0, 0, kElsewhere, -1, 1, 1},
    {32827, 0, 0, kBound, 1, 1, 1},
    {32828, 0, 0, kBound, 1, 1, 1},
    {32830, 0, kIn176, kBound, -1, 1, 1},
    {32831, 0, 0, kElsewhere, -1, 1, 1},
    {34123, 0, kIn176, kElsewhere, -1, 1, 1},
    {32832, 0, kIn128, kBound, 1, 1, 1},
    {32833, 0, kIn128, kBound, 0, 0, 0},
    {32834, 0, kIn128, kBound, 0, 0, 0},
    {32850, 0, 0, kBound, -1, 1, 1},
    {32851, 0, 0, kBound, 1, 1, 1},
    {32852, 0, 0, kBound, -1, 1, 1},
    {32853, 0, kIn176, kBound, -1, 1, 1},
    {32854, 0, 0, kBound, -1, 1, 1},
    {32855, 0, kIn128 | kIn176, kBound, 1, 1, 1},
    {32856, 0, kIn128 | kIn405, kElsewhere, 1, 1, 1},
    {32857, 33880, 0, kBound, 1, 1, 1},
    {33881, 0, 0, kBound, 0, 0, 0},
    {33882, 0, 0, kBound, 1, 1, 1},
    {33883, 0, 0, kBound, 0, 0, 0},
    {33884, 0, 0, kBound, 0, 0, 0},
    {33886, 0, kIn128, kBound, 1, 1, 1},
    {33887, 0, kIn128, kBound, 1, 1, 1},
    {33889, 0, kIn128, kElsewhere, 1, 1, -1},
    {33890, 0, 0, kElsewhere, 0, 0, 0},
    {33992, 34092, 0, kBound, 1, 1, 1},
    {34093, 0, kIn176, kBound, -1, 1, 1},
    {34095, 0, 0, kBound, 1, 1, 1},
    {34096, 0, kIn128 | kIn405 | kIn176, kBound, 0, 0, 0},
    {34107, 0, 0, kBound, -1, 0, 0},
    {34108, 0, kIn176, kBound, -1, 0, 0},
    {34995, 0, kIn176, kBound, -1, 0, 0},
    {34353, 0, kIn176, kBound, -1, 0, 0},
    {34161, 0, kIn176, kBound, -1, 0, 0},
    {35063, 0, kIn176, kBound, -1, 0, 0},
    {34111, 0, 0, kBound, 1, 1, 1},
    {34112, 0, kIn176, kBound, -1, 0, 0},
    {34158, 0, kIn176, kBound, -1, 0, 0},
    {34113, 0, kIn176, kBound, -1, 1, 1},
    {34122, 0, kIn128 | kIn405 | kIn176, kBound, 1, 1, 1},
    {34124, 34127, 0, kBound, 1, 1, 1},
    {34137, 0, 0, kBound, 1, 1, 1},
    {34153, 34154, 0, kBound, -1, -1, -1},
    {34167, 0, kIn305, kBound, 1, 1, 1},
    {34169, 0, 0, kBound, -1, -1, -1},
    {34170, 0, kIn128 | kIn405 | kIn176, kBound, -1, 1, 1},
    {34171, 0, 0, kBound, 1, 1, 1},
    {34172, 0, kIn128, kBound, -1, -1, -1},
    {34173, 0, 0, kBound, -1, 0, -1},
    {34174, 0, kIn305, kBound, 1, 1, -1},
    {34175, 0, kIn128, kElsewhere, 0, 0, 0},
    {34188, 0, kIn305, kBound, 1, 1, 1},
    {34190, 0, 0, kBound, -1, 1, 1},
    {34191, 0, kIn176, kBound, -1, 1, 1},
    {34193, 0, kIn325, kBound, -1, 0, 0},
    {34194, 34197, kIn325, kBound, -1, 0, 0},
    {34198, 34199, 0, kBound, 1, 1, 1},
    {34201, 0, kIn128 | kIn405, kBound, 1, 1, 1},
    {34202, 34203, 0, kBound, 1, 1, 1},
    {34205, 0, 0, kBound, 0, 0, 0},
    {34206, 0, 0, kBound, 1, 1, 1},
    {34207, 34208, 0, kBound, 1, 1, 1},
    {34209, 34239, 0, kBound, 0, 0, 0},
    {34243, 0, 0, kNoHandler, -1, -1, -1},
    {34244, 34344, 0, kBound, 1, 1, 1},
    {34345, 0, 0, kElsewhere, 1, 1, -1},
    {34346, 0, 0, kBound, 1, 1, 1},
    {34349, 34350, 0, kBound, 1, 1, 1},
    {34352, 0, 0, kBound, 1, 1, 1},
    {34354, 0, 0, kBound, 1, 1, 1},
    {34358, 34361, 0, kBound, -1, -1, -1},
    {34362, 34876, 0, kBound, -1, -1, -1},
    {34880, 34986, 0, kBound, 1, 1, 1},
    {34987, 0, 0, kBound, 1, 1, 1},
    {34993, 0, 0, kBound, 1, 1, 1},
    {34988, 0, 0, kBound, -1, -1, -1},
    {34989, 0, 0, kBound, -1, -1, -1},
    {34990, 0, 0, kBound, -1, -1, -1},
    {34994, 0, 0, kBound, -1, -1, -1},
    {34996, 0, 0, kBound, -1, -1, -1},
    {34997, 0, 0, kBound, -1, -1, -1},
    {34998, 35062, 0, kBound, 1, 1, 1},
    {35065, 35068, 0, kBound, 1, 1, 1},
    {35070, 0, 0, kBound, 1, 1, -1},
    {35071, 35073, 0, kBound, 1, 1, 1},
    {35074, 0, kIn305, kBound, 1, 1, 1},
    {35075, 0, kIn128 | kIn405, kBound, -1, -1, -1},
    {35076, 35078, 0, kBound, -1, 0, 0},
    {35082, 0, kIn128, kBound, -1, -1, 0},
    {35083, 35594, 0, kBound, -1, -1, -1},
    {35595, 0, kIn176, kBound, -1, 1, 1},
    {35599, 0, kIn305, kBound, 1, 1, 1},
    {35600, 0, kIn305, kBound, 1, 1, 1},
    {35602, 0, 0, kBound, 1, 1, 1},
    {35605, 0, 0, kBound, 1, 1, 1},
    {35608, 0, 0, kBound, 1, 1, 1},
    {35612, 0, 0, kBound, -1, -1, -1},
    {35616, 35618, kIn176, kBound, -1, 1, 1},
    {35619, 35633, kIn176, kBound, -1, 0, 0},
    {36053, 36071, 0, kBound, 1, 1, 1},
};

// The ids of the list popup (menu 305), as the patient list offers them.
std::vector<UINT> VqchListPopup(CBaseFrame& frame)
{
    // Filled by the chooser below, which the popup calls in place of a user's choice; nothing has
    // to be clicked to learn what the menu offers.
    std::vector<UINT> offered;
    const auto previous = platform::ui::SetPopupChooser([&offered](const platform::ui::Menu& shown) {
        for (const auto& item : shown.Items())
            if (item.IsCommand())
                offered.push_back(item.id);
        // No row of the table has the id 0, so this answer picks none of the commands under test.
        return UINT{0};
    });
    // Without a patient view the result stays empty, which the caller takes as a failure.
    if (frame.GetPatientView() != nullptr)
        frame.GetPatientView()->ShowListMenu(QPoint(10, 10));
    // The chooser holds a reference to the local `offered`. It must be replaced before the
    // function returns, or a later popup would write to a vector that is gone.
    platform::ui::SetPopupChooser(previous);
    return offered;
}

// Checks that the row's ids are present in each menu its bits name. Four menus are built here
// without a frame; the ids of the list popup come from the caller, since that popup has to be
// shown by a real frame to be read.
void VqchCheckMenus(const VqchRow& row, const std::vector<UINT>& listPopup)
{
    const platform::ui::Menu main = BuildFrameMenu(kMainMenuResource);
    const platform::ui::Menu url = BuildFrameMenu(kUrlModeMenuResource);
    const platform::ui::Menu image = imageframemenus::ImageContextMenu();
    const platform::ui::Menu labels = imageframemenus::NodeLabelMenu();
    // For a single id `last` equals `id` and the loop below runs once; for 34194 to 34197 it runs
    // four times.
    const UINT last = row.last != 0 ? row.last : row.id;
    for (UINT id = row.id; id <= last; ++id) {
        if ((row.menus & kIn128) != 0)
            EXPECT_NE(main.FindCommand(id), nullptr) << "menu 128, id " << id;
        if ((row.menus & kIn405) != 0)
            EXPECT_NE(url.FindCommand(id), nullptr) << "menu 405, id " << id;
        if ((row.menus & kIn176) != 0)
            EXPECT_NE(image.FindCommand(id), nullptr) << "menu 176, id " << id;
        if ((row.menus & kIn325) != 0)
            EXPECT_NE(labels.FindCommand(id), nullptr) << "menu 325, id " << id;
        if ((row.menus & kIn305) != 0)
            EXPECT_NE(std::find(listPopup.begin(), listPopup.end(), id), listPopup.end()) << "menu 305, id " << id;
    }
}

// The state a row fixes, for its first and its last id.
void VqchCheckState(CBaseFrame& frame, const VqchRow& row, int VqchRow::*state, const char* when)
{
    // The member pointer picks which of the three states is meant, so one function serves all
    // phases of the test. A 0 asserts nothing: 34242 has -1, 0, 0 and is therefore checked only
    // while no image is shown.
    if (row.*state == 0)
        return;
    // Only the ends of a range are updated: for 35083 to 35594 that is two of 512 ids. A single id
    // stands in the list twice and is just checked again.
    for (UINT id : {row.id, row.last != 0 ? row.last : row.id})
        EXPECT_EQ(VqchEnabled(frame, id), row.*state) << when << ", id " << id;
}

}  // namespace

// Goes over the table three times with the same frame: bare, with an MR image, and with that image
// in DICOMDIR mode. The order matters, because the bare states can be read only before the first
// Show. Menus and handlers are checked in the first pass alone.
TEST_F(BaseFrameImages, EveryRowOfTheCommandTableIsBoundAndFollowsItsUpdateRule)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    // Filled before Make, so that the frame finds one modality with one list of values from its
    // start.
    env.settings.Modalities = {"MR"};
    env.settings.ModalityValues = {{"MR"}};
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    const std::vector<UINT> listPopup = VqchListPopup(*frame);
    // An empty popup would fail each kIn305 row separately; stopping here gives one clear failure.
    ASSERT_FALSE(listPopup.empty());
    for (const VqchRow& row : kVqchRows) {
        SCOPED_TRACE("row " + std::to_string(row.id));
        VqchCheckMenus(row, listPopup);
        const UINT last = row.last != 0 ? row.last : row.id;
        // The handler kind is part of the loop condition, so for kElsewhere the body never runs.
        // For the others one comparison covers both cases: kBound expects a handler, kNoHandler
        // expects that there is none.
        for (UINT id = row.id; id <= last && row.handler != kElsewhere; ++id)
            EXPECT_EQ(VqchHandled(*frame, id), row.handler == kBound) << "the handler of " << id;
        VqchCheckState(*frame, row, &VqchRow::bare, "without an image");
    }
    ASSERT_NE(Show(*frame, vqtest::TestDataDir() / "MR_small.dcm"), nullptr);
    for (const VqchRow& row : kVqchRows) {
        SCOPED_TRACE("row " + std::to_string(row.id));
        VqchCheckState(*frame, row, &VqchRow::shown, "with an image");
    }
    // Entering DICOMDIR mode closes what the frame showed: the image is shown again there.
    frame->SetDicomdirMode(true, false);
    ASSERT_NE(Show(*frame, vqtest::TestDataDir() / "MR_small.dcm"), nullptr);
    for (const VqchRow& row : kVqchRows) {
        SCOPED_TRACE("row " + std::to_string(row.id));
        VqchCheckState(*frame, row, &VqchRow::dicomdir, "in DICOMDIR mode");
    }
    frame->SetDicomdirMode(false, false);
}

// Sets the zoom, orientation, cine and annotation state directly and then asks the update rules,
// without running a command. Each group puts its value back before the next one, since a leftover
// cine state, for example, would disable items checked later.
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
        // 2.0001f shows that the match has no tolerance: it is near 2.0 and checks nothing. 0.1f
        // is the border of "Fit"; as a float it is slightly above 0.1, so it is not below the
        // limit, and it equals none of the fixed values.
        float zoom;
        UINT checked;  // 0: none of them
    } zooms[] = {{0.05f, 32795}, {0.5f, 32796}, {1.0f, 32797}, {2.0f, 32798},
                 {3.0f, 34200},  {4.0f, 32799}, {2.0001f, 0},  {0.1f, 0}};
    for (const auto& z : zooms) {
        SCOPED_TRACE(z.zoom);
        window->zoom = z.zoom;
        // All six items are asked for each zoom, so a second item left checked fails as well as a
        // missing mark.
        for (UINT id : {32795u, 32796u, 32797u, 32798u, 34200u, 32799u})
            EXPECT_EQ(VqchChecked(*frame, id), id == z.checked ? 1 : 0) << id;
    }
    window->zoom = 1.0f;

    // Rotate CW is checked by the rotation bit; CCW never; the flips by their bits.
    const struct {
        // The code is a sum of bits: 1 flips left to right, 2 flips top to bottom and 4 rotates. 7
        // is 4 + 2 + 1, so all three marks appear together.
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
    // An item outside the list stays enabled, which shows that playing does not simply disable the
    // whole menu.
    EXPECT_EQ(VqchEnabled(*frame, 32821), 1);
    window->cineState = 0;
    // Asked again after the window stops: the disabling follows the cine state and does not stick.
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

// The source of a command decides what choosing the current level does. The menu sets the level
// and leaves it when it is already set; the key works as a switch, so 35617 by key takes level 1
// back to 0.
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
        // The level that the item stands for, used for its check mark. From level 1 the key of
        // 35618 gives 4 and not 0: a key switches off only its own level.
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
        // Set anew for each case, so that no case depends on the result of the one before.
        window->sharpenLevel = c.before;
        EXPECT_TRUE(frame->GetCommandRouter()->Execute(c.id, c.source));
        EXPECT_EQ(window->sharpenLevel, c.after);
        // The mark follows the level that results, not the command that was run: after 35617 by
        // key from level 1 the level is 0 and the item is unchecked.
        EXPECT_EQ(VqchChecked(*frame, c.id), window->sharpenLevel == c.level ? 1 : 0);
    }
}

// Needs neither test data nor an image, because the ranges are taken by the frame whatever it
// shows.
TEST(BaseFrameCommandHandlers, TheReservedRangesAreSwallowedAndNeverReachTheApplication)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    std::vector<UINT> reached;
    platform::ui::CommandTarget application;
    // A catch-all for the ids 1 to 65535 that records what it gets, so any command the frame lets
    // through becomes visible.
    application.OnCommandRange(1, 65535, [&reached](UINT id) { reached.push_back(id); });
    frame->GetCommandRouter()->SetApplicationTarget(&application);
    // The ends and one id from inside of each range, 33992 to 34092 and 34880 to 34986. Execute
    // must return true: swallowed means handled, not refused.
    for (UINT id : {33992u, 34050u, 34092u, 34880u, 34984u, 34986u})
        EXPECT_TRUE(frame->GetCommandRouter()->Execute(id, CommandSource::Menu)) << id;
    EXPECT_TRUE(reached.empty());
    // Just outside the ranges the application is asked.
    frame->GetCommandRouter()->Execute(34877, CommandSource::Menu);
    // Proves that the catch-all really is connected; without this the empty list above would say
    // nothing. 34877 lies between the table's range ending at 34876 and the one starting at 34880.
    // Comparing the whole vector also shows that it arrived exactly once.
    EXPECT_EQ(reached, std::vector<UINT>{34877});
    // `application` is destroyed before `env`, so the router must let go of it first.
    frame->GetCommandRouter()->SetApplicationTarget(nullptr);
}

// Follows a command along two ways, as a message sent to the parent frame and by a direct
// OnCommand, and then closes the study, after which `window` is no longer used.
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
    // An exact comparison is right here: 2.0 has an exact float value, and the item's check mark
    // needs equality too.
    EXPECT_EQ(window->zoom, 2.0f);
    EXPECT_EQ(VqchChecked(*frame, 32798), 1);
    frame->OnCommand(32802);
    EXPECT_EQ(VqchChecked(*frame, 32802), 1);
    // The study close finds the study under the selected window; its only viewer on this
    // frame closes through the frame's own close-all command, which the application never sees.
    std::vector<UINT> reached;
    platform::ui::CommandTarget application;
    // Listens for 32831 alone, the command that would arrive here if the close were passed on to
    // the application.
    application.OnCommand(32831, [&reached] { reached.push_back(32831); });
    frame->GetCommandRouter()->SetApplicationTarget(&application);
    frame->OnCommand(32826);
    // Pumped while the application target is still set, so that a command posted by the close
    // would be recorded too.
    PumpFrames();
    frame->GetCommandRouter()->SetApplicationTarget(nullptr);
    EXPECT_TRUE(reached.empty());
    // Together with the missing patient below this shows that the close took place. Without it an
    // empty `reached` would also pass if 32826 had done nothing.
    EXPECT_EQ(frame->GetCloseAllCount(), 1);
    EXPECT_EQ(frame->GetImageFrame()->GetActivePatient(), nullptr);
}
