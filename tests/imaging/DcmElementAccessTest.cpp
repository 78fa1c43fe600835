/*
 * Checks how single DICOM elements are read as numbers, texts and float arrays. DatasetWith builds
 * an in-memory data set with one element of a chosen VR, Access wraps that element, and table rows
 * give the value and found flag each getter must return. The data set owns the element, so each
 * test keeps it in a local variable while it reads through the wrapper.
 */
#include "imaging/DcmElementAccess.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// A standard attribute of each VR the cases use.
DcmTagKey TagOfVR(DcmEVR vr)
{
    // The VR comes from the data dictionary entry of the tag, so a new VR needs an attribute here
    // whose dictionary VR is exactly that one.
    switch (vr) {
    case EVR_US: return DCM_Rows;
    case EVR_SS: return DCM_PixelIntensityRelationshipSign;
    case EVR_UL: return DCM_SimpleFrameList;
    case EVR_FL: return DCM_GraphicData;
    case EVR_FD: return DCM_PhysicalDeltaX;
    case EVR_DS: return DCM_PixelSpacing;
    case EVR_IS: return DCM_InstanceNumber;
    case EVR_LO: return DCM_PatientID;
    case EVR_SH: return DCM_StationName;
    case EVR_CS: return DCM_ImageType;
    case EVR_ST: return DCM_InstitutionAddress;
    case EVR_LT: return DCM_AdditionalPatientHistory;
    case EVR_UT: return DCM_TextValue;
    // ADD_FAILURE records the failure without leaving the function, so a tag still has to be
    // returned.
    default: ADD_FAILURE() << "no attribute for the VR"; return DCM_PatientID;
    }
}

// One element of the VR holding `value` (values separated by backslashes).
std::unique_ptr<DcmDataset> DatasetWith(DcmEVR vr, const char* value)
{
    auto dataset = std::make_unique<DcmDataset>();
    DcmElement* element = DcmItem::newDicomElement(TagOfVR(vr));
    // Guards the table in TagOfVR: if the dictionary gave the tag another VR, the cases would test
    // the wrong conversion.
    EXPECT_EQ(element->ident(), vr);
    // A null value leaves the element present but without a value, which is how the empty cases
    // are made.
    if (value != nullptr) {
        EXPECT_TRUE(element->putString(value).good());
    }
    // The data set takes ownership and deletes the element with itself, so it is not freed here.
    dataset->insert(element);
    return dataset;
}

// The element found still belongs to the data set, which must therefore outlive the reads. If the
// tag is missing, the expectation fails and the wrapper is built on a null pointer.
DcmElementAccess Access(DcmDataset& dataset, const DcmTagKey& tag)
{
    DcmElement* element = nullptr;
    EXPECT_TRUE(dataset.findAndGetElement(tag, element).good());
    return DcmElementAccess(element);
}

enum class Getter { Sint16, Sint32, Uint32, Float32, Float64 };

// A null stored text means an element without a value. Expected is a double because it holds every
// 16-bit and 32-bit integer exactly, so one field serves all the getters.
struct NumericCase {
    const char* name;
    DcmEVR vr;
    const char* stored;
    Getter getter;
    unsigned long pos;
    double expected;
    bool found;
};

// Widens the result of the chosen getter to double so that one table can cover all return types.
double Read(const DcmElementAccess& access, Getter getter, unsigned long pos, bool& found)
{
    switch (getter) {
    case Getter::Sint16: return access.GetSint16(pos, &found);
    case Getter::Sint32: return access.GetSint32(pos, &found);
    case Getter::Uint32: return access.GetUint32(pos, &found);
    case Getter::Float32: return access.GetFloat32(pos, &found);
    case Getter::Float64: return access.GetFloat64(pos, &found);
    }
    return 0;
}

