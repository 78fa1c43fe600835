// The popup menus of a created frame: the image context menu of a right click with the states
// its items have when it shows, the label menu of a measurement's nodes, the toolbar's
// drop-downs, and the command chosen reaching the monitor frame. Choices are made through the
// platform's popup chooser, which sees each menu as it would show.

#include "tests/imageframe/ImageFrameTestSupport.h"

#include "imageframe/ImageFrameMenus.h"
#include "imageframe/MFCQuilToolbar.h"
#include "imaging/GraphItem.h"
#include "imaging/MarkHolder.h"
#include "platform/ui/CommandToolBar.h"
#include "platform/ui/MenuBuilder.h"

#include <QMenu>

namespace {

using platform::ui::Menu;
using platform::ui::MenuItem;
using vqframe::FileTree;
namespace fs = std::filesystem;

const MenuItem* Find(const Menu& menu, platform::UINT id)
{
    return const_cast<Menu&>(menu).FindCommand(id);
}

const Menu* SubMenu(const Menu& menu, const std::string& text)
{
    const int at = menu.FindText(text);
    return at >= 0 && menu.Item(at).IsPopup() ? menu.Item(at).popup.get() : nullptr;
}

std::vector<std::string> Texts(const Menu& menu)
{
    std::vector<std::string> out;
    for (const MenuItem& item : menu.Items())
        out.push_back(item.separator ? "-" : item.text);
    return out;
}

class FramePopupTest : public vqframe::FrameFixture {
protected:
    void SetUp() override
    {
        settings.Drive = dir.str();
        settings.RootDirectory = "spool";
        settings.LastUserID = "jdoe";
        settings.ToolbarPositions.assign(1, CDataFromINI::ToolbarPosition{});
        settings.ToolbarLayout = {"Flip/Rotate", "Magnification", "Format", "WindowLevel", "CADMarking"};
        vqframe::FrameFixture::SetUp();
        platform::ui::SetPopupChooser([this](const Menu& shown) {
            menus.push_back(shown);
            return choice;
        });
    }
    void TearDown() override
    {
        platform::ui::SetPopupChooser({});
        frame.reset();
        files.reset();
        vqframe::FrameFixture::TearDown();
    }
    // Shows the study of the file or folder in the frame.
    AStudy* Show(const fs::path& path)
    {
        files = std::make_unique<FileTree>();
        if (fs::is_directory(path))
            files->AddFolder(path);
        else
            files->Add(path);
        APatient* patient = files->Patients().front();
        AStudy* study = patient->studies.front().get();
        frame->ResetImageData();
        frame->RefreshAcivePatient(patient, study, nullptr, false, false);
        frame->RenderActivePatient("");
        return study;
    }
    AImagearea* Cell()
    {
        EXPECT_TRUE(frame->IsActiveTreeStruct());
        return frame->GetSelectedWindow()->GetActiveImagearea();
    }
    // The client point of an image pixel of the selected cell.
    QPoint PointOf(int x, int y)
    {
        QPoint point;
        bool inside = false;
        EXPECT_TRUE(Cell()->ImagePointToScreen(x, y, point, inside));
        return point;
    }
    std::vector<platform::WPARAM> Commands() const
    {
        std::vector<platform::WPARAM> out;
        for (const auto& e : owner.Of(WM_COMMAND))
            out.push_back(e.wParam);
        return out;
    }

