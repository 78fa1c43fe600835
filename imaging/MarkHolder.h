#pragma once
// CMarkHolder: one complete set of graphic marks of one image. The image keeps a stack of
// holders for undo and redo: before an edit it appends a deep copy of the current holder,
// and the holder at the current position is what the display draws and the image frame's
// tools edit. The holder also answers which mark lies under a point (the hit test) and
// formats measured values.

#include "imaging/GraphItem.h"

#include <memory>
#include <string>
#include <vector>

class AImage;
class CImageFrameHost;
class QFont;

// What lies under a point: a mark kind (or 4 a length label, 5 an angle label), the item's
// index, the part of the mark and, for a corner of a text or label, the corner as seen on
// screen.
struct MarkHit {
    int kind = 0;
    int index = -1;
    int part = -1;
    int corner = -1;
    bool operator==(const MarkHit&) const = default;
};

class CMarkHolder {
public:
    enum LengthUnit { kPixels = 0, kMillimetres = 1, kCentimetres = 2, kInches = 3 };
    enum AngleUnit { kDegrees = 0, kRadians = 1 };

    explicit CMarkHolder(AImage* ownerImage = nullptr) : owner(ownerImage) {}
    virtual ~CMarkHolder();
    CMarkHolder(const CMarkHolder&) = delete;
    CMarkHolder& operator=(const CMarkHolder&) = delete;

    // Makes this empty holder a deep copy of the source: perpendiculars of the copy stand on
    // the copied lines. False (with the items made so far left in place) when the source
    // holds an empty slot or the copy fails.
    bool Clone(const CMarkHolder& source);
    // A new holder owned by newOwner holding a deep copy of this one.
    std::unique_ptr<CMarkHolder> Clone(AImage* newOwner) const;

    int CountItems(bool userOnly) const;
    // The kind 1..12 of the item at a valid index, else 0.
    unsigned int GetItemType(int index) const;
    // The item at a valid index whose kind is 1..12, else null.
    GraphItem* GetItem(int index) const;
    bool SelectItem(int index);
    bool SelectItemByPointer(const GraphItem* item);
    // Destroys the item at the index; its slot stays empty until the caller erases it. The
    // perpendiculars standing on a line of the destroyed mark lose their base.
    bool DeleteItem(int index);
    // Destroys every item.
    void Clear();

    GraphItem* AddItemOfType(unsigned int kind);
    // points: count (x, y) pairs.
    GraphItem* AddPolylineItem(const float* points, int count, bool filled, const QFont* lengthFont,
                               const QFont* angleFont);
    GraphItem* AddEllipseItem(const float* points, int count);
    GraphItem* AddTextItem(const std::string& text, int left, int top, int right, int bottom, const QFont* font,
                           int pointerX, int pointerY);
    GraphItem* AddDrawnTextItem(const std::string& text, int x, int y, const QFont* font, int pointerX, int pointerY);
    GraphItem* AddLabelItem(const std::string& text, int x, int y, const QFont* font, int pointerX, int pointerY);
    GraphItem* AddKONote(const std::string& text, const std::string& observer, const std::string& date,
                         const std::string& time, const std::string& reason);
    // shape: "POINT", "POLYLINE" or "ELLIPSE" exactly.
    GraphItem* AddPresentationGraphic(const float* points, int count, const std::string& shape, int findingKind,
                                      int renderingIntent);
    // Removes the key-object notes (but, with keepUserNotes, the user's, which are numbered
    // again); the number removed.
    int RemoveKONotes(bool keepUserNotes);

    void FlagMeasurementsForUpdate();
    void RelinkPerpendiculars(const GraphPolyline* oldLine, GraphPolyline* newLine);
    void FindCrossLinePerpendiculars(const GraphCrossLines* crossLines, GraphPerpendicular*& first,
                                     GraphPerpendicular*& second) const;
    // The text of a length (kind 4, in the holder's length unit) or an angle (kind 5, given in
    // radians, in the angle unit), in the C locale; empty for other kinds and units. Degrees
    // end in the byte 0xB0 of the 8-bit code page.
    std::string FormatMeasurement(double value, int valueKind) const;

    // The mark and part under a stored-image point for the calling editor (no editor: nothing).
    MarkHit GetSelectedPSItem(int x, int y, const CImageFrameHost* imageFrame) const;
    // A box corner (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) as seen on screen
    // under the owner's rotation and flips.
    int GetDisplayCorner(int corner) const;

    std::vector<std::unique_ptr<GraphItem>> items;
    AImage* owner = nullptr;  // not owned
    int selectedIndex = -1;
    int lengthUnit = kPixels;
    int angleUnit = kDegrees;
    bool dirty = false;     // an item was added
    bool hasNotes = false;  // a key-object note was added

private:
    GraphItem* Append(unsigned int kind, std::unique_ptr<GraphPayload> payload);
    // Clears the base of every perpendicular standing on one of the lines.
    void DetachPerpendiculars(const std::vector<const GraphPolyline*>& lines);
    MarkHit HitTest(int x, int y) const;
};
