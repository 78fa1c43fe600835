// The frame's report and order panes on a real frame under the offscreen platform, with a
// patient whose cached report and order files are real files in a temporary folder.

#include "browser/BrowserMessages.h"
#include "imaging/StructuredReport.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "browser/PatientFormView.h"
#include "platform/ui/CmdUI.h"
#include "platform/ui/HtmlPane.h"
#include "tests/frames/FrameTestSupport.h"

#include <QPrinter>
#include <QTabBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Holds one frame with one patient and one study. The accession number ACC1 names the files that a
// test writes into dir_, such as ACC1.rpt and ACC1.ord. patient_ and study_ are plain pointers
// into the list handed to the patient view, so they must not be used after a test sets another
// list.
class BaseFrameReportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the folder name, so a report written by one test is not found
        // by the next.
        dir_ = std::filesystem::temp_directory_path() /
               ("vq_frame_reports_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        frame_ = env_.Make(0);
        ASSERT_NE(frame_, nullptr);
        auto patients = std::make_unique<Allpatients>();
        patient_ = patients->AddPatient(
            std::make_unique<APatient>(CObjID("SRV", CFacility(), "PID7"), dir_.string() + "/", ""));
        // A name that looks like markup: if it reached the pane unescaped, it would vanish from
        // the plain text that the tests read.
        patient_->PatientName = "<script>x</script>";
        // The lower-case letter matters: the text report test expects "Other" for it.
        patient_->PatientSex = "f";
        patient_->PatientDOB = "19500102";
        auto study = std::make_unique<AStudy>();
        study->id = CObjID("SRV", CFacility(), "1.2.3");
        study->StudyKey = "key-1";
        study->AccessionNumber = "ACC1";
        study_ = patient_->AddStudy(std::move(study));
        // Moving the list hands over ownership without moving the patient or study, so the
        // pointers taken above stay valid.
        frame_->GetPatientView()->SetPatients(std::move(patients));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Replaces the file's earlier content. Binary mode keeps line ends and zero bytes as given,
    // and the stream closes on return, so a message sent next finds the complete file.
    void Write(const std::string& name, const std::string& content)
    {
        std::ofstream out(dir_ / name, std::ios::binary);
        out << content;
    }
    // Gives the text as rendered: tags are gone and escaped characters are plain again.
    // Current().text, in contrast, still holds the markup.
    std::string ReportText() const { return frame_->GetReportView()->Pane()->toPlainText().toStdString(); }
    // Puts study_ into lParam; the meaning of wParam depends on the message. The tests check the
    // panes right after the call, without waiting.
    void Send(platform::UINT message, platform::WPARAM wParam)
    {
        platform::SendMessage(frame_->Messages().Handle(), message, wParam, reinterpret_cast<platform::LPARAM>(study_));
    }

    vqbaseframe::FrameEnvironment env_;
    std::filesystem::path dir_;
    CBaseFrame* frame_ = nullptr;
    APatient* patient_ = nullptr;
    AStudy* study_ = nullptr;
};

TEST_F(BaseFrameReportsTest, NoContentGivesTheSingleNoReportItem)
{
    // Flag "false", and a flag with no readable text: both give the placeholder alone.
    for (const char* flag : {"false", "true"}) {
        // No ACC1.rpt is written here, so "true" promises a report that cannot be read. The second
        // round also shows that a repeated message replaces the items: the count stays 1.
        study_->Reports = flag;
        Send(RWM_SHOW_REPORT_MSG(), 0);
        EXPECT_EQ(frame_->GetViewMode(), 2);
        ASSERT_EQ(frame_->GetReportView()->ItemCount(), 1) << flag;
        EXPECT_EQ(frame_->GetReportView()->Current().text, "No Report");
        EXPECT_EQ(frame_->GetReportView()->Current().kind, 0);
    }
}