    vqtest::TempDir dir;
    std::unique_ptr<FileTree> files;
    std::vector<Menu> menus;
    platform::UINT choice = 0;
};

TEST_F(FramePopupTest, RightClickShowsTheImageMenuWithTheStatesOfTheSelectedWindow)
{
    VQ_REQUIRE_TESTDATA();
    Show(vqtest::TestDataDir() / "MR_small.dcm");
    ASSERT_TRUE(frame->IsActiveTreeStruct());
    choice = 34353;  // "Link by time"
    frame->CallPopupMenu(QPoint(100, 100));
    ASSERT_EQ(menus.size(), 1u);
    const Menu& menu = menus[0];
    for (const char* name :
         {"Images Mag", "Images Sharp", "CAD Markings", "Windows/levels", "Rotate/flip", "Format", "Link Series"})
        EXPECT_NE(SubMenu(menu, name), nullptr) << name;
    EXPECT_EQ(menu.Item(0).text, "Patient List");
    EXPECT_EQ(menu.Item(menu.ItemCount() - 1).text, "Close All");

    // The fitted zoom and no sharpening are checked; the calibrated MR keeps its true sizes.
    const Menu& mag = *SubMenu(menu, "Images Mag");
    EXPECT_TRUE(Find(mag, 32795)->checked);
    EXPECT_FALSE(Find(mag, 32797)->checked);
    EXPECT_FALSE(Find(mag, 32795)->grayed);
    EXPECT_NE(Find(mag, imageframemenus::kTrueSize), nullptr);
    EXPECT_TRUE(Find(*SubMenu(menu, "Images Sharp"), 35616)->checked);
    // CAD markings are for mammograms only.
    const Menu& cad = *SubMenu(menu, "CAD Markings");
    EXPECT_TRUE(Find(cad, 35631)->grayed);
    EXPECT_TRUE(Find(cad, 35633)->grayed);
    const Menu& link = *SubMenu(menu, "Link Series");
    EXPECT_FALSE(Find(link, 34353)->grayed);
    EXPECT_FALSE(Find(link, 34353)->checked);

    // The choice goes to the monitor frame as its own command; the flags are down again.
    EXPECT_EQ(Commands(), (std::vector<platform::WPARAM>{34353}));
    EXPECT_FALSE(frame->popupMenuOpened);
    EXPECT_FALSE(frame->toolbarMenuOpen);

    // While the cine plays, the zoom, rotation and format entries are greyed.
    frame->GetSelectedWindow()->cineState = 1;
    choice = 32795;
    frame->CallPopupMenu(QPoint(100, 100));
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_TRUE(Find(*SubMenu(menus[1], "Images Mag"), 32795)->grayed);
    EXPECT_TRUE(Find(*SubMenu(menus[1], "Rotate/flip"), 32803)->grayed);
    EXPECT_TRUE(Find(*SubMenu(menus[1], "Format"), 32805)->grayed);
    EXPECT_EQ(Commands().size(), 1u) << "a greyed choice is no command";
}

TEST_F(FramePopupTest, SubMenusOfTheToolbarCommandsAndTheirAdjustments)
{
    VQ_REQUIRE_TESTDATA();
    Show(vqtest::TestDataDir() / "kos-pet" / "images");
    // Each drop-down command finds its sub-menu by name; the hanging protocols have none here.
    const std::pair<int, const char*> named[] = {{36033, "Auto"},  {36108, "Fit"},  {36109, "Flip top/bot"},
                                                 {36111, "Stack"}, {36122, "None"}, {36123, "Density"}};
    for (const auto& [id, first] : named) {
        std::unique_ptr<Menu> popup = frame->BuildToolPopupMenu(id);
        ASSERT_NE(popup, nullptr) << id;
        EXPECT_EQ(popup->Item(0).text, first) << id;
    }
    EXPECT_EQ(frame->BuildToolPopupMenu(36032), nullptr);
    EXPECT_EQ(frame->BuildToolPopupMenu(36000)->ItemCount(), frame->BuildToolPopupMenu(0)->ItemCount());

    EXPECT_EQ(frame->BuildToolPopupMenu(36123)->FindCommand(imageframemenus::kMarkingsItem), nullptr);
    // The presets come from the monitor frame only in a light-box view mode.
    EXPECT_EQ(frame->BuildToolPopupMenu(36033)->FindCommand(33891), nullptr);
    owner.viewMode = 3;
    EXPECT_NE(frame->BuildToolPopupMenu(36033)->FindCommand(33891), nullptr);

    // Without pixel spacing there is no true size; a playing cine keeps the entries.
    AImage* image = Cell()->GetImage();
    ASSERT_NE(frame->BuildToolPopupMenu(36108)->FindCommand(imageframemenus::kTrueSize), nullptr);
    image->spacingSource = 2;
    frame->GetSelectedWindow()->cineState = 1;
    EXPECT_NE(frame->BuildToolPopupMenu(36108)->FindCommand(imageframemenus::kTrueSize), nullptr);
    frame->GetSelectedWindow()->cineState = 0;
    const std::unique_ptr<Menu> mag = frame->BuildToolPopupMenu(36108);
    EXPECT_EQ(mag->FindCommand(imageframemenus::kTrueSize), nullptr);
    EXPECT_EQ(mag->FindCommand(imageframemenus::kTrueSizeOriginal), nullptr);

    // Copying keeps separators, states and nested popups.
    Menu source = imageframemenus::ImageContextMenu();
    source.Item(0).grayed = true;
    Menu copy;
    ASSERT_TRUE(CImageFrame::CopyMenuItems(copy, source));
    EXPECT_EQ(Texts(copy), Texts(source));
    EXPECT_TRUE(copy.Item(0).grayed);
    EXPECT_EQ(Texts(*SubMenu(copy, "CAD Markings")->Item(0).popup),
              Texts(*SubMenu(source, "CAD Markings")->Item(0).popup));
}

TEST_F(FramePopupTest, ToolbarDropDownsShowTheirSubMenus)
{
    VQ_REQUIRE_TESTDATA();
    Show(vqtest::TestDataDir() / "MR_small.dcm");
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    platform::CommandToolBar* tools = frame->GetMyToolbar()->Tools();
    int buttons = 0;
    for (const auto& [id, name] : std::vector<std::pair<int, std::string>>{{36108, "Images Mag"},
                                                                           {36109, "Rotate/flip"},
                                                                           {36111, "Format"},
                                                                           {36033, "Windows/levels"},
                                                                           {36123, "CAD Markings"}}) {
        ASSERT_NE(tools->ButtonOf(id), nullptr) << id;
        const std::unique_ptr<Menu> expected = frame->BuildToolPopupMenu(id);
        // The notification path: tracked, the choice sent on.
        menus.clear();
        choice = 0;
        EXPECT_TRUE(frame->OnNotify(-710, id));
        ASSERT_EQ(menus.size(), 1u) << id;
        EXPECT_EQ(Texts(menus[0]), Texts(*expected)) << id;
        if (id != 36123)
            EXPECT_EQ(Texts(menus[0]), Texts(*SubMenu(imageframemenus::ImageContextMenu(), name))) << id;
        EXPECT_TRUE(frame->toolbarMenuOpen);
        // The arrow of the button opens a Qt menu of the same items.
        ASSERT_TRUE(tools->ShowDropDown(id)) << id;
        QMenu* shown = tools->DropDownMenuOf(id);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->actions().size(), menus[0].ItemCount()) << id;
        tools->CloseDropDowns();
        ++buttons;
    }
    EXPECT_EQ(buttons, 5);
    EXPECT_FALSE(frame->OnNotify(-700, 36108));
}

