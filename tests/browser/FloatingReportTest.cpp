// The floating report window on the offscreen platform with a real settings object: the tab
// titles, header and body in the built-in template, an on-disk template with the record's
// header, the warning line shown and hidden (from pixels), file tabs and their "Open" link,
// the placement when made, and tab changes after the patient list deleted its studies.

#include "browser/FloatingReport.h"
#include "platform/ui/HtmlPane.h"
#include "platform/ui/Monitors.h"
#include "tests/browser/ReportTestSupport.h"
#include "tests/common/LogCapture.h"
#include "tests/common/Screenshot.h"
#include "tests/config/UserProfileFixture.h"

#include <QImage>
#include <QLabel>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

namespace {

namespace fs = std::filesystem;

// The report window is declared after its frame, so it is destroyed first. The constructor only
// shows the frame, and each test calls CreateOver itself because placement is settled there and
// some tests set the stored rectangle beforehand.
class FloatingReportTest : public vqtest::UserProfileTest {
protected:
    FloatingReportTest()
    {
        // The placement tests depend on this size: without window borders the frame covers 100 to
        // 1000 across and 100 to 800 down.
        frame.setGeometry(100, 100, 900, 700);
        frame.show();
    }
    std::string PaneText() const { return report.Pane()->toPlainText().toStdString(); }
    // The first link's address of the pane's page.
    std::string FirstLink() const
    {
        // The page is walked block by block and then by the runs of equal formatting inside each
        // block, since a link is a property of a run's character format. An empty result means
        // that no run is a link, which the file tab test uses to prove that no "Open" was offered.
        const QTextDocument* document = report.Pane()->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    return it.fragment().charFormat().anchorHref().toStdString();
        return {};
    }

