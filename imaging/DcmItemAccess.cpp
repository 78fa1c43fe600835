/*
 * Answers questions about one toolkit item by finding an element and handing it to
 * DcmElementAccess for conversion, so the typed getters differ only in what they ask of that
 * wrapper. Path lookups repeat the tag lookup once per nesting level. The image-level methods
 * build on the same lookups: side labels come from GetImagePlane, while the JPEG questions and the
 * frame size start at GetPixelData and the syntax the pixels were read in. No result is cached, so
 * each call sees the item as it is then.
 */
#include "imaging/DcmItemAccess.h"

#include "foundation/StringUtils.h"
#include "imaging/JpegHeader.h"
#include "imaging/PrivateDictionary.h"
#include "imaging/TransferSyntax.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr std::uint64_t kMaxFrameBytes = 0x7FFFFFFF;
// These bounds apply to the squared length, so lengths from about 0.949 to 1.049 pass.
constexpr double kUnitMin = 0.9;
constexpr double kUnitMax = 1.1;
constexpr double kMinorAxis = 0.423;  // a component this large adds its letter

void SetFound(bool* found, bool value)
{
    if (found != nullptr)
        *found = value;
}

// The letters of one side: for each axis the letter of a positive and of a negative
// component.
struct Letters {
    // Indexed by axis: 0 is x, 1 is y, 2 is z.
    char positive[3];
    char negative[3];
};

// Puts the letter of the largest component first, then adds the other axes that exceed kMinorAxis.
// For (0.8, 0.6, 0) with kTowards the order is x, y, z: 'L' leads, 0.6 adds 'P', 0 adds nothing,
// and the result is "LP!".
std::string SideLabel(const double v[3], const Letters& letters)
{
    const double a[3] = {std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])};
    int order[3];
    // Only the leading axis is chosen by size; the other two follow in a fixed order. On a tie x
    // wins over y and z, and z wins over y, so (0, 0.7, 0.7) starts with the z letter.
    if (a[0] >= a[1] && a[0] >= a[2]) {
        order[0] = 0, order[1] = 1, order[2] = 2;
    } else if (a[1] > a[2]) {
        order[0] = 1, order[1] = 0, order[2] = 2;
    } else {
        order[0] = 2, order[1] = 1, order[2] = 0;
    }
    std::string label;
    for (int i = 0; i < 3; ++i) {
        const int axis = order[i];
        // The leading axis gets its letter whatever its size, so a label has at least one letter
        // before the '!'.
        if (i == 0 || a[axis] > kMinorAxis)
            label += v[axis] > 0 ? letters.positive[axis] : letters.negative[axis];
    }
    label += '!';
    return label;
}

// Compares the squared length, which needs no root. A NaN component fails both comparisons and is
// rejected.
bool IsUnitVector(const double v[3])
{
    const double squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return squared >= kUnitMin && squared <= kUnitMax;
}

enum class Side { Top, Right, Left, Bottom };

// Needs the whole image plane although only the two directions are used: an image without a
// position gets empty labels too.
std::string OrientationLabel(const DcmItemAccess& access, Side side)
{
    double position[3] = {0, 0, 0};
    double row[3] = {0, 0, 0};
    double column[3] = {0, 0, 0};
    if (!access.GetImagePlane(position, row, column) || !IsUnitVector(row) || !IsUnitVector(column))
        return {};
    // In DICOM patient coordinates x grows towards the left, y towards the back and z towards the
    // head. The row direction runs to the right side of the image and the column direction to the
    // bottom, so those sides take kTowards and the opposite sides kFrom. With row (1,0,0) and
    // column (0,1,0), right is "L!", left "R!", bottom "P!" and top "A!".
    static const Letters kTowards = {{'L', 'P', 'H'}, {'R', 'A', 'F'}};
    static const Letters kFrom = {{'R', 'A', 'F'}, {'L', 'P', 'H'}};
    switch (side) {
    case Side::Right: return SideLabel(row, kTowards);
    case Side::Left: return SideLabel(row, kFrom);
    case Side::Bottom: return SideLabel(column, kTowards);
    case Side::Top: return SideLabel(column, kFrom);
    }
    return {};
}

