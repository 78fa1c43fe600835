// The composed pages of the order and report panes and their link rule, on real files: the
// built-in templates' cells and styles, the header's placeholders filled from the study as
// dcmdump reads MR_small.dcm (HTML-escaped), the link table (what reaches the desktop, what is
// refused and logged, the page unchanged), and the documents of attachment tabs.

#include "browser/ReportPage.h"
#include "platform/PlatformLog.h"
#include "platform/ui/HtmlDocument.h"
#include "tests/browser/ReportTestSupport.h"
#include "tests/common/LogCapture.h"

#include <QUrl>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using vqtest::DcmdumpAttribute;

// Both templates are checked through the parsed document as well as the raw text: the cells are
// found by id, while the styles are searched as plain substrings. A changed colour, margin or
// class name in a template therefore fails here even if the page still composes.
TEST(ReportPage, BuiltInTemplatesHoldBothCellsAndTheirStyles)
{
    for (const int id : {CReportPage::kOrderTemplate, CReportPage::kReportTemplate}) {
        const std::string& page = CReportPage::BuiltInTemplate(id);
        platform::HtmlDocument document(page);
        EXPECT_EQ(document.InnerHtmlById("orderfor"), "") << id;
        EXPECT_EQ(document.InnerHtmlById("order"), "") << id;
        for (const char* text : {"#FBEDDD", "margin: 8px", ".title", ".smalltitle", ".border", "#787878"})
            EXPECT_NE(page.find(text), std::string::npos) << id << " " << text;
        // Two booleans are compared, so the check works both ways: the report template must have
        // the marker and the order template must not.
        EXPECT_EQ(page.find("addendum-line") != std::string::npos, id == CReportPage::kReportTemplate);
    }
    // An id that belongs to neither template gives an empty page instead of an error.
    EXPECT_TRUE(CReportPage::BuiltInTemplate(172).empty());
    // The header and body go in as markup: the b and p tags come back from the cells as they went
    // in. Without a study Compose still fills both cells.
    const std::string composed = CReportPage::Compose(CReportPage::BuiltInTemplate(CReportPage::kReportTemplate),
                                                      "<b>Head</b>", "<p>Findings</p>", nullptr);
    platform::HtmlDocument document(composed);
    EXPECT_EQ(document.InnerHtmlById("orderfor"), "<b>Head</b>");
    EXPECT_EQ(document.InnerHtmlById("order"), "<p>Findings</p>");
    // A template without the cells is shown as it is.
    EXPECT_EQ(CReportPage::Compose("<p>plain</p>", "h", "b", nullptr), "<p>plain</p>");
    // Empty texts leave a template's own cells as they are.
    const std::string own = "<td id=\"orderfor\">Site {PatientName}</td><td id=\"order\">Site body</td>";
    // The placeholder inside the template's own cell also survives: with no header text and no
    // study, nothing in the page is rewritten.
    EXPECT_EQ(CReportPage::Compose(own, "", "", nullptr), own);
}

TEST(ReportPage, HeaderPlaceholdersTakeTheStudysValuesHtmlEscaped)
{
    ASSERT_TRUE(vqtest::HaveTestData());
    vqtest::TempDir dir;
    vqtest::LogCapture log{dir};
    // The expected name comes from an outside reader. DcmdumpAttribute returns an empty string
    // when the tool gives no bracketed value or does not finish in time, so the assertion that
    // follows stops the test before an empty name could match an unfilled placeholder.
    const std::string name = DcmdumpAttribute(vqtest::TestDataDir() / "MR_small.dcm", "PatientName");
    ASSERT_FALSE(name.empty());
    vqtest::ListedPatient listed(name);
    // The header uses both placeholder spellings, braces and square brackets. With the study of
    // ListedPatient, "[AccessionNumber]" becomes "ACC42", while the same "{PatientName}" given as
    // the body has to stay literal.
    const std::string page =
        CReportPage::Compose(CReportPage::BuiltInTemplate(CReportPage::kOrderTemplate),
                             "<b>{PatientName}</b> [AccessionNumber]", "{PatientName}", listed.study);
    platform::HtmlDocument document(page);
    EXPECT_EQ(document.InnerHtmlById("orderfor"), "<b>" + platform::HtmlEscape(name) + "</b> ACC42");
    // Only the header is filled.
    EXPECT_EQ(document.InnerHtmlById("order"), "{PatientName}");
    // The name is changed on the patient that owns the study, and the same study pointer is passed
    // again. Compose must therefore read the name through the study at each call.
    listed.patient->PatientName = "O'Neil <script>&";
    platform::HtmlDocument escaped(CReportPage::Compose(CReportPage::BuiltInTemplate(CReportPage::kOrderTemplate),
                                                        "{PatientName}", "", listed.study));
    EXPECT_EQ(escaped.InnerHtmlById("orderfor"), platform::HtmlEscape("O'Neil <script>&"));
    // The line above would also pass if HtmlEscape returned its input unchanged, so this one
    // checks on its own that no raw tag opener is left.
    EXPECT_EQ(escaped.InnerHtmlById("orderfor")->find('<'), std::string::npos);
}

