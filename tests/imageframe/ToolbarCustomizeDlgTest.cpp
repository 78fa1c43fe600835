// The toolbar customisation dialog on a real frame under the scripted monitor: its rows, the
// buttons pressed by script and clicked with the mouse, drops between and within its lists, and
// what Apply, OK and Close leave in the profile and the re-created toolbar.

#include "imageframe/MFCQuilToolbar.h"
#include "imageframe/ToolbarCustomizeDlg.h"
#include "platform/Profile.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/ReportList.h"
#include "tests/imageframe/ImageFrameTestSupport.h"

#include <QAction>

#include <algorithm>
#include <cstdlib>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using platform::ui::Dialog;
using vqframe::Pump;

class CustomizeDlgTest : public vqframe::FrameFixture {
protected:
    void SetUp() override
    {
        settings.Drive = dir.str();
        settings.RootDirectory = "spool";
        settings.LastUserID = "jdoe";
        settings.ToolbarPositions.assign(1, CDataFromINI::ToolbarPosition{});
        settings.ToolbarLayout = {"Report", "Separator", "Flip/Rotate", "Mag2x"};
        vqframe::FrameFixture::SetUp();
        ASSERT_TRUE(frame->CreateMyToolbar(1));
        owner.recreateToolbars = [this] {
            frame->CloseMyToolbar();
            ASSERT_TRUE(frame->CreateMyToolbar(1));
        };
    }
    std::string Button(int n) const
    {
        return platform::ReadProfileString((dir / "spool/User/jdoe/Favorites.ini").string(), "TOOLBAR",
                                           "Button_" + std::to_string(n) + "_ID", "<none>");
    }
    std::vector<std::string> Keys(const CToolbarCustomizeDlg& d) const
    {
        std::vector<std::string> keys;
        for (const auto& item : d.WorkingCopy())
            keys.push_back(item.key);
        return keys;
    }
    std::vector<std::string> RowTexts(platform::ReportList* list) const
    {
        std::vector<std::string> texts;
        for (int r = 0; r < list->Model().RowCount(); ++r)
            texts.push_back(list->Model().Row(r)->texts.at(1));
        return texts;
    }
    // The catalogue row of a key in the available list.
    int AvailableRow(const std::string& key)
    {
        const auto& entries = frame->GetCatalogue().entries;
        for (std::size_t n = 0; n < entries.size(); ++n)
            if (entries[n].key == key)
                return static_cast<int>(n);
        return -1;
    }
    std::vector<int> ToolbarIds() const
    {
        std::vector<int> ids;
        for (QAction* action : frame->GetMyToolbar()->Tools()->actions()) {
            if (auto* button = qobject_cast<QToolButton*>(frame->GetMyToolbar()->Tools()->widgetForAction(action));
                button != nullptr && button->defaultAction() != nullptr)
                action = button->defaultAction();
            ids.push_back(action->isSeparator() ? 0 : static_cast<int>(platform::ui::CommandRouter::CommandId(action)));
        }
        return ids;
    }
    int Recreates() const { return owner.Count(vqframes::Msg("RWM_RECREATE_TOOLBARS")); }

    vqtest::TempDir dir;
    platform::ui::ScriptedDialogAnswerer answers;
};

TEST_F(CustomizeDlgTest, RowsShowSeparatorsAndDropDownMarks)
{
    answers.Answer(CToolbarCustomizeDlg::kTemplateId, [&](Dialog& dialog) {
        auto& d = dynamic_cast<CToolbarCustomizeDlg&>(dialog);
        EXPECT_EQ(RowTexts(d.CurrentList()), (std::vector<std::string>{"Report", "-- Separator --", "Rotate*", "Mag"}));
        EXPECT_EQ(d.AvailableList()->Model().RowCount(), 47);
        EXPECT_EQ(RowTexts(d.AvailableList())[0], "-- Separator --");
        EXPECT_EQ(RowTexts(d.AvailableList())[9], "WL*");
        EXPECT_EQ(d.CurrentList()->Model().Row(0)->icon, 49);  // the report's picture
        EXPECT_EQ(d.CurrentList()->SelectedRow(), 0);
        if (const char* out = std::getenv("VQ_TEST_PICTURES")) {  // for people to look at
            dialog.show();
            Pump();
            dialog.grab().save(QString(out) + "/customize-toolbar.png");
        }
        dialog.PressButton(2);
    });
    frame->OpenCustomizeToolbarDlg();
    EXPECT_EQ(answers.Shown(), (std::vector<int>{CToolbarCustomizeDlg::kTemplateId}));
    EXPECT_EQ(Recreates(), 0);
}

