/*
 * Checks which mark, and which part of it, lies under a point of the image, how mark corners map
 * to the screen, and which pixels a region contains. The fixture puts known line widths and a
 * display scale in place, adds marks to the image's holder, and compares the four numbers of a
 * hit: kind, index in the holder, part and text corner. Coordinates are image pixels, and
 * tolerances shrink as the display scale grows. The expected values depend on the order in which
 * marks were added, so inserting a mark shifts the indices after it.
 */
#include "config/DataFromINI.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "imaging/MarkRegion.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// The hit test only asks whether an editor is calling; any non-null pointer stands for one.
const CImageFrameHost* AnEditor()
{
    // Static, so that the address stays valid after the return. The object is no frame host, so
    // the pointer may be compared with null but never dereferenced.
    static int editor = 0;
    return reinterpret_cast<const CImageFrameHost*>(&editor);
}

// LineWidth 2, OutlineWidth 1 and display scale 2: T = 4, t3 = 2, t4 = 2, t5 = 3.
class MarkHitTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The settings are reached through a global pointer. The old one is kept because settings_
        // dies with the fixture, and later tests would otherwise follow a dangling pointer.
        saved_ = gDataFromINI;
        settings_.LineWidth = 2;
        settings_.OutlineWidth = 1;
        gDataFromINI = &settings_;
        image_.displayScale = 2.0f;
    }
    void TearDown() override { gDataFromINI = saved_; }

    CMarkHolder& Holder() { return *image_.GetCurrentMarkHolder(); }

    template <class T>
    T* Add(unsigned int kind, std::unique_ptr<T> payload, bool user = true)
    {
        // The item takes ownership of the payload. The raw pointer is fetched before the move,
        // which empties the unique_ptr, and lets a test adjust the mark until the holder is
        // cleared.
        GraphItem* item = Holder().AddItemOfType(kind);
        item->userFlag = user ? 1 : 0;
        T* raw = payload.get();
        item->payload = std::move(payload);
        return raw;
    }
    GraphPolyline* AddLine(int x1, int y1, int x2, int y2, bool handles, bool user = true)
    {
        auto line = std::make_unique<GraphPolyline>(false, handles);
        line->AddNode(x1, y1);
        line->AddNode(x2, y2);
        return Add(kGraphPolyline, std::move(line), user);
    }
    GraphLabel* AddText(unsigned int kind, const std::string& text, MarkRect box)
    {
        // The kind also picks the class, so that the item's number and its payload agree.
        std::unique_ptr<GraphLabel> record =
            kind == kGraphText ? std::make_unique<GraphText>() : std::make_unique<GraphLabel>();
        record->text = text;
        record->left = box.left;
        record->top = box.top;
        record->right = box.right;
        record->bottom = box.bottom;
        return Add(kind, std::move(record));
    }
    void AddShape(unsigned int kind, MarkRect rect)
    {
        // The bounds are stored as given, without ordering them, which lets a test add a shape
        // drawn from right to left.
        std::unique_ptr<GraphRectangle> shape =
            kind == kGraphEllipse ? std::make_unique<GraphEllipse>() : std::make_unique<GraphRectangle>();
        shape->left = rect.left;
        shape->top = rect.top;
        shape->right = rect.right;
        shape->bottom = rect.bottom;
        Add(kind, std::move(shape));
    }
    MarkHit Hit(int x, int y) { return Holder().GetSelectedPSItem(x, y, AnEditor()); }

    CDataFromINI settings_;
    CDataFromINI* saved_ = nullptr;
    AImage image_;
};

// Kind 0 tells a miss from a hit: a part of -1 alone does not, since a hit on a body or on the
// first segment carries it too.
constexpr MarkHit kNothing{0, -1, -1, -1};

}  // namespace