    vqtest::LogCapture log{dir_};
    QWidget frame;
    CFloatingReport report;
};

// Numbering goes by kind, not by title. The second kReport tab becomes "Report Details #2", while
// the kDocumentFile tab is the first of its kind and stays plain "Report Details", although two
// tabs already start with those words.
TEST_F(FloatingReportTest, TabTitlesCountTheirKind)
{
    ASSERT_TRUE(report.CreateOver(&frame, 0));
    EXPECT_TRUE(report.m_bCreated);
    EXPECT_FALSE(report.isVisible());
    report.AddReportTabNoFile("h1", "b1", ReportData::kReport, nullptr);
    report.AddReportTabNoFile("h2", "b2", ReportData::kReport, nullptr);
    report.AddReportTabNoFile("h3", "b3", ReportData::kStructuredReport, nullptr);
    report.AddReportFileTab((dir_ / "a.pdf").string(), ReportData::kAttachment);
    report.AddReportFileTab((dir_ / "b.pdf").string(), ReportData::kAttachment);
    report.AddReportFileTab((dir_ / "c.txt").string(), ReportData::kDocumentFile);
    const std::vector<std::string> expected = {"Report Details", "Report Details #2", "Structured Report Details",
                                               "Attachment",     "Attachment #2",     "Report Details"};
    // The window's own list and the tab bar are counted separately, because they are two records
    // of the same tabs and must stay in step when tabs are added and cleared.
    ASSERT_EQ(report.TabCount(), 6);
    ASSERT_EQ(report.Tabs()->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(report.TabTitle(i), expected[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(report.Tabs()->tabText(i).toStdString(), expected[static_cast<std::size_t>(i)]) << i;
    }
    report.ClearTabs();
    EXPECT_EQ(report.TabCount(), 0);
    EXPECT_EQ(report.Tabs()->count(), 0);
    // Index 0 no longer exists after the clearing, so selecting it must leave the current tab at
    // -1.
    report.SelectTab(0);
    EXPECT_EQ(report.CurrentTab(), -1);
}

TEST_F(FloatingReportTest, HeaderAndBodyFillTheTemplatesAndTheUsersTabChangeSelects)
{
    ASSERT_TRUE(report.CreateOver(&frame, 0));
    vqtest::ListedPatient listed("Doe^Jane");
    const fs::path onDisk = dir_ / "report_template.html";
    // The elements with the ids orderfor and order receive the header and the body. Both start
    // with "old", so the test can tell replaced content from content that was merely added to.
    vqtest::WriteFile(onDisk, "<html><body><p>Site template</p><div id=\"orderfor\">old</div><hr>"
                              "<div id=\"order\">old</div></body></html>");
    // This call passes no template path and gets the built-in page. AddReportTab below takes the
    // path of the file on disk. The study fills {PatientName} in both headers.
    report.AddReportTabNoFile("Report of {PatientName}", "<p>No acute findings.</p>", ReportData::kReport,
                              listed.study);
    report.AddReportTab("Disk header {PatientName}", "<p>From disk.</p>", onDisk.string(), ReportData::kReport,
                        listed.study);
    report.SelectTab(0);
    EXPECT_EQ(report.CurrentTab(), 0);
    EXPECT_NE(PaneText().find("Report of Doe^Jane"), std::string::npos) << PaneText();
    EXPECT_NE(PaneText().find("No acute findings."), std::string::npos);
    // The tab bar's own change (a person's click) selects the tab the same way.
    report.Tabs()->setCurrentIndex(1);
    EXPECT_EQ(report.CurrentTab(), 1);
    EXPECT_NE(PaneText().find("Site template"), std::string::npos) << PaneText();
    EXPECT_NE(PaneText().find("Disk header Doe^Jane"), std::string::npos) << PaneText();
    EXPECT_NE(PaneText().find("From disk."), std::string::npos);
    // The earlier contents of both elements must be gone. None of the other texts on this page
    // contains "old", so a single hit would mean that a placeholder element survived.
    EXPECT_EQ(PaneText().find("old"), std::string::npos);
    report.resize(600, 400);
    report.show();
    vqtest::SaveScreenshot("floating-report", report);
    // OK hides the window without undoing its creation: m_bCreated stays true.
    report.PressButton(platform::IDOK);
    EXPECT_FALSE(report.isVisible());
    EXPECT_TRUE(report.m_bCreated);
}

TEST_F(FloatingReportTest, WarningLineIsShownAboveTheTabsAndHiddenAgain)
{
    ASSERT_TRUE(report.CreateOver(&frame, 0));
    report.AddReportTabNoFile("Head", "Body", ReportData::kReport, nullptr);
    report.SelectTab(0);
    report.resize(500, 300);
    report.show();
    // Renders the window and counts clearly red pixels in its top 40 rows, where the warning
    // appears. Pure red (255, 0, 0) counts, but a blended edge pixel such as (255, 128, 128) does
    // not, so the count covers only the solid parts of the letters.
    const auto redPixels = [this] {
        const QImage image = report.grab().toImage();
        int red = 0;
        for (int y = 0; y < 40 && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += (c.red() > 150 && c.green() < 90 && c.blue() < 90) ? 1 : 0;
            }
        return red;
    };
    // The position without a warning is kept so that the end of the test can show that hiding the
    // line gives its space back.
    const int tabsTop = report.Tabs()->y();
    EXPECT_EQ(tabsTop, 2);
    EXPECT_EQ(redPixels(), 0);
    report.ShowWarningText(true);
    ASSERT_TRUE(report.Warning()->isVisible());
    EXPECT_EQ(report.Warning()->text().toStdString(), "Please make sure this report belongs to the images shown.");
    // QRect::bottom() is the last row inside the rectangle, so 1 more is the first row below it,
    // followed by a gap of 10. A label with its top at 2 and a height of 16 ends at row 17 and
    // puts the tabs at 28.
    EXPECT_EQ(report.Tabs()->y(), report.Warning()->geometry().bottom() + 1 + 10);
    EXPECT_GT(redPixels(), 30);
    vqtest::SaveScreenshot("floating-report-warning", report);
    report.ShowWarningText(false);
    EXPECT_FALSE(report.Warning()->isVisible());
    EXPECT_EQ(report.Tabs()->y(), tabsTop);
    EXPECT_EQ(redPixels(), 0);
}

TEST_F(FloatingReportTest, FileTabsShowTheirDocumentsAndOnlyADocumentGetsOpen)
{
    // Created before any link is followed, so that each opened address is collected in
    // opens.opened, where the test can count and compare it.
    vqtest::RecordedOpens opens;
    const fs::path cache = Data().GetImageDirectoryFullPath();
    fs::create_directories(cache);
    vqtest::WriteFile(cache / "scan.pdf", "%PDF-1.4\n%%EOF\n");
    vqtest::WriteFile(cache / "run.sh", "#!/bin/sh\necho\n");
    vqtest::WriteFile(cache / "app.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n");
    ASSERT_TRUE(report.CreateOver(&frame, 0));
    // Selecting by key needs no earlier add: on a window without tabs it appends one for the file
    // and makes it current, hence index 0.
    report.SelectReportByKey((cache / "scan.pdf").string(), ReportData::kAttachment);
    EXPECT_EQ(report.CurrentTab(), 0);
    const std::string link = FirstLink();
    ASSERT_FALSE(link.empty());
    report.Pane()->FollowLink(QUrl(QString::fromStdString(link)));
    ASSERT_EQ(opens.opened.size(), 1u) << link;
    // The recorded address is a URL. Turning it back into a local path compares the file itself
    // and not the way the URL spells it.
    EXPECT_EQ(QUrl(QString::fromStdString(opens.opened[0])).toLocalFile().toStdString(), (cache / "scan.pdf").string());
    // A shell script and a desktop entry can start programs, so their pages give the file name but
    // carry no link. The kind is kAttachment as for the PDF, so the difference comes from the file
    // and not from the kind.
    for (const char* name : {"run.sh", "app.desktop"}) {
        report.SelectReportByKey((cache / name).string(), ReportData::kAttachment);
        EXPECT_TRUE(FirstLink().empty()) << name;
        EXPECT_NE(PaneText().find(name), std::string::npos) << name;
    }
    // The same file again is one more tab.
    report.SelectReportByKey((cache / "scan.pdf").string(), ReportData::kAttachment);
    // The tabs are scan.pdf, run.sh, app.desktop and scan.pdf again, which makes four with the
    // last at index 3. The count of opens is still 1 because selecting a tab opens nothing by
    // itself.
    EXPECT_EQ(report.TabCount(), 4);
    EXPECT_EQ(report.CurrentTab(), 3);
    EXPECT_EQ(opens.opened.size(), 1u);

    // An HTML attachment shows itself, and its links follow the same rule as the report pages.
    vqtest::WriteFile(cache / "letter.html", "<html><body><p>Referral letter</p><a href=\"#top\">top</a>"
                                             "<a href=\"run.sh\">script</a></body></html>");
    report.SelectReportByKey((cache / "letter.html").string(), ReportData::kAttachment);
    // Position 0 means that the letter's own text starts the page, with no header or file name put
    // before it.
    EXPECT_EQ(PaneText().find("Referral letter"), 0u) << PaneText();
    // A jump within the page, a relative link to a script and a javascript address must each add
    // nothing to the recorded opens. The https address after them is the only one to arrive, as
    // entry 1.
    for (const char* link : {"#top", "run.sh", "javascript:alert(1)"})
        report.Pane()->FollowLink(QUrl(QString::fromLatin1(link)));
    report.Pane()->FollowLink(QUrl("https://example.org/referral"));
    ASSERT_EQ(opens.opened.size(), 2u);
    EXPECT_EQ(opens.opened[1], "https://example.org/referral");
    // Following the links must also leave the letter in the pane and not replace it with a link's
    // target.
    EXPECT_EQ(PaneText().find("Referral letter"), 0u);
}

TEST_F(FloatingReportTest, StoredPlacementInsideTheFrameIsKeptOutsideItIsCentred)
{
    // The four numbers are left, top, right and bottom, so this is 550 - 150 = 400 wide and 460 -
    // 160 = 300 high, wholly inside the frame.
    Data().floatingreportrect = {150, 160, 550, 460};
    ASSERT_TRUE(report.CreateOver(&frame, 0));
    EXPECT_EQ(report.geometry(), QRect(150, 160, 400, 300));

    // The same size of 400 by 300, but its left edge lies outside the frame, so only the size is
    // kept. For a frame without borders the centred corner is ((100 + 1000 - 400) / 2, (100 + 800
    // - 300) / 2) = (350, 300).
    Data().floatingreportrect = {-100, 0, 300, 300};
    CFloatingReport centred;
    ASSERT_TRUE(centred.CreateOver(&frame, 0));
    const QRect f = frame.frameGeometry();
    EXPECT_EQ(centred.geometry(),
              QRect((f.left() + f.left() + f.width() - 400) / 2, (f.top() + f.top() + f.height() - 300) / 2, 400, 300));

    // Another monitor's frame keeps the window's own size from its layout.
    Data().floatingreportrect = {150, 160, 550, 460};
    // The stored rectangle would fit, but the index is 1, so it must be ignored. The expected size
    // is the layout's 320 by 240 dialog units turned into pixels for its font and the program's
    // resolution. Only the size is compared.
    CFloatingReport other;
    ASSERT_TRUE(other.CreateOver(&frame, 1));
    const QRect layout = platform::DialogUnitsToPixels(platform::DialogBaseUnits("MS Sans Serif", 8),
                                                       platform::ui::ProgramDpi(), QRect(0, 0, 320, 240));
    EXPECT_EQ(other.geometry().size(), layout.size());
}

TEST_F(FloatingReportTest, TabChangesAfterTheListDeletedItsStudiesUseTheRecordsOwnCopy)
{
    ASSERT_TRUE(report.CreateOver(&frame, 0));
    {
        // Both patients live only inside this block. Tab 0 is selected while they exist, but tab 1
        // is shown for the first time after they are gone, so its header cannot lean on the list's
        // study.
        vqtest::ListedPatient first("Doe^Jane");
        vqtest::ListedPatient second("Roe^Richard");
        report.AddReportTabNoFile("A {PatientName}", "one", ReportData::kReport, first.study);
        report.AddReportTabNoFile("B {PatientName}", "two", ReportData::kStructuredReport, second.study);
        report.SelectTab(0);
    }
    // The patient list reloaded: its patients and studies are gone.
    report.SelectTab(1);
    EXPECT_NE(PaneText().find("B Roe^Richard"), std::string::npos) << PaneText();
    report.SelectTab(0);
    EXPECT_NE(PaneText().find("A Doe^Jane"), std::string::npos) << PaneText();
    // The current record still offers a study after the list's one is gone, and its accession
    // number is readable, so the copy holds more than the name used in the header.
    ASSERT_NE(report.Current().Study(), nullptr);
    EXPECT_EQ(report.Current().Study()->AccessionNumber, "ACC42");
}

}  // namespace
