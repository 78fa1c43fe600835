#pragma once
// The records of the graphic marks of an image: one GraphItem per mark, with the payload of
// its kind. Coordinates are integer pixel positions of the stored image (column x, row y),
// before any display rotation or flip. Every payload copies itself deeply with Clone; the
// owners (items, nodes, lines, labels) delete what they own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QFont;

// Mark kinds (the type of a GraphItem); 4 and 5 name a length and an angle value in hit
// results and measurement texts, 6 names nothing.
enum GraphItemKind : unsigned int {
    kGraphNone = 0,
    kGraphPolyline = 1,
    kGraphText = 2,
    kGraphKONote = 3,
    kGraphLengthValue = 4,
    kGraphAngleValue = 5,
    kGraphLabel = 7,
    kGraphPerpendicular = 8,
    kGraphCrossLines = 9,
    kGraphRectangle = 10,
    kGraphEllipse = 11,
    kGraphCADMark = 12,
};

// The absolute logical height of a font in pixels (the pixel size, or the size the font
// resolves to when it was given in points); 0 for no font.
int FontLogicalHeight(const QFont* font);

// Base of every payload: the owner deletes it through this type.
class GraphPayload {
public:
    GraphPayload() = default;
    virtual ~GraphPayload() = default;
    virtual std::unique_ptr<GraphPayload> ClonePayload() const = 0;

protected:
    GraphPayload(const GraphPayload&) = default;
    GraphPayload& operator=(const GraphPayload&) = default;
};

// Placement of one measurement label, owned by its node, perpendicular or cross lines.
class GraphTextBox {
public:
    std::unique_ptr<GraphTextBox> Clone() const { return std::make_unique<GraphTextBox>(*this); }
    void SetFontHeight(const QFont* font);

    double value = 0;  // the measured value last shown
    bool visible = true;
    int offsetX = 0;  // where the user moved the label, from its anchor
    int offsetY = 0;
    int left = 0;  // where the label was last drawn, in image pixels
    int top = 0;
    int right = 0;
    int bottom = 0;
    int fontHeight = 0;
    int editorValue = -1;
};

class GraphNode {
public:
    GraphNode() : angleBox(std::make_unique<GraphTextBox>()), lengthBox(std::make_unique<GraphTextBox>()) {}
    GraphNode(int nodeX, int nodeY) : GraphNode()
    {
        x = nodeX;
        y = nodeY;
    }
    virtual ~GraphNode() = default;
    GraphNode(const GraphNode&) = delete;
    GraphNode& operator=(const GraphNode&) = delete;

    std::unique_ptr<GraphNode> Clone() const;
    void SetFontHeights(const QFont* lengthFont, const QFont* angleFont);

    int x = 0;
    int y = 0;
    std::unique_ptr<GraphTextBox> angleBox;   // the angle shown at this node
    std::unique_ptr<GraphTextBox> lengthBox;  // the segment from the previous node to this one
};

// A text or a boxed label: the same record for kinds 2 and 7.
class GraphLabel : public GraphPayload {
public:
    GraphLabel() = default;
    std::unique_ptr<GraphPayload> ClonePayload() const override { return Clone(); }
    std::unique_ptr<GraphLabel> Clone() const { return std::make_unique<GraphLabel>(*this); }
    void SetFontHeight(const QFont* font);
    // ((left + right) / 2, (top + bottom) / 2) in integer division; the sum in 64 bits, since a
    // file's coordinates may lie anywhere in the int range.
    int CentreX() const { return static_cast<int>((std::int64_t{left} + right) / 2); }
    int CentreY() const { return static_cast<int>((std::int64_t{top} + bottom) / 2); }

    std::string text;
    int x = 0;  // position
    int y = 0;
    int left = 0;  // the text's rectangle in image pixels, kept by the display
    int top = 0;
    int right = 0;
    int bottom = 0;
    int fontHeight = 0;
    bool pointer = false;  // a pointer line runs from the text to the target
    int pointerX = -1;
    int pointerY = -1;
    int editorValue1 = 0;
    int editorValue2 = -1;
};

class GraphText : public GraphLabel {
public:
    GraphText() = default;
    std::unique_ptr<GraphPayload> ClonePayload() const override { return Clone(); }
    std::unique_ptr<GraphText> Clone() const { return std::make_unique<GraphText>(*this); }
};

// A line, an angle, a free-hand outline or a polygon. A closed polyline of more than two
// entries repeats its first two nodes at the end; the repeated entries share the node
// objects, so each node is freed once whatever the entries are.
class GraphPolyline : public GraphPayload {
public:
    explicit GraphPolyline(bool withLabel = false, bool withNodeHandles = true);
    ~GraphPolyline() override;
    GraphPolyline(const GraphPolyline&) = delete;
    GraphPolyline& operator=(const GraphPolyline&) = delete;
    std::unique_ptr<GraphPayload> ClonePayload() const override { return Clone(); }
    std::unique_ptr<GraphPolyline> Clone() const;

    // The entries whose nodes this polyline counts as its own: all, or all but the
    // repeated two of a closed polyline of more than two entries.
    std::size_t OwnedNodeCount() const;
    // Appends a node; returns it.
    GraphNode* AddNode(int x, int y);
    // Closes a polyline of at least three nodes by repeating its first two entries.
    void Close();

    std::vector<std::shared_ptr<GraphNode>> nodes;
    int highlightedIndex = -1;
    int highlightedKind = 0;
    std::unique_ptr<GraphLabel> label;
    bool recompute = true;
    bool closed = false;
    bool nodeHandles = true;
    bool filled = false;
};

