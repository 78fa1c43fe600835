// The report pane on the offscreen platform with a real settings object: tab titles by kind, a
// repeated file item, the template file beside the program against the built-in page, the link
// rule, attachments, tab changes and printing after the patient list deleted its study, and the
// close request to the frame.

#include "browser/ReportFormView.h"

#include "platform/ui/HtmlPane.h"
#include "tests/browser/PaneLinkCases.h"
#include "tests/browser/ReportTestSupport.h"
#include "tests/common/Screenshot.h"
#include "tests/config/UserProfileFixture.h"

#include <QPrinter>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh view that is initialized before it is shown. The fixed width of 640 is
// also what the close button's expected position is worked out from.
class ReportFormViewTest : public vqtest::UserProfileTest {
protected:
    ReportFormViewTest()
    {
        view.resize(640, 420);
        view.OnInitialUpdate();
        view.show();
    }
    std::string PaneText() const { return view.Pane()->toPlainText().toStdString(); }
    // Walks blocks and their fragments in document order and returns the target of the first
    // anchor. A page without one gives an empty string, which is how a test sees that no link is
    // offered.
    std::string FirstLink() const
    {
        const QTextDocument* document = view.Pane()->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    return it.fragment().charFormat().anchorHref().toStdString();
        return {};
    }
    // The program's report template with a header of its own.
    fs::path ReportTemplate() const
    {
        const fs::path file = dir_ / "program" / "report_template.html";
        fs::create_directories(file.parent_path());
        // The first cell holds one placeholder in braces and one in square brackets, so both forms
        // are covered. The text "old" in the second cell must be gone once a report is shown.
        vqtest::WriteFile(file, "<html><body><p>Site report</p><table><tr><td id=\"orderfor\">Patient: "
                                "{PatientName} / [AccessionNumber]</td></tr></table><hr>"
                                "<table><tr><td id=\"order\">old</td></tr></table></body></html>");
        return file;
    }

    // As a member of the derived class, the view is built after the base fixture and destroyed
    // before it.
    CReportFormView view;
};

TEST_F(ReportFormViewTest, TabTitlesCountEachKindApart)
{
    view.AddReportItemNoFile("h", "r1", 0, nullptr);
    view.AddReportItemNoFile("h", "r2", 0, nullptr);
    view.AddReportItemNoFile("h", "s1", 1, nullptr);
    view.AddReportItemNoFile("h", "s2", 1, nullptr);
    view.AddReportFileItem((dir_ / "doc.txt").string(), 3);
    view.AddReportFileItem((dir_ / "a.pdf").string(), 2);
    view.AddReportFileItem((dir_ / "a.pdf").string(), 2);
    // Numbering runs per kind and starts at the second item. Kind 3 is still plain "Report
    // Details" although two items of kind 0 came before it, because the two kinds share a title
    // but not a count.
    const std::vector<std::string> expected = {
        "Report Details", "Report Details #2", "Structured Report Details", "Structured Report Details #2",
        "Report Details", "Attachment"};
    ASSERT_EQ(view.ItemCount(), 6) << "the repeated file keeps one tab";
    ASSERT_EQ(view.Tabs()->count(), 6);
    // The view's own titles and the labels on the tab bar must agree at each index.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(view.TabTitle(i), expected[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(view.Tabs()->tabText(i).toStdString(), expected[static_cast<std::size_t>(i)]) << i;
    }
    view.ClearReports();
    EXPECT_EQ(view.ItemCount(), 0);
    EXPECT_EQ(view.Tabs()->count(), 0);
    view.SelectReportItem(0);  // ignored
}

TEST_F(ReportFormViewTest, TemplateKeepsItsHeaderFilledWithEscapedValues)
{
    // The name contains markup on purpose. Plain text drops tags, so an unescaped name would read
    // "Doe" and the search for "<b>Doe" further down would fail.
    vqtest::ListedPatient listed("<b>Doe");
    view.AddReportItem("<table><tr><td>Header table</td></tr></table>", "<p>No acute findings.</p>",
                       ReportTemplate().string(), 0, listed.study);
    view.SelectReportItem(0);
    EXPECT_NE(PaneText().find("Site report"), std::string::npos) << PaneText();
    EXPECT_NE(PaneText().find("Patient: <b>Doe / ACC42"), std::string::npos) << "the name as text: " << PaneText();
    EXPECT_NE(PaneText().find("No acute findings."), std::string::npos);
    EXPECT_EQ(PaneText().find("Header table"), std::string::npos) << "the given header is not shown";
    EXPECT_EQ(PaneText().find("old"), std::string::npos);
    vqtest::SaveScreenshot("report-pane-template", view);
}

TEST_F(ReportFormViewTest, BuiltInPageShowsTheHeaderTable)
{
    vqtest::ListedPatient listed("Doe^Jane");
    // Placeholders are filled in the given header too, so {PatientName} must come out as Doe^Jane
    // on the built-in page.
    view.AddReportItemNoFile("<table><tr><td>Header table {PatientName}</td></tr></table>", "<p>Impression.</p>", 0,
                             listed.study);
    view.AddReportItem("h", "<p>Fallback.</p>", (dir_ / "missing.html").string(), 0, listed.study);
    view.SelectReportItem(0);
    EXPECT_NE(PaneText().find("Header table Doe^Jane"), std::string::npos) << PaneText();
    EXPECT_NE(PaneText().find("Impression."), std::string::npos);
    // The colour tells the built-in page from a template, which the plain text cannot do. Case is
    // ignored because the hex digits may be written either way.
    EXPECT_NE(view.Pane()->toHtml().indexOf("#fbeddd", 0, Qt::CaseInsensitive), -1) << "the built-in page";
    // A template that cannot be read falls back to the built-in page with the item's header.
    view.SelectReportItem(1);
    EXPECT_NE(PaneText().find("Fallback."), std::string::npos) << PaneText();
    vqtest::SaveScreenshot("report-pane-built-in", view);
}

