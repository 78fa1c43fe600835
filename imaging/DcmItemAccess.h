#pragma once
// A forgiving reader of one DICOM item (a dataset or a sequence item): attributes by tag,
// by keyword or by a keyword path into sequences, as any numeric type or as text, and the
// image-level questions the pixel pipeline asks (side labels, frame size, the Pixel Data
// element, whether a JPEG image is coded in YCbCr). Holds, never owns, the toolkit's item.
// Nothing here throws or logs; a missing attribute reads as "not found" with 0 or empty.

#include "imaging/DcmElementAccess.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <string>
#include <string_view>

class DcmItemAccess {
public:
    explicit DcmItemAccess(DcmItem* item) : item_(item) {}

    DcmItem* Get() const { return item_; }

    // The element with the tag directly in this item (sub-sequences are not searched, no
    // copy is made); a null wrapper when absent.
    DcmElementAccess FindElement(const DcmTagKey& tag) const;
    // The sequence with the tag directly in this item, or null.
    DcmSequenceOfItems* FindSequence(const DcmTagKey& tag) const;

    Sint16 GetSint16(const DcmTagKey& tag, unsigned long pos = 0, bool* found = nullptr) const;
    Sint32 GetSint32(const DcmTagKey& tag, unsigned long pos = 0, bool* found = nullptr) const;
    Float32 GetFloat32(const DcmTagKey& tag, unsigned long pos = 0, bool* found = nullptr) const;
    Float64 GetFloat64(const DcmTagKey& tag, unsigned long pos = 0, bool* found = nullptr) const;
    std::string GetStringValue(const DcmTagKey& tag, unsigned long pos = 0, bool* found = nullptr) const;
    std::string GetString(const DcmTagKey& tag, bool* found = nullptr) const;
    // As the element's; false with the outputs untouched when the element is absent.
    bool GetFloat32Array(const DcmTagKey& tag, float* values, int count) const;
    bool GetFloat32Pair(const DcmTagKey& tag, float& first, float& second) const;

    // A path is a keyword, or a keyword, "/", a zero-based item index, "/" and a path again:
    // "ViewCodeSequence/0/CodeMeaning". Keywords resolve through the dictionary supplement
    // (blanks ignored). A null wrapper when any step fails.
    DcmElementAccess FindElementByPath(std::string_view path) const;
    std::string GetStringValueByPath(std::string_view path, unsigned long pos = 0, bool* found = nullptr) const;
    std::string GetStringByTagName(std::string_view path, bool* found = nullptr) const;

    // (7FE0,0010) of this item, or null.
    DcmPixelData* GetPixelData() const;

    // Whether the first non-empty fragment (after the offset table) of encapsulated JPEG
    // pixel data is coded in YCbCr (or YCCK); lossless streams answer with the colour space
    // they decode into. "Illegal call" without pixel data, for native pixel data and without a
    // non-empty fragment; "Corrupted data" without a recorded transfer syntax or when the
    // fragment holds no readable JPEG header (JPEG-LS and JPEG 2000 among them).
    OFCondition IsJpegYCbCr(bool& isYCbCr) const;

    // Whether the toolkit's JPEG decoder would spin for good on this frame (0-based) of JPEG
    // pixel data: true when the frame's first fragment stalls its look for the sample precision
    // (ToolkitPrecisionScanStalls). False for other pixel data and for a frame the decoder
    // cannot find.
    bool JpegFrameStallsTheToolkit(Uint32 frame) const;

    // Image Position (Patient) and the row and column directions of Image Orientation
    // (Patient); true when both attributes were read whole.
    bool GetImagePlane(double position[3], double row[3], double column[3]) const;

    // The bytes of one uncompressed frame from Columns, Rows, Samples per Pixel and Bits
    // Allocated (64-bit products). "Illegal call" without an item or pixel data, or above
    // 2^31 - 1 bytes; the status of the attribute reads otherwise.
    OFCondition GetUncompressedFrameSize(Uint32& size) const;

    // The patient directions of the image sides from the orientation ("L!", "LP!", ...);
    // empty when the plane cannot be read or a direction is no unit vector.
    std::string GetOrientationLabelTop() const;
    std::string GetOrientationLabelRight() const;
    std::string GetOrientationLabelLeft() const;
    std::string GetOrientationLabelBottom() const;

private:
    DcmItem* item_;
};
