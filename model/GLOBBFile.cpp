/*
 * Keeps one study's series and images as linked lists, fills them from series-list text or from
 * single objects, and computes an MD5 digest over them. Parse clears the list, checks that the
 * first line names the study and hands the rest to ReadBody, which adds through FindOrAddSeries
 * and AddImage, as AddSeriesImage does. Series and images own their successors through unique_ptr,
 * while the tail pointers and the UID map are plain pointers into the same chains. Parsing and
 * adding append to ErrorText, so messages pile up over several calls. Clear makes previously
 * returned Series and Image pointers invalid.
 */
#include "model/GLOBBFile.h"

#include "foundation/Log.h"
#include "foundation/MD5.h"
#include "foundation/StringUtils.h"
#include "model/StudyListText.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace {

// A UID equal to the root, or the root followed by a dot and more.
bool IsUnderRoot(std::string_view uid, std::string_view root)
{
    // The dot test keeps sibling UIDs apart: root ...1.1.2 accepts ...1.1.2.1 but not ...1.1.20,
    // which also starts with the same characters.
    return uid == root || (uid.size() > root.size() && StartsWith(uid, root) && uid[root.size()] == '.');
}

// The strict form of IsUnderRoot: the bare root itself does not match, only UIDs below it.
bool StartsWithRootAndDot(std::string_view uid, std::string_view root)
{
    return uid.size() > root.size() && StartsWith(uid, root) && uid[root.size()] == '.';
}

}  // namespace

int GetImageSopClassType(std::string_view uid)
{
    if (uid.empty())
        return kObjectKindOther;
    // The order of the roots has no effect, since the dot rule lets no UID match two of them:
    // ...1.1.12.1 fails ...1.1.1 and matches ...1.1.12 only.
    static constexpr std::array<std::string_view, 13> kImageRoots = {
        "1.2.840.10008.5.1.4.1.1.1",  "1.2.840.10008.5.1.4.1.1.2",   "1.2.840.10008.5.1.4.1.1.3",
        "1.2.840.10008.5.1.4.1.1.4",  "1.2.840.10008.5.1.4.1.1.5",   "1.2.840.10008.5.1.4.1.1.6",
        "1.2.840.10008.5.1.4.1.1.7",  "1.2.840.10008.5.1.4.1.1.12",  "1.2.840.10008.5.1.4.1.1.20",
        "1.2.840.10008.5.1.4.1.1.77", "1.2.840.10008.5.1.4.1.1.128", "1.2.840.10008.5.1.4.1.1.129",
        "1.2.840.10008.5.1.4.1.1.13",
    };
    for (std::string_view root : kImageRoots) {
        if (IsUnderRoot(uid, root)) {
            // The stereometric relationship object sits under the visible-light root but has no pixels.
            if (root == "1.2.840.10008.5.1.4.1.1.77" && uid == "1.2.840.10008.5.1.4.1.1.77.1.5.3")
                continue;
            return kObjectKindImage;
        }
    }
    if (IsUnderRoot(uid, "1.2.840.10008.5.1.4.1.1.11"))
        return kObjectKindPresentationState;
    // The UID ending in 88.59 lies under the 88 root but is a key object, so it is left out here
    // and caught by its own test below.
    if (uid == "1.2.840.10008.5.1.4.1.1.88" ||
        (StartsWithRootAndDot(uid, "1.2.840.10008.5.1.4.1.1.88") && uid != "1.2.840.10008.5.1.4.1.1.88.59"))
        return kObjectKindStructuredReport;
    if (IsUnderRoot(uid, "1.2.840.10008.5.1.4.1.1.481"))
        return kObjectKindStructuredReport;
    if (uid == "1.2.840.10008.5.1.4.1.1.88.59")
        return kObjectKindKeyObject;
    // Only UIDs below this root are documents; the bare root falls through to kObjectKindOther.
    if (StartsWithRootAndDot(uid, "1.2.840.10008.5.1.4.1.1.104"))
        return kObjectKindDocument;
    // The stereometric UID skipped in the loop also ends here, because none of the later tests
    // match it.
    return kObjectKindOther;
}