TEST(DcmElementAccessTest, NumericGettersConvertWhateverTheVR)
{
    // Low bits kept means the stored pattern is reinterpreted: 65535 is 0xFFFF, which is -1 as
    // Sint16, and -2 becomes 4294967296 - 2 = 4294967294 as Uint32. ST does not split at
    // backslashes, so "5\6" is one value at index 0, where number parsing stops at the backslash
    // and gives 5.
    const NumericCase cases[] = {
        {"US 65535 as Sint32", EVR_US, "65535", Getter::Sint32, 0, 65535, true},
        {"US 65535 as Sint16 keeps the low bits", EVR_US, "65535", Getter::Sint16, 0, -1, true},
        {"LO text 12 through the text step", EVR_LO, "12", Getter::Sint32, 0, 12, true},
        {"DS 3.7 truncated through Float64", EVR_DS, "3.7", Getter::Sint32, 0, 3, true},
        {"DS -3.7 truncated toward zero", EVR_DS, "-3.7", Getter::Sint16, 0, -3, true},
        {"DS second value", EVR_DS, "0.5\\0.25", Getter::Float64, 1, 0.25, true},
        {"US index beyond the values stops", EVR_US, "1\\2", Getter::Sint32, 2, 0, false},
        {"LO text 3.7 by atoi", EVR_LO, "3.7", Getter::Sint32, 0, 3, true},
        {"LO text 12 as Float64", EVR_LO, "12", Getter::Float64, 0, 12, true},
        {"IS as Float32", EVR_IS, "-40", Getter::Float32, 0, -40, true},
        {"UL above 2^31 as Float64 stays unsigned", EVR_UL, "4294967295", Getter::Float64, 0, 4294967295.0, true},
        {"UL above 2^31 as Sint32 keeps the low bits", EVR_UL, "4294967295", Getter::Sint32, 0, -1, true},
        {"SS -2 as Uint32 keeps the low bits", EVR_SS, "-2", Getter::Uint32, 0, 4294967294.0, true},
        {"FD 1e300 as Sint32 saturates before keeping bits", EVR_FD, "1e300", Getter::Sint32, 0, -1, true},
        {"FD 1e300 as Float32 is infinite", EVR_FD, "1e300", Getter::Float32, 0, INFINITY, true},
        {"FL as Sint16", EVR_FL, "-7.9", Getter::Sint16, 0, -7, true},
        {"ST index 1 fails in the text step", EVR_ST, "5\\6", Getter::Sint32, 1, 0, false},
        {"ST index 0 reads the whole text", EVR_ST, "5\\6", Getter::Sint32, 0, 5, true},
        {"CS text without digits", EVR_CS, "ABC", Getter::Sint32, 0, 0, true},
        {"empty US", EVR_US, nullptr, Getter::Sint32, 0, 0, false},
        // The toolkit reads an empty text value at index 0.
        {"empty DS", EVR_DS, nullptr, Getter::Float64, 0, 0, true},
        {"empty DS index 1", EVR_DS, nullptr, Getter::Float64, 1, 0, false},
    };
    for (const NumericCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto dataset = DatasetWith(c.vr, c.stored);
        const DcmElementAccess access = Access(*dataset, TagOfVR(c.vr));
        // Starts as the opposite of the expected flag, so a getter that leaves it untouched fails
        // the case.
        bool found = !c.found;
        const double value = Read(access, c.getter, c.pos, found);
        // Infinity needs its own branch because infinity minus infinity is NaN, which EXPECT_NEAR
        // rejects.
        if (std::isinf(c.expected)) {
            EXPECT_TRUE(std::isinf(value));
        } else {
            // The tolerance is relative: 0.25 allows 0.00000025, while an expected 0 allows no
            // difference at all.
            EXPECT_NEAR(value, c.expected, std::fabs(c.expected) * 1e-6);
        }
        EXPECT_EQ(found, c.found);
        // The null found pointer uses the private flag.
        EXPECT_EQ(Read(access, c.getter, c.pos, found), value);
    }
}

