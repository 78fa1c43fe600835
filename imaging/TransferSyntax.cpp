/*
 * Maps the program's own transfer-syntax numbers to DICOM UIDs and to three flags, from one
 * constant table indexed by the number. FindRow holds the bounds check, and the UID and flag
 * queries go through it, so a number outside the table gives an empty UID or false. The opposite
 * direction scans the table for a UID. A toolkit value is first turned into its UID and then
 * looked up the same way, apart from two values handled by name. The table is constant, so there
 * is no order of calls to observe.
 */
#include "imaging/TransferSyntax.h"

#include <array>

namespace TransferSyntax {

namespace {

// compressed, encapsulated (not RLE), lossy
constexpr std::array<Row, kCount> kRows = {{
    {0, "1.2.840.10008.1.2", false, false, false},      {1, "", false, false, false},
    {2, "1.2.840.10008.1.2.1", false, false, false},    {3, "1.2.840.10008.1.2.2", false, false, false},
    {4, "1.2.840.10008.1.2.4.50", true, true, true},    {5, "1.2.840.10008.1.2.4.51", true, true, true},
    {6, "1.2.840.10008.1.2.4.52", true, true, true},    {7, "1.2.840.10008.1.2.4.53", true, true, true},
    {8, "1.2.840.10008.1.2.4.54", true, true, true},    {9, "1.2.840.10008.1.2.4.55", true, true, true},
    {10, "1.2.840.10008.1.2.4.56", true, true, true},   {11, "1.2.840.10008.1.2.4.57", true, true, false},
    {12, "1.2.840.10008.1.2.4.58", true, true, false},  {13, "1.2.840.10008.1.2.4.59", true, true, true},
    {14, "1.2.840.10008.1.2.4.60", true, true, true},   {15, "1.2.840.10008.1.2.4.61", true, true, true},
    {16, "1.2.840.10008.1.2.4.62", true, true, true},   {17, "1.2.840.10008.1.2.4.63", true, true, true},
    {18, "1.2.840.10008.1.2.4.64", true, true, true},   {19, "1.2.840.10008.1.2.4.65", true, true, false},
    {20, "1.2.840.10008.1.2.4.66", true, true, false},  {21, "1.2.840.10008.1.2.4.70", true, true, false},
    {22, "1.2.840.10008.1.2.5", true, false, false},    {23, "1.2.840.10008.1.2.4.80", true, true, false},
    {24, "1.2.840.10008.1.2.4.81", true, true, true},   {25, "1.2.840.10008.1.2.1.99", true, false, false},
    {26, "1.2.840.10008.1.2.4.90", true, true, false},  {27, "1.2.840.10008.1.2.4.91", true, true, true},
    {28, "1.2.840.10008.1.2.4.100", true, true, true},  {29, "1.2.840.10008.1.2.4.101", true, true, true},
    {30, "1.2.840.10008.1.2.4.92", true, true, false},  {31, "1.2.840.10008.1.2.4.93", true, true, true},
    {32, "1.2.840.10008.1.2.4.94", true, false, false}, {33, "1.2.840.10008.1.2.4.95", true, false, false},
}};

}  // namespace

const Row* FindRow(int number)
{
    // The number itself is the index, so the rows must stay in number order without gaps; a
    // misplaced row would answer for another syntax.
    if (number < 0 || number >= kCount)
        return nullptr;
    return &kRows[static_cast<std::size_t>(number)];
}

int NumberFromUID(std::string_view uid)
{
    // DICOM pads a UID to even length: "1.2.840.10008.1.2" has 17 characters and arrives with an
    // 18th, which would defeat the exact comparison below.
    while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0'))
        uid.remove_suffix(1);
    // Row 1 has an empty UID, so without this return an empty text would match it and be reported
    // as kBigEndianImplicit.
    if (uid.empty())
        return kUnknown;
    for (const Row& row : kRows) {
        if (uid == row.uid)
            return row.number;
    }
    return kUnknown;
}

std::string_view UIDFromNumber(int number)
{
    const Row* row = FindRow(number);
    return row != nullptr ? std::string_view(row->uid) : std::string_view();
}

int NumberFromToolkit(E_TransferSyntax xfer)
{
    // The toolkit's virtual syntax has no UID to go by.
    if (xfer == EXS_BigEndianImplicit)
        return kBigEndianImplicit;
    if (xfer == EXS_Unknown)
        return kUnknown;
    const char* uid = DcmXfer(xfer).getXferID();
    return NumberFromUID(uid != nullptr ? uid : "");
}

bool IsCompressed(int number)
{
    const Row* row = FindRow(number);
    return row != nullptr && row->compressed;
}

bool IsEncapsulatedNotRLE(int number)
{
    const Row* row = FindRow(number);
    return row != nullptr && row->encapsulatedNotRLE;
}

bool IsLossy(int number)
{
    const Row* row = FindRow(number);
    return row != nullptr && row->lossy;
}

bool IsEncapsulated(int number)
{
    // The RLE row has the flag encapsulatedNotRLE false, so RLE is added here by number. Deflate
    // and the two JPIP syntaxes are compressed but stay false.
    return number == kRLELossless || IsEncapsulatedNotRLE(number);
}

}  // namespace TransferSyntax
