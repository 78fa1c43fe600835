// What objects attached to a study do to one of its images: presentation states give a
// window, a displayed area, a zoom mode and annotations; CAD reports give findings; key
// objects give notes. The study model sets the pending words; the image cell asks for the
// work when it draws the image.

#include "imaging/AImage.h"

#include "foundation/CLocale.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesMisc.h"
#include "imaging/MarkHolder.h"
#include "imaging/PresentationState.h"
#include "imaging/StructuredReport.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/KeyObject.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Bits of the pending words. kPendingBuild asks a build pass to run once and kPendingApply asks
// ApplyPresentationStateToImages to run once. PSRenderGASWithFonts flips kPendingToggle in
// pendingPresentation when the last annotation it handled gave no mark.
constexpr int kPendingBuild = 0x20;
constexpr int kPendingApply = 0x02;
constexpr int kPendingToggle = 0x10;

// "%lf": true when the text starts with a number (after white space), read in the C locale.
bool ScanDouble(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // The C locale keeps the decimal separator a point whatever language the program runs in, as
    // DICOM decimal strings require. Text after the number is ignored, so "40 HU" reads as 40. On
    // failure value stays untouched.
    const double read = strtod_l(text.c_str(), &end, CLocaleHandle());
    if (end == text.c_str())
        return false;
    value = read;
    return true;
}

// An absent attribute, an index past the last value and an empty value come back alike as an empty
// text, so callers compare the text or test it for empty instead of checking a status.
std::string TrimmedString(DcmItem* item, const DcmTagKey& tag, unsigned long pos = 0)
{
    OFString value;
    if (item->findAndGetOFString(tag, value, pos).bad())
        return {};
    return Trim(std::string(value.c_str(), value.length()));
}

// A failed read gives 0, which the caller cannot tell from a stored 0. A text object without a
// bounding box therefore arrives with corners of 0.
float FloatValue(DcmItem* item, const DcmTagKey& tag, unsigned long pos)
{
    Float32 value = 0;
    if (item->findAndGetFloat32(tag, value, pos).bad())
        return 0;
    return value;
}

// Takes the request bit of a pending word: false when the pass must not run.
bool TakeBuildRequest(int& word)
{
    if ((word & kPendingBuild) == 0)
        return false;
    // The bit is cleared before the answer is known, so a request is used up even when the pass
    // does not run. Some other bit must be set besides it: 0x22 becomes 0x02 and the pass runs,
    // while 0x20 alone becomes 0 and it does not.
    word &= ~kPendingBuild;
    return word > 0;
}

// The state's item for the image: the one naming its SOP instance UID, else the first
// source image, else the item for all images.
DcmItem* FindStateItem(const CPresentationStateData& data, const AImage& image, bool window)
{
    const auto find = [&](const std::string& uid) {
        return window ? data.FindVOILUT(uid) : data.FindDisplayedArea(uid);
    };
    if (DcmItem* item = find(image.ImageSopUID))
        return item;
    for (const std::string& uid : image.sourceImageUIDs)
        if (DcmItem* item = find(uid))
            return item;
    // This can still be null when the state has nothing for the image, so ApplyPresentationState
    // tests the result before using it.
    return window ? data.allImagesWindow : data.allImagesDisplayedArea;
}

bool ReferencesImage(DcmItem* item, const std::string& sopInstanceUID)
{
    DcmSequenceOfItems* references = nullptr;
    // An annotation without a reference list applies to the images in general, so a missing
    // sequence counts as a match. A list that is present but empty, or that names other images,
    // gives false.
    if (item->findAndGetSequence(DCM_ReferencedImageSequence, references).bad() || references == nullptr)
        return true;
    for (unsigned long i = 0; i < references->card(); ++i) {
        DcmItem* reference = references->getItem(i);
        const char* uid = nullptr;
        // The comparison is exact and uses the image's own UID. Source images are not tried here,
        // unlike in FindStateItem.
        if (reference != nullptr && reference->findAndGetString(DCM_ReferencedSOPInstanceUID, uid).good() &&
            uid != nullptr && sopInstanceUID == uid)
            return true;
    }
    return false;
}

