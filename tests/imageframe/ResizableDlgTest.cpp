// The resizable dialog on the offscreen platform: a long message grows the dialog and moves the
// controls below it down, a short one shrinks it and moves them up, a second fit with the same
// text changes nothing, and missing controls are skipped. The progress base counts its steps.

#include "imageframe/BasicProgressDlg.h"
#include "imageframe/ResizableDlg.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vqtest {
namespace {

// The last id is deliberately absent from the layout below, so the tests can name a control that
// does not exist.
constexpr int kResizableText = 1036;
constexpr int kResizableField = 1034;
constexpr int kResizableMissing = 1999;

// Three controls stand one below another: the text ends at 7 + 24 = 31, the field starts at 36 and
// the button at 58. Growing the text therefore has to push both of the others down.
platform::DialogTemplate ResizableLayout()
{
    platform::DialogTemplate layout;
    layout.id = 245;
    layout.width = 200;
    layout.height = 80;
    layout.caption = "Fit";
    layout.fontFace = "MS Sans Serif";
    layout.controls = {
        platform::DialogControl{kResizableText, platform::DialogControlKind::Label, 7, 7, 186, 24, "", false, false,
                                platform::ControlStyle::MultiLine},
        platform::DialogControl{kResizableField, platform::DialogControlKind::Edit, 7, 36, 186, 13, ""},
        platform::DialogControl{platform::IDOK, platform::DialogControlKind::Button, 143, 58, 50, 14, "OK"},
    };
    return layout;
}

// Heights of the dialog and the text, but top edges of the field and the button, since those two
// are expected to move and not to change size.
struct ResizableGeometry {
    int dialog;
    int text;
    int field;
    int ok;
};

// The items are dereferenced unchecked, so the dialog must have been created from a layout that
// holds all three controls.
ResizableGeometry Measure(CResizableDlg& dialog)
{
    return {dialog.height(), dialog.Item(kResizableText)->height(), dialog.Item(kResizableField)->y(),
            dialog.Item(platform::IDOK)->y()};
}

TEST(ResizableDlg, GrowsAndShrinksWithItsTextMovingTheListedControls)
{
    // The missing id is in the list of controls to move, so each adjustment below also has to get
    // past a control that is not there.
    CResizableDlg dialog(ResizableLayout(), kResizableText, {kResizableField, platform::IDOK, kResizableMissing});
    ASSERT_TRUE(dialog.Create());
    auto* text = qobject_cast<QLabel*>(dialog.Item(kResizableText));
    ASSERT_NE(text, nullptr);
    // An empty text needs less than the control's two lines: the dialog shrinks at start.
    const ResizableGeometry start = Measure(dialog);

    std::string longText;
    // The sentence has 50 characters, so 40 copies make 2000, far more than the two lines the
    // control starts with.
    for (int i = 0; i < 40; ++i)
        longText += "The password has expired and must be changed now. ";
    text->setText(QString::fromStdString(longText));
    // Read the difference before adjusting: once AdjustHeight has run, the text fits and the same
    // call returns 0.
    const int extra = dialog.GetExtraHeight();
    ASSERT_GT(extra, 0);
    dialog.AdjustHeight();
    const ResizableGeometry grown = Measure(dialog);
    // One difference applies to all four values: the dialog and the text get taller by it, the
    // field and the button move down by it.
    EXPECT_EQ(grown.dialog, start.dialog + extra);
    EXPECT_EQ(grown.text, start.text + extra);
    EXPECT_EQ(grown.field, start.field + extra);
    EXPECT_EQ(grown.ok, start.ok + extra);
    EXPECT_EQ(dialog.GetExtraHeight(), 0);
    dialog.AdjustHeight();
    EXPECT_EQ(Measure(dialog).dialog, grown.dialog);

    text->setText("Short.");
    const int less = dialog.GetExtraHeight();
    // A negative difference means the text needs less room than it has; adding it to the grown
    // values gives the expected shrunk ones.
    ASSERT_LT(less, 0);
    dialog.AdjustHeight();
    const ResizableGeometry shrunk = Measure(dialog);
    EXPECT_EQ(shrunk.dialog, grown.dialog + less);
    EXPECT_EQ(shrunk.field, grown.field + less);
    EXPECT_EQ(shrunk.ok, grown.ok + less);
    EXPECT_GT(shrunk.text, 0);
}

// With no text control to measure, the extra height is 0, so even the field, which exists and is
// listed, stays where it was.
TEST(ResizableDlg, WithoutItsTextControlNothingMoves)
{
    CResizableDlg dialog(ResizableLayout(), kResizableMissing, {kResizableField});
    ASSERT_TRUE(dialog.Create());
    const int height = dialog.height();
    const int field = dialog.Item(kResizableField)->y();
    EXPECT_EQ(dialog.GetExtraHeight(), 0);
    dialog.AdjustHeight();
    EXPECT_EQ(dialog.height(), height);
    EXPECT_EQ(dialog.Item(kResizableField)->y(), field);
}

// The position starts at 0 and each step adds one before comparing: 1 of 2 is not done, 2 of 2 is.
// Create is not called, so the counting needs no window.
TEST(BasicProgressDlg, StepReportsDoneWhenThePositionReachesTheMaximum)
{
    CBasicProgressDlg dialog(ResizableLayout(), kResizableText, {});
    dialog.SetMax(2);
    // Starts as true so that the first check proves the call itself writes false.
    bool done = true;
    dialog.StepAndCheckDone(done);
    EXPECT_FALSE(done);
    EXPECT_EQ(dialog.GetPos(), 1);
    dialog.StepAndCheckDone(done);
    EXPECT_TRUE(done);
    CBasicProgressDlg none(ResizableLayout(), kResizableText, {});
    none.StepAndCheckDone(done);
    EXPECT_TRUE(done);
}

TEST(BasicProgressDlg, ThreeAnswersAreDoneAtTheThird)
{
    CBasicProgressDlg dialog(ResizableLayout(), kResizableText, {});
    dialog.SetPos(0);
    dialog.SetMax(3);
    std::vector<bool> seen;
    for (int i = 0; i < 3; ++i) {
        // Reset on each round, so a true in the list can only come from that round's step. The
        // positions 1, 2 and 3 against a maximum of 3 give false, false, true.
        bool done = false;
        dialog.StepAndCheckDone(done);
        seen.push_back(done);
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace vqtest