// The transfer syntax the pixel data was read in, by our numbers.
int OriginalSyntax(DcmPixelData& pixelData, E_TransferSyntax& xfer)
{
    const DcmRepresentationParameter* parameter = nullptr;
    xfer = EXS_Unknown;
    pixelData.getOriginalRepresentationKey(xfer, parameter);
    // Callers need both forms: the number for testing the kind of syntax, and xfer for asking the
    // pixel data for that same representation.
    return TransferSyntax::NumberFromToolkit(xfer);
}

}  // namespace

DcmElementAccess DcmItemAccess::FindElement(const DcmTagKey& tag) const
{
    DcmElement* element = nullptr;
    // The wrapper points into the item, so it must not be used after the element is removed or the
    // item destroyed.
    if (item_ == nullptr || item_->findAndGetElement(tag, element, OFFalse, OFFalse).bad())
        return DcmElementAccess();
    return DcmElementAccess(element);
}

DcmSequenceOfItems* DcmItemAccess::FindSequence(const DcmTagKey& tag) const
{
    DcmSequenceOfItems* sequence = nullptr;
    if (item_ == nullptr || item_->findAndGetSequence(tag, sequence, OFFalse, OFFalse).bad())
        return nullptr;
    return sequence;
}

Sint16 DcmItemAccess::GetSint16(const DcmTagKey& tag, unsigned long pos, bool* found) const
{
    // Cleared before the lookup because an absent element never reaches the getter that would set
    // the flag. The other value getters do the same.
    SetFound(found, false);
    const DcmElementAccess element = FindElement(tag);
    return element ? element.GetSint16(pos, found) : 0;
}

Sint32 DcmItemAccess::GetSint32(const DcmTagKey& tag, unsigned long pos, bool* found) const
{
    SetFound(found, false);
    const DcmElementAccess element = FindElement(tag);
    return element ? element.GetSint32(pos, found) : 0;
}

Float32 DcmItemAccess::GetFloat32(const DcmTagKey& tag, unsigned long pos, bool* found) const
{
    SetFound(found, false);
    const DcmElementAccess element = FindElement(tag);
    return element ? element.GetFloat32(pos, found) : 0;
}

Float64 DcmItemAccess::GetFloat64(const DcmTagKey& tag, unsigned long pos, bool* found) const
{
    SetFound(found, false);
    const DcmElementAccess element = FindElement(tag);
    return element ? element.GetFloat64(pos, found) : 0;
}

std::string DcmItemAccess::GetStringValue(const DcmTagKey& tag, unsigned long pos, bool* found) const
{
    SetFound(found, false);
    const DcmElementAccess element = FindElement(tag);
    return element ? element.GetStringValue(pos, found) : std::string();
}

std::string DcmItemAccess::GetString(const DcmTagKey& tag, bool* found) const
{
    const DcmElementAccess element = FindElement(tag);
    // Here the flag reports presence, not content: an element without values gives true and an
    // empty string.
    SetFound(found, !element.IsNull());
    return element ? element.GetString() : std::string();
}

bool DcmItemAccess::GetFloat32Array(const DcmTagKey& tag, float* values, int count) const
{
    const DcmElementAccess element = FindElement(tag);
    return element ? element.GetFloat32Array(values, count) : false;
}

bool DcmItemAccess::GetFloat32Pair(const DcmTagKey& tag, float& first, float& second) const
{
    const DcmElementAccess element = FindElement(tag);
    return element ? element.GetFloat32Pair(first, second) : false;
}

// Each turn of the loop uses up a keyword, an index and both slashes. For
// "ViewCodeSequence/0/CodeMeaning" the slashes are at 16 and 18, item 0 becomes the current item
// and "CodeMeaning" is left; it has no slash, so its element is the answer. A path that ends after
// an index, with or without the last slash, finds nothing.
DcmElementAccess DcmItemAccess::FindElementByPath(std::string_view path) const
{
    DcmItem* item = item_;
    while (item != nullptr && !path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string keyword(path.substr(0, slash));
        const DcmDictEntry* entry = FindDictionaryTagByName(keyword.c_str());
        if (entry == nullptr)
            return DcmElementAccess();
        const DcmElementAccess element = DcmItemAccess(item).FindElement(entry->getKey());
        if (slash == std::string_view::npos)
            return element;
        const std::size_t second = path.find('/', slash + 1);
        // The type test must come before the cast to a sequence below; a keyword of any other
        // element cannot be followed by an index.
        if (second == std::string_view::npos || element.IsNull() || element.Get()->ident() != EVR_SQ)
            return DcmElementAccess();
        const std::string_view indexText = path.substr(slash + 1, second - slash - 1);
        std::size_t pos = 0;
        int index = 0;
        if (!ScanInteger(indexText, pos, index, 10))
            return DcmElementAccess();
        auto* sequence = static_cast<DcmSequenceOfItems*>(element.Get());
        // The sign is tested before the conversion to unsigned, and an index equal to card() is
        // already past the last item.
        if (index < 0 || static_cast<unsigned long>(index) >= sequence->card())
            return DcmElementAccess();
        // Should no item come back, the loop condition ends the walk with a null wrapper.
        item = sequence->getItem(static_cast<unsigned long>(index));
        path = path.substr(second + 1);
    }
    return DcmElementAccess();
}