// The text objects of one annotation; true when one became a mark.
bool AddTextObjects(DcmItem* annotation, CMarkHolder& holder, const QFont* font)
{
    DcmSequenceOfItems* texts = nullptr;
    if (annotation->findAndGetSequence(DCM_TextObjectSequence, texts).bad() || texts == nullptr) {
        VQ_LOG(LOG_TRACE, "AImage::PSRenderGASToScreen - pSeqTxt = NULL!");
        return false;
    }
    bool added = false;
    for (unsigned long i = 0; i < texts->card(); ++i) {
        DcmItem* item = texts->getItem(i);
        if (item == nullptr)
            continue;
        const std::string anchorUnits = TrimmedString(item, DCM_AnchorPointAnnotationUnits);
        const std::string anchorVisible = TrimmedString(item, DCM_AnchorPointVisibility);
        // Coordinates are cut to whole pixels, so an anchor at 12.9 lands on 12. Index 0 is the
        // column and index 1 the row, for the anchor as for the box corners.
        const int anchorX = CUtilities::TruncateToInt(FloatValue(item, DCM_AnchorPoint, 0));
        const int anchorY = CUtilities::TruncateToInt(FloatValue(item, DCM_AnchorPoint, 1));
        const std::string boxUnits = TrimmedString(item, DCM_BoundingBoxAnnotationUnits);
        const int left = CUtilities::TruncateToInt(FloatValue(item, DCM_BoundingBoxTopLeftHandCorner, 0));
        const int top = CUtilities::TruncateToInt(FloatValue(item, DCM_BoundingBoxTopLeftHandCorner, 1));
        const int right = CUtilities::TruncateToInt(FloatValue(item, DCM_BoundingBoxBottomRightHandCorner, 0));
        const int bottom = CUtilities::TruncateToInt(FloatValue(item, DCM_BoundingBoxBottomRightHandCorner, 1));
        const std::string text = TrimmedString(item, DCM_UnformattedTextValue);
        // The first case that fits wins. A visible anchor in image pixels passes on both box and
        // anchor, even with an empty text. Otherwise a text is required, placed by its box if that
        // is in pixels, with -1, -1 handed over in place of an anchor.
        if (anchorVisible == "Y" && anchorUnits == "PIXEL") {
            holder.AddTextItem(text, left, top, right, bottom, font, anchorX, anchorY);
        } else if (!text.empty() && boxUnits == "PIXEL") {
            holder.AddTextItem(text, left, top, right, bottom, font, -1, -1);
        } else if (!text.empty() && anchorUnits == "PIXEL") {
            // Without a box in pixels the anchor serves as both corners, giving a box of no size:
            // an anchor at 120, 80 becomes 120, 80, 120, 80.
            holder.AddTextItem(text, anchorX, anchorY, anchorX, anchorY, font, -1, -1);
        } else {
            // Units other than PIXEL, such as DISPLAY, are relative to the displayed area and not
            // to the image matrix, so they cannot be used as image coordinates here.
            continue;
        }
        added = true;
    }
    return added;
}

// The graphic objects of one annotation; true when one became a mark.
bool AddGraphicObjects(DcmItem* annotation, CMarkHolder& holder, const QFont* lengthFont, const QFont* angleFont)
{
    DcmSequenceOfItems* graphics = nullptr;
    if (annotation->findAndGetSequence(DCM_GraphicObjectSequence, graphics).bad() || graphics == nullptr) {
        VQ_LOG(LOG_TRACE, "AImage::PSRenderGASToScreen - pSeqGO = NULL!");
        return false;
    }
    bool added = false;
    for (unsigned long i = 0; i < graphics->card(); ++i) {
        DcmItem* item = graphics->getItem(i);
        if (item == nullptr)
            continue;
        const std::string units = TrimmedString(item, DCM_GraphicAnnotationUnits);
        const std::string type = TrimmedString(item, DCM_GraphicType);
        const std::string filled = TrimmedString(item, DCM_GraphicFilled);
        // Only polylines and ellipses in image pixels become marks. Other graphic types are
        // skipped without affecting the rest of the annotation.
        if (units != "PIXEL" || (type != "POLYLINE" && type != "ELLIPSE"))
            continue;
        Uint16 count = 0;
        if (item->findAndGetUint16(DCM_NumberOfGraphicPoints, count).bad() || count == 0)
            continue;
        // The point count from the file fixes the size of this buffer, two floats per point. It
        // lives for one turn of the loop, while values points into memory owned by the dataset.
        std::vector<float> points(static_cast<std::size_t>(count) * 2);
        const Float32* values = nullptr;
        unsigned long valueCount = 0;
        if (item->findAndGetFloat32Array(DCM_GraphicData, values, &valueCount).bad() || values == nullptr)
            continue;
        // Fewer values than the count promises: only the points that are there.
        const unsigned long usable = std::min<unsigned long>(valueCount, points.size());
        std::copy(values, values + usable, points.begin());
        // Half a point is dropped by the integer division. With a count of 5 the buffer holds 10
        // floats; if the file supplies 7 values, 7 are copied and 3 points are passed on.
        const int pointCount = static_cast<int>(usable / 2);
        if (pointCount == 0)
            continue;
        if (type == "ELLIPSE")
            holder.AddEllipseItem(points.data(), pointCount);
        else
            holder.AddPolylineItem(points.data(), pointCount, filled == "Y", lengthFont, angleFont);
        added = true;
    }
    return added;
}

}  // namespace

