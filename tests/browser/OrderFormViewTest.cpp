// The order pane on the offscreen platform with a real settings object: the built-in page
// without a study, the order template with its header filled from the view's own copy of the
// study, the link rule, printing, and the close request to the frame.

#include "browser/OrderFormView.h"

#include "platform/ui/HtmlPane.h"
#include "tests/browser/PaneLinkCases.h"
#include "tests/browser/ReportTestSupport.h"
#include "tests/common/Screenshot.h"
#include "tests/config/UserProfileFixture.h"

#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The view under test is a member, so it is built after the profile fixture's own part and goes
// away before it.
class OrderFormViewTest : public vqtest::UserProfileTest {
protected:
    OrderFormViewTest()
    {
        // The fixed 600 by 400 size is what the geometry check of the caption and the pane counts
        // on.
        view.resize(600, 400);
        view.OnInitialUpdate();
        view.show();
    }
    std::string PaneText() const { return view.Pane()->toPlainText().toStdString(); }
    // Writes the template under the test's own folder and returns its path. "Site order" occurs in
    // the template alone, so finding it in the pane tells which page was shown.
    fs::path OrderTemplate() const
    {
        const fs::path file = dir_ / "program" / "order_template.html";
        fs::create_directories(file.parent_path());
        vqtest::WriteFile(file, "<html><body><p>Site order</p><table><tr><td id=\"orderfor\">Order for "
                                "{PatientName}</td></tr></table><hr><table><tr><td id=\"order\"></td></tr>"
                                "</table></body></html>");
        return file;
    }

    COrderFormView view;
};

TEST_F(OrderFormViewTest, TemplateWithoutAStudyShowsTheBuiltInPage)
{
    view.ShowOrder("<table><tr><td>Order header</td></tr></table>", "<p>CT head</p>", OrderTemplate().string(),
                   nullptr);
    EXPECT_NE(PaneText().find("Order header"), std::string::npos) << PaneText();
    EXPECT_NE(PaneText().find("CT head"), std::string::npos);
    // The template file exists and its path was passed, so its missing text shows that the null
    // study decided for the built-in page.
    EXPECT_EQ(PaneText().find("Site order"), std::string::npos);
    EXPECT_EQ(view.Study(), nullptr);
    EXPECT_EQ(view.Caption()->text(), "Order Details");
}

TEST_F(OrderFormViewTest, TemplateWithAStudyFillsItsOwnHeader)
{
    {
        // The inner block ends the listed patient's life before the checks run, so what they read
        // can't lean on the list's objects.
        vqtest::ListedPatient listed("<b>Doe");
        view.ShowOrder("<table><tr><td>Order header</td></tr></table>", "<p>CT head</p>", OrderTemplate().string(),
                       listed.study);
    }
    EXPECT_NE(PaneText().find("Site order"), std::string::npos) << PaneText();
    // The name holds markup on purpose. Had it gone into the page unescaped, the plain text would
    // show "Doe" without the "<b>".
    EXPECT_NE(PaneText().find("Order for <b>Doe"), std::string::npos) << PaneText();
    EXPECT_NE(PaneText().find("CT head"), std::string::npos);
    // The header passed by the caller belongs to the built-in page; with a template in use it must
    // not appear.
    EXPECT_EQ(PaneText().find("Order header"), std::string::npos);
    // The list's study is gone; the view's copy stays.
    ASSERT_NE(view.Study(), nullptr);
    EXPECT_EQ(view.Study()->AccessionNumber, "ACC42");
    vqtest::SaveScreenshot("order-pane-template", view);

    vqtest::ExpectPaneLinkRule(*view.Pane(), "Site order");

    const fs::path pdf = dir_ / "order.pdf";
    // The hook takes the place of the print dialog: it points the printer at a PDF file, and its
    // true lets the printing go on.
    platform::HtmlPane::SetPrintPrompt([&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
        return true;
    });
    EXPECT_TRUE(view.Print());
    // The hook is static and holds a reference to the local path, so it must be cleared before the
    // test returns.
    platform::HtmlPane::SetPrintPrompt({});
    EXPECT_EQ(vqtest::ReadFile(pdf).substr(0, 5), "%PDF-");
}

TEST_F(OrderFormViewTest, BuiltInPageLinksAndCloseButton)
{
    // The page carries an anchor named "findings", the target of the table's "#findings" link.
    view.ShowOrder("<a name=\"findings\">Head</a>", "<p>Order marker</p>", "", nullptr);
    vqtest::ExpectPaneLinkRule(*view.Pane(), "Order marker");

    platform::MessageWindow frame;
    int closes = 0;
    frame.OnMessage(COrderFormView::CloseMessage(), [&](platform::WPARAM, platform::LPARAM) {
        ++closes;
        return platform::LRESULT(0);
    });
    // The click is reported to this handle, so the frame has to be set before the button is
    // pressed.
    view.SetFrame(frame.Handle());
    QTest::mouseClick(view.CloseButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    // The view is 400 pixels high, and 400 less the caption's 30 leaves the pane 370.
    EXPECT_EQ(view.Pane()->geometry(), QRect(0, 30, 600, 370)) << "below the caption's 30 pixels at 96 dpi";
}

}  // namespace
