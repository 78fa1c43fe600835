// The report and order page content: the sex text, a plain report turned into HTML with its
// rule and addendum lines, escaping of server text, and the cached order file read.

#include "frames/ReportContent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(ReportContent, SexTextIsExactAfterTrimming)
{
    const std::pair<const char*, const char*> cases[] = {
        {"F", "Female"}, {" M ", "Male"}, {"f", "Other"}, {"m", "Other"}, {"", "Other"}, {"O", "Other"},
    };
    for (const auto& [sex, expected] : cases)
        EXPECT_EQ(reportcontent::SexText(sex), expected) << '"' << sex << '"';
}

TEST(ReportContent, PlainReportBecomesHtmlWithItsBlocks)
{
    const std::string equals(60, '=');
    const std::string hyphens(60, '-');
    const std::string addendum = "------------------------Addendum----------------------------";
    ASSERT_EQ(addendum.size(), 60u);
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"a\nb", "a<br />b"},
        {"x" + equals + "y", "x<br /><hr />y"},
        // The addendum line holds the hyphens too: it must become the addendum block.
        {addendum, "<br /><br /><div class=\"addendum-line\"><span>Addendum</span></div>"},
        {hyphens, "<br /><br /><div class=\"addendum-line\"></div>"},
        {"1 < 2 & <script>x</script>\n", "1 &lt; 2 &amp; &lt;script&gt;x&lt;/script&gt;<br />"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reportcontent::ReportTextToHtml(c.text), c.expected) << c.text;
    // A report that is HTML already stays as it is.
    const std::string html = "<html><body><p>Impression</p>\n</body></html>";
    EXPECT_EQ(reportcontent::ReportTextToHtml(html), html);
    EXPECT_EQ(reportcontent::OrderTextToHtml("<b>\nx"), "&lt;b&gt;<br />x");
}

TEST(ReportContent, HeaderTableEscapesTheServersValues)
{
    const std::string table = reportcontent::PatientHeaderTable("<script>x</script>", "19600101", "ID&1", "Female");
    EXPECT_EQ(table.find("<script>"), std::string::npos);
    EXPECT_NE(table.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(table.find("ID&amp;1"), std::string::npos);
    // Name, birth date, ID and sex in that order.
    EXPECT_LT(table.find("Name:"), table.find("Birth Date:"));
    EXPECT_LT(table.find("19600101"), table.find("ID:"));
    EXPECT_LT(table.find("ID&amp;1"), table.find("Female"));
}

TEST(ReportContent, OrderFileIsReadUpToItsFirstZeroByte)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vq_report_content_order";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "A1.ord").string();
    {
        std::ofstream out(path, std::ios::binary);
        const char bytes[] = {'O', 'r', 'd', 'e', 'r', '\n', 'x', '\0', 'h', 'i', 'd', 'd', 'e', 'n'};
        out.write(bytes, sizeof bytes);
    }
    EXPECT_EQ(reportcontent::ReadOrderFile(path), "Order\nx");
    EXPECT_EQ(reportcontent::ReadOrderFile((dir / "missing.ord").string()), "No Data");
    EXPECT_EQ(reportcontent::ReadOrderFile(""), "No Data");
    std::filesystem::remove_all(dir);
}

}  // namespace