TEST_F(MarkHitTest, SegmentsNodesAndEnds)
{
    struct Case {
        const char* what;
        std::function<void(MarkHitTest&)> build;
        int x, y;
        MarkHit expected;
    };
    // The builders are lambdas, not members, and reach the fixture through a reference, which is
    // why its helpers are public.
    const auto plainLine = [](MarkHitTest& t) { t.AddLine(10, 10, 20, 10, false); };
    const auto handledLine = [](MarkHitTest& t) { t.AddLine(10, 10, 20, 10, true); };
    const auto perpendicular = [](MarkHitTest& t) {
        auto p = std::make_unique<GraphPerpendicular>();
        p->startX = 30, p->startY = 30, p->endX = 30, p->endY = 50;
        t.Add(kGraphPerpendicular, std::move(p));
    };
    // The lines cross at (10, 60). The nodes of both lines are numbered in one run, 0 and 1 on the
    // first and 2 and 3 on the second, while the bodies give -1 and -2.
    const auto crossLines = [](MarkHitTest& t) {
        auto cross = std::make_unique<GraphCrossLines>();
        cross->firstLine->AddNode(0, 60);
        cross->firstLine->AddNode(20, 60);
        cross->secondLine->AddNode(10, 50);
        cross->secondLine->AddNode(10, 70);
        t.Add(kGraphCrossLines, std::move(cross));
    };
    // The band is half-open: with T = 4 the line at y = 10 covers 6 <= y < 14, so 13 hits and 14
    // misses. Along x it runs from 10 - 4 = 6 up to, but not including, 20 + 4 = 24. Close to an
    // end, a line with handles reports the node instead of the segment.
    const Case cases[] = {
        {"inside the band's lower edge", plainLine, 15, 13, {1, 0, -1, -1}},
        {"on the band's lower edge", plainLine, 15, 14, kNothing},
        {"upper edge", plainLine, 15, 6, {1, 0, -1, -1}},
        {"above it", plainLine, 15, 5, kNothing},
        {"left end of the band", plainLine, 6, 10, {1, 0, -1, -1}},
        {"before it", plainLine, 5, 10, kNothing},
        {"right end", plainLine, 23, 10, {1, 0, -1, -1}},
        {"past it", plainLine, 24, 10, kNothing},
        {"near node 0 without handles", plainLine, 11, 11, {1, 0, -1, -1}},
        {"near node 0 with handles", handledLine, 11, 11, {1, 0, 0, -1}},
        {"near node 1 with handles", handledLine, 19, 10, {1, 0, 1, -1}},
        {"middle with handles", handledLine, 15, 10, {1, 0, -1, -1}},
        {"perpendicular start", perpendicular, 30, 31, {8, 0, 0, -1}},
        {"perpendicular end", perpendicular, 31, 49, {8, 0, 1, -1}},
        {"perpendicular middle", perpendicular, 33, 40, {8, 0, -1, -1}},
        {"beside the perpendicular", perpendicular, 34, 40, kNothing},
        {"first cross line, first node", crossLines, 2, 60, {9, 0, 0, -1}},
        {"the crossing belongs to the first line", crossLines, 10, 60, {9, 0, -1, -1}},
        {"second line, second node", crossLines, 10, 68, {9, 0, 3, -1}},
        {"second line, first node", crossLines, 11, 52, {9, 0, 2, -1}},
        {"second line's middle", crossLines, 10, 55, {9, 0, -2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, marks of earlier rows would stay and the index 0 in the expectations would
        // belong to the wrong one.
        Holder().Clear();
        c.build(*this);
        EXPECT_EQ(Hit(c.x, c.y), c.expected);
    }
}

TEST_F(MarkHitTest, PolylineSegmentsAreNumberedByTheirEndNode)
{
    auto line = std::make_unique<GraphPolyline>(false, true);
    line->AddNode(0, 0);
    line->AddNode(40, 0);
    line->nodes.push_back(nullptr);  // skipped, the previous node stays node 1
    line->AddNode(40, 40);
    Add(kGraphPolyline, std::move(line));
    // A segment gives minus the index of its end node, and a node gives its index. The null entry
    // keeps its place in the count, so the segment from (40, 0) to (40, 40) ends at node 3 and
    // gives -3.
    EXPECT_EQ(Hit(20, 1), (MarkHit{1, 0, -1, -1}));
    EXPECT_EQ(Hit(40, 20), (MarkHit{1, 0, -3, -1}));
    EXPECT_EQ(Hit(41, 38), (MarkHit{1, 0, 3, -1}));
}

TEST_F(MarkHitTest, TextsAndLabels)
{
    const MarkRect box{100, 100, 140, 110};
    // Text margin t5 = 3: (97, 97) - (143, 113); label margin t4 = 2: (98, 98) - (142, 112).
    AddText(kGraphText, "abc", box);
    // Corners are numbered 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, and are tested
    // against the grown box: (95, 95) is two pixels from (97, 97) on each axis.
    EXPECT_EQ(Hit(95, 95), (MarkHit{2, 0, -1, 0}));
    EXPECT_EQ(Hit(146, 95), (MarkHit{2, 0, -1, 1}));
    EXPECT_EQ(Hit(146, 116), (MarkHit{2, 0, -1, 3}));
    EXPECT_EQ(Hit(94, 116), (MarkHit{2, 0, -1, 2}));
    EXPECT_EQ(Hit(120, 105), (MarkHit{2, 0, -1, -1}));
    // The body grows by t3 = 2, less than the corners' margin: its lower limit is 110 + 2 = 112,
    // which is itself outside.
    EXPECT_EQ(Hit(120, 111), (MarkHit{2, 0, -1, -1}));
    EXPECT_EQ(Hit(120, 112), kNothing);

    // Seen with rows and columns swapped, the top-left corner is on screen the top-right one.
    image_.orientationCode = 4;
    EXPECT_EQ(Hit(95, 95), (MarkHit{2, 0, -1, 1}));
    image_.orientationCode = 0;

    Holder().Clear();
    AddText(kGraphLabel, "abc", box);
    EXPECT_EQ(Hit(93, 93), kNothing);  // the label's margin corner is (98, 98)
    // Four pixels from the margin corner (98, 98) on each axis still hit; the five of the line
    // above do not.
    EXPECT_EQ(Hit(94, 94), (MarkHit{7, 0, -1, 0}));

    // An empty text has no corners, but its body and pointer still hit.
    Holder().Clear();
    GraphLabel* empty = AddText(kGraphText, "", box);
    empty->pointer = true;
    empty->pointerX = 200;
    empty->pointerY = 105;
    EXPECT_EQ(Hit(95, 95), kNothing);
    EXPECT_EQ(Hit(99, 99), (MarkHit{2, 0, -1, -1}));
    // The pointer's end gives part 1 and its line part 0, which keeps both apart from the body's
    // -1.
    EXPECT_EQ(Hit(201, 106), (MarkHit{2, 0, 1, -1}));
    EXPECT_EQ(Hit(170, 107), (MarkHit{2, 0, 0, -1}));
    EXPECT_EQ(Hit(170, 110), kNothing);
}

TEST_F(MarkHitTest, RectangleAndEllipseRingsAndHandles)
{
    const MarkRect rect{300, 300, 400, 380};
    // The ring lies between the bounds grown by T = 4 and shrunk by it, here (296, 296) - (404,
    // 384) and (304, 304) - (396, 376). So x = 303 is in the rectangle's ring at mid-height, 304
    // is already inside and 295 is outside. Handles are parts 1 to 8 and win over the ring, which
    // is part 0.
    const struct {
        int x, y;
        int rectanglePart;  // -1: no hit
        int ellipsePart;
    } cases[] = {
        {301, 379, 1, 1},                       // left-bottom handle
        {297, 297, 2, 2},                       // left-top
        {403, 303, 3, 3},                       // right-top
        {399, 383, 4, 4},                       // right-bottom
        {302, 340, 5, 5},                       // left-middle
        {350, 302, 6, 6},                       // middle-top
        {398, 343, 7, 7},                       // right-middle
        {353, 376, 8, 8},                       // middle-bottom
        {302, 310, 0, -1},                      // the rectangle's ring, outside the grown ellipse
        {303, 330, 0, 0},                       // both rings
        {310, 302, 0, -1},  {304, 320, -1, 0},  // inside the shrunk rectangle, in the ellipse's ring
        {350, 340, -1, -1},                     // the interior
        {295, 340, -1, -1},                     // outside
    };
    for (const unsigned int kind : {kGraphRectangle, kGraphEllipse}) {
        for (const bool swapped : {false, true}) {
            Holder().Clear();
            // Drawn from right to left: the stored bounds are swapped, the ring is the same.
            AddShape(kind, swapped ? MarkRect{rect.right, rect.top, rect.left, rect.bottom} : rect);
            for (const auto& c : cases) {
                // Ring and interior differ between the two shapes near the corners, where the
                // ellipse bends away from its bounds; the handles are the same.
                const int part = kind == kGraphRectangle ? c.rectanglePart : c.ellipsePart;
                // Swapping the bounds renumbers the handles (left is now the stored right).
                if (swapped && part > 0)
                    continue;
                SCOPED_TRACE(std::to_string(kind) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
                const MarkHit expected = part < 0 ? kNothing : MarkHit{static_cast<int>(kind), 0, part, -1};
                EXPECT_EQ(Hit(c.x, c.y), expected);
            }
        }
    }
}

TEST_F(MarkHitTest, MeasurementLabelsComeAfterEveryBody)
{
    GraphPolyline* line = AddLine(0, 200, 30, 200, true);
    // The boxes belong to the nodes: the length is kept at the segment's end node and the angle at
    // its own. They are placed far from the line at y = 200, so that the line's body cannot answer
    // for them.
    GraphTextBox& length = *line->nodes[1]->lengthBox;
    length.left = 50, length.top = 50, length.right = 60, length.bottom = 55;
    GraphTextBox& angle = *line->nodes[0]->angleBox;
    angle.left = 80, angle.top = 50, angle.right = 90, angle.bottom = 55;

    // Grown by t5 = 3 for the corners: (47, 47) - (63, 58); by t3 = 2 for the body.
    EXPECT_EQ(Hit(55, 52), (MarkHit{4, 0, 1, -1}));
    // The kind is 4 for a length label and 5 for an angle label instead of the mark's own 1, and
    // the part is the node that holds the box.
    EXPECT_EQ(Hit(45, 45), (MarkHit{4, 0, 1, 0}));
    EXPECT_EQ(Hit(65, 60), (MarkHit{4, 0, 1, 3}));
    EXPECT_EQ(Hit(85, 52), (MarkHit{5, 0, 0, -1}));
    image_.orientationCode = 5;
    EXPECT_EQ(Hit(45, 45), (MarkHit{4, 0, 1, 0}));
    // Under code 5 the top-left corner keeps its place, but the top-right one is seen at the
    // bottom left, hence 2.
    EXPECT_EQ(Hit(65, 45), (MarkHit{4, 0, 1, 2}));
    image_.orientationCode = 0;
    length.visible = false;
    EXPECT_EQ(Hit(55, 52), kNothing);
    length.visible = true;

    // A later mark's body wins over the earlier mark's label.
    AddText(kGraphText, "over", {54, 51, 58, 54});
    // The bodies of all marks are tried before any label, so the text at index 1 wins though the
    // line at index 0 has its label under the same point.
    EXPECT_EQ(Hit(55, 52), (MarkHit{2, 1, -1, -1}));

    auto perpendicular = std::make_unique<GraphPerpendicular>();
    perpendicular->startX = 0, perpendicular->startY = 300, perpendicular->endX = 20, perpendicular->endY = 300;
    perpendicular->labelBox->left = 100, perpendicular->labelBox->top = 300;
    perpendicular->labelBox->right = 110, perpendicular->labelBox->bottom = 305;
    Add(kGraphPerpendicular, std::move(perpendicular));
    // A perpendicular's label answers as kind 4, like a polyline's length.
    EXPECT_EQ(Hit(105, 302), (MarkHit{4, 2, 1, -1}));

    auto cross = std::make_unique<GraphCrossLines>();
    cross->firstLine->AddNode(0, 400);
    cross->firstLine->AddNode(20, 400);
    // The second line is left without nodes, which must not keep the crossing's label from being
    // found. It answers as kind 5, like an angle.
    cross->crossingBox->left = 100, cross->crossingBox->top = 400;
    cross->crossingBox->right = 110, cross->crossingBox->bottom = 405;
    Add(kGraphCrossLines, std::move(cross));
    EXPECT_EQ(Hit(105, 402), (MarkHit{5, 3, 1, -1}));
}

TEST_F(MarkHitTest, OnlyUserMarksForAnEditor)
{
    AddLine(10, 10, 20, 10, true, false);
    AddText(kGraphText, "ps", {10, 20, 30, 30});
    // AddText marks its item as the user's, so the flag is cleared afterwards.
    Holder().items.back()->userFlag = 0;
    Holder().AddItemOfType(kGraphRectangle)->userFlag = 1;  // no payload yet
    // A null entry in the list must be passed over, like the item without a payload before it.
    Holder().items.push_back(nullptr);
    EXPECT_EQ(Hit(15, 10), kNothing);
    EXPECT_EQ(Hit(15, 25), kNothing);

    AddLine(10, 10, 20, 10, false);
    // Marks that are passed over still count: the two without the user flag, the empty rectangle
    // and the null entry take the indices 0 to 3, so this line is 4.
    EXPECT_EQ(Hit(15, 10), (MarkHit{1, 4, -1, -1}));
    // The same point gives nothing when no editor is calling, even though a user mark lies there.
    EXPECT_EQ(Holder().GetSelectedPSItem(15, 10, nullptr), kNothing);
}

TEST_F(MarkHitTest, TolerancesFollowTheScaleAndTheSettings)
{
    AddLine(10, 10, 20, 10, false);
    // Half the line width counts, plus 5 and the outline width, divided by the scale and rounded.
    // At 1:1 the line at y = 10 thus reaches up to, but not including, 17. The fixture's scale of
    // 2 gives 7 / 2 = 3.5, rounded to 4.
    image_.displayScale = 1.0f;  // T = 1 + 5 + 1 = 7
    EXPECT_EQ(Hit(15, 16), (MarkHit{1, 0, -1, -1}));
    EXPECT_EQ(Hit(15, 17), kNothing);
    image_.displayScale = 0.0f;  // never drawn: taken as 1:1
    EXPECT_EQ(Hit(15, 16), (MarkHit{1, 0, -1, -1}));
    image_.displayScale = 8.0f;  // T = 7 / 8 rounds to 1
    EXPECT_EQ(Hit(15, 10), (MarkHit{1, 0, -1, -1}));
    EXPECT_EQ(Hit(15, 11), kNothing);
    // The mark is not added again after the change, so the tolerance has to be worked out from the
    // settings at each hit test. With T = 2 the band covers 8 <= y < 12, and 11 is now inside.
    settings_.LineWidth = 20;  // (10 + 5 + 1) / 8 = 2
    EXPECT_EQ(Hit(15, 11), (MarkHit{1, 0, -1, -1}));
}

TEST(MarkDisplayCornerTest, CornersUnderRotationAndFlips)
{
    AImage image;
    CMarkHolder& holder = *image.GetCurrentMarkHolder();
    // The flags combine: 4 is a quarter turn clockwise, applied first, then 1 swaps left and right
    // and 2 swaps top and bottom. For 5, corner 0 turns to 1 and is mirrored back to 0, while
    // corner 1 turns to 3 and is mirrored to 2.
    const struct {
        int flags;
        int corners[4];
    } cases[] = {
        {0, {0, 1, 2, 3}}, {1, {1, 0, 3, 2}}, {2, {2, 3, 0, 1}}, {3, {3, 2, 1, 0}},
        {4, {1, 3, 0, 2}}, {5, {0, 2, 1, 3}}, {6, {3, 1, 2, 0}}, {7, {2, 0, 3, 1}},
    };
    for (const auto& c : cases) {
        image.orientationCode = c.flags;
        for (int corner = 0; corner < 4; ++corner)
            EXPECT_EQ(holder.GetDisplayCorner(corner), c.corners[corner]) << c.flags << " " << corner;
    }
    image.orientationCode = 7;
    // Corner 5 is outside 0 to 3. The result is 5 with its two low bits inverted (101 to 110 in
    // binary), not an entry of the table.
    EXPECT_EQ(holder.GetDisplayCorner(5), 6);
    // A holder without an image has no orientation to apply, so the corner comes back unchanged.
    CMarkHolder ownerless;
    EXPECT_EQ(ownerless.GetDisplayCorner(2), 2);
}

TEST(MarkRegionTest, PixelCentreRules)
{
    // One region is reused throughout: each Set call must replace the previous shape entirely.
    // Before the first call it contains nothing.
    CMarkRegion region;
    EXPECT_FALSE(region.Contains(0, 0));
    region.SetRectangle(5, 8, 2, 3);  // bounds put in order
    EXPECT_EQ(region.GetBoundingBox(), (MarkRect{2, 3, 5, 8}));
    EXPECT_TRUE(region.Contains(2, 3));
    // The right and bottom bounds are exclusive: pixel (4, 7) has its centre at (4.5, 7.5), inside
    // (2, 3, 5, 8), while column 5 and row 8 have theirs beyond it.
    EXPECT_TRUE(region.Contains(4, 7));
    EXPECT_FALSE(region.Contains(5, 7));
    EXPECT_FALSE(region.Contains(4, 8));

    // The ellipse in (0, 0, 4, 2): centres (0.5, 0.5) and (3.5, 1.5) are inside, as
    // ((0.5 - 2) / 2)^2 + ((0.5 - 1) / 1)^2 = 0.8125.
    region.SetEllipse(0, 0, 4, 2);
    // The scan reaches past the bounds on every side, so a stray pixel outside would raise the
    // count. All 4 * 2 = 8 pixels inside belong to the ellipse, its corner pixels included.
    int inside = 0;
    for (int y = -1; y <= 3; ++y)
        for (int x = -1; x <= 5; ++x)
            inside += region.Contains(x, y) ? 1 : 0;
    EXPECT_EQ(inside, 8);
    // An ellipse of zero width contains nothing; its half-width of 0 must not be divided by.
    region.SetEllipse(0, 0, 0, 5);
    EXPECT_FALSE(region.Contains(0, 2));

    // The triangle (0, 0), (4, 0), (0, 4) holds the pixels whose centres sum to less than 4.
    region.SetPolygon({{0, 0}, {4, 0}, {0, 4}});
    // Pixel (1, 1) has the centre sum 1.5 + 1.5 = 3 and is inside; (2, 2) has 2.5 + 2.5 = 5 and is
    // outside.
    EXPECT_TRUE(region.Contains(1, 1));
    EXPECT_TRUE(region.Contains(0, 2));
    EXPECT_FALSE(region.Contains(2, 2));
    EXPECT_FALSE(region.Contains(3, 1));
    EXPECT_EQ(region.GetBoundingBox(), (MarkRect{0, 0, 4, 4}));
    // A self-crossing outline: the even-odd rule leaves the doubly covered part out.
    region.SetPolygon({{0, 0}, {10, 0}, {10, 10}, {2, 10}, {2, 2}, {8, 2}, {8, 8}, {0, 8}});
    EXPECT_TRUE(region.Contains(1, 1));
    // From the centre (5.5, 5.5) a ray to the right crosses the edges at x = 8 and x = 10, an even
    // number, so the pixel is out. From (1.5, 1.5) it crosses only x = 10.
    EXPECT_FALSE(region.Contains(5, 5));
    // Two points enclose no area, so the region becomes empty instead of keeping the polygon set
    // before.
    region.SetPolygon({{0, 0}, {4, 0}});
    EXPECT_EQ(region.GetShape(), CMarkRegion::kEmpty);
}