TEST_F(ReportFormViewTest, LinksFollowThePanesRule)
{
    // One item uses the built-in page and the other a template, so the same link check runs on
    // both ways of making a page. Both pass a null study, which the view must accept.
    view.AddReportItemNoFile("<a name=\"findings\">Head</a>", "<p>Marker text</p>", 0, nullptr);
    view.AddReportItem("", "<p>Template marker</p>", ReportTemplate().string(), 0, nullptr);
    view.SelectReportItem(0);
    vqtest::ExpectPaneLinkRule(*view.Pane(), "Marker text");
    view.SelectReportItem(1);
    vqtest::ExpectPaneLinkRule(*view.Pane(), "Template marker");
}

TEST_F(ReportFormViewTest, AttachmentShowsOpenOnlyForADocument)
{
    vqtest::RecordedOpens opens;
    // The files go into the image directory from the settings, since the pane opens attachments
    // from there.
    const fs::path cache = Data().GetImageDirectoryFullPath();
    fs::create_directories(cache);
    vqtest::WriteFile(cache / "scan.pdf", "%PDF-1.4\n%%EOF\n");
    vqtest::WriteFile(cache / "run.sh", "#!/bin/sh\necho\n");
    view.OnInitialUpdate();  // the cache's folder is the pane's to open from
    view.AddReportFileItem((cache / "scan.pdf").string(), 2);
    view.AddReportFileItem((cache / "run.sh").string(), 2);
    view.SelectReportItem(0);
    const std::string link = FirstLink();
    ASSERT_FALSE(link.empty()) << PaneText();
    view.Pane()->FollowLink(QUrl(QString::fromStdString(link)));
    ASSERT_EQ(opens.opened.size(), 1u);
    // Going back through a local file path keeps the URL scheme and any percent encoding out of
    // the comparison.
    EXPECT_EQ(QUrl(QString::fromStdString(opens.opened[0])).toLocalFile().toStdString(), (cache / "scan.pdf").string());
    view.SelectReportItem(1);
    // Both attachments were added as kind 2, so the file itself decides whether a link appears.
    // The script's name must still be shown.
    EXPECT_TRUE(FirstLink().empty()) << "a script gets no Open link";
    EXPECT_NE(PaneText().find("run.sh"), std::string::npos);
}

TEST_F(ReportFormViewTest, TabsAndPrintingAfterTheListDeletedItsStudy)
{
    const fs::path pdf = dir_ / "printed.pdf";
    // The prompt is set on the class, not on one pane. This one stands in for a dialog: it sends
    // the output to a PDF file and returns true to let printing go ahead.
    platform::HtmlPane::SetPrintPrompt([&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
        return true;
    });
    {
        // Both patients live only in this inner block. The view must therefore take what it needs
        // from a study while the item is added, because reading the study later would touch a
        // destroyed object.
        vqtest::ListedPatient first("Doe^Jane");
        vqtest::ListedPatient second("Roe^Richard");
        view.AddReportItemNoFile("A {PatientName}", "one", 0, first.study);
        view.AddReportItemNoFile("B {PatientName}", "two", 1, second.study);
        view.SelectReportItem(0);
    }
    // The patient list reloaded: its patients and studies are gone.
    QTest::mouseClick(view.Tabs(), Qt::LeftButton, {}, view.Tabs()->tabRect(1).center());
    // The second item was never selected while its study existed, so its name can't come from a
    // page shown earlier.
    EXPECT_NE(PaneText().find("B Roe^Richard"), std::string::npos) << PaneText();
    view.SelectReportItem(0);
    EXPECT_NE(PaneText().find("A Doe^Jane"), std::string::npos) << PaneText();
    // The same tab again shows its item anew.
    view.SelectReportItem(0);
    EXPECT_NE(PaneText().find("A Doe^Jane"), std::string::npos);
    EXPECT_TRUE(view.Print());
    // The prompt holds a reference to the local path, so it has to be removed before this test
    // returns, or a later print would use a dead variable.
    platform::HtmlPane::SetPrintPrompt({});
    const std::string bytes = vqtest::ReadFile(pdf);
    // The size check rules out an empty or cut-off file before the first five bytes are compared
    // with the PDF signature.
    ASSERT_GT(bytes.size(), 500u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
}

TEST_F(ReportFormViewTest, CloseButtonAsksTheFrame)
{
    platform::MessageWindow frame;
    int closes = 0;
    // The frame counts close messages. The view knows it only by the handle set below, so the
    // click has to travel as a message.
    frame.OnMessage(CReportFormView::CloseMessage(), [&](platform::WPARAM, platform::LPARAM) {
        ++closes;
        return platform::LRESULT(0);
    });
    view.SetFrame(frame.Handle());
    QTest::mouseClick(view.CloseButton(), Qt::LeftButton);
    // The count is read right after the click without running an event loop, so the message must
    // arrive during the click, and just once.
    EXPECT_EQ(closes, 1);
    // With a width of 640 the button starts at 618 and, being 18 wide, ends 4 pixels short of the
    // right edge.
    EXPECT_EQ(view.CloseButton()->geometry(), QRect(640 - 22, 1, 18, 16));
}

}  // namespace
