// The mark layer of an image cell, drawn on the offscreen platform and read back from the back
// buffer at the screen points ImagePointToScreen gives: every kind of mark in its normal,
// selected and rubber-band look, the rubber band restoring the buffer when drawn twice, the values
// the drawing stores in the marks, perpendiculars following their base line, text and label
// layout and the CAD switches. The grey image is made here with the toolkit.

#include "tests/display/LayerTestSupport.h"

#include "display/MarkDrawSupport.h"
#include "display/MarkGeometry.h"
#include "imaging/GraphItem.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <cmath>
#include <functional>
#include <ostream>

namespace fs = std::filesystem;
using vqlayers::At;
using vqlayers::kBlackPixel;
using vqlayers::kWhitePixel;
using vqlayers::LayerFixture;

namespace {

constexpr double kPi = 3.14159265358979;

class GreyCell : public testing::Test {
protected:
    void SetUp() override
    {
        vqlayers::WriteGreyImage(folder.path() / "grey.dcm", 300, 300);
        fixture = std::make_unique<LayerFixture>(folder.path() / "grey.dcm");
        ASSERT_TRUE(fixture->Ready());
        fixture->frame.presentationTextFont = QFont("Arial");
        fixture->frame.presentationTextFont.setPixelSize(16);
        fixture->frame.lengthFont = fixture->frame.presentationTextFont;
        fixture->frame.angleFont = fixture->frame.presentationTextFont;
        blank = fixture->Render();
        background = At(blank, fixture->Screen(5, 5));
        ASSERT_NE(background, kWhitePixel);
        ASSERT_NE(background, kBlackPixel);
        ASSERT_EQ(fixture->image->renderMapping.zoom, 1.0f);
    }

    template <class Payload>
    std::pair<GraphItem*, Payload*> Add(unsigned int kind, std::unique_ptr<Payload> payload, int flag = 0)
    {
        GraphItem* item = fixture->Holder().AddItemOfType(kind);
        Payload* raw = payload.get();
        item->payload = std::move(payload);
        item->userFlag = flag;
        return {item, raw};
    }