// Copies the window and displayed area of a state into the ps fields of this image; nothing is
// drawn or put in force here. The result tells whether the state has items for particular images,
// not whether a window or area was found.
bool AImage::ApplyPresentationState(const CPresentationState* state)
{
    if (state == nullptr || !state->data || !state->data->dataset)
        return false;
    const CPresentationStateData& data = *state->data;
    // Only the window flag is reset. The area, magnification and spacing fields keep their earlier
    // values wherever the new state does not supply one.
    psHasWindow = false;
    if (DcmItem* voi = FindStateItem(data, *this, true)) {
        const std::string center = TrimmedString(voi, DCM_WindowCenter);
        const std::string width = TrimmedString(voi, DCM_WindowWidth);
        double centerValue = 0;
        double widthValue = 0;
        // Both numbers are read into locals first, so a state with a centre but no readable width
        // leaves the old pair intact and psHasWindow false.
        if (ScanDouble(center, centerValue) && ScanDouble(width, widthValue)) {
            psWindowCenter = centerValue;
            psWindowWidth = widthValue;
            psHasWindow = true;
        }
    }
    // The area is looked up separately from the window, so the two may come from different levels:
    // the window from an item naming this image, the area from the one for all images.
    DcmItem* area = FindStateItem(data, *this, false);
    if (area == nullptr)
        return data.hasImageItems;
    Sint32 value = 0;
    if (area->findAndGetSint32(DCM_DisplayedAreaTopLeftHandCorner, value, 0).good())
        psAreaTopLeftColumn = value;
    if (area->findAndGetSint32(DCM_DisplayedAreaTopLeftHandCorner, value, 1).good())
        psAreaTopLeftRow = value;
    if (area->findAndGetSint32(DCM_DisplayedAreaBottomRightHandCorner, value, 0).good())
        psAreaBottomRightColumn = value;
    if (area->findAndGetSint32(DCM_DisplayedAreaBottomRightHandCorner, value, 1).good())
        psAreaBottomRightRow = value;
    Float32 magnification = 0;
    if (area->findAndGetFloat32(DCM_PresentationPixelMagnificationRatio, magnification).good())
        psMagnification = magnification;
    psSizeMode = TrimmedString(area, DCM_PresentationSizeMode);
    OFString spacing;
    if (area->findAndGetOFStringArray(DCM_PresentationPixelSpacing, spacing).good()) {
        const std::string text(spacing.c_str(), spacing.length());
        // Both values arrive in one text joined by a backslash. "0.2\0.3" sets the two entries to
        // 0.2 and 0.3; a lone "0.2" sets the first and leaves the second as it was.
        const std::size_t slash = text.find('\\');
        const std::string first = text.substr(0, slash);
        const std::string second = slash == std::string::npos ? std::string() : text.substr(slash + 1);
        double number = 0;
        if (!first.empty() && ScanDouble(first, number))
            psPixelSpacing[0] = static_cast<float>(number);
        if (!second.empty() && ScanDouble(second, number))
            psPixelSpacing[1] = static_cast<float>(number);
    }
    OFString ratio;
    if (area->findAndGetOFStringArray(DCM_PresentationPixelAspectRatio, ratio).good()) {
        const std::string text(ratio.c_str(), ratio.length());
        const std::size_t slash = text.find('\\');
        std::size_t pos = 0;
        int number = 0;
        if (ScanInteger(text.substr(0, slash), pos, number))
            psPixelAspectRatio[0] = number;
        // The scan position belongs to the first text, so it must go back to 0 before the second
        // one is read.
        pos = 0;
        if (slash != std::string::npos && ScanInteger(text.substr(slash + 1), pos, number))
            psPixelAspectRatio[1] = number;
    }
    return data.hasImageItems;
}

