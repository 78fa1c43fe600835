// The view arrangement read back from the widgets: every view's rectangle in the client area
// for each view mode, at several client sizes, with one and two frames, in DICOMDIR and URL mode
// and with the study list hidden.

#include "browser/PatientFormView.h"
#include "foundation/SystemInfo.h"
#include "frames/FrameCommands.h"
#include "model/AStudy.h"
#include "imaging/StructuredReport.h"
#include "tests/frames/FrameTestSupport.h"

#include <QMainWindow>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using vqbaseframe::FrameEnvironment;

// The shown views by name, with their rectangles in the client area.
std::map<std::string, QRect> ShownViews(CBaseFrame& frame)
{
    // A map sorted by name, so the order of the calls below has no bearing on a comparison with an
    // expected map.
    std::map<std::string, QRect> shown;
    // A view that is null or hidden is left out altogether, so its absence from the map is itself
    // a result the tests compare. isHidden() asks whether the widget itself was hidden, not
    // whether it is on the screen, so the answer does not depend on the frame's window being
    // shown.
    auto add = [&](const char* name, QWidget* view) {
        if (view != nullptr && !view->isHidden())
            shown[name] = view->geometry();
    };
    add("patient", frame.GetPatientView());
    add("study", frame.GetStudyView());
    add("report", frame.GetReportView());
    add("order", frame.GetOrderView());
    add("monitor", frame.GetMonitorView());
    add("dicomdir", frame.GetDicomdirInfoView());
    add("toolbar", frame.GetSearchToolBar());
    // The image frame is not a widget of its own here; its main window is the view that gets
    // placed. Without an image frame the null falls through to the lambda, which skips it.
    add("image", frame.GetImageFrame() != nullptr ? frame.GetImageFrame()->GetMainWindow() : nullptr);
    return shown;
}

// Turns the map into the failure message of the rectangle comparisons, in x, y, width, height
// order. A patient view at (0, 26) of 680 by 674 reads "patient(0,26,680,674) ".
std::string Describe(const std::map<std::string, QRect>& views)
{
    std::string text;
    for (const auto& [name, r] : views)
        text += name + "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + "," + std::to_string(r.width()) +
                "," + std::to_string(r.height()) + ") ";
    return text;
}

// The text of the frame's own item of `id`: the bar's items and its popups, not the image popup
// (whose items are the image menu's).
std::string BarItemText(const CBaseFrame& frame, platform::UINT id)
{
    const platform::ui::Menu& bar = frame.GetMenuModel();
    // An item that stands directly in the bar wins over one of the same id inside a popup.
    if (const int position = bar.FindCommandPosition(id); position >= 0)
        return bar.Item(position).text;
    // Looks one level down only, through FindCommand of each popup. The image popup is passed over
    // by its position, so kImagePopupPosition has to agree with the order of the bar.
    for (int i = 0; i < bar.ItemCount(); ++i)
        if (i != kImagePopupPosition && bar.Item(i).IsPopup())
            if (const platform::ui::MenuItem* item = bar.Item(i).popup->FindCommand(id))
                return item->text;
    // This text equals none of the expected menu texts, so a command that is missing from the menu
    // fails the comparison instead of crashing the test.
    return "(none)";
}

}  // namespace