// Each link goes through the pane's policy and ends in one of three ways: one recorded open, a
// refusal with a log line, or, for an anchor, neither. Two separate logs are watched, because a
// refusal may be written to the platform's sink or to this program's log.
TEST(ReportPage, LinksLeaveOnlyThroughTheShellAndThePageStays)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log{dir};
    std::vector<std::string> platformLines;
    // The sink holds a reference to a local vector, so it has to be taken out again before the
    // test returns.
    platform::SetLogSink([&](platform::LogLevel, const std::string& line) { platformLines.push_back(line); });
    vqtest::RecordedOpens opens;
    const fs::path allowed = dir / "cache";
    const fs::path outside = dir / "elsewhere";
    fs::create_directories(allowed);
    fs::create_directories(outside);
    platform::RegisterAllowedFolder(allowed.string());
    // The two letters have the same name and content, so only their folder can explain why one
    // opens and the other does not. The script lies in the allowed folder and is still refused:
    // the folder alone is not enough.
    vqtest::WriteFile(allowed / "letter.pdf", "%PDF-1.4\n%%EOF\n");
    vqtest::WriteFile(outside / "letter.pdf", "%PDF-1.4\n%%EOF\n");
    vqtest::WriteFile(allowed / "run.sh", "#!/bin/sh\necho hi\n");

    platform::HtmlPane pane("Report Details");
    pane.SetLinkPolicy([](const std::string& url) { return CReportPage::LinkAction(url, {}); });
    pane.ShowHtml(CReportPage::Compose(CReportPage::BuiltInTemplate(CReportPage::kReportTemplate), "Head",
                                       "<a name=\"end\">end</a>", nullptr));
    // The reference is the pane's own HTML after loading, not the composed string, since Qt
    // rewrites markup when it stores a document.
    const QString shown = pane.toHtml();
    const auto file = [](const fs::path& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString();
    };
    struct Case {
        std::string link;
        bool reachesDesktop;
    };
    const Case cases[] = {
        {"https://example.org/report?id=1", true},
        {"http://example.org/", true},
        {"mailto:radiology@example.org", true},
        {file(allowed / "letter.pdf"), true},
        {file(outside / "letter.pdf"), false},
        {file(allowed / "run.sh"), false},
        {"javascript:alert(1)", false},
        {"smb://server/share/file.pdf", false},
        {"#end", false},
    };
    for (const Case& c : cases) {
        // Both recorders are emptied for each case, but the program's log keeps growing, so its
        // text is compared with a copy taken just before the click.
        opens.opened.clear();
        platformLines.clear();
        const std::string before = log.Text();
        pane.FollowLink(QUrl(QString::fromStdString(c.link)));
        // The exact count also catches a link that is opened twice.
        EXPECT_EQ(opens.opened.size(), c.reachesDesktop ? 1u : 0u) << c.link;
        // The comparison is made on parsed URLs, so a different spelling of the same address is no
        // failure. The test for an empty list keeps the index valid when the count above was
        // already wrong.
        if (c.reachesDesktop && !opens.opened.empty())
            EXPECT_EQ(QUrl(QString::fromStdString(opens.opened[0])), QUrl(QString::fromStdString(c.link))) << c.link;
        // Every refusal leaves a line in a log (the shell's or this program's); an anchor is no refusal.
        const bool logged = !platformLines.empty() || log.Text() != before;
        // This also demands silence in the other direction: a link that is opened, or the anchor,
        // must not write a line.
        EXPECT_EQ(logged, !c.reachesDesktop && c.link != "#end") << c.link;
        EXPECT_EQ(pane.toHtml(), shown) << c.link;
    }
    platform::UnregisterAllowedFolder(allowed.string());
    platform::SetLogSink({});
}

// A document is handled in two steps: it is either shown in the pane as text or HTML, or replaced
// by a page that names it. The files are told apart by name and content only, as none is opened by
// the desktop here.
TEST(ReportPage, DocumentsOfAttachmentTabs)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log{dir};
    vqtest::RecordedOpens opens;
    platform::RegisterAllowedFolder(dir.str());
    vqtest::WriteFile(dir / "scan.pdf", "%PDF-1.4\n%%EOF\n");
    vqtest::WriteFile(dir / "tool.sh", "#!/bin/sh\nrm -rf /\n");
    vqtest::WriteFile(dir / "viewer.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n");
    vqtest::WriteFile(dir / "notes.txt", "Findings in plain text.\n");
    vqtest::WriteFile(dir / "page.html", "<html><body><p>An HTML attachment</p></body></html>");

    EXPECT_NE(CReportPage::DocumentLinkPage((dir / "scan.pdf").string()).find(">Open</a>"), std::string::npos);
    for (const char* name : {"tool.sh", "viewer.desktop"}) {
        EXPECT_EQ(CReportPage::DocumentLinkPage((dir / name).string()).find("<a "), std::string::npos) << name;
        EXPECT_FALSE(CReportPage::IsViewableDocument((dir / name).string())) << name;
    }

    platform::HtmlPane pane("Report Details");
    // One pane serves all four documents, and the exact comparisons show that each call replaces
    // the former content instead of adding to it.
    CReportPage::ShowDocument(pane, (dir / "notes.txt").string());
    EXPECT_EQ(pane.toPlainText().toStdString(), "Findings in plain text.\n");
    CReportPage::ShowDocument(pane, (dir / "page.html").string());
    EXPECT_EQ(pane.toPlainText().toStdString(), "An HTML attachment");
    CReportPage::ShowDocument(pane, (dir / "tool.sh").string());
    EXPECT_NE(pane.toPlainText().toStdString().find("tool.sh cannot be shown."), std::string::npos);
    CReportPage::ShowDocument(pane, (dir / "scan.pdf").string());
    EXPECT_NE(pane.toPlainText().toStdString().find("scan.pdf"), std::string::npos);
    // Showing the PDF's page must not open it; that would take a click on its link.
    EXPECT_TRUE(opens.opened.empty());
    // Nothing here made a file executable.
    struct stat info {};
    // The structure starts zeroed, so a failed stat would make the mode check below pass. The mask
    // 0111 covers the execute bits of owner, group and others.
    ASSERT_EQ(::stat((dir / "tool.sh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0u);
    platform::UnregisterAllowedFolder(dir.str());
}

}  // namespace