TEST_F(BaseFrameReportsTest, TextReportComesBeforeTheStructuredReportAndShowsNamesAsText)
{
    study_->Reports = "true";
    // The dashed line separates two parts of the report. It should come out as a heading, with the
    // bare word in a span and no dashes inside it.
    Write("ACC1.rpt", "FINDINGS: none\n------------------------Addendum----------------------------\nlate note\n");
    auto structured = std::make_unique<CStructuredReport>();
    structured->headerHtml = "<p>CAD</p>";
    structured->contentHtml = "<p>mass 3 mm</p>";
    study_->structuredReports.push_back(std::move(structured));

    Send(RWM_SHOW_REPORT_MSG(), 0);
    CReportFormView& view = *frame_->GetReportView();
    ASSERT_EQ(view.ItemCount(), 2);
    // Kind 0 is the text from the file and kind 1 the structured report; the text is the item
    // shown first.
    EXPECT_EQ(view.Current().kind, 0);
    EXPECT_NE(view.Current().text.find("<span>Addendum</span>"), std::string::npos) << view.Current().text;
    const std::string shown = ReportText();
    EXPECT_NE(shown.find("<script>x</script>"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Other"), std::string::npos) << shown;  // sex "f"
    EXPECT_NE(shown.find("late note"), std::string::npos);
    // Selecting an item changes the pane, so the text is read again; shown still holds the first
    // item's text.
    view.SelectReportItem(1);
    EXPECT_EQ(view.Current().kind, 1);
    EXPECT_NE(ReportText().find("mass 3 mm"), std::string::npos);
}

TEST_F(BaseFrameReportsTest, LoadSkipsTheShownStudyOnlyWhenAsked)
{
    study_->Reports = "true";
    Write("ACC1.rpt", "first text\n");
    Send(RWM_SHOW_REPORT_MSG(), 0);
    ASSERT_NE(ReportText().find("first text"), std::string::npos);
    EXPECT_EQ(frame_->GetReportStudy(), study_);

    // The file changes while its study stays on show, so the pane's text tells whether it was read
    // again: wParam 1 keeps "first text", wParam 0 brings "second text".
    Write("ACC1.rpt", "second text\n");
    Send(RWM_LOAD_REPORT_MSG(), 1);
    EXPECT_NE(ReportText().find("first text"), std::string::npos);
    Send(RWM_LOAD_REPORT_MSG(), 0);
    EXPECT_NE(ReportText().find("second text"), std::string::npos) << ReportText();

    // A reload of the list leaves no dangling study: the key finds none.
    frame_->GetPatientView()->SetPatients(std::make_unique<Allpatients>());
    study_ = nullptr;
    EXPECT_EQ(frame_->GetReportStudy(), nullptr);
}

TEST_F(BaseFrameReportsTest, ClosedPaneLoadsNothingAndClosingMapsTheViewModes)
{
    study_->Reports = "true";
    Write("ACC1.rpt", "text\n");
    // The flag is set and the file exists, so a count of 0 can come only from the view mode.
    for (int mode : {1, 3}) {
        frame_->SetViewMode(mode);
        frame_->LoadStudyReport(study_);
        EXPECT_EQ(frame_->GetReportView()->ItemCount(), 0) << mode;
    }
    frame_->SetViewMode(2);
    EXPECT_EQ(frame_->LoadStudyFloatingReport(nullptr), 1);
    // Pairs of the mode before and after closing: 2, 7 and 8 go to 1, 3 and 4, while 5, the order
    // pane's mode, is left as it is.
    const std::pair<int, int> closes[] = {{2, 1}, {7, 3}, {8, 4}, {5, 5}};
    for (const auto& [from, to] : closes) {
        frame_->SetViewMode(from);
        platform::SendMessage(frame_->Messages().Handle(), CReportFormView::CloseMessage(), 0, 0);
        EXPECT_EQ(frame_->GetViewMode(), to) << from;
    }
}

TEST_F(BaseFrameReportsTest, ImageLayoutShowsTheReportInTheFloatingWindowAndPrintFollowsIt)
{
    study_->Reports = "true";
    Write("ACC1.rpt", "floating findings\n");
    env_.settings.floatingreport = true;
    frame_->SetViewMode(3);
    platform::ui::CmdUI before(32833, nullptr, nullptr);
    frame_->OnUpdatePrintReport(before);
    // Enabled() is an optional, so this comparison also fails if the handler sets no state at all.
    EXPECT_EQ(before.Enabled(), std::optional<bool>(false));

    Send(RWM_SHOW_REPORT_MSG(), 372);
    EXPECT_EQ(frame_->GetViewMode(), 3);
    CFloatingReport& floating = frame_->GetFloatingReport();
    EXPECT_TRUE(floating.m_bCreated);
    EXPECT_TRUE(floating.isVisible());
    EXPECT_EQ(floating.TabCount(), 1);
    // The report view holds the item as well, although the frame stays in mode 3 and the floating
    // window does the showing.
    EXPECT_EQ(frame_->GetReportView()->ItemCount(), 1);
    EXPECT_EQ(frame_->GetReportStudy(), study_);
    platform::ui::CmdUI after(32833, nullptr, nullptr);
    frame_->OnUpdatePrintReport(after);
    EXPECT_EQ(after.Enabled(), std::optional<bool>(true));
    env_.settings.floatingreport = false;
}

TEST_F(BaseFrameReportsTest, OrderIsReadUpToItsZeroByteAndEscaped)
{
    EXPECT_EQ(frame_->GetOrderdata(study_), "No Order");
    study_->Orders = "true";
    EXPECT_EQ(frame_->GetOrderdata(study_), "No Data");
    // The length is given because a string made from the bare literal would end at the first zero.
    // 9 + 1 + 13 characters come before that zero; with the zero, the 7 of "ignored" and the
    // literal's own terminator that makes 32, the whole array.
    Write("ACC1.ord", std::string("CT <head>\nwith contrast\0ignored", 32));
    EXPECT_EQ(frame_->GetOrderdata(study_), "CT <head>\nwith contrast");
    Send(RWM_SHOW_ORDER_MSG(), 0);
    EXPECT_EQ(frame_->GetViewMode(), 5);
    const std::string shown = frame_->GetOrderView()->Pane()->toPlainText().toStdString();
    EXPECT_NE(shown.find("CT <head>"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("ignored"), std::string::npos);
    platform::SendMessage(frame_->Messages().Handle(), COrderFormView::CloseMessage(), 0, 0);
    EXPECT_EQ(frame_->GetViewMode(), 1);
}

TEST_F(BaseFrameReportsTest, PrintingTheReportWritesAPdfThroughThePrintPrompt)
{
    study_->Reports = "true";
    Write("ACC1.rpt", "printable findings\n");
    const std::string pdf = (dir_ / "report.pdf").string();
    int prompts = 0;
    // Stands in for the print dialog: it directs the printer to a file, and returning true lets
    // the printing go on.
    platform::HtmlPane::SetPrintPrompt([&](QPrinter& printer, QWidget*) {
        ++prompts;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    });
    // Without the report pane the command does nothing.
    frame_->OnCommand(32833);
    frame_->OnPrintReport();
    EXPECT_EQ(prompts, 0);
    Send(RWM_SHOW_REPORT_MSG(), 0);
    frame_->OnPrintReport();
    // The prompt is static and the lambda refers to local variables, so it must be removed before
    // the test returns. Only non-fatal checks may stand between setting and clearing it.
    platform::HtmlPane::SetPrintPrompt({});
    EXPECT_EQ(prompts, 1);
    std::ifstream in(pdf, std::ios::binary);
    // If the file is missing or too short, zero bytes remain here and the comparison fails.
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
}

}  // namespace