// A length measurement and a perpendicular on the selected image: a right click on them opens
// the label menu.
TEST_F(FramePopupTest, NodeLabelMenusOfMeasurements)
{
    VQ_REQUIRE_TESTDATA();
    Show(vqtest::TestDataDir() / "MR_small.dcm");
    AImage* image = Cell()->GetImage();
    image->PushMarkHolder();
    CMarkHolder* holder = image->GetCurrentMarkHolder();
    ASSERT_NE(holder, nullptr);
    const float points[] = {10, 10, 50, 10};
    GraphItem* length = holder->AddPolylineItem(points, 2, false, nullptr, nullptr);
    length->userFlag = 1;
    GraphItem* perpendicular = holder->AddItemOfType(kGraphPerpendicular);
    perpendicular->userFlag = 1;
    perpendicular->payload = std::make_unique<GraphPerpendicular>();
    auto* p = perpendicular->Payload<GraphPerpendicular>();
    p->startX = 30;
    p->startY = 30;
    p->endX = 30;
    p->endY = 55;
    frame->drawingTarget = Cell();

    const std::vector<std::string> allFour = {"Show All Length Values", "Hide All Length Values", "-",
                                              "Show All Angles Values", "Hide All Angles Values"};
    frame->CallPopupMenu(PointOf(10, 10));  // the open line's first node
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(Texts(menus.back()), allFour);
    frame->CallPopupMenu(PointOf(30, 10));  // its segment
    EXPECT_EQ(menus.back().Item(0).text, "Hide Length Value for this Segment");
    EXPECT_EQ(menus.back().Item(0).id, 34193u);
    frame->CallPopupMenu(PointOf(30, 55));  // the perpendicular's end node
    EXPECT_EQ(menus.back().ItemCount(), 0);
    frame->CallPopupMenu(PointOf(30, 42));  // the perpendicular's body
    EXPECT_EQ(Texts(menus.back()), (std::vector<std::string>{"Hide Length Value for this Segment"}));
    frame->CallPopupMenu(PointOf(100, 100));  // no mark: the image menu
    EXPECT_NE(SubMenu(menus.back(), "Images Mag"), nullptr);

    // The remaining hits, named by hit kind and node.
    const float angle[] = {10, 60, 40, 60, 40, 90};
    GraphItem* polyline = holder->AddPolylineItem(angle, 3, false, nullptr, nullptr);
    polyline->userFlag = 1;
    polyline->Payload<GraphPolyline>()->nodes[2]->angleBox->visible = false;
    const int index = static_cast<int>(holder->items.size()) - 1;
    struct Case {
        int kind, node;
        std::string first;
    };
    const Case cases[] = {
        {5, 2, "Show Angle Value for this Vertex"},
        {5, 1, "Hide Angle Value for this Vertex"},
        {4, 1, "Hide Length Value for this Segment"},
        {1, 1, "Show Angle Value for this Vertex"},
        {1, 2, "Show All Length Values"},
        {7, 0, ""},
    };
    for (const Case& c : cases) {
        frame->ShowGraphNodeLabelsPopupMenu(5, 5, c.kind, index, c.node, -1);
        EXPECT_EQ(menus.back().Item(0).text, c.first) << c.kind << " " << c.node;
    }
}

}  // namespace
