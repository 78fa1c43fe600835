#pragma once
// CS_item: one record of the study list's tree. The study view fills it and hands it to the
// list, which owns it from then on: its children and its two looks are owned by the record,
// the study and the series are the model's.

#include "platform/Types.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class AStudy;
class ASeries;

struct CS_item {
    static constexpr std::uint32_t kOwnTextColour = 0x10;
    static constexpr std::uint32_t kOwnBackColour = 0x20;
    static constexpr std::uint32_t kOwnFont = 0x40;

    std::uint32_t flags = 0;
    QColor textColour;
    QColor backColour;
    // Null entries are allowed and passed over.
    std::vector<std::unique_ptr<CS_item>> children;
    // Used in place of this record while it is selected; its area is a second click target.
    std::unique_ptr<CS_item> selectedLook;
    // Its thumbnail replaces this record's icon while the record is pressed.
    std::unique_ptr<CS_item> pressedLook;
    bool selected = false;  // for a study header: expanded
    bool pressed = false;
    bool toggleAllowed = true;
    std::optional<QFont> font;
    QImage thumbnail;
    std::optional<QRect> selectableArea;
    bool clickable = false;
    bool sticky = false;
    bool noDrag = false;
    int availableImages = 0;
    int totalImages = 0;
    std::optional<QRect> headerBand;
    std::optional<QRect> progressCircle;
    // A null text is missing ("No Data" when drawn); a record without text ends a study's lines.
    QString text;
    platform::UINT clickMessage = 0;
    AStudy* study = nullptr;    // not owned
    ASeries* series = nullptr;  // not owned
    // Written by the study view; the painting keeps its own constants.
    int height = 0;
};