// Returns the images one presentation change must reach: those of the whole series when the window
// is shared, otherwise this image alone. An image without a series falls back to itself. The
// pointers are borrowed from the series and are valid only while it keeps its images.
std::vector<AImage*> AImage::ImagesSharingPresentation(bool shared)
{
    std::vector<AImage*> images;
    if (shared && parentSeries != nullptr) {
        for (const auto& image : parentSeries->images)
            if (image)
                images.push_back(image.get());
    } else {
        images.push_back(this);
    }
    return images;
}

// Makes one state the active one and hands its window to the images that share it. With a null
// state the first applicable one is read and chosen. A state passed in is not read here, so the ps
// fields must already hold its values.
bool AImage::ApplyPresentationStateToImages(CPresentationState* state, bool force, std::vector<AImage*>& affected)
{
    if ((pendingPresentation & kPendingApply) == 0)
        return false;
    // The request is used up before anything can fail, so a call that finds no state or no series
    // is not repeated until the bit is set again.
    pendingPresentation &= ~kPendingApply;
    for (const auto& candidate : presentationStates) {
        if (!candidate || !candidate->applicable)
            continue;
        if (state == nullptr) {
            ApplyPresentationState(candidate.get());
            state = candidate.get();
        }
        // Every applicable state is switched off first, the chosen one included; it is switched on
        // again after the loop. This keeps two applicable states from being drawn together.
        candidate->active = 0;
    }
    if (state == nullptr || parentSeries == nullptr)
        return false;
    state->active = 1;
    affected = ImagesSharingPresentation(UsesSeriesWindow());
    for (AImage* image : affected) {
        // A state without a window changes no window but stays active, so its annotations can
        // still be drawn.
        if (!psHasWindow)
            break;
        // WindowMode 0 means the user set the window through LevelsSet. That choice wins unless
        // force is set, and the state is then marked inactive instead of overriding it.
        if (parentSeries->WindowMode != 0 || force) {
            image->defwindow = CUtilities::TruncateToInt(psWindowWidth);
            image->deflevel = CUtilities::TruncateToInt(psWindowCenter);
            // Mode 2 makes GetEffectiveWindow work from defwindow and deflevel, which have just
            // been replaced by the state's values.
            image->windowMode = 2;
        } else {
            state->active = 0;
        }
    }
    if (state->active) {
        // The value 2 drops a user's toggle, so inversion and sigmoid follow each image's own
        // attributes again, as IsShownInverted and IsShownSigmoid read them.
        parentSeries->InvertState = 2;
        parentSeries->SigmoidState = 2;
    }
    return true;
}

// Switches the applicable states off and gives back the pixel spacing from the file, for the whole
// series if there is one. The window fields are not touched; LevelsReset deals with the window
// modes.
void AImage::ResetPresentation()
{
    for (const auto& state : presentationStates)
        if (state && state->applicable && state->active)
            state->active = 0;
    if (parentSeries == nullptr) {
        xspacing = fileXSpacing;
        yspacing = fileYSpacing;
        return;
    }
    for (const auto& image : parentSeries->images) {
        if (!image)
            continue;
        image->xspacing = image->fileXSpacing;
        image->yspacing = image->fileYSpacing;
    }
}