std::string DcmItemAccess::GetStringValueByPath(std::string_view path, unsigned long pos, bool* found) const
{
    SetFound(found, false);
    const DcmElementAccess element = FindElementByPath(path);
    return element ? element.GetStringValue(pos, found) : std::string();
}

std::string DcmItemAccess::GetStringByTagName(std::string_view path, bool* found) const
{
    const DcmElementAccess element = FindElementByPath(path);
    // Presence only, as in GetString.
    SetFound(found, !element.IsNull());
    return element ? element.GetString() : std::string();
}

DcmPixelData* DcmItemAccess::GetPixelData() const
{
    DcmElement* element = nullptr;
    if (item_ == nullptr || item_->findAndGetElement(DCM_PixelData, element, OFFalse, OFFalse).bad())
        return nullptr;
    // The cast below is valid only for an element of the toolkit's pixel data class, so one of
    // another class under this tag counts as no pixel data.
    if (element == nullptr || element->ident() != EVR_PixelData)
        return nullptr;
    return static_cast<DcmPixelData*>(element);
}

// isYCbCr is written only on success; on an error the caller's value stays as it was.
OFCondition DcmItemAccess::IsJpegYCbCr(bool& isYCbCr) const
{
    DcmPixelData* pixelData = GetPixelData();
    if (pixelData == nullptr)
        return EC_IllegalCall;
    E_TransferSyntax xfer = EXS_Unknown;
    const int syntax = OriginalSyntax(*pixelData, xfer);
    if (syntax == TransferSyntax::kUnknown)
        return EC_CorruptedData;
    if (!TransferSyntax::IsEncapsulated(syntax))
        return EC_IllegalCall;
    DcmPixelSequence* sequence = nullptr;
    // Asking with the original syntax gives the fragments as they were read, without decoding.
    OFCondition status = pixelData->getEncapsulatedRepresentation(xfer, nullptr, sequence);
    if (status.bad())
        return status;
    if (sequence == nullptr)
        return EC_CorruptedData;
    // The first fragment with bytes. Item 0 is the basic offset table, never a fragment,
    // however many entries it holds.
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        status = sequence->getItem(item, i);
        if (status.bad())
            return status;
        const Uint32 length = item->getLength();
        if (length == 0)
            continue;
        Uint8* bytes = nullptr;
        status = item->getUint8Array(bytes);
        if (status.bad())
            return status;
        if (bytes == nullptr)
            return EC_CorruptedData;
        JpegHeader header;
        // The header is looked for in this one fragment only; later fragments are not tried when
        // it cannot be read.
        if (!ReadJpegHeader(bytes, length, header))
            return EC_CorruptedData;
        const JpegColorSpace colour = header.IsLossless() ? header.OutputColorSpace() : header.StreamColorSpace();
        if (colour == JpegColorSpace::Unknown)
            return EC_CorruptedData;
        isYCbCr = colour == JpegColorSpace::YCbCr || colour == JpegColorSpace::YCCK;
        return EC_Normal;
    }
    // Reached when the sequence has no item after the offset table or all those items are empty.
    return EC_IllegalCall;
}