// A perpendicular raised on a line. Its base line belongs to a polyline or cross-lines mark
// of the same holder; the holder clears it when that mark goes, and a perpendicular without
// a base is a plain segment.
class GraphPerpendicular : public GraphPayload {
public:
    GraphPerpendicular() : labelBox(std::make_unique<GraphTextBox>()) {}
    GraphPerpendicular(const GraphPerpendicular& other);
    GraphPerpendicular& operator=(const GraphPerpendicular&) = delete;
    std::unique_ptr<GraphPayload> ClonePayload() const override { return Clone(); }
    std::unique_ptr<GraphPerpendicular> Clone() const { return std::make_unique<GraphPerpendicular>(*this); }

    int startX = 0;
    int startY = 0;
    int endX = 0;
    int endY = 0;
    double direction = 0;  // kept by the display when the base line moves
    int highlightedIndex = -1;
    int highlightedKind = 0;
    std::unique_ptr<GraphTextBox> labelBox;
    GraphPolyline* baseLine = nullptr;  // not owned
};

// Two lines of two nodes each; the crossing angle is labelled.
class GraphCrossLines : public GraphPayload {
public:
    GraphCrossLines();
    GraphCrossLines(const GraphCrossLines&) = delete;
    GraphCrossLines& operator=(const GraphCrossLines&) = delete;
    std::unique_ptr<GraphPayload> ClonePayload() const override { return Clone(); }
    std::unique_ptr<GraphCrossLines> Clone() const;

    std::unique_ptr<GraphPolyline> firstLine;
    std::unique_ptr<GraphPolyline> secondLine;
    int highlightedIndex = -1;
    int highlightedKind = 0;
    int perpendiculars = 0;  // the two perpendiculars measuring the crossing exist
    std::unique_ptr<GraphTextBox> crossingBox;
};

// A rectangle, or (GraphEllipse) the ellipse inscribed in it.
class GraphRectangle : public GraphPayload {
public:
    explicit GraphRectangle(bool withLabel = false);
    GraphRectangle(const GraphRectangle& other);
    GraphRectangle& operator=(const GraphRectangle&) = delete;
    std::unique_ptr<GraphPayload> ClonePayload() const override { return Clone(); }
    std::unique_ptr<GraphRectangle> Clone() const { return std::make_unique<GraphRectangle>(*this); }

    std::unique_ptr<GraphLabel> label;
    bool recompute = true;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int editorValue = -1;
};

class GraphEllipse : public GraphRectangle {
public:
    explicit GraphEllipse(bool withLabel = false) : GraphRectangle(withLabel) {}
    GraphEllipse(const GraphEllipse& other) = default;
    std::unique_ptr<GraphPayload> ClonePayload() const override { return Clone(); }
    std::unique_ptr<GraphEllipse> Clone() const { return std::make_unique<GraphEllipse>(*this); }
};

class GraphKONote : public GraphPayload {
public:
    std::unique_ptr<GraphPayload> ClonePayload() const override { return std::make_unique<GraphKONote>(*this); }

    int number = 0;  // 0 unnumbered
    std::string observer;
    std::string date;  // "%04d%02d%02d"
    std::string time;  // "%02d%02d%02d"
    std::string reason;
    std::string text;
};

// A graphic of a CAD finding.
class GraphCADMark : public GraphPayload {
public:
    struct Point {
        int x = 0;
        int y = 0;
        bool operator==(const Point&) const = default;
    };
    enum Shape { kPoint = 0, kPolyline = 1, kEllipse = 2 };

    std::unique_ptr<GraphPayload> ClonePayload() const override { return std::make_unique<GraphCADMark>(*this); }

    int findingKind = 0;      // 0 none, 1..3
    int renderingIntent = 0;  // 0 none, 1 required, 2 optional, 3 not for presentation
    std::vector<Point> points;
    int shape = kPoint;
};

// One mark: its kind, whether the user made it, its selection state and its payload.
class GraphItem {
public:
    enum State : unsigned char { kNormal = 0, kSelected = 1, kRubberBand = 2 };

    GraphItem() = default;
    explicit GraphItem(unsigned int kind) : type(kind) {}
    virtual ~GraphItem() = default;
    GraphItem(const GraphItem&) = delete;
    GraphItem& operator=(const GraphItem&) = delete;

    // The payload as the given record type; null when there is none or it is of another type.
    template <class T>
    T* Payload() const
    {
        return dynamic_cast<T*>(payload.get());
    }
    // The polylines this mark owns (its polyline, or both lines of cross lines).
    std::vector<const GraphPolyline*> OwnedPolylines() const;

    unsigned int type = kGraphNone;
    int userFlag = 0;
    unsigned char selected = kNormal;
    std::unique_ptr<GraphPayload> payload;
};

// The mark the image frame is creating or dragging.
class DragItem {
public:
    DragItem() = default;
    virtual ~DragItem() = default;
    DragItem(const DragItem&) = delete;
    DragItem& operator=(const DragItem&) = delete;

    // Forgets the mark and the kind. With deletePayload the working payload is destroyed;
    // without, it is handed back to the caller (who puts it into a mark).
    std::unique_ptr<GraphPayload> Clear(bool deletePayload);

    GraphItem* mark = nullptr;  // not owned
    unsigned int kind = kGraphNone;
    std::unique_ptr<GraphPayload> payload;  // a private copy or a mark under construction
    int editorValues[4] = {0, 0, 0, 0};
};
