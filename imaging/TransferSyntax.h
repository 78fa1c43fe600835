#pragma once
// The program's own transfer-syntax numbers. The cache database stores them and the
// subsystems pass them to each other, so they never change: they are fixed here, keyed by
// the transfer syntax UID, and never taken from the installed DICOM toolkit's enumeration
// (whose values differ between its versions).
//
//   0-3   native (implicit LE, virtual implicit BE, explicit LE, explicit BE)
//   4-21  JPEG (processes 1 to 29 and process 14 selection value 1)
//   22    RLE, 23/24 JPEG-LS lossless/near-lossless, 25 deflated explicit LE
//   26/27 JPEG 2000 lossless only/lossy, 28/29 MPEG-2, 30/31 JPEG 2000 multi-component
//   32/33 JPIP referenced and referenced deflate
//   -1    a UID this table does not know

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <string_view>

namespace TransferSyntax {

inline constexpr int kUnknown = -1;
inline constexpr int kLittleEndianImplicit = 0;
inline constexpr int kBigEndianImplicit = 1;  // no UID: only the toolkit's guess for old files
inline constexpr int kLittleEndianExplicit = 2;
inline constexpr int kBigEndianExplicit = 3;
inline constexpr int kJPEGProcess1 = 4;
inline constexpr int kJPEGProcess2_4 = 5;
inline constexpr int kJPEGProcess14 = 11;
inline constexpr int kJPEGProcess14SV1 = 21;
inline constexpr int kRLELossless = 22;
inline constexpr int kJPEGLSLossless = 23;
inline constexpr int kJPEGLSLossy = 24;
inline constexpr int kDeflatedLittleEndianExplicit = 25;
inline constexpr int kJPEG2000LosslessOnly = 26;
inline constexpr int kJPEG2000 = 27;
inline constexpr int kMPEG2MainProfileMainLevel = 28;
inline constexpr int kMPEG2MainProfileHighLevel = 29;
inline constexpr int kJPEG2000MulticomponentLosslessOnly = 30;
inline constexpr int kJPEG2000Multicomponent = 31;
inline constexpr int kJPIPReferenced = 32;
inline constexpr int kJPIPReferencedDeflate = 33;
inline constexpr int kCount = 34;

struct Row {
    int number;
    const char* uid;          // empty for the virtual big-endian implicit syntax
    bool compressed;          // anything but the four native syntaxes (RLE and deflate included)
    bool encapsulatedNotRLE;  // JPEG, JPEG-LS, JPEG 2000, MPEG-2 (pixel data in fragments)
    bool lossy;
};

// The row of a number, null for numbers outside 0..kCount-1.
const Row* FindRow(int number);

// The number of a UID (trailing blanks and NULs of a padded DICOM value ignored); kUnknown
// for an empty or unknown UID.
int NumberFromUID(std::string_view uid);
// The UID of a number; empty for kBigEndianImplicit and unknown numbers.
std::string_view UIDFromNumber(int number);
// The number of a syntax as the installed toolkit names it, through its UID.
int NumberFromToolkit(E_TransferSyntax xfer);

// The three flags; false for unknown numbers.
bool IsCompressed(int number);
bool IsEncapsulatedNotRLE(int number);
bool IsLossy(int number);
// Pixel data in fragments: the encapsulated syntaxes above and RLE.
bool IsEncapsulated(int number);

}  // namespace TransferSyntax