// A fallback for objects without a SOP class, used by SetImageKinds. The tokens are searched
// anywhere in the name and with exact case.
int GetImageSopClassTypeByFileName(std::string_view fileName)
{
    if (fileName.empty())
        return kObjectKindOther;
    struct Token {
        std::string_view text;
        int kind;
    };
    static constexpr std::array<Token, 22> kTokens = {{
        {"CR.", kObjectKindImage},
        {"CT.", kObjectKindImage},
        {"US.", kObjectKindImage},
        {"USM.", kObjectKindImage},
        {"MR.", kObjectKindImage},
        {"NM.", kObjectKindImage},
        {"SC.", kObjectKindImage},
        {"XA.", kObjectKindImage},
        {"XF.", kObjectKindImage},
        {"RF.", kObjectKindImage},
        {"DR.", kObjectKindImage},
        {"DM.", kObjectKindImage},
        {"MG.", kObjectKindImage},
        {"DX.", kObjectKindImage},
        {"VL.", kObjectKindImage},
        {"PET.", kObjectKindImage},
        {"PS.", kObjectKindPresentationState},
        {"SR.", kObjectKindStructuredReport},
        {"RT.", kObjectKindStructuredReport},
        {"KEY.", kObjectKindKeyObject},
        {"AT.", kObjectKindDocument},
        {"PDF.", kObjectKindDocument},
    }};
    // Table order decides, not the position in the name: "SR.CT.1" holds two tokens and is an
    // image, because "CT." stands before "SR." in the table. Moving entries can change the kind of
    // such names.
    for (const Token& token : kTokens) {
        if (fileName.find(token.text) != std::string_view::npos)
            return token.kind;
    }
    return kObjectKindOther;
}

// ---- records ---------------------------------------------------------------------------------

GLOBBFile::ImageInfo::ImageInfo(std::string imageSopUid, std::string studyUid, Image* image)
    : ImageSopUID(std::move(imageSopUid)), StudyUID(std::move(studyUid)), OwnerImage(image)
{}

GLOBBFile::Image::Image(Series* series, std::string sopUid, std::string sopClass, std::string imageNumber,
                        std::string fileName)
    : ImageSopUID(std::move(sopUid)), ImageSopClass(std::move(sopClass)), ImageNumber(std::move(imageNumber)),
      ImageFilename(std::move(fileName)), series_(series)
{}

GLOBBFile::Image::~Image()
{
    // Series of thousands of images are freed one by one, not by recursion.
    std::unique_ptr<Image> image = std::move(next_);
    // Each assignment first takes the successor out of the current image and then deletes that
    // image. Its next_ is empty by then, so its own destructor finds nothing more to free and the
    // call depth stays constant.
    while (image != nullptr)
        image = std::move(image->next_);
}

// The image owns the record. A second call replaces it, which makes a pointer returned by the
// first call invalid.
GLOBBFile::ImageInfo* GLOBBFile::Image::CreateImageInfo(const std::string& imageSopUid, const std::string& studyUid)
{
    info_ = std::make_unique<ImageInfo>(imageSopUid, studyUid, this);
    return info_.get();
}

GLOBBFile::Series::Series(std::string seriesUid, std::string description)
    : SeriesUID(std::move(seriesUid)), SeriesDescription(std::move(description))
{}

GLOBBFile::Series::~Series()
{
    // This frees the whole image chain through the destructor of the first image. lastImage_ and
    // imagesByUid_ only point into that chain and own nothing. The loop below then unlinks the
    // following series in the same way as images.
    firstImage_.reset();
    std::unique_ptr<Series> series = std::move(next_);
    while (series != nullptr)
        series = std::move(series->next_);
}

// ---- the list --------------------------------------------------------------------------------

GLOBBFile::GLOBBFile(const std::string& folder, const CObjID& study, const std::string& name)
    : study_(study), name_(name)
{
    // The study UID becomes a folder name, so it is trimmed and cleared of invalid characters
    // first. Folder "cache", UID 1.2.3 and name 1.2.3 give "cache/1.2.3/1.2.3.globb".
    std::string uid = study.GetUID();
    TrimBlanks(uid);
    ReplaceInvalidFileNameChars(uid);
    path_ = folder + "/" + uid + "/" + name + ".globb";
}

