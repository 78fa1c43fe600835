// The floating order window on the offscreen platform with a real settings object: the order in
// the built-in template (no placeholders filled, no study kept) and in the frame's template file
// (the header's placeholders filled from the study as dcmdump reads MR_small.dcm), OK hiding it,
// the placement, and showing the order again after the patient list deleted its studies.

#include "browser/FloatingOrder.h"
#include "platform/ui/HtmlPane.h"
#include "tests/browser/ReportTestSupport.h"
#include "tests/common/LogCapture.h"
#include "tests/common/Screenshot.h"
#include "tests/config/UserProfileFixture.h"

#include <QWidget>

namespace {

namespace fs = std::filesystem;

class FloatingOrderTest : public vqtest::UserProfileTest {
protected:
    FloatingOrderTest()
    {
        frame.setGeometry(100, 100, 900, 700);
        frame.show();
        vqtest::WriteFile(templateFile, "<html><body><table><tr><td id=\"orderfor\"></td></tr></table><hr>"
                                        "<table><tr><td id=\"order\"></td></tr></table></body></html>");
    }
    std::string PaneText() const { return order.Pane()->toPlainText().toStdString(); }

    vqtest::LogCapture log{dir_};
    QWidget frame;
    CFloatingOrder order;
    fs::path templateFile = dir_ / "order_template.html";
};

TEST_F(FloatingOrderTest, BuiltInTemplateWithoutAStudyAndTheTemplateFileWithIt)
{
    ASSERT_TRUE(vqtest::HaveTestData());
    const std::string name = vqtest::DcmdumpAttribute(vqtest::TestDataDir() / "MR_small.dcm", "PatientName");
    ASSERT_FALSE(name.empty());
    vqtest::ListedPatient listed(name);
    ASSERT_TRUE(order.CreateOver(&frame, 0));
    EXPECT_TRUE(order.m_bCreated);

    order.ShowOrder("Order for {PatientName}", "<p>CT head without contrast</p>", "", listed.study);
    EXPECT_NE(PaneText().find("Order for {PatientName}"), std::string::npos) << PaneText();
    EXPECT_NE(PaneText().find("CT head without contrast"), std::string::npos);
    EXPECT_EQ(order.Study(), nullptr);

    order.ShowOrder("Order for {PatientName}", "<p>CT head without contrast</p>", templateFile.string(), listed.study);
    EXPECT_NE(PaneText().find("Order for " + name), std::string::npos) << PaneText();
    ASSERT_NE(order.Study(), nullptr);
    EXPECT_NE(order.Study(), listed.study);
    order.resize(500, 300);
    order.show();
    EXPECT_EQ(order.Pane()->geometry(), order.rect());
    vqtest::SaveScreenshot("floating-order", order);
    order.PressButton(platform::IDOK);
    EXPECT_FALSE(order.isVisible());
}

TEST_F(FloatingOrderTest, ShownAgainAfterTheListDeletedItsStudiesFromItsOwnCopy)
{
    ASSERT_TRUE(order.CreateOver(&frame, 0));
    {
        vqtest::ListedPatient listed("Doe^Jane");
        order.ShowOrder("{PatientName} / {AccessionNumber}", "body", templateFile.string(), listed.study);
    }
    order.Reload();
    EXPECT_NE(PaneText().find("Doe^Jane / ACC42"), std::string::npos) << PaneText();
}

TEST_F(FloatingOrderTest, StoredPlacementOutsideTheFrameIsCentredAndCut)
{
    Data().floatingorderrect = {0, 0, 1200, 300};
    ASSERT_TRUE(order.CreateOver(&frame, 0));
    const QRect f = frame.frameGeometry();
    const int right = f.left() + f.width();
    const QRect centred((f.left() + right - 1200) / 2, (f.top() + f.top() + f.height() - 300) / 2, 1200, 300);
    EXPECT_EQ(order.geometry(), centred.intersected(f));
}

}  // namespace