TEST_F(CustomizeDlgTest, EditedListIsStoredByOkAndTheRecreatedToolbarShowsIt)
{
    answers.Answer(CToolbarCustomizeDlg::kTemplateId, [&](Dialog& dialog) {
        auto& d = dynamic_cast<CToolbarCustomizeDlg&>(dialog);
        // Add "MagFit" before the first button, then move "Mag2x" up and remove the separator.
        d.CurrentList()->SelectRow(0);
        d.AvailableList()->SelectRow(AvailableRow("MagFit"));
        dialog.PressButton(CToolbarCustomizeDlg::IDC_ADD);
        EXPECT_EQ(Keys(d), (std::vector<std::string>{"MagFit", "Report", "Separator", "Flip/Rotate", "Mag2x"}));
        d.CurrentList()->SelectRow(4);
        dialog.PressButton(CToolbarCustomizeDlg::IDC_UP);
        EXPECT_EQ(d.CurrentList()->SelectedRow(), 3);
        d.CurrentList()->SelectRow(2);
        dialog.PressButton(CToolbarCustomizeDlg::IDC_REMOVE);
        d.CurrentList()->SelectRow(0);
        dialog.PressButton(CToolbarCustomizeDlg::IDC_DOWN);
        EXPECT_EQ(Keys(d), (std::vector<std::string>{"Report", "MagFit", "Mag2x", "Flip/Rotate"}));
        // Removing the last row selects the new last row.
        d.CurrentList()->SelectRow(3);
        dialog.PressButton(CToolbarCustomizeDlg::IDC_REMOVE);
        EXPECT_EQ(d.CurrentList()->SelectedRow(), 2);
        dialog.PressButton(1);
    });
    frame->OpenCustomizeToolbarDlg();
    EXPECT_EQ(Recreates(), 1);
    EXPECT_EQ(settings.ToolbarLayout, (std::vector<std::string>{"Report", "MagFit", "Mag2x"}));
    EXPECT_EQ(Button(1), "Report");
    EXPECT_EQ(Button(3), "Mag2x");
    EXPECT_EQ(Button(4), "<none>");
    // The monitor frame's stand-in re-created the toolbar on RWM_RECREATE_TOOLBARS.
    EXPECT_EQ(ToolbarIds(), (std::vector<int>{36124, 36008, 36010}));
}

TEST_F(CustomizeDlgTest, ApplyThenCloseKeepsTheAppliedButtonsAndDropsLaterEdits)
{
    answers.Answer(CToolbarCustomizeDlg::kTemplateId, [&](Dialog& dialog) {
        auto& d = dynamic_cast<CToolbarCustomizeDlg&>(dialog);
        // Real clicks: the Remove button on the selected separator, then Apply.
        d.CurrentList()->SelectRow(1);
        QTest::mouseClick(dynamic_cast<QPushButton*>(d.Item(CToolbarCustomizeDlg::IDC_REMOVE)), Qt::LeftButton);
        QTest::mouseClick(dynamic_cast<QPushButton*>(d.Item(CToolbarCustomizeDlg::IDC_APPLY)), Qt::LeftButton);
        EXPECT_EQ(Recreates(), 1);
        EXPECT_TRUE(d.IsOpen());
        d.CurrentList()->SelectRow(0);
        dialog.PressButton(CToolbarCustomizeDlg::IDC_REMOVE);  // after Apply: dropped by Close
        dialog.PressButton(2);
    });
    frame->OpenCustomizeToolbarDlg();
    EXPECT_EQ(Recreates(), 1);
    EXPECT_EQ(settings.ToolbarLayout, (std::vector<std::string>{"Report", "Flip/Rotate", "Mag2x"}));
    EXPECT_EQ(Button(2), "Flip/Rotate");
}

TEST_F(CustomizeDlgTest, DropsMoveAddAndRemoveRowsAndTheLastButtonStays)
{
    answers.Answer(CToolbarCustomizeDlg::kTemplateId, [&](Dialog& dialog) {
        auto& d = dynamic_cast<CToolbarCustomizeDlg&>(dialog);
        platform::ReportList* current = d.CurrentList();
        platform::ReportList* available = d.AvailableList();
        // The same available entry dropped twice: two buttons, the catalogue keeps its rows.
        available->SelectRow(AvailableRow("MagFit"));
        d.DropItem(available, current, 1);
        available->SelectRow(AvailableRow("MagFit"));
        d.DropItem(available, current, -1);  // no drop row: the end
        EXPECT_EQ(Keys(d),
                  (std::vector<std::string>{"Report", "MagFit", "Separator", "Flip/Rotate", "Mag2x", "MagFit"}));
        EXPECT_EQ(available->Model().RowCount(), 47);
        EXPECT_EQ(current->SelectedRow(), 5);
        // Within the current list: the first row dropped on row 3 lands before the row that was there.
        current->SelectRow(0);
        d.DropItem(current, current, 3);
        EXPECT_EQ(Keys(d),
                  (std::vector<std::string>{"MagFit", "Separator", "Report", "Flip/Rotate", "Mag2x", "MagFit"}));
        // Out of the current list: the button goes.
        current->SelectRow(1);
        d.DropItem(current, available, 0);
        EXPECT_EQ(Keys(d), (std::vector<std::string>{"MagFit", "Report", "Flip/Rotate", "Mag2x", "MagFit"}));
        EXPECT_EQ(available->Model().RowCount(), 47);
        // One button left: neither Remove nor a drag out takes it.
        while (d.WorkingCopy().size() > 1) {
            current->SelectRow(0);
            dialog.PressButton(CToolbarCustomizeDlg::IDC_REMOVE);
        }
        current->SelectRow(0);
        dialog.PressButton(CToolbarCustomizeDlg::IDC_REMOVE);
        d.DropItem(current, available, -1);
        EXPECT_EQ(d.WorkingCopy().size(), 1u);
        dialog.PressButton(2);
    });
    frame->OpenCustomizeToolbarDlg();
    EXPECT_EQ(settings.ToolbarLayout, (std::vector<std::string>{"Report", "Separator", "Flip/Rotate", "Mag2x"}));
}