GLOBBFile::~GLOBBFile()
{
    Clear();
}

void GLOBBFile::Clear()
{
    firstSeries_.reset();
    // The tail pointer must be dropped along with the chain, or the next FindOrAddSeries would
    // link its series to freed memory.
    lastSeries_ = nullptr;
}

void GLOBBFile::SetError(const std::string& message)
{
    // Replaces any earlier text, unlike the parsing and adding methods, which append to it.
    ErrorText = message;
    VQ_LOG(LOG_ERROR, "%s", message.c_str());
}

// Searches the list in order and returns an existing series as it is; `description` is used only
// for a new one. The list keeps ownership of the result. Null means that memory ran out, and the
// list is then unchanged.
GLOBBFile::Series* GLOBBFile::FindOrAddSeries(const std::string& seriesUid, const std::string& description)
{
    for (Series* series = firstSeries_.get(); series != nullptr; series = series->next_.get()) {
        if (series->SeriesUID == seriesUid)
            return series;
    }
    try {
        auto series = std::make_unique<Series>(seriesUid, description);
        // The plain pointer is taken before the moves below leave `series` empty.
        Series* added = series.get();
        if (lastSeries_ == nullptr)
            firstSeries_ = std::move(series);
        else
            lastSeries_->next_ = std::move(series);
        lastSeries_ = added;
        return added;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// A UID already in the series is not an error: a warning is appended to ErrorText and the first
// image is returned, with the class, number and file name passed here ignored. Null comes back for
// a null series or when memory runs out.
GLOBBFile::Image* GLOBBFile::AddImage(Series* series, const std::string& sopUid, const std::string& sopClass,
                                      const std::string& imageNumber, const std::string& fileName)
{
    if (series == nullptr)
        return nullptr;
    try {
        const auto found = series->imagesByUid_.find(sopUid);
        if (found != series->imagesByUid_.end()) {
            ErrorText += "WARN: ";
            ErrorText += "   Image with specified SOP Id already added";
            ErrorText += " ImageSOPId: " + sopUid;
            ErrorText += " into GLOBB file: " + path_;
            return found->second;
        }
        auto image = std::make_unique<Image>(series, sopUid, sopClass, imageNumber, fileName);
        Image* added = image.get();
        // The map entry is made before the image is linked. If the insertion throws, `image` still
        // owns the object and frees it, so neither the list nor the map keeps a trace of it.
        series->imagesByUid_.emplace(sopUid, added);
        if (series->lastImage_ == nullptr)
            series->firstImage_ = std::move(image);
        else
            series->lastImage_->next_ = std::move(image);
        series->lastImage_ = added;
        return added;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool GLOBBFile::AddSeriesImage(const std::string& fileName, const std::string& sopUid, const std::string& sopClass,
                               const std::string& seriesUid, const std::string& description,
                               const std::string& objectKey, bool isRemote, int kind)
{
    Series* series = FindOrAddSeries(seriesUid, description);
    if (series == nullptr) {
        ErrorText += "ERR: ";
        ErrorText += "   Failed to update the series";
        ErrorText += " in GLOBB file: " + path_;
        return false;
    }
    // The flag belongs to the whole series, so the latest object added to it decides its value.
    series->IsRemote = isRemote;
    Image* image = AddImage(series, sopUid, sopClass, "", fileName);
    if (image == nullptr) {
        ErrorText += "ERR: ";
        ErrorText += "   Failed to add the image";
        ErrorText += " into GLOBB file: " + path_;
        return false;
    }
    // For a repeated UID this is the image added first: it takes the new kind and object key but
    // keeps its old file name and SOP class.
    image->ImageSopClassType = kind;
    image->ObjectKey = objectKey;
    return true;
}

// Overwrites kinds set earlier, whether read from the text or passed to AddSeriesImage. StoreToDB
// calls it before writing the rows.
void GLOBBFile::SetImageKinds()
{
    for (Series* series = firstSeries_.get(); series != nullptr; series = series->next_.get()) {
        for (Image* image = series->firstImage_.get(); image != nullptr; image = image->next_.get()) {
            image->ImageSopClassType = !image->ImageSopClass.empty()
                                           ? GetImageSopClassType(image->ImageSopClass)
                                           : GetImageSopClassTypeByFileName(image->ImageFilename);
        }
    }
}

bool GLOBBFile::Parse(std::string_view text)
{
    Clear();
    // Only a view without a buffer is rejected here; an empty text with a valid pointer goes on to
    // the first-line check.
    if (text.data() == nullptr) {
        ErrorText += "ERR: ";
        ErrorText += "   Invalid GLOBB memory buffer pointer";
        return false;
    }
    std::size_t pos = 0;
    std::string_view line;
    if (!ReadTextLine(text, pos, line)) {
        ErrorText += "ERR: ";
        ErrorText += "   GLOBB file is empty: " + path_;
        return false;
    }
    std::string key;
    std::string value;
    // The first line must hold the key StudyUID with exactly the list's name. With name 1.2.3, a
    // text for study 1.2.30 is refused before any series is added.
    if (!SplitGlobbKeyValueLine(line, key, value) || key != "StudyUID" || value != name_) {
        ErrorText += "ERR: ";
        ErrorText += "   Invalid GLOBB file format: " + path_;
        return false;
    }
    return ReadBody(text, pos);
}

// Reads line by line with a current series and a current image. A series UID line selects the
// series, an image UID line selects an image in it, and other known keys fill in the one selected
// last. Order in the text therefore matters: a value before its series or image ends the reading
// with false.
bool GLOBBFile::ReadBody(std::string_view text, std::size_t pos)
{
    Series* series = nullptr;
    Image* image = nullptr;
    std::string_view line;
    std::string key;
    std::string value;
    const auto fail = [this](const std::string& what) {
        ErrorText += "ERR: ";
        ErrorText += what;
        return false;
    };
    const std::string intoFile = " into GLOBB file: " + path_;
    while (ReadTextLine(text, pos, line)) {
        if (!SplitGlobbKeyValueLine(line, key, value))
            return fail("   Invalid GLOBB file format: " + path_);
        const int index = GetGlobKeyIndex(key);
        // These comparisons rely on the numeric order of the key indexes. Unknown keys, those from
        // kGlobKEYUID to kGlobPatientICN and those from kGlobHoldReason on are skipped without
        // error.
        if (index < 0 || (index >= kGlobKEYUID && index <= kGlobPatientICN) || index >= kGlobHoldReason)
            continue;

        switch (index) {
        case kGlobSeriesUID:
            series = FindOrAddSeries(value, "");
            if (series == nullptr)
                return fail("   Failed to add series  SeriesUID: " + value + intoFile);
            continue;
        case kGlobSeriesClass:
        case kGlobSeriesDescription:
            if (series == nullptr)
                return fail("   Failed to add series info  K_SeriesDescription: " + value + intoFile);
            (index == kGlobSeriesClass ? series->SeriesClass : series->SeriesDescription) = value;
            continue;
        case kGlobImageSOPUID:
            if (series == nullptr)
                return fail("   Invalid GLOBB file format: " + path_);
            // A repeated UID selects the image that already exists, so the lines after it
            // overwrite that image's values.
            image = AddImage(series, value, "", "", "");
            if (image == nullptr)
                return fail("   Failed to add image info  K_SOPUID: " + value + intoFile);
            continue;
        default: break;
        }

        // The switch only picks the message label and the target field. The missing-image check
        // comes once after it, so each case must leave `field` null when there is no image.
        const char* label = "";
        std::string* field = nullptr;
        switch (index) {
        case kGlobImageFilename:
            label = " K_File: ";
            if (image)
                field = &image->ImageFilename;
            break;
        case kGlobImageSopClass:
            label = " K_SOPClassUID: ";
            if (image)
                field = &image->ImageSopClass;
            break;
        case kGlobImageOrientationPatient:
            label = " K_ImageOrientationPatient: ";
            if (image)
                field = &image->ImageOrientationPatient;
            break;
        case kGlobImagePositionPatient:
            label = " K_ImagePositionPatient: ";
            if (image)
                field = &image->ImagePositionPatient;
            break;
        case kGlobPixelSpacing:
            label = " K_PixelSpacing: ";
            if (image)
                field = &image->PixelSpacing;
            break;
        case kGlobImagerPixelSpacing:
            label = " K_ImagerPixelSpacing: ";
            if (image)
                field = &image->ImagerPixelSpacing;
            break;
        case kGlobSpacingBetweenSlices:
            label = " K_SpacingBetweenSlices: ";
            if (image)
                field = &image->SpacingBetweenSlices;
            break;
        case kGlobSliceThickness:
            label = " K_SliceThickness: ";
            if (image)
                field = &image->SliceThickness;
            break;
        case kGlobFrameOfReferenceUID:
            label = " K_FrameOfReferenceUID: ";
            if (image)
                field = &image->FrameOfReferenceUID;
            break;
        case kGlobImageNumber:
            label = " K_ImageNumber: ";
            if (image)
                field = &image->ImageNumber;
            break;
        case kGlobSliceLocation:
            label = " K_SliceLocation: ";
            if (image)
                field = &image->SliceLocation;
            break;
        case kGlobImageSopClassType: label = " K_SOPClassType: "; break;
        case kGlobAETitle:
            label = " K_AETitle: ";
            if (image)
                field = &image->AETitle;
            break;
        // Keys without a target are skipped here, even when no image has been selected yet.
        default: continue;
        }
        if (image == nullptr)
            return fail(std::string("   Failed to add image info ") + label + value + intoFile);
        // The kind is the one number among these keys and has no `field`, so it must be handled
        // before the pointer is used. For the others `field` is set, since an image exists at this
        // point.
        if (index == kGlobImageSopClassType)
            image->ImageSopClassType = ParseInt(value);
        else
            *field = value;
    }
    return true;
}

bool GLOBBFile::CalcGlobbHash(unsigned char* hash)
{
    // This case is only logged, while the two failures below also set ErrorText.
    if (hash == nullptr) {
        VQ_LOG(LOG_ERROR, "GLOBBFile::CalcGlobbHash - Invalid output buffer");
        return false;
    }
    if (firstSeries_ == nullptr) {
        SetError("GLOBBFile::CalcGlobbHash - There is no series for MD5 calculation");
        return false;
    }
    MD5Context context;
    MD5Init(&context);
    const auto feed = [&context](const std::string& text) { MD5Update(&context, text.data(), text.size()); };
    feed(name_);
    std::uint32_t counter = 1;
    for (const Series* series = firstSeries_.get(); series != nullptr; series = series->next_.get()) {
        // Any series without images makes the whole digest fail. `hash` is written only at the
        // end, so it is untouched on each failure.
        if (series->firstImage_ == nullptr) {
            SetError("GLOBBFile::CalcGlobbHash - There is no images for MD5 calculation");
            return false;
        }
        for (const Image* image = series->firstImage_.get(); image != nullptr; image = image->next_.get()) {
            // The order of these fields is part of the digest, and the series values are fed again
            // for each image. The kind, AE title, object key and the cached, local and remote
            // flags are left out, so changing them does not alter the result.
            for (const std::string* field :
                 {&series->SeriesUID, &series->SeriesDescription, &series->SeriesClass, &image->ImageSopUID,
                  &image->ImageFilename, &image->ImageSopClass, &image->ImageOrientationPatient,
                  &image->ImagePositionPatient, &image->PixelSpacing, &image->ImagerPixelSpacing,
                  &image->SpacingBetweenSlices, &image->SliceThickness, &image->FrameOfReferenceUID,
                  &image->ImageNumber, &image->SliceLocation})
                feed(*field);
            // The counter runs on across series and is fed low byte first, whatever the machine's
            // byte order: image 258 gives the bytes 2, 1, 0, 0.
            const unsigned char counterBytes[4] = {
                static_cast<unsigned char>(counter & 0xFF), static_cast<unsigned char>((counter >> 8) & 0xFF),
                static_cast<unsigned char>((counter >> 16) & 0xFF), static_cast<unsigned char>(counter >> 24)};
            MD5Update(&context, counterBytes, sizeof(counterBytes));
            ++counter;
        }
    }
    MD5Final(hash, &context);
    // MD5 fills bytes 0 to 15 and this clears 16 to 19, so the caller must supply
    // kGlobbHashBufferSize bytes.
    std::memset(hash + 16, 0, kGlobbHashBufferSize - 16);
    return true;
}
