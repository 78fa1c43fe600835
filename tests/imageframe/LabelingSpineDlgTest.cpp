// Spine labelling on a frame showing MR_small.dcm: the dialog's vertebra and group buttons
// clicked with the mouse (single, Ctrl and Shift), the labels "C1" to "S5" placed on the image
// one press each (read back from the marks and seen in the grabbed picture), and the tool ending
// when the last picked vertebra is placed or the dialog is closed.

#include "display/AImagearea.h"
#include "imageframe/LabelingSpineDlg.h"
#include "platform/ui/DockableBar.h"
#include "tests/imageframe/AnnotateTestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include <cstdlib>

namespace {

using vqframe::Pump;

class SpineTest : public vqannot::AnnotateFixture {
protected:
    void SetUp() override
    {
        vqannot::AnnotateFixture::SetUp();
        VQ_REQUIRE_TESTDATA();
        ASSERT_TRUE(ShowSmallMr());
        ASSERT_TRUE(frame->RunCommand(36099));
        ASSERT_TRUE(frame->RunCommand(36060));
        Pump();
        dialog = frame->GetSpineDlg();
        ASSERT_NE(dialog, nullptr);
    }
    void Click(int id, Qt::KeyboardModifiers keys = {})
    {
        auto* button = qobject_cast<QAbstractButton*>(dialog->Item(id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton, keys);
        Pump();
    }
    bool Checked(int id) const { return qobject_cast<QAbstractButton*>(dialog->Item(id))->isChecked(); }
    // The names of the checked vertebra buttons.
    std::string CheckedNames() const
    {
        std::string out;
        for (std::size_t i = 0; i < CLabelingSpineDlg::kVertebraIds.size(); ++i)
            if (Checked(CLabelingSpineDlg::kVertebraIds[i]))
                out += (out.empty() ? "" : " ") + frame->Vertebrae()[static_cast<int>(i)].name;
        return out;
    }
    static int Id(int entry) { return CLabelingSpineDlg::kVertebraIds[static_cast<std::size_t>(entry)]; }
    // A frame point over the target image's pixel (x, y).
    QPoint Over(int x, int y) const
    {
        QPoint screen;
        bool inside = false;
        EXPECT_TRUE(frame->annotationTarget->ImagePointToScreen(x, y, screen, inside));
        return screen;
    }

    // A left click of the mouse on the frame's view at a frame client point.
    void ClickOnImage(const QPoint& client)
    {
        QWidget* view = frame->GetView();
        const QPointF local = client - view->pos();
        for (const QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, local, view->mapToGlobal(local), button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &event);
        }
        Pump();
    }