    vqtest::TempDir folder;
    std::unique_ptr<LayerFixture> fixture;
    QImage blank;
    QRgb background = 0;
};

// Draws one mark the way the drawing tools do while it is dragged (no device context).
int DrawOne(AImagearea& cell, GraphItem& item, int state)
{
    switch (item.type) {
    case kGraphPolyline: return cell.DrawPolylineMark(nullptr, item.Payload<GraphPolyline>(), item.userFlag, state, 0xFFFFFF);
    case kGraphPerpendicular:
        return cell.DrawPerpendicularMark(nullptr, item.Payload<GraphPerpendicular>(), item.userFlag, state, 0xFFFFFF);
    case kGraphCrossLines:
        return cell.DrawCrossLinesMark(nullptr, item.Payload<GraphCrossLines>(), item.userFlag, state, 0xFFFFFF);
    case kGraphRectangle: return cell.DrawRectangleMark(nullptr, item.Payload<GraphRectangle>(), 0, state);
    case kGraphEllipse: return cell.DrawEllipseMark(nullptr, item.Payload<GraphRectangle>(), 0, state);
    case kGraphText:
        return cell.DrawTextMark(nullptr, item.Payload<GraphLabel>(), item.userFlag, state, 0xFFFFFF,
                                 CellDrawing::kNoBackground);
    case kGraphLabel:
        return cell.DrawLabelMark(nullptr, item.Payload<GraphLabel>(), item.userFlag, state, 0xFFFFFF,
                                  CellDrawing::kNoBackground);
    default: return 0;
    }
}

std::unique_ptr<GraphPolyline> Line(std::initializer_list<QPoint> points, bool closed = false)
{
    auto line = std::make_unique<GraphPolyline>(false, true);
    for (const QPoint& p : points)
        line->AddNode(p.x(), p.y());
    if (closed)
        line->Close();
    return line;
}

// ---- line-shaped marks ----------------------------------------------------------------------

struct LineKind {
    const char* name;
    std::function<GraphItem*(CMarkHolder&)> add;
    QPoint onLine;  // an image pixel on the mark's white line
    QPoint across;  // screen direction across the line there
    QPoint handle;  // an image pixel that only the selection look covers
};

void PrintTo(const LineKind& c, std::ostream* os)
{
    *os << c.name;
}

GraphItem* AddTo(CMarkHolder& holder, unsigned int kind, std::unique_ptr<GraphPayload> payload, int flag)
{
    GraphItem* item = holder.AddItemOfType(kind);
    item->payload = std::move(payload);
    item->userFlag = flag;
    return item;
}

// The white line within a pixel of where the mark's geometry puts it (curves round either way).
bool WhiteNear(const QImage& picture, QPoint on, QPoint across)
{
    return At(picture, on) == kWhitePixel || At(picture, on + across) == kWhitePixel ||
           At(picture, on - across) == kWhitePixel;
}

const LineKind kLineKinds[] = {
    {"Line", [](CMarkHolder& h) { return AddTo(h, kGraphPolyline, Line({{50, 100}, {200, 100}}), 1); }, {60, 100},
     {0, 1}, {50, 97}},
    {"Angle", [](CMarkHolder& h) { return AddTo(h, kGraphPolyline, Line({{50, 150}, {150, 150}, {150, 250}}), 1); },
     {58, 150}, {0, 1}, {50, 147}},
    {"ClosedPolygonWithStatistics",
     [](CMarkHolder& h) {
         auto polygon = Line({{60, 200}, {140, 200}, {140, 260}, {60, 260}}, true);
         polygon->label = std::make_unique<GraphLabel>();
         return AddTo(h, kGraphPolyline, std::move(polygon), 1);
     },
     {100, 260}, {0, -1}, {60, 263}},
    {"FilledFreehand",
     [](CMarkHolder& h) {
         auto shape = Line({{60, 60}, {200, 60}, {130, 160}});
         shape->filled = true;
         return AddTo(h, kGraphPolyline, std::move(shape), 0);
     },
     {100, 60}, {0, -1}, {60, 57}},
    {"Perpendicular",
     [](CMarkHolder& h) {
         auto p = std::make_unique<GraphPerpendicular>();
         p->startX = 100;
         p->startY = 100;
         p->endX = 100;
         p->endY = 200;
         return AddTo(h, kGraphPerpendicular, std::move(p), 1);
     },
     {100, 130}, {1, 0}, {100, 97}},
    {"CrossLines",
     [](CMarkHolder& h) {
         auto c = std::make_unique<GraphCrossLines>();
         c->firstLine = Line({{50, 100}, {250, 100}});
         c->secondLine = Line({{150, 20}, {150, 250}});
         return AddTo(h, kGraphCrossLines, std::move(c), 1);
     },
     {70, 100}, {0, 1}, {50, 97}},
    {"Rectangle",
     [](CMarkHolder& h) {
         auto r = std::make_unique<GraphRectangle>(false);
         r->left = 60;
         r->top = 60;
         r->right = 200;
         r->bottom = 160;
         return AddTo(h, kGraphRectangle, std::move(r), 0);
     },
     {60, 110}, {1, 0}, {56, 56}},
    {"Ellipse",
     [](CMarkHolder& h) {
         auto e = std::make_unique<GraphEllipse>(false);
         e->left = 60;
         e->top = 60;
         e->right = 200;
         e->bottom = 160;
         return AddTo(h, kGraphEllipse, std::move(e), 0);
     },
     {60, 110}, {1, 0}, {56, 56}},
};

class LineMarkTest : public GreyCell, public testing::WithParamInterface<LineKind> {};

TEST_P(LineMarkTest, NormalLookIsWhiteOnABlackOutline)
{
    GetParam().add(fixture->Holder());
    const QImage drawn = fixture->Render();
    const QPoint on = fixture->Screen(GetParam().onLine.x(), GetParam().onLine.y());
    EXPECT_TRUE(WhiteNear(drawn, on, GetParam().across));
    bool outline = false;
    for (int d = 1; d <= 3; ++d)
        outline = outline || At(drawn, on + d * GetParam().across) == kBlackPixel ||
                  At(drawn, on - d * GetParam().across) == kBlackPixel;
    EXPECT_TRUE(outline);
    EXPECT_EQ(At(drawn, on + 6 * GetParam().across), background);
    const QPoint handle = fixture->Screen(GetParam().handle.x(), GetParam().handle.y());
    EXPECT_EQ(At(drawn, handle), background);
}

TEST_P(LineMarkTest, SelectedLookShowsHandlesWhileEditing)
{
    GraphItem* item = GetParam().add(fixture->Holder());
    item->selected = GraphItem::kSelected;
    const QPoint handle = fixture->Screen(GetParam().handle.x(), GetParam().handle.y());
    fixture->frame.annotationEditMode = true;
    const QImage editing = fixture->Render();
    EXPECT_NE(At(editing, handle), background);
    EXPECT_TRUE(WhiteNear(editing, fixture->Screen(GetParam().onLine.x(), GetParam().onLine.y()), GetParam().across));
    if (item->type == kGraphPolyline || item->type == kGraphPerpendicular || item->type == kGraphCrossLines) {
        // Lines show the selection only in annotation-edit mode.
        fixture->frame.annotationEditMode = false;
        EXPECT_EQ(At(fixture->Render(), handle), background);
    }
}

TEST_P(LineMarkTest, RubberBandDrawnTwiceRestoresTheBuffer)
{
    GraphItem* item = GetParam().add(fixture->Holder());
    item->selected = GraphItem::kRubberBand;
    fixture->Holder().items.back().release();
    fixture->Holder().items.pop_back();
    std::unique_ptr<GraphItem> owned(item);
    const QImage before = fixture->frame.Buffer().copy();
    ASSERT_NE(DrawOne(*fixture->cell, *item, 2), 0);
    const QImage once = fixture->frame.Buffer().copy();
    EXPECT_GT(vqlayers::CountDifferences(before, once), 20);
    // The dotted line touches the mark's line but leaves no solid white run.
    const QPoint on = fixture->Screen(GetParam().onLine.x(), GetParam().onLine.y());
    bool changedNearLine = false;
    for (int d = -3; d <= 3; ++d)
        for (int k = -3; k <= 3; ++k)
            changedNearLine = changedNearLine || (At(once, on + d * GetParam().across + QPoint(k, k)) != background);
    EXPECT_TRUE(changedNearLine);
    DrawOne(*fixture->cell, *item, 2);
    EXPECT_TRUE(vqlayers::SameBits(before, fixture->frame.Buffer()));
    // Without a device context each drawing also reached the window picture.
    EXPECT_EQ(At(fixture->frame.Window(), on), At(fixture->frame.Buffer(), on));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineMarkTest, testing::ValuesIn(kLineKinds),
                         [](const testing::TestParamInfo<LineKind>& info) { return std::string(info.param.name); });

// ---- values stored in the marks -------------------------------------------------------------------

TEST_F(GreyCell, PolylineStoresLengthsAndAngles)
{
    auto [item, line] = Add(kGraphPolyline, Line({{0, 0}, {10, 0}, {10, 10}}), 1);
    fixture->Render();
    // A right angle at node 1, stored with node 2; lengths in pixels (the holder's unit).
    EXPECT_NEAR(line->nodes[2]->angleBox->value * 180 / kPi, 90, 1e-9);
    EXPECT_DOUBLE_EQ(line->nodes[1]->lengthBox->value, 10);
    EXPECT_DOUBLE_EQ(line->nodes[2]->lengthBox->value, 10);
    // Millimetres: the file's spacing of 0.5.
    fixture->Holder().lengthUnit = CMarkHolder::kMillimetres;
    fixture->Render();
    EXPECT_DOUBLE_EQ(line->nodes[1]->lengthBox->value, 5);
}

TEST_F(GreyCell, ClosedPolygonIsMeasuredWithoutItsLastEntry)
{
    // Four corners closed: the entries repeat the first two nodes; the drawing leaves out the
    // last entry, so the segments are the four sides.
    auto [item, polygon] = Add(kGraphPolyline, Line({{100, 100}, {140, 100}, {140, 130}, {100, 130}}, true), 1);
    ASSERT_EQ(polygon->nodes.size(), 6u);
    polygon->label = std::make_unique<GraphLabel>();
    fixture->Render();
    EXPECT_DOUBLE_EQ(polygon->nodes[1]->lengthBox->value, 40);
    EXPECT_DOUBLE_EQ(polygon->nodes[4]->lengthBox->value, 30);
    EXPECT_NEAR(polygon->nodes[4]->angleBox->value * 180 / kPi, 90, 1e-9);
    // Statistics of the four-corner region; the label ends above the region.
    EXPECT_NE(polygon->label->text.find("Area: 1200 pixels, Perimeter: 140 pixels"), std::string::npos)
        << polygon->label->text;
    EXPECT_LT(polygon->label->bottom, 100);
    EXPECT_FALSE(polygon->recompute);
    // An open polyline of five nodes is drawn over all five.
    auto [open, five] = Add(kGraphPolyline, Line({{10, 10}, {20, 10}, {30, 10}, {40, 10}, {50, 10}}), 1);
    fixture->Render();
    EXPECT_DOUBLE_EQ(five->nodes[4]->lengthBox->value, 10);
}

TEST_F(GreyCell, RubberBandStoresValuesWithoutDrawingTexts)
{
    auto line = Line({{20, 20}, {80, 20}});
    line->nodes[1]->lengthBox->value = -1;
    fixture->cell->DrawPolylineMark(nullptr, line.get(), 1, 2, 0xFFFFFF);
    EXPECT_DOUBLE_EQ(line->nodes[1]->lengthBox->value, 60);
    // No text rectangle was laid out.
    EXPECT_EQ(line->nodes[1]->lengthBox->right, 0);
}

TEST_F(GreyCell, FewerThanTwoNodesDrawNothing)
{
    auto single = Line({{20, 20}});
    EXPECT_EQ(fixture->cell->DrawPolylineMark(nullptr, single.get(), 1, 0, 0xFFFFFF), 0);
    EXPECT_TRUE(vqlayers::SameBits(blank, fixture->frame.Buffer()));
    EXPECT_EQ(fixture->cell->DrawRectangleMark(nullptr, nullptr, 0, 0), 0);
}

TEST_F(GreyCell, PerpendicularsFollowTheirBaseLine)
{
    auto [baseItem, base] = Add(kGraphPolyline, Line({{50, 100}, {250, 100}}), 1);
    auto perpendicular = std::make_unique<GraphPerpendicular>();
    perpendicular->startX = 120;
    perpendicular->startY = 100;
    perpendicular->endX = 120;
    perpendicular->endY = 160;
    perpendicular->baseLine = base;
    auto [item, p] = Add(kGraphPerpendicular, std::move(perpendicular), 1);
    fixture->Render();
    const QImage before = fixture->frame.Buffer().copy();
    // The base is dragged upright: the perpendicular turns horizontal and keeps its length.
    base->nodes[1]->x = 50;
    base->nodes[1]->y = 300;
    EXPECT_EQ(fixture->cell->DrawSelectedMarks(base, 1), 1);
    EXPECT_EQ(p->endY, 100);
    EXPECT_EQ(std::abs(p->endX - 120), 60);
    // Mode 2 erases the last rubber band before drawing the new one: after drawing it once more
    // the buffer is what it was.
    EXPECT_EQ(fixture->cell->DrawSelectedMarks(base, 2), 1);
    fixture->cell->DrawPerpendicularMark(nullptr, p, 1, 2, 0xFFFFFF);
    EXPECT_TRUE(vqlayers::SameBits(before, fixture->frame.Buffer()));
    // The length text box stays with the perpendicular.
    EXPECT_NE(p->labelBox, nullptr);
    EXPECT_DOUBLE_EQ(p->labelBox->value, 60);
}

TEST_F(GreyCell, CrossLinesStoreTheCrossingAngle)
{
    auto crossing = std::make_unique<GraphCrossLines>();
    crossing->firstLine = Line({{50, 50}, {250, 250}});
    crossing->secondLine = Line({{50, 250}, {250, 50}});
    auto [item, c] = Add(kGraphCrossLines, std::move(crossing), 1);
    fixture->Render();
    EXPECT_NEAR(c->crossingBox->value * 180 / kPi, 90, 1e-6);
    // The label lies 30 pixels from the crossing at (150, 150).
    const int cx = (c->crossingBox->left + c->crossingBox->right) / 2;
    const int cy = (c->crossingBox->top + c->crossingBox->bottom) / 2;
    EXPECT_NEAR(std::hypot(cx - 150, cy - 150), 30, 3);
}

// ---- texts and labels -------------------------------------------------------------------------

TEST_F(GreyCell, TextMarkIsOutlinedWhiteAroundItsAnchor)
{
    auto text = std::make_unique<GraphText>();
    text->text = "Hello\r\nWorld";
    text->x = 150;
    text->y = 150;
    text->fontHeight = 16;
    auto [item, t] = Add(kGraphText, std::move(text), 1);
    QImage drawn = fixture->Render();
    // The block is centred on the anchor; its height is two lines of the font.
    QFont font("Arial");
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    EXPECT_NEAR((t->top + t->bottom) / 2.0, 150, 1.5);
    EXPECT_NEAR(t->bottom - t->top, 2 * metrics.height(), 1.5);
    EXPECT_NEAR(t->right - t->left, metrics.horizontalAdvance("World"), 1.5);
    int white = 0, black = 0;
    for (int y = t->top; y < t->bottom; ++y)
        for (int x = t->left; x < t->right; ++x) {
            const QRgb p = At(drawn, fixture->Screen(x, y));
            white += p == kWhitePixel ? 1 : 0;
            black += qRed(p) < 40 ? 1 : 0;  // the outline, smoothed at its edges
        }
    EXPECT_GT(white, 20);
    EXPECT_GT(black, 20);
    EXPECT_EQ(At(drawn, fixture->Screen(t->left - 8, t->top - 8)), background);
    // Selected: corner brackets at the block's corners.
    item->selected = GraphItem::kSelected;
    drawn = fixture->Render();
    const QPoint corner = fixture->Screen(t->left, t->top);
    EXPECT_EQ(At(drawn, corner + QPoint(0, 2)), kWhitePixel);
    EXPECT_EQ(At(drawn, corner + QPoint(2, 0)), kWhitePixel);
}

TEST_F(GreyCell, LabelWithPointerIsBoxedAndPointsAtItsTip)
{
    auto label = std::make_unique<GraphLabel>();
    label->text = "Label";
    label->x = 150;
    label->y = 80;
    label->fontHeight = 16;
    label->pointer = true;
    label->pointerX = 150;
    label->pointerY = 250;
    auto [item, l] = Add(kGraphLabel, std::move(label), 1);
    QImage drawn = fixture->Render();
    const QPoint topLeft = fixture->Screen(l->left, l->top);
    // A black box with a white border 4 pixels outside the block.
    EXPECT_EQ(At(drawn, topLeft - QPoint(4, 4)), kWhitePixel);
    EXPECT_EQ(At(drawn, topLeft - QPoint(2, 2)), kBlackPixel);
    // The pointer runs down to the tip and ends in a filled head.
    EXPECT_EQ(At(drawn, fixture->Screen(150, 180)), kWhitePixel);
    EXPECT_EQ(At(drawn, fixture->Screen(150, 243)), kWhitePixel);
    EXPECT_EQ(At(drawn, fixture->Screen(165, 180)), background);
    // Selected: a white box with a black border and a handle at the tip.
    item->selected = GraphItem::kSelected;
    drawn = fixture->Render();
    EXPECT_EQ(At(drawn, topLeft - QPoint(4, 4)), kBlackPixel);
    EXPECT_EQ(At(drawn, topLeft - QPoint(2, 2)), kWhitePixel);
    EXPECT_NE(At(drawn, fixture->Screen(150, 250) + QPoint(0, 3)), background);
}

TEST_F(GreyCell, TextsAndLabelsRubberBandRestoresTheBuffer)
{
    auto text = std::make_unique<GraphText>();
    text->text = "Drag me";
    text->x = 100;
    text->y = 100;
    text->fontHeight = 16;
    text->pointer = true;
    text->pointerX = 200;
    text->pointerY = 220;
    auto label = std::make_unique<GraphLabel>();
    label->text = "Two\r\nlines";
    label->x = 200;
    label->y = 60;
    label->fontHeight = 16;
    for (auto* payload : {static_cast<GraphLabel*>(text.get()), label.get()}) {
        const QImage before = fixture->frame.Buffer().copy();
        GraphItem item(payload == text.get() ? kGraphText : kGraphLabel);
        item.userFlag = 1;
        item.payload = payload == text.get() ? std::unique_ptr<GraphPayload>(std::move(text))
                                              : std::unique_ptr<GraphPayload>(std::move(label));
        DrawOne(*fixture->cell, item, 2);
        EXPECT_GT(vqlayers::CountDifferences(before, fixture->frame.Buffer()), 20);
        DrawOne(*fixture->cell, item, 2);
        EXPECT_TRUE(vqlayers::SameBits(before, fixture->frame.Buffer()));
    }
}

TEST_F(GreyCell, UnflaggedTextTurnsAMismatchedRectangle)
{
    // One wide line stored in a rectangle 20 wide and 100 high (as after a quarter turn of the
    // image): the rectangle is turned to 100 x 20 about its centre and keeps that.
    auto text = std::make_unique<GraphText>();
    text->text = "A wide line of text";
    text->left = 140;
    text->top = 100;
    text->right = 160;
    text->bottom = 200;
    auto [item, t] = Add(kGraphText, std::move(text), 0);
    fixture->Render();
    EXPECT_EQ(t->left, 100);
    EXPECT_EQ(t->right, 200);
    EXPECT_EQ(t->top, 140);
    EXPECT_EQ(t->bottom, 160);
    fixture->Render();
    EXPECT_EQ(t->left, 100);
    EXPECT_EQ(t->top, 140);
}

TEST_F(GreyCell, TextHeightsAtHalfZoom)
{
    // At zoom 0.5 a 12-pixel font: multi-line texts keep the minimum of 8, labels get 6.
    fixture->window->zoom = 0.5f;
    fixture->Render();
    ASSERT_EQ(fixture->image->renderMapping.zoom, 0.5f);
    QFont font("Arial");
    font.setPixelSize(12);
    VostRect multi, boxed;
    fixture->cell->DrawMultilineText(nullptr, "One\r\nTwo", 150, 150, font, multi, -1, 0xFFFFFF);
    fixture->cell->DrawBoxedText(nullptr, "One\r\nTwo", 150, 150, font, boxed, -1);
    QFont eight = font;
    eight.setPixelSize(8);
    QFont six = font;
    six.setPixelSize(6);
    // The rectangles are in image pixels: twice the screen size at zoom 0.5.
    EXPECT_NEAR(multi.bottom - multi.top, 2 * 2 * QFontMetrics(eight).height(), 3);
    EXPECT_NEAR(boxed.bottom - boxed.top, 2 * 2 * QFontMetrics(six).height(), 3);
    VostRect empty;
    EXPECT_EQ(fixture->cell->DrawMultilineText(nullptr, "", 40, 50, font, empty, 0, 0xFFFFFF), 0);
    EXPECT_EQ(empty, (VostRect{40, 50, 40, 50}));
}

// ---- CAD marks ---------------------------------------------------------------------------------

TEST_F(GreyCell, CadSwitchesChooseWhatIsShown)
{
    fixture->study->Modality = "MG";
    fixture->viewer->cadMarkingsShown = true;
    const auto addCad = [&](int shape, int intent, QPoint at) {
        auto cad = std::make_unique<GraphCADMark>();
        cad->findingKind = 1;
        cad->renderingIntent = intent;
        cad->shape = shape;
        cad->points = {{at.x(), at.y()}, {at.x() + 40, at.y() + 30}};
        Add(kGraphCADMark, std::move(cad));
    };
    addCad(GraphCADMark::kPoint, 1, {80, 80});
    addCad(GraphCADMark::kPoint, 2, {200, 80});
    addCad(GraphCADMark::kEllipse, 1, {80, 200});
    fixture->viewer->cadDensityShape = 1;  // square of half size 12
    const auto shown = [&](const QImage& picture, QPoint at) { return At(picture, fixture->Screen(at.x() - 12, at.y())) != background; };
    const auto ellipseShown = [&](const QImage& picture) { return At(picture, fixture->Screen(80, 215)) != background; };
    QImage drawn = fixture->Render();
    EXPECT_TRUE(shown(drawn, {80, 80}));
    EXPECT_FALSE(shown(drawn, {200, 80}));
    EXPECT_FALSE(ellipseShown(drawn));
    fixture->viewer->cadOptionalShown = true;
    drawn = fixture->Render();
    EXPECT_TRUE(shown(drawn, {200, 80}));
    // Outlines on: point findings go, outline findings come.
    fixture->viewer->cadOutlines = true;
    drawn = fixture->Render();
    EXPECT_FALSE(shown(drawn, {80, 80}));
    EXPECT_TRUE(ellipseShown(drawn));
    // Not a mammography study: no CAD marks at all.
    fixture->study->Modality = "CT";
    EXPECT_TRUE(vqlayers::SameBits(fixture->Render(), blank));
}

TEST_F(GreyCell, HiddenMarksAndTheHideAllOverride)
{
    Add(kGraphPolyline, Line({{50, 100}, {200, 100}}));
    const QPoint on = fixture->Screen(100, 100);
    fixture->tree->options.psMarkups = false;
    EXPECT_EQ(At(fixture->Render(), on), background);
    fixture->tree->options.showAllTexts = true;
    EXPECT_EQ(At(fixture->Render(), on), kWhitePixel);
    fixture->tree->options.hideAllTexts = true;
    EXPECT_EQ(At(fixture->Render(), on), background);
    // Annotation-edit mode shows them anyway.
    fixture->frame.annotationEditMode = true;
    EXPECT_EQ(At(fixture->Render(), on), kWhitePixel);
}

}  // namespace