// Sends a drag's move and drop events to a list's viewport at the row, as Qt's drag loop does.
void DragTo(platform::ReportList* list, int row)
{
    const QRect rect = row >= 0 ? list->visualRect(list->model()->index(row, 1)) : QRect();
    const QPoint point = row >= 0 ? rect.center() : QPoint(5, list->viewport()->height() - 3);
    QMimeData mime;
    mime.setData(CToolbarCustomizeDlg::kDragFormat, "0");
    QDragEnterEvent enter(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QDropEvent drop(QPointF(point), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
}

TEST_F(CustomizeDlgTest, DragAndDropBetweenAndWithinTheListsWithTheRowsPicture)
{
    answers.Answer(CToolbarCustomizeDlg::kTemplateId, [&](Dialog& dialog) {
        auto& d = dynamic_cast<CToolbarCustomizeDlg&>(dialog);
        dialog.resize(700, 500);
        dialog.show();
        Pump();
        platform::ReportList* current = d.CurrentList();
        platform::ReportList* available = d.AvailableList();
        // The drag image: the row's picture and its text.
        const QImage image = d.DragImage(available, AvailableRow("WindowLevel")).toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(image.width(), 36);
        // The window/level picture (cell 9 of the strip) stands somewhere in the left part,
        // every one of its opaque pixels.
        const QImage cell = QImage(":/imageframe/toolbar.png").copy(9 * 32, 0, 32, 21);
        const QImage shown = image.convertToFormat(QImage::Format_RGB32);
        bool found = false;
        for (int oy = 0; oy + 21 <= shown.height() && !found; ++oy)
            for (int ox = 0; ox + 32 <= std::min(shown.width(), 40) && !found; ++ox) {
                bool same = true;
                for (int y = 0; y < 21 && same; ++y)
                    for (int x = 0; x < 32 && same; ++x) {
                        const QRgb want = cell.pixel(x, y) | 0xff000000u;
                        same = want == 0xffffffffu || (shown.pixel(ox + x, oy + y) | 0xff000000u) == want;
                    }
                found = same;
            }
        EXPECT_TRUE(found);

        // Available to current on row 1.
        ASSERT_TRUE(d.BeginDrag(available, AvailableRow("MagFit")));
        DragTo(current, 1);
        EXPECT_EQ(Keys(d), (std::vector<std::string>{"Report", "MagFit", "Separator", "Flip/Rotate", "Mag2x"}));
        EXPECT_EQ(d.DragSource(), nullptr);
        // Within the current list, onto the last row.
        ASSERT_TRUE(d.BeginDrag(current, 0));
        DragTo(current, 4);
        EXPECT_EQ(Keys(d), (std::vector<std::string>{"MagFit", "Separator", "Flip/Rotate", "Report", "Mag2x"}));
        // Out to the available list.
        ASSERT_TRUE(d.BeginDrag(current, 1));
        DragTo(available, 3);
        EXPECT_EQ(Keys(d), (std::vector<std::string>{"MagFit", "Flip/Rotate", "Report", "Mag2x"}));
        EXPECT_EQ(available->Model().RowCount(), 47);

        // Hovering at the available list's last visible row scrolls it one row a tick.
        ASSERT_TRUE(d.BeginDrag(available, 0));
        const int bottom = available->indexAt(QPoint(5, available->viewport()->height() - 2)).row();
        ASSERT_GT(bottom, 0);
        QMimeData mime;
        mime.setData(CToolbarCustomizeDlg::kDragFormat, "0");
        const QPoint point = available->visualRect(available->model()->index(bottom, 1)).center();
        QDragEnterEvent enter(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(available->viewport(), &enter);
        QDragMoveEvent move(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(available->viewport(), &move);
        EXPECT_EQ(d.ScrollDirection(), 1) << bottom << " at " << point.y() << " of " << available->viewport()->height();
        const int before = available->verticalScrollBar()->value();
        d.OnDragTimer();
        EXPECT_GT(available->verticalScrollBar()->value(), before);
        dialog.PressButton(2);
    });
    frame->OpenCustomizeToolbarDlg();
}

}  // namespace