bool DcmItemAccess::JpegFrameStallsTheToolkit(Uint32 frame) const
{
    DcmPixelData* pixelData = GetPixelData();
    if (pixelData == nullptr)
        return false;
    E_TransferSyntax xfer = EXS_Unknown;
    const int syntax = OriginalSyntax(*pixelData, xfer);
    // This range test relies on the JPEG syntaxes forming one unbroken run in our numbering.
    if (syntax < TransferSyntax::kJPEGProcess1 || syntax > TransferSyntax::kJPEGProcess14SV1)
        return false;
    DcmPixelSequence* sequence = nullptr;
    if (pixelData->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() || sequence == nullptr)
        return false;
    // The fragment the decoder starts the frame with, found as the decoder finds it.
    Sint32 frames = 1;
    // A missing or non-positive frame count is taken as a single frame. item_ cannot be null here,
    // since GetPixelData found an element in it.
    if (item_->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    Uint32 start = 0;
    if (DcmCodec::determineStartFragment(frame, frames, sequence, start).bad())
        return false;
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    // The order of the tests matters: the fragment is known to exist before its bytes are asked
    // for.
    if (sequence->getItem(fragment, start).bad() || fragment == nullptr || fragment->getUint8Array(bytes).bad() ||
        bytes == nullptr)
        return false;
    return ToolkitPrecisionScanStalls(bytes, fragment->getLength());
}

bool DcmItemAccess::GetImagePlane(double position[3], double row[3], double column[3]) const
{
    const DcmElementAccess orientation = FindElement(DCM_ImageOrientationPatient);
    bool found = false;
    for (unsigned long i = 0; i < 6; ++i) {
        // Values 0 to 2 fill row and 3 to 5 fill column, so index 4 goes to column[1]. Without the
        // attribute both vectors become zero.
        const double value = orientation ? orientation.GetFloat64(i, &found) : 0;
        (i < 3 ? row[i] : column[i - 3]) = value;
    }
    // The flag holds the answer for index 5, so an orientation of five values fails here, with
    // position left untouched.
    if (!found)
        return false;
    const DcmElementAccess origin = FindElement(DCM_ImagePositionPatient);
    // Without this reset the success of the orientation would stand for a missing position, as no
    // read would then touch the flag.
    found = false;
    for (unsigned long i = 0; i < 3; ++i)
        position[i] = origin ? origin.GetFloat64(i, &found) : 0;
    return found;
}

OFCondition DcmItemAccess::GetUncompressedFrameSize(Uint32& size) const
{
    size = 0;
    if (item_ == nullptr)
        return EC_IllegalCall;
    Uint16 columns = 0;
    Uint16 rows = 0;
    Uint16 samples = 0;
    Uint16 bitsAllocated = 0;
    OFCondition status = item_->findAndGetUint16(DCM_Columns, columns);
    // The first failed read stops the chain and its status is returned at the end, unless missing
    // pixel data or an excessive size is reported first.
    if (status.good())
        status = item_->findAndGetUint16(DCM_Rows, rows);
    if (status.good())
        status = item_->findAndGetUint16(DCM_SamplesPerPixel, samples);
    if (status.good())
        status = item_->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    DcmPixelData* pixelData = GetPixelData();
    if (pixelData == nullptr)
        return EC_IllegalCall;
    E_TransferSyntax xfer = EXS_Unknown;
    const int syntax = OriginalSyntax(*pixelData, xfer);
    std::uint64_t bytes = 0;
    // Here each sample counts as a whole byte instead of packed bits: 512 by 512 pixels give
    // 786432 bytes.
    if (samples == 3 && bitsAllocated < 8 && TransferSyntax::IsEncapsulatedNotRLE(syntax)) {
        bytes = std::uint64_t{rows} * columns * 3;
    } else {
        const std::uint64_t n = std::uint64_t{rows} * columns * samples;
        // Whole bytes and leftover bits are counted apart, and the leftover bits of the entire
        // frame are rounded up once. Nine samples of 12 bits give 9 + (4 * 9 + 7) / 8 = 14 bytes
        // for 108 bits. With 16-bit inputs the products stay far below 2^64.
        bytes = (bitsAllocated / 8u) * n;
        if (bitsAllocated % 8 != 0)
            bytes += ((bitsAllocated % 8u) * n + 7) / 8;
    }
    // Checked before the narrowing to 32 bits; a refused frame leaves size at 0.
    if (bytes > kMaxFrameBytes)
        return EC_IllegalCall;
    // Set even when an attribute read failed, so the status has to be checked before size is used.
    size = static_cast<Uint32>(bytes);
    return status;
}

std::string DcmItemAccess::GetOrientationLabelTop() const
{
    return OrientationLabel(*this, Side::Top);
}
std::string DcmItemAccess::GetOrientationLabelRight() const
{
    return OrientationLabel(*this, Side::Right);
}
std::string DcmItemAccess::GetOrientationLabelLeft() const
{
    return OrientationLabel(*this, Side::Left);
}
std::string DcmItemAccess::GetOrientationLabelBottom() const
{
    return OrientationLabel(*this, Side::Bottom);
}