// The expected numbers share a few rules. The study list takes 320 of 1000 pixels, or 411 of 1283,
// and the other views share the 680 or 872 to its left. The 26-pixel toolbar belongs to the
// patient list modes; the image modes start at the top edge.
TEST(BaseFrameLayout, EveryModeGivesItsViewsTheirRectangles)
{
    struct Case {
        const char* name;
        int mode;
        int width;
        int height;
        // With 2, a second frame is made on another monitor, and the first one then gives the 26
        // pixels above its study list to the monitor view.
        int frames;
        bool listHidden;
        // The complete set of shown views: a view that is not named here must be hidden for the
        // case to pass.
        std::map<std::string, QRect> expected;
    };
    // With a report or an order below the patient list, the split is at half of the full client
    // height, not half of what the toolbar leaves. For 711 pixels the half rounds to 356: the
    // patient list gets 356 - 26 = 330, the order 711 - 356 = 355. In mode 7 the image and the
    // report halve what the study list leaves, 872 / 2 = 436 each.
    const Case cases[] = {
        {"list, 1000 wide",
         1,
         1000,
         700,
         1,
         false,
         {{"toolbar", {0, 0, 1000, 26}}, {"patient", {0, 26, 680, 674}}, {"study", {680, 26, 320, 674}}}},
        {"list, study list hidden",
         1,
         1000,
         700,
         1,
         true,
         {{"toolbar", {0, 0, 1000, 26}}, {"patient", {0, 26, 1000, 674}}}},
        {"list, two frames",
         1,
         1000,
         700,
         2,
         false,
         {{"toolbar", {0, 0, 680, 26}},
          {"monitor", {680, 0, 320, 26}},
          {"patient", {0, 26, 680, 674}},
          {"study", {680, 26, 320, 674}}}},
        {"list with report",
         2,
         1000,
         700,
         1,
         false,
         {{"toolbar", {0, 0, 1000, 26}},
          {"patient", {0, 26, 680, 324}},
          {"report", {0, 350, 680, 350}},
          {"study", {680, 26, 320, 674}}}},
        {"list with order, odd sizes",
         5,
         1283,
         711,
         1,
         false,
         {{"toolbar", {0, 0, 1283, 26}},
          {"patient", {0, 26, 872, 330}},
          {"order", {0, 356, 872, 355}},
          {"study", {872, 26, 411, 685}}}},
        {"list with order, hidden study list",
         5,
         1000,
         700,
         1,
         true,
         {{"toolbar", {0, 0, 1000, 26}}, {"patient", {0, 26, 1000, 324}}, {"order", {0, 350, 1000, 350}}}},
        {"images with list", 3, 1000, 700, 1, false, {{"image", {0, 0, 680, 700}}, {"study", {680, 0, 320, 700}}}},
        {"images with list, two frames",
         3,
         1000,
         700,
         2,
         false,
         {{"image", {0, 0, 680, 700}}, {"monitor", {680, 0, 320, 26}}, {"study", {680, 26, 320, 674}}}},
        {"images", 4, 1000, 700, 1, false, {{"image", {0, 0, 1000, 700}}}},
        {"images, two frames", 4, 1280, 1000, 2, false, {{"image", {0, 0, 1280, 1000}}}},
        {"images, report and list",
         7,
         1000,
         700,
         1,
         false,
         {{"image", {0, 0, 340, 700}}, {"report", {340, 0, 340, 700}}, {"study", {680, 0, 320, 700}}}},
        {"images, report and list, odd width",
         7,
         1283,
         700,
         1,
         false,
         {{"image", {0, 0, 436, 700}}, {"report", {436, 0, 436, 700}}, {"study", {872, 0, 411, 700}}}},
        {"images with report", 8, 1000, 700, 1, false, {{"image", {0, 0, 500, 700}}, {"report", {500, 0, 500, 700}}}},
        // Half of an odd width: the image takes the rounded half, the report the rest.
        {"images with report, odd width",
         8,
         1283,
         700,
         1,
         false,
         {{"image", {0, 0, 642, 700}}, {"report", {642, 0, 641, 700}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment for each case, so that a second frame, a hidden list or a mode from
        // one case does not carry over into the next.
        FrameEnvironment env;
        CBaseFrame* frame = env.Make(0, c.width, c.height);
        ASSERT_NE(frame, nullptr);
        // The second frame only has to exist. Its own size and arrangement are not looked at.
        if (c.frames > 1)
            ASSERT_NE(env.Make(1, 400, 300), nullptr);
        // The list flag and the mode are both set before ArrangeViews, and the rectangles are read
        // after it, so what is compared is the layout for the two together.
        frame->SetBrowserStudyListHidden(c.listHidden);
        frame->SetViewMode(c.mode);
        frame->ArrangeViews();
        const std::map<std::string, QRect> shown = ShownViews(*frame);
        // An EXPECT, so a wrong rectangle is reported under the case's name and the remaining
        // cases still run.
        EXPECT_EQ(shown, c.expected) << Describe(shown);
    }
}

// All cases are in the frame's starting view mode at 1000 by 700, so only the height of the top
// bar changes: 32 leaves 668 for the lists, none leaves 700, and 64 leaves 636.
TEST(BaseFrameLayout, TopBarFollowsTheDiscUrlAndToolbarModes)
{
    struct Case {
        const char* name;
        bool dicomDir;
        bool urlMode;
        bool multiline;
        std::map<std::string, QRect> expected;
    };
    const Case cases[] = {
        {"DICOMDIR: the information bar, no toolbar",
         true,
         false,
         false,
         {{"dicomdir", {0, 0, 1000, 32}}, {"patient", {0, 32, 680, 668}}, {"study", {680, 32, 320, 668}}}},
        {"URL mode: no top bar", false, true, false, {{"patient", {0, 0, 680, 700}}, {"study", {680, 0, 320, 700}}}},
        // The two-row bar keeps its own height within the 64 pixels of the top bar.
        {"two-line toolbar", false, false, true, {{"patient", {0, 64, 680, 636}}, {"study", {680, 64, 320, 636}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameEnvironment env;
        // URL mode is handed over when the frame is made, while the two-line toolbar and the disc
        // mode are set on the finished frame below.
        CBaseFrame* frame = env.Make(0, 1000, 700, c.urlMode);
        ASSERT_NE(frame, nullptr);
        if (c.multiline)
            frame->InitToolbar(true);
        // Has to come before ArrangeViews, which chooses between the information bar and the
        // toolbar by this mode.
        frame->SetDicomdirMode(c.dicomDir, false);
        frame->ArrangeViews();
        std::map<std::string, QRect> shown = ShownViews(*frame);
        // The height of the two-row bar is checked as a range, more than the 26 pixels of the
        // single row and at most 64. The entry is then taken out so that the other views can still
        // be compared exactly.
        if (c.multiline) {
            // Checked first because operator[] on the map would add an empty rectangle for a
            // missing toolbar, and its top left corner would be (0, 0) as expected.
            ASSERT_EQ(shown.count("toolbar"), 1u);
            EXPECT_EQ(shown["toolbar"].topLeft(), QPoint(0, 0));
            EXPECT_EQ(shown["toolbar"].width(), 1000);
            EXPECT_LE(shown["toolbar"].height(), 64);
            EXPECT_GT(shown["toolbar"].height(), 26);
            shown.erase("toolbar");
        }
        EXPECT_EQ(shown, c.expected) << Describe(shown);
        // The saved searches are grayed while the frame shows a disc.
        EXPECT_EQ(frame->GetMenuModel().Item(kSavedSearchesPosition).grayed, c.dicomDir);
    }
}

TEST(BaseFrameLayout, ModeSixRedrawsOnlyAndRepeatedSizesDoNotRearrange)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 1000, 700);
    ASSERT_NE(frame, nullptr);
    // Taken without a call to ArrangeViews: the frame already has its views placed when Make
    // returns.
    const std::map<std::string, QRect> before = ShownViews(*frame);
    frame->SetViewMode(6);
    frame->ArrangeViews();
    EXPECT_EQ(ShownViews(*frame), before);
    // The study list command stands directly in the bar, so its position is looked up there and no
    // popup is searched.
    EXPECT_TRUE(frame->GetMenuModel().Item(frame->GetMenuModel().FindCommandPosition(framecmd::kShowStudyList)).grayed);

    frame->SetViewMode(1);
    // Read after the mode change, so that anything arranged up to here is not counted and the
    // checks below see the effect of OnSize alone.
    const int arranged = frame->GetArrangeCount();
    // The arguments are minimised, maximised, width and height. OnSize is called directly, so the
    // count does not depend on when the window system delivers its resize events.
    frame->OnSize(false, false, 900, 650);
    EXPECT_EQ(frame->GetArrangeCount(), arranged + 1);
    frame->OnSize(false, true, 900, 650);  // the same size, maximised: nothing
    EXPECT_EQ(frame->GetArrangeCount(), arranged + 1);
    frame->OnSize(false, false, 900, 650);  // the same size, restored: arranged again
    EXPECT_EQ(frame->GetArrangeCount(), arranged + 2);
    frame->OnSize(true, false, 0, 0);  // minimised: nothing
    EXPECT_EQ(frame->GetArrangeCount(), arranged + 2);
}

// Each case is a walk on one frame: every step starts from the mode and the flag that the step
// before it left, so the order of the steps matters.
TEST(BaseFrameLayout, LightBoxAndStudyListCommandsMoveBetweenTheModes)
{
    struct Step {
        platform::UINT command;
        int mode;
        // The browser's own flag, which changes in the patient list modes only. In the image modes
        // the list is shown or hidden by changing the mode, 3 to 4 or 7 to 8, and the flag stays
        // false.
        bool listHidden;
        const char* studyListText;  // the menu text of 34096 after the command
        const char* lightBoxText;   // of 32855
    };
    // In the first case the light box opens in mode 4 at first, but in mode 3 the second time,
    // because the study list was showing when the images were left. In mode 5 the text of the
    // study list command follows the flag; in mode 1 it reads "Show study &list" on both steps.
    const struct {
        const char* name;
        int start;
        std::vector<Step> steps;
    } cases[] = {
        {"list to images and back",
         1,
         {{framecmd::kLightBox, 4, false, "Show study &list", "&Patient list..."},
          {framecmd::kShowStudyList, 3, false, "Hide study &list", "&Patient list..."},
          {framecmd::kLightBox, 1, false, "Show study &list", "Light&Box..."},
          {framecmd::kLightBox, 3, false, "Hide study &list", "&Patient list..."}}},
        {"the report modes",
         7,
         {{framecmd::kShowStudyList, 8, false, "Show study &list", "&Patient list..."},
          {framecmd::kShowStudyList, 7, false, "Hide study &list", "&Patient list..."}}},
        {"the list modes hide the study list",
         5,
         {{framecmd::kShowStudyList, 5, true, "Show study &list", "Light&Box..."},
          {framecmd::kShowStudyList, 5, false, "Hide study &list", "Light&Box..."}}},
        {"mode 1 toggles the hidden list",
         1,
         {{framecmd::kShowStudyList, 1, true, "Show study &list", "Light&Box..."},
          {framecmd::kShowStudyList, 1, false, "Show study &list", "Light&Box..."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameEnvironment env;
        CBaseFrame* frame = env.Make(0, 1000, 700);
        ASSERT_NE(frame, nullptr);
        frame->SetViewMode(c.start);
        frame->ArrangeViews();
        for (const Step& step : c.steps) {
            frame->OnCommand(static_cast<int>(step.command));
            EXPECT_EQ(frame->GetViewMode(), step.mode);
            EXPECT_EQ(frame->IsBrowserStudyListHidden(), step.listHidden);
            EXPECT_EQ(BarItemText(*frame, framecmd::kShowStudyList), step.studyListText);
            EXPECT_EQ(BarItemText(*frame, framecmd::kLightBox), step.lightBoxText);
            // The image popup is there, and usable, in the light-box modes only.
            EXPECT_EQ(frame->GetMenuModel().Item(kImagePopupPosition).grayed, !CUtilities::IsLightBoxMode(step.mode));
        }
    }
}

// Only the mode that would be chosen is asked for. The study is never shown, so no image files are
// needed.
TEST(BaseFrameLayout, TheModeBeforeAStudyIsShownFollowsItsReportsAndTheSettings)
{
    // A report that counts gives mode 8, or 7 when the study list is kept; without one it is 4 or
    // 3. A mammogram's report counts only if AutoShowMammoReports is set, which is why the third
    // case gives 4 and the fourth 8.
    const struct {
        const char* name;
        const char* modality;
        bool withReport;
        bool autoShowMammoReports;
        bool autoHideStudyList;
        int expected;
    } cases[] = {
        {"a CT with a report, list hidden", "CT", true, false, true, 8},
        {"a CT with a report, list kept", "CT", true, false, false, 7},
        {"a mammogram with a report", "MG", true, false, true, 4},
        {"a mammogram, reports shown for mammograms", "MG", true, true, true, 8},
        {"a CT without a report", "CT", false, false, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameEnvironment env;
        // The settings are filled in before the frame is made, so they hold from its creation on.
        env.settings.AutoShowMammoReports = c.autoShowMammoReports;
        env.settings.AutoHideStudyList = c.autoHideStudyList;
        // The modality groups come from the search settings.
        env.settings.Modalities = {"CT", "MG"};
        env.settings.ModalityValues = {{"CT"}, {"MG"}};
        CBaseFrame* frame = env.Make(0, 800, 600);
        ASSERT_NE(frame, nullptr);
        AStudy study;
        study.Modality = c.modality;
        // An empty report object is enough, since its presence decides and not its content. The
        // study owns it.
        if (c.withReport)
            study.structuredReports.push_back(std::make_unique<CStructuredReport>());
        EXPECT_EQ(frame->GetViewModeForImageView(&study), c.expected);
    }
    // With no study to look at, the answer is the image alone, mode 4, under the environment's
    // default settings.
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetViewModeForImageView(nullptr), 4);
}