    CLabelingSpineDlg* dialog = nullptr;
};

TEST_F(SpineTest, TheButtonsSelectSinglyWithCtrlAndWithShift)
{
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Spine Labeling");
    EXPECT_EQ(frame->currentDrawingTool, CImageFrame::kToolLabelSpine);
    EXPECT_FALSE(frame->GetAnnotationsToolbar()->isVisible());
    EXPECT_EQ(qobject_cast<QAbstractButton*>(dialog->Item(Id(28)))->text().toStdString(), "S5");

    // Shift on L2 with nothing selected selects nothing.
    Click(Id(20), Qt::ShiftModifier);
    EXPECT_EQ(CheckedNames(), "");
    Click(Id(2));
    Click(Id(5), Qt::ShiftModifier);
    EXPECT_EQ(CheckedNames(), "C3 C4 C5 C6");
    Click(Id(0), Qt::ControlModifier);
    EXPECT_EQ(CheckedNames(), "C1 C3 C4 C5 C6");
    Click(Id(0), Qt::ControlModifier);  // Ctrl never unselects
    EXPECT_EQ(CheckedNames(), "C1 C3 C4 C5 C6");
    EXPECT_FALSE(Checked(CLabelingSpineDlg::kGroupIds[0]));
    Click(Id(1), Qt::ControlModifier);
    Click(Id(6), Qt::ControlModifier);
    EXPECT_TRUE(Checked(CLabelingSpineDlg::kGroupIds[0]));
    Click(CLabelingSpineDlg::kGroupIds[2]);
    EXPECT_EQ(CheckedNames(), "L1 L2 L3 L4 L5");
    EXPECT_TRUE(Checked(CLabelingSpineDlg::kGroupIds[2]));
    EXPECT_FALSE(Checked(CLabelingSpineDlg::kGroupIds[0]));

    // Close: the tool goes back to selection and the markup bar comes back.
    Click(CLabelingSpineDlg::IDC_CLOSE);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(frame->currentDrawingTool, 1);
    EXPECT_TRUE(frame->GetAnnotationsToolbar()->isVisible());
    EXPECT_EQ(frame->GetFirstSelectedVertebra(), -1);
}

TEST_F(SpineTest, PlacesEveryVertebraInOrderAndEnds)
{
    Click(CLabelingSpineDlg::kGroupIds[0]);
    for (int g = 1; g < 4; ++g)
        Click(CLabelingSpineDlg::kGroupIds[static_cast<std::size_t>(g)], Qt::ControlModifier);
    ASSERT_EQ(frame->GetFirstSelectedVertebra(), 0);
    const QImage before = Grab();

    // A press outside the image places nothing and keeps the selection.
    EXPECT_FALSE(frame->LabelSpineAt(QPoint(-5, -5)));
    EXPECT_EQ(Holder()->items.size(), 0u);

    std::vector<std::string> placed;
    for (int i = 0; i < CVertebraTable::kCount; ++i) {
        ClickOnImage(Over(4 + (i / 10) * 20, 4 + (i % 10) * 6));
        ASSERT_EQ(Holder()->items.size(), static_cast<std::size_t>(i + 1));
        if (i == 2)
            EXPECT_EQ(CheckedNames().substr(0, 2), "C4");
    }
    for (const auto& item : Holder()->items) {
        ASSERT_EQ(item->type, kGraphLabel);
        const GraphLabel* label = item->Payload<GraphLabel>();
        placed.push_back(label->text);
        EXPECT_TRUE(label->pointer);
        EXPECT_GT(label->x, label->pointerX);
        EXPECT_EQ(item->userFlag, 1);
    }
    const std::vector<std::string> expected = {"C1", "C2", "C3", "C4", "C5", "C6", "C7",  "T1",  "T2",  "T3",
                                               "T4", "T5", "T6", "T7", "T8", "T9", "T10", "T11", "T12", "L1",
                                               "L2", "L3", "L4", "L5", "S1", "S2", "S3",  "S4",  "S5"};
    EXPECT_EQ(placed, expected);
    // The last one placed ends the tool; every label is an undo step.
    EXPECT_EQ(frame->currentDrawingTool, 1);
    EXPECT_EQ(CheckedNames(), "");
    EXPECT_EQ(Image()->markPosition, CVertebraTable::kCount);
    EXPECT_EQ(owner.Count(vqframes::Msg("RWM_NOTIFY_ADD_ANNOTATION_MSG")), CVertebraTable::kCount);

    const QImage after = Grab();
    if (const char* pictures = std::getenv("VQ_TEST_PICTURES"))
        after.save(QString::fromStdString(std::string(pictures) + "/SpineLabels.png"));
    const QRect image = vqframe::ImageRect(*frame->annotationTarget);
    int changed = 0;
    for (int y = image.top(); y <= image.bottom(); ++y)
        for (int x = image.left(); x <= image.right(); ++x)
            changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    EXPECT_GT(changed, 200);
}

TEST_F(SpineTest, ThePreviewFollowsTheMouseAndGoesWithThePlacedLabel)
{
    Click(Id(7));
    Click(Id(8), Qt::ControlModifier);
    const QImage before = Grab();
    QWidget* view = frame->GetView();
    const QPoint at = Over(10, 30);
    const QPointF local = at - view->pos();
    QMouseEvent move(QEvent::MouseMove, local, view->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    ASSERT_TRUE(frame->HasMarkInProgress());
    const QImage shown = Grab();
    // The preview stands right of the pointer, not left of it.
    int right = 0;
    int left = 0;
    for (int y = at.y() - 40; y <= at.y() + 40; ++y)
        for (int dx = 5; dx < 80; ++dx) {
            right += before.pixel(at.x() + 25 + dx, y) != shown.pixel(at.x() + 25 + dx, y) ? 1 : 0;
            left += before.pixel(at.x() - dx, y) != shown.pixel(at.x() - dx, y) ? 1 : 0;
        }
    EXPECT_GT(right, 100);
    EXPECT_LT(left * 20, right);
    EXPECT_TRUE(Holder()->items.empty());

    ClickOnImage(at);
    ASSERT_EQ(Holder()->items.size(), 1u);
    EXPECT_EQ(Holder()->items[0]->Payload<GraphLabel>()->text, "T1");
    EXPECT_EQ(frame->currentDrawingTool, CImageFrame::kToolLabelSpine);
    // The next move shows the next name; undo from the keyboard drops it first.
    QCoreApplication::sendEvent(view, &move);
    ASSERT_TRUE(frame->HasMarkInProgress());
    EXPECT_EQ(static_cast<const GraphLabel*>(frame->GetDragItem().payload.get())->text, "T2");
    ASSERT_TRUE(frame->RunCommand(36067));
    EXPECT_FALSE(frame->HasMarkInProgress());
    EXPECT_TRUE(Holder()->items.empty());
}

}  // namespace
