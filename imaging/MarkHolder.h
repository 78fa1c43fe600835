#pragma once
// CMarkHolder: one complete set of marks of one image; the image keeps a stack of holders
// for undo and redo. This is the least the image needs (owner, selection, length unit and a
// deep copy of the item list); the marks themselves come with the graphic marks model.

#include <memory>
#include <vector>

class AImage;

// One mark: its kind, whether the user made it and whether it is selected.
class GraphItem {
public:
    GraphItem() = default;
    explicit GraphItem(unsigned int kind) : type(kind) {}
    virtual ~GraphItem() = default;
    GraphItem(const GraphItem&) = default;
    GraphItem& operator=(const GraphItem&) = default;
    virtual std::unique_ptr<GraphItem> Clone() const { return std::make_unique<GraphItem>(*this); }

    unsigned int type = 0;
    int userFlag = 0;
    bool selected = false;
};

class CMarkHolder {
public:
    enum LengthUnit { kPixels = 0, kMillimetres = 1, kCentimetres = 2, kInches = 3 };

    explicit CMarkHolder(AImage* ownerImage = nullptr) : owner(ownerImage) {}
    virtual ~CMarkHolder() = default;
    CMarkHolder(const CMarkHolder&) = delete;
    CMarkHolder& operator=(const CMarkHolder&) = delete;

    // A deep copy of every item, with the selection and the length unit, owned by newOwner.
    std::unique_ptr<CMarkHolder> Clone(AImage* newOwner) const;

    std::vector<std::unique_ptr<GraphItem>> items;
    AImage* owner = nullptr;  // not owned
    int selectedIndex = -1;
    int lengthUnit = kPixels;
};