void AImage::PSRenderGASWithFonts(const MarkFonts& fonts)
{
    // The request is taken before the holder is looked up. If there is no holder, nothing is drawn
    // until the build bit is set again.
    if (!TakeBuildRequest(pendingPresentation))
        return;
    if (presentationStates.empty()) {
        pendingPresentation = 0;
        return;
    }
    CMarkHolder* holder = GetCurrentMarkHolder();
    if (holder == nullptr)
        return;
    const QFont* textFont = fonts.presentationText;
    // It starts as true so that a pass without a fitting annotation does not flip the toggle. Each
    // annotation overwrites it, so the last one decides.
    bool lastAnnotationDrew = true;
    for (const auto& state : presentationStates) {
        if (!state || !state->active)
            continue;
        if (!state->data || !state->data->dataset) {
            pendingPresentation = 0;
            continue;
        }
        DcmSequenceOfItems* annotations = nullptr;
        DcmItem* root = state->data->dataset->getDataset();
        if (root->findAndGetSequence(DCM_GraphicAnnotationSequence, annotations).bad() || annotations == nullptr)
            continue;
        for (unsigned long i = 0; i < annotations->card(); ++i) {
            DcmItem* annotation = annotations->getItem(i);
            if (annotation == nullptr || !ReferencesImage(annotation, ImageSopUID))
                continue;
            // Two separate statements make sure the graphics are added even when the texts already
            // gave a mark; a direct || between the calls would skip them.
            const bool texts = AddTextObjects(annotation, *holder, textFont);
            const bool graphics = AddGraphicObjects(annotation, *holder, fonts.length, fonts.angle);
            lastAnnotationDrew = texts || graphics;
        }
    }
    // The flip turns 0x02 into 0x12 and 0x12 back into 0x02, leaving the other bits alone.
    if (!lastAnnotationDrew)
        pendingPresentation ^= kPendingToggle;
}

namespace {

// A finding also counts when it names an image this one was derived from, so marks made on a
// source image appear on the derived one. Letter case is ignored.
bool FindingBelongsTo(const CADFinding& finding, const AImage& image)
{
    if (EqualsNoCase(finding.referencedSOPInstanceUID, image.ImageSopUID))
        return true;
    return std::any_of(image.sourceImageUIDs.begin(), image.sourceImageUIDs.end(),
                       [&](const std::string& uid) { return EqualsNoCase(finding.referencedSOPInstanceUID, uid); });
}

int NonEmptyLineCount(const std::string& text)
{
    int count = 0;
    for (const std::string& line : SplitString(text, '\n'))
        if (!Trim(line).empty())
            ++count;
    return count;
}

}  // namespace