TEST(DcmElementAccessTest, TextGetters)
{
    // Here value is the single value at pos, while all is the complete text from GetString, which
    // does not depend on pos.
    struct Case {
        const char* name;
        DcmEVR vr;
        const char* stored;
        unsigned long pos;
        const char* value;
        bool found;
        const char* all;
    };
    // CS, LO, SH and DS split at backslashes, LT and UT do not, so index 1 of "left\right" is not
    // found. Normalising drops the blanks around each value: " 1.5 \2" reads as "1.5\2". An empty
    // CS still counts as found at index 0, with an empty text.
    const Case cases[] = {
        {"CS three values", EVR_CS, "A\\B\\C", 1, "B", true, "A\\B\\C"},
        {"LT with a backslash: index 1 not found", EVR_LT, "left\\right", 1, "", false, "left\\right"},
        {"LT index 0 is the whole text", EVR_LT, "left\\right", 0, "left\\right", true, "left\\right"},
        {"UT index 1 not found", EVR_UT, "a\\b", 1, "", false, "a\\b"},
        {"empty CS", EVR_CS, nullptr, 0, "", true, ""},
        {"empty CS index 1", EVR_CS, nullptr, 1, "", false, ""},
        {"LO normalised", EVR_LO, " lead\\trail ", 1, "trail", true, "lead\\trail"},
        {"DS normalised", EVR_DS, " 1.5 \\2", 0, "1.5", true, "1.5\\2"},
        {"US as text", EVR_US, "7\\9", 1, "9", true, "7\\9"},
        {"index beyond", EVR_SH, "one", 3, "", false, "one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dataset = DatasetWith(c.vr, c.stored);
        const DcmElementAccess access = Access(*dataset, TagOfVR(c.vr));
        bool found = !c.found;
        EXPECT_EQ(access.GetStringValue(c.pos, &found), c.value);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(access.GetString(), c.all);
    }
}

TEST(DcmElementAccessTest, FloatArraysAndPairs)
{
    auto dataset = DatasetWith(EVR_DS, "0.5\\0.25\\0.125");
    const DcmElementAccess access = Access(*dataset, DCM_PixelSpacing);
    // The 9s mark untouched slots, so the zeros checked below must have been written by the call.
    float values[5] = {9, 9, 9, 9, 9};
    EXPECT_TRUE(access.GetFloat32Array(values, 3));
    EXPECT_FLOAT_EQ(values[2], 0.125f);
    // Asking for five of three values fails, yet the three present are stored and the missing two
    // are set to zero.
    EXPECT_FALSE(access.GetFloat32Array(values, 5));
    EXPECT_FLOAT_EQ(values[2], 0.125f);
    EXPECT_EQ(values[3], 0);
    EXPECT_EQ(values[4], 0);
    float a = 0;
    float b = 0;
    EXPECT_TRUE(access.GetFloat32Pair(a, b));
    EXPECT_FLOAT_EQ(a, 0.5f);
    EXPECT_FLOAT_EQ(b, 0.25f);

    auto single = DatasetWith(EVR_DS, "0.5");
    // With one value the pair fails as well, but a receives that value and b, still 0.25 from the
    // call above, is reset to zero.
    EXPECT_FALSE(Access(*single, DCM_PixelSpacing).GetFloat32Pair(a, b));
    EXPECT_FLOAT_EQ(a, 0.5f);
    EXPECT_EQ(b, 0);
}

TEST(DcmElementAccessTest, NullElementReadsAsNotFound)
{
    const DcmElementAccess none;
    EXPECT_TRUE(none.IsNull());
    // Set to true before each getter so that the getter itself has to clear it.
    bool found = true;
    EXPECT_EQ(none.GetSint32(0, &found), 0);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(none.GetStringValue(0, &found), "");
    EXPECT_FALSE(found);
    EXPECT_EQ(none.GetString(), "");
}

}  // namespace
