// The image-format dialog through its layout, answered by a script, and through the frame's
// command on MR_small.dcm: the grid read from the up-down controls, typed numbers outside 1..25
// taken as the nearest end, a text that is no number as the value it opened with.

#include "imageframe/FormatImageDlg.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/UpDown.h"
#include "tests/imageframe/ImageFrameTestSupport.h"

#include <QLineEdit>

namespace {

// Drives the image-format dialog by writing text into its two edits, stepping their up-down
// controls and pressing OK from a script. Two tests use the dialog alone, with m_nColumns and
// m_nRows set before DoModal as opening values and read afterwards as the result. The frame test
// loads an image, sends the command through the view tree and checks that the clamped grid reaches
// the selected window.
void FormatImageType(platform::ui::Dialog& dialog, const char* columns, const char* rows)
{
    platform::GetDlgItemAs<QLineEdit>(dialog, CFormatImageDlg::IDC_COLUMNS)->setText(columns);
    platform::GetDlgItemAs<QLineEdit>(dialog, CFormatImageDlg::IDC_ROWS)->setText(rows);
}

TEST(FormatImageDlg, ReadsTheGridClampedIntoItsRange)
{
    struct Case {
        const char* columns;
        const char* rows;
        int wantColumns;
        int wantRows;
    };
    // In the first case 0 rises to 1 and 99 falls to 25. "x" and the empty text give back the
    // opening 3 columns and 2 rows. "-4" still fits the two-character limit of the edit, and is
    // then raised to 1.
    const Case cases[] = {
        {"0", "99", 1, 25}, {"x", "25", 3, 25}, {"7", "", 7, 2}, {"1", "1", 1, 1}, {"-4", "30", 1, 25},
    };
    for (const Case& c : cases) {
        platform::ui::ScriptedDialogAnswerer answerer;
        int maxLength = 0;
        std::string shownColumns;
        std::string shownRows;
        answerer.Answer(CFormatImageDlg::IDD, [&](platform::ui::Dialog& dialog) {
            auto* columns = platform::GetDlgItemAs<QLineEdit>(dialog, CFormatImageDlg::IDC_COLUMNS);
            maxLength = columns->maxLength();
            shownColumns = columns->text().toStdString();
            shownRows = platform::GetDlgItemAs<QLineEdit>(dialog, CFormatImageDlg::IDC_ROWS)->text().toStdString();
            FormatImageType(dialog, c.columns, c.rows);
            dialog.PressButton(platform::IDOK);
        });
        CFormatImageDlg dialog;
        // The opening values differ from each other, so a fallback that mixed up columns and rows
        // would show.
        dialog.m_nColumns = 3;
        dialog.m_nRows = 2;
        ASSERT_EQ(dialog.DoModal(), platform::IDOK);
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Image Format");
        EXPECT_EQ(shownColumns, "3");
        EXPECT_EQ(shownRows, "2");
        EXPECT_EQ(maxLength, 2);
        EXPECT_EQ(dialog.m_nColumns, c.wantColumns) << c.columns;
        EXPECT_EQ(dialog.m_nRows, c.wantRows) << c.rows;
    }
}

TEST(FormatImageDlg, TheUpDownsStopAtTheEnds)
{
    platform::ui::ScriptedDialogAnswerer answerer;
    std::string low;
    std::string high;
    answerer.Answer(CFormatImageDlg::IDD, [&](platform::ui::Dialog& dialog) {
        auto* columns = platform::GetDlgItemAs<platform::UpDown>(dialog, CFormatImageDlg::IDC_COLUMNS_SPIN);
        auto* rows = platform::GetDlgItemAs<platform::UpDown>(dialog, CFormatImageDlg::IDC_ROWS_SPIN);
        // From 2, a step of -5 would reach -3 and is held at 1; the rows' step of 40 would reach
        // 42 and is held at 25.
        columns->Step(-5);
        rows->Step(40);
        // Read before OK is pressed, so these texts show the up-down itself stopping at the end,
        // not the clamping of the result.
        low = columns->Buddy()->text().toStdString();
        high = rows->Buddy()->text().toStdString();
        dialog.PressButton(platform::IDOK);
    });
    CFormatImageDlg dialog;
    dialog.m_nColumns = 2;
    dialog.m_nRows = 2;
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(low, "1");
    EXPECT_EQ(high, "25");
    EXPECT_EQ(dialog.m_nColumns, 1);
    EXPECT_EQ(dialog.m_nRows, 25);
}

class FormatImageFrameTest : public vqframe::FrameFixture {
protected:
    // The frame shows a patient that came from files. As a member of this derived class, files is
    // destroyed before the members of the base, so the frame is dropped here while files still
    // exists.
    void TearDown() override
    {
        frame.reset();
        vqframe::FrameFixture::TearDown();
    }
    vqframe::FileTree files;
};

TEST_F(FormatImageFrameTest, TheCommandAppliesTheClampedGrid)
{
    VQ_REQUIRE_TESTDATA();
    APatient* patient = files.Add(vqtest::TestDataDir() / "MR_small.dcm");
    ASSERT_NE(patient, nullptr);
    ASSERT_NE(frame->RefreshAcivePatient(patient, patient->studies.front().get(), nullptr, false, false), nullptr);
    frame->RenderActivePatient("");
    ASSERT_TRUE(frame->IsActiveTreeStruct());
    platform::ui::ScriptedDialogAnswerer answerer;
    answerer.Answer(CFormatImageDlg::IDD, [](platform::ui::Dialog& dialog) {
        // Both numbers lie outside the range, so the window must receive 25 columns and 1 row.
        FormatImageType(dialog, "99", "0");
        dialog.PressButton(platform::IDOK);
    });
    ASSERT_TRUE(frame->GetTree()->ImageTool(36023, &frame->GetTree()->params));
    AWindow* window = frame->GetSelectedWindow();
    EXPECT_EQ(window->layoutType, 5);
    EXPECT_EQ(window->columns, 25);
    EXPECT_EQ(window->rows, 1);
    // Exactly one entry: the command opened the dialog once.
    EXPECT_EQ(answerer.Shown(), std::vector<int>{CFormatImageDlg::IDD});
}

}  // namespace