// Puts one text near an outline: centred sideways, above its top edge, inside a margin of an
// eighth of the image, and clear of the finding's point. An outline that is no polyline, or has no
// nodes, gets no label.
void AImage::PlaceCADLabel(CMarkHolder& holder, const GraphItem& outline, const std::string& text, int pointX,
                           int pointY, const QFont* cadTextFont) const
{
    const auto* line = outline.Payload<GraphPolyline>();
    if (line == nullptr || line->nodes.empty())
        return;
    QPolygon polygon;
    for (const auto& node : line->nodes)
        polygon << QPoint(node->x, node->y);
    // The extreme coordinates of the outline's points. They may lie anywhere in the int range,
    // so the box is worked out in 64 bits and kept in that range at the end.
    using Coordinate = std::int64_t;
    const QRect bounds = polygon.boundingRect();
    const Coordinate bl = bounds.left();
    const Coordinate bt = bounds.top();
    const Coordinate br = bounds.right();
    const Coordinate bb = bounds.bottom();
    // One text line is taken as a seventieth of the image height. For a height of 700 and two
    // lines that are not blank, h is 20.
    const Coordinate h = std::llround(static_cast<double>(height) * NonEmptyLineCount(text) / 70.0);
    // With h = 20 and an outline from 300, 300 to 400, 400, left is 300 + 50 - 50 - 40 = 260, top
    // is 240 and bottom is 280. The box starts with no width, since right equals left.
    Coordinate left = bl + (br - bl) / 2 - (bb - bt) / 2 - 2 * h;
    Coordinate right = left;
    Coordinate top = bt - 3 * h;
    Coordinate bottom = bt - h;
    const Coordinate cx = width / 8;
    const Coordinate cy = height / 8;
    if (right - left > width - cx)
        right = left + width - cx;
    if (bottom - top > height - cy)
        bottom = top + height - cy;
    // The box is moved, not cut, to respect the right and bottom margins. In an image 800 wide cx
    // is 100, so a box at 750 moves to 700. The left and top margins come afterwards and win if
    // both cannot be met.
    if (right > width - cx) {
        left -= right - (width - cx);
        right = width - cx;
    }
    if (bottom > height - cy) {
        top -= bottom - (height - cy);
        bottom = height - cy;
    }
    if (left < cx) {
        right += cx - left;
        left = cx;
    }
    if (top < cy) {
        bottom += cy - top;
        top = cy;
    }
    if (pointY >= top && pointY <= bottom) {
        const Coordinate boxHeight = bottom - top;
        // The box leaves the point on the side it is nearer to, 20 pixels away. For a box from 240
        // to 280 and a point at 270, the lower edge is nearer, so the box becomes 210 to 250. Here
        // the image edge is the limit, not the margin.
        if (bottom - pointY < pointY - top) {
            bottom = pointY - 20;
            top = std::max<Coordinate>(bottom - boxHeight, 0);
        } else {
            top = pointY + 20;
            bottom = std::min<Coordinate>(top + boxHeight, height);
        }
    }
    const auto inRange = [](Coordinate value) {
        return static_cast<int>(
            std::clamp<Coordinate>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    holder.AddTextItem(text, inRange(left), inRange(top), inRange(right), inRange(bottom), cadTextFont, pointX, pointY);
}

// Turns the findings of the study's reports into marks. Outside mammography each report gives its
// polylines and at most one label; in the MG group the findings of CAD reports go to the holder as
// graphics with kind and intent, without a label from here.
void AImage::BuildCADMarksWithFonts(const MarkFonts& fonts)
{
    if (!TakeBuildRequest(pendingCAD))
        return;
    const AStudy* study = parentSeries != nullptr ? parentSeries->study : nullptr;
    if (study == nullptr || study->structuredReports.empty()) {
        pendingCAD = 0;
        return;
    }
    CMarkHolder* holder = GetCurrentMarkHolder();
    if (holder == nullptr)
        return;
    const QFont* lengthFont = fonts.length;
    const QFont* angleFont = fonts.angle;
    if (GetModalityGroup() != "MG") {
        for (const auto& report : study->structuredReports) {
            if (!report) {
                pendingCAD = 0;
                return;
            }
            std::string text;
            int pointX = 0;
            int pointY = 0;
            GraphItem* outline = nullptr;
            int count = 0;
            for (int i = 0; i < report->GetFindingCount(); ++i) {
                const CADFinding& finding = *report->GetFinding(i);
                if (!FindingBelongsTo(finding, *this))
                    continue;
                // A later point or polyline replaces the one remembered before it. All fitting
                // polylines are drawn, but the label belongs to the last one, while its text comes
                // from the first fitting finding.
                if (finding.graphicType == "POINT" && finding.values.size() >= 2) {
                    pointX = CUtilities::RoundHalfAway(finding.values[0]);
                    pointY = CUtilities::RoundHalfAway(finding.values[1]);
                } else if (finding.graphicType == "POLYLINE" && finding.valueCount >= 2) {
                    outline = holder->AddPolylineItem(finding.values.data(), finding.valueCount / 2, finding.filled,
                                                      lengthFont, angleFont);
                }
                if (count == 0)
                    text = finding.text;
                ++count;
            }
            // A label needs an outline to sit on. Without a point finding the coordinates stay 0,
            // 0, which lies above the top margin, so the label is not pushed aside for it.
            if (count > 0 && outline != nullptr)
                PlaceCADLabel(*holder, *outline, text, pointX, pointY, fonts.cadText);
        }
        return;
    }
    for (const auto& report : study->structuredReports) {
        if (!report) {
            pendingCAD = 0;
            return;
        }
        if (!report->isCADReport)
            continue;
        for (int i = 0; i < report->GetFindingCount(); ++i) {
            const CADFinding& finding = *report->GetFinding(i);
            if (finding.findingKind == 0 || !FindingBelongsTo(finding, *this))
                continue;
            holder->AddPresentationGraphic(finding.values.data(), finding.valueCount / 2, finding.graphicType,
                                           finding.findingKind, finding.renderingIntent);
        }
    }
}

// Gives the holder one note for each key object of the image. As in the other passes, the request
// is used up first, and an empty list clears the whole pending word.
void AImage::BuildKONoteMarks()
{
    if (!TakeBuildRequest(pendingKeyNotes))
        return;
    if (keyObjects.empty()) {
        pendingKeyNotes = 0;
        return;
    }
    CMarkHolder* holder = GetCurrentMarkHolder();
    if (holder == nullptr)
        return;
    for (const auto& keyObject : keyObjects)
        if (keyObject)
            holder->AddKONote(keyObject->NoteText, keyObject->ObserverName, keyObject->ContentDate, std::string(),
                              keyObject->Title);
}
