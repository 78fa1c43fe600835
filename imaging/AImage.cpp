/*
 * Finds the cached file of one DICOM object, reads its header into the fields of AImage and copies
 * those fields between images. LoadImageMetaInfo is the main path: OpenFile resolves a name and
 * keeps the parsed file in dataset_, ReadAttributesOfOpenDataset stores the transfer syntax, and
 * FillContinue derives the other attributes from both. CopyMetaInfoFrom is the shortcut that takes
 * them from a loaded image of the same file, and metaInfoLoaded makes both paths return early once
 * the work is done. The series-list setters write some of the same fields from text, so a later
 * header read replaces most of them. Mark holders are kept so that there is a current one after
 * construction, cloning and copying.
 */
#include "imaging/AImage.h"

#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/DcmItemAccess.h"
#include "imaging/MarkHolder.h"
#include "imaging/Markup.h"
#include "imaging/PresentationState.h"
#include "imaging/TransferSyntax.h"
#include "imaging/VostDcmFileProducer.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/KeyObject.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <exception>
#include <filesystem>
#include <system_error>

// FillContinue raises this for a multi-frame image and does not lower it again for a single-frame
// one.
unsigned char bViewingMultiframe = 0;

namespace {

// The first item of a functional-group macro: from the shared groups, else from the first
// frame's groups; null when neither has it.
DcmItem* FunctionalGroup(DcmItem* dataset, const DcmTagKey& macro)
{
    for (const DcmTagKey& groups : {DCM_SharedFunctionalGroupsSequence, DCM_PerFrameFunctionalGroupsSequence}) {
        DcmSequenceOfItems* sequence = DcmItemAccess(dataset).FindSequence(groups);
        // An empty sequence counts as a missing one, so the loop moves on to the per-frame groups
        // instead of asking for an item 0 that does not exist.
        if (sequence == nullptr || sequence->card() == 0)
            continue;
        DcmSequenceOfItems* inner = DcmItemAccess(sequence->getItem(0)).FindSequence(macro);
        if (inner != nullptr && inner->card() > 0)
            return inner->getItem(0);
    }
    return nullptr;
}

// Values longer than this stay in the file until first used (the pixel data above all), so
// that reading many files for their attributes does not load their pixels.
constexpr Uint32 kImageMaxReadLength = 512;

bool ImageFileExists(const std::string& name)
{
    // The error_code overload reports failures without throwing; a path that cannot be examined
    // counts as not found.
    std::error_code error;
    return !name.empty() && std::filesystem::exists(name, error) && !error;
}

// Both bounds are inclusive. Zero, negative numbers and NaN fail the test, which sends the callers
// on to their next source or to 0.
bool InSliceRange(double value)
{
    return value >= 0.001 && value <= 30.0;
}

// Up to `count` backslash-separated numbers into the fields; missing ones stay as they are.
void SetDoubles(const std::string& text, double* const* fields, std::size_t count)
{
    // Numbers beyond `count` are ignored. The single value "0.7" given for two fields sets the
    // first and leaves the second untouched.
    const std::vector<std::string> parts = SplitString(text, '\\');
    for (std::size_t i = 0; i < count && i < parts.size(); ++i)
        *fields[i] = ParseFloat(parts[i]);
}

}  // namespace

// Relies on the non-image kinds being the unbroken run 2 to 5. The unknown kind 0 and values above
// 5 count as images, so a new non-image kind numbered outside that run would be taken for an
// image.
bool IsImageObjectKind(int kind)
{
    return kind < kObjectKeyObject || kind > kObjectEncapsulatedDocument;
}

AImage::AImage()
{
    // Every image starts with one holder, so GetCurrentMarkHolder has something to return. Clone
    // and CopyMetaInfoFrom must remove this initial holder before or when they bring in copies.
    markHolders.push_back(std::make_unique<CMarkHolder>(this));
}

// The parts are released by hand while the image's own fields still exist, because markup holders
// are constructed with a pointer to this image. Holders go from last to first. The pixel buffers
// are raw pointers that no member destructor would release, hence the explicit call at the end.
AImage::~AImage()
{
    dicomOthers.clear();
    dataset_.reset();
    presentationStates.clear();
    keyObjects.clear();
    while (!markHolders.empty())
        markHolders.pop_back();
    FreePixelBuffers();
}

// ---- copies ------------------------------------------------------------------------------

void AImage::CopyFileAttributesFrom(const AImage& other)
{
    // Copied field by field, so a new attribute that FillContinue reads must be added here too, or
    // copied images silently keep its default. Recommended windows, the ignore-window flags,
    // markup and mark holders are not covered; the callers deal with those.
    transferSyntax = other.transferSyntax;
    dataoffset = other.dataoffset;
    rightLabel = other.rightLabel;
    topLabel = other.topLabel;
    leftLabel = other.leftLabel;
    bottomLabel = other.bottomLabel;
    isCompressed = other.isCompressed;
    isLossy = other.isLossy;
    isbigendian = other.isbigendian;
    classuid = other.classuid;
    imagetype = other.imagetype;
    isCT = other.isCT;
    isLocalizer = other.isLocalizer;
    imgnum = other.imgnum;
    seriesNumber = other.seriesNumber;
    refuid = other.refuid;
    refSOPInstanceUID = other.refSOPInstanceUID;
    height = other.height;
    width = other.width;
    issigned = other.issigned;
    photometricinterpretation = other.photometricinterpretation;
    isinvertcontrast = other.isinvertcontrast;
    bithigh = other.bithigh;
    bitsallocated = other.bitsallocated;
    bitsstored = other.bitsstored;
    sampsperpix = other.sampsperpix;
    padding = other.padding;
    planar = other.planar;
    slope = other.slope;
    intercept = other.intercept;
    modalityLut = other.modalityLut;
    modalityLutFirst = other.modalityLutFirst;
    modalityLutBits = other.modalityLutBits;
    xspacing = other.xspacing;
    yspacing = other.yspacing;
    fileXSpacing = other.fileXSpacing;
    fileYSpacing = other.fileYSpacing;
    slicespacing = other.slicespacing;
    slicelocation = other.slicelocation;
    voiFunction = other.voiFunction;
    imageDate = other.imageDate;
    imageTime = other.imageTime;
    defwindow = other.defwindow;
    deflevel = other.deflevel;
    zrx = other.zrx, zry = other.zry, zrz = other.zrz;
    zcx = other.zcx, zcy = other.zcy, zcz = other.zcz;
    zpx = other.zpx, zpy = other.zpy, zpz = other.zpz;
    numberOfFrames = other.numberOfFrames;
    startTrim = other.startTrim;
    stopTrim = other.stopTrim;
    recommendedDisplayFrameRate = other.recommendedDisplayFrameRate;
    usRegions = other.usRegions;
    patientOrientation = other.patientOrientation;
    viewCode = other.viewCode;
    seriesDescription = other.seriesDescription;
    autoFlip = other.autoFlip;
    autoFlipFirst = other.autoFlip;
    sourceImageUIDs = other.sourceImageUIDs;
    paletteRed = other.paletteRed;
    paletteGreen = other.paletteGreen;
    paletteBlue = other.paletteBlue;
    paletteEntries = other.paletteEntries;
    paletteEntryBytes = other.paletteEntryBytes;
    paletteFirstMapped = other.paletteFirstMapped;
    overlayBitsAllocated = other.overlayBitsAllocated;
    overlayBitPosition = other.overlayBitPosition;
    overlayFrames = other.overlayFrames;
    overlayOrigin = other.overlayOrigin;
    overlayPlane = other.overlayPlane;
    overlayPixelBits = other.overlayPixelBits;
}

// The copy is held by a unique_ptr until the end, so an exception midway frees it. parentSeries is
// not copied: until the caller sets it, GetFullLocalFileName on the copy finds no patient and
// returns an empty name.
AImage* AImage::Clone() const
{
    auto copy = std::make_unique<AImage>();
    copy->objID = objID;
    copy->ImageSopUID = ImageSopUID;
    copy->relativePath = relativePath;
    copy->fullLocalPath = fullLocalPath;
    copy->fileName = fileName;
    copy->seriesListText1 = seriesListText1;
    copy->seriesListText2 = seriesListText2;
    copy->objectKind = objectKind;
    copy->isKeyImage = isKeyImage;
    copy->currentFrame = currentFrame;
    // The loaded flags travel although the dataset does not. LoadImageMetaInfo on the copy
    // therefore returns true at once without opening the file, and GetDataset stays null until
    // OpenFile is called.
    copy->metaInfoLoaded = metaInfoLoaded;
    copy->metaInfoLoaded2 = metaInfoLoaded2;
    copy->CopyFileAttributesFrom(*this);
    copy->regionStats = regionStats;
    copy->calibratedXSpacing = calibratedXSpacing;
    copy->calibratedYSpacing = calibratedYSpacing;
    copy->winlevMax = winlevMax;
    copy->winlevMin = winlevMin;
    copy->windowMode = windowMode;
    copy->ignoreFileWindow = ignoreFileWindow;
    copy->selectedRecommended = selectedRecommended;
    copy->psWindowCenter = psWindowCenter;
    copy->psWindowWidth = psWindowWidth;
    copy->psAreaTopLeftColumn = psAreaTopLeftColumn;
    copy->psAreaTopLeftRow = psAreaTopLeftRow;
    copy->psAreaBottomRightColumn = psAreaBottomRightColumn;
    copy->psAreaBottomRightRow = psAreaBottomRightRow;
    copy->psPixelSpacing[0] = psPixelSpacing[0];
    copy->psPixelSpacing[1] = psPixelSpacing[1];
    copy->psPixelAspectRatio[0] = psPixelAspectRatio[0];
    copy->psPixelAspectRatio[1] = psPixelAspectRatio[1];
    copy->psMagnification = psMagnification;
    copy->psSizeMode = psSizeMode;
    copy->psHasWindow = psHasWindow;
    copy->spacingSource = spacingSource;
    copy->pendingPresentation = pendingPresentation;
    copy->pendingCAD = pendingCAD;
    copy->pendingKeyNotes = pendingKeyNotes;
    copy->sharpenLevel = sharpenLevel;
    if (markup)
        copy->markup = markup->Clone(copy.get());
    // Null entries and states that yield no clone are skipped, so positions in the copy's list
    // need not match those in the source.
    for (const auto& state : presentationStates)
        if (state)
            if (auto stateCopy = state->Clone())
                copy->presentationStates.push_back(std::move(stateCopy));
    // CKeyObject::Clone hands back a raw pointer, and the new list entry takes ownership of it.
    for (const auto& keyObject : keyObjects)
        if (keyObject)
            if (CKeyObject* keyCopy = keyObject->Clone())
                copy->keyObjects.emplace_back(keyCopy);
    // Removes the holder the constructor made. Left in place, it would shift every copied holder
    // by one and markPosition would select the wrong one.
    copy->markHolders.clear();
    for (const auto& holder : markHolders)
        copy->markHolders.push_back(holder->Clone(copy.get()));
    if (copy->markHolders.empty())
        copy->markHolders.push_back(std::make_unique<CMarkHolder>(copy.get()));
    // Keeps the position inside the list: position 3 with two holders becomes 1.
    copy->markPosition = std::min<int>(markPosition, static_cast<int>(copy->markHolders.size()) - 1);
    return copy.release();
}

// Returns true without copying when this image is already loaded. Otherwise the source must be
// loaded and must match in both path and SOP instance UID, ignoring case; a path match alone is
// not enough. No file is opened, so dataset_ stays as it was.
bool AImage::CopyMetaInfoFrom(const AImage* other)
{
    if (metaInfoLoaded)
        return true;
    if (other == nullptr || !other->metaInfoLoaded)
        return false;
    if (!EqualsNoCase(fullLocalPath, other->fullLocalPath) || !EqualsNoCase(ImageSopUID, other->ImageSopUID))
        return false;
    CopyFileAttributesFrom(*other);
    ignoreFileWindow = other->ignoreFileWindow;
    ignoreFileWindowAlways = other->ignoreFileWindowAlways;
    selectedRecommended = other->selectedRecommended;
    if (UsesSeriesWindow())
        windowMode = 0;
    recommendedWindows = other->recommendedWindows;
    if (other->markup)
        markup = other->markup->Clone(this);
    // Drops the first holder, which on a fresh image is the empty one from the constructor, so the
    // source's holders take its place. Holders after the first are kept ahead of the appended
    // copies.
    if (!markHolders.empty())
        markHolders.erase(markHolders.begin());
    for (const auto& holder : other->markHolders)
        markHolders.push_back(holder->Clone(this));
    if (markHolders.empty())
        markHolders.push_back(std::make_unique<CMarkHolder>(this));
    markPosition = std::min<int>(markPosition, static_cast<int>(markHolders.size()) - 1);
    metaInfoLoaded = 1;
    // Set last, after everything has been copied, because these flags stop any later attempt to
    // load the attributes.
    metaInfoLoaded2 = 1;
    return true;
}

// ---- file lookup -------------------------------------------------------------------------

std::string AImage::CheckLocalFileName(const std::string& dcmFullName, int objectKind, bool& isFound,
                                       bool restoredFromCache)
{
    isFound = false;
    try {
        // The plain file wins whatever the compression setting says.
        if (ImageFileExists(dcmFullName)) {
            isFound = true;
            return dcmFullName;
        }
        // Compressed copies are looked for only for images; other kinds get their plain name back
        // with isFound false.
        if (!IsImageObjectKind(objectKind))
            return dcmFullName;
        // A smaller number accepts poorer copies: 0 takes any of the four, 3 and 4 only the
        // lossless one, and above 4 only the plain file. Without settings the value is 0. A study
        // restored from the cache also uses 0, so whichever copy survived there is accepted.
        int quality = gDataFromINI != nullptr ? gDataFromINI->GetCompressionType() : 0;
        if (restoredFromCache)
            quality = 0;
        const std::string lossless = dcmFullName + ".lossless";
        const std::string high = dcmFullName + ".lossyHigh";
        const std::string medium = dcmFullName + ".lossyMedium";
        const std::string low = dcmFullName + ".lossyLow";
        const struct {
            bool accepted;
            const std::string& name;
        } tries[] = {{quality <= 4, lossless}, {quality <= 2, high}, {quality <= 1, medium}, {quality == 0, low}};
        // The table runs from best to poorest, so the first hit is the best accepted copy. With
        // quality 2, lossless is tried, then high; an existing medium copy is passed over and the
        // .lossyHigh name is returned with isFound false.
        for (const auto& attempt : tries) {
            if (attempt.accepted && ImageFileExists(attempt.name)) {
                isFound = true;
                return attempt.name;
            }
        }
        // Reached only when nothing was found. Quality 4 differs from the table here: it accepts a
        // lossless copy already on disk, but names the plain file as the one to expect.
        switch (quality) {
        case 0: return low;
        case 1: return medium;
        case 2: return high;
        case 3: return lossless;
        default: return dcmFullName;
        }
    } catch (const std::exception&) {
        VQ_LOG(1, "Exception in CString AImage::CheckLocalFileName(const CString& dcmFullName, bool &isFound).");
        // A failure midway must not leave the flag set next to an empty name.
        isFound = false;
        return {};
    }
}

std::string AImage::GetFullLocalFileName(bool& isFound) const
{
    isFound = false;
    try {
        const AStudy* study = parentSeries != nullptr ? parentSeries->study : nullptr;
        const APatient* patient = study != nullptr ? study->patient : nullptr;
        // A non-null patient implies a non-null study, which is why study is used below without a
        // check of its own.
        if (fileName.empty() || patient == nullptr)
            return {};
        // Files on a medium are looked up under their exact path only, with no compressed
        // variants. The path is returned even when the file is missing, so callers must test
        // isFound rather than the name.
        if (patient->IsFromMedium()) {
            isFound = ImageFileExists(fullLocalPath);
            return fullLocalPath;
        }
        return CheckLocalFileName(fullLocalPath, objectKind, isFound, study->Origin == "RestoredFromLocalCache");
    } catch (const std::exception&) {
        VQ_LOG(1, "Exception in CString AImage::GetFullLocalFileName(bool *isFound).");
        isFound = false;
        return {};
    }
}

// Nothing is remembered between calls: each one goes to the file system, with up to five existence
// checks for an image whose copies are missing.
bool AImage::IsLocalFileFound() const
{
    bool found = false;
    GetFullLocalFileName(found);
    return found;
}

// ---- reading -----------------------------------------------------------------------------

std::string AImage::GetDecryptionKey() const
{
    const AStudy* study = parentSeries != nullptr ? parentSeries->study : nullptr;
    const APatient* patient = study != nullptr ? study->patient : nullptr;
    if (patient != nullptr && patient->HasEncryptedFiles())
        return patient->GetDecryptionKey();
    // An empty key means the file is read without decryption; OpenFile turns it into a null
    // pointer for the stream.
    return {};
}

// The simple check needs only the path and object kind, so it works for an image without a parent
// series. It also bypasses the special handling of media and of studies restored from the cache.
std::string AImage::ResolveFileName(bool bSimpleCheck, bool& isFound) const
{
    if (bSimpleCheck)
        return CheckLocalFileName(fullLocalPath, objectKind, isFound, false);
    return GetFullLocalFileName(isFound);
}

bool AImage::OpenFile(bool bSimpleCheck)
{
    // An open dataset is reused without looking at the disk again; LoadImageMetaInfo resets it
    // first to force a fresh read.
    if (dataset_)
        return true;
    bool found = false;
    const std::string name = ResolveFileName(bSimpleCheck, found);
    if (!found)
        return false;
    const std::string key = GetDecryptionKey();
    VostDcmInputFileStream stream(name.c_str(), key.empty() ? nullptr : key.c_str(), 0);
    if (!stream.good())
        return false;
    auto file = std::make_unique<DcmFileFormat>();
    // DCMTK expects transferInit before and transferEnd after a read. EXS_Unknown lets the toolkit
    // detect the transfer syntax itself.
    file->transferInit();
    const OFCondition status = file->read(stream, EXS_Unknown, EGL_noChange, kImageMaxReadLength);
    file->transferEnd();
    if (status.bad())
        return false;
    // The member is assigned only after a good read, so a failed open leaves dataset_ null and the
    // next call tries again.
    dataset_ = std::move(file);
    return true;
}

// On failure metaInfoLoaded stays 0, so a later call starts over. Exceptions are logged and
// reported as false rather than passed on.
bool AImage::LoadImageMetaInfo(bool bSimpleCheck)
{
    try {
        if (metaInfoLoaded)
            return true;
        dataset_.reset();
        if (!OpenFile(bSimpleCheck))
            return false;
        return ReadAttributesOfOpenDataset();
    } catch (...) {
        VQ_LOG(1, "Unmanaged exception in AImage::LoadImageMetaInfo(bool bSimpleCheck)");
        return false;
    }
}

bool AImage::ReadAttributesOfOpenDataset()
{
    DcmDataset* data = dataset_->getDataset();
    // Must be stored before FillContinue, which derives byte order and the compression flags from
    // it. The original syntax is the one the file was read with.
    transferSyntax = TransferSyntax::NumberFromToolkit(data->getOriginalXfer());
    if (transferSyntax == TransferSyntax::kUnknown)
        return false;
    // Non-image objects never load their attributes this way.
    if (DcmItemAccess(data).GetPixelData() == nullptr)
        return false;
    if (!FillContinue(dataset_.get(), true))
        return false;
    metaInfoLoaded = 1;
    metaInfoLoaded2 = 1;
    return true;
}

// Expects transferSyntax to be set already. A false result can leave fields partly filled, because
// values are written as they are read; callers should set the loaded flags only after true.
bool AImage::FillContinue(DcmFileFormat* file, bool makeMarkup)
{
    if (file == nullptr)
        return false;
    DcmDataset* data = file->getDataset();
    const DcmItemAccess item(data);

    if (makeMarkup) {
        markup = std::make_unique<CMarkup>(this);
        markup->MakeMarkups(file);
    }
    ReadSideLabels(data);

    // A UID shorter than 10 characters is treated as not set and taken from the file; a longer one
    // is kept. Without either, the read fails.
    if (ImageSopUID.size() < 10) {
        std::string uid = item.GetString(DCM_SOPInstanceUID);
        if (uid.empty())
            return false;
        ImageSopUID = uid;
    }

    isCompressed = 0;
    isLossy = 0;
    isbigendian = transferSyntax == TransferSyntax::kBigEndianExplicit ? 1 : 0;
    if (TransferSyntax::IsCompressed(transferSyntax)) {
        isCompressed = 1;
        isLossy = TransferSyntax::IsLossy(transferSyntax) ? 1 : 0;
    }

    classuid = item.GetString(DCM_SOPClassUID);
    // The CT image storage class and the classes below it ("...1.1.2.1" enhanced CT), but not
    // classes that merely share the digits (nuclear medicine is "...1.1.20").
    static const std::string kCTClass = "1.2.840.10008.5.1.4.1.1.2";
    isCT = (classuid == kCTClass || StartsWith(classuid, kCTClass + ".")) ? 1 : 0;

    imagetype = item.GetString(DCM_ImageType);
    const std::string upperType = ToUpper(imagetype);
    isLocalizer = 0;
    // Two separate cases count as localizers: a CT whose image type contains LOCAL, and an image
    // of any class whose type contains both SECONDARY and SCREEN. The padding rule further down
    // depends on this flag.
    if ((isCT && upperType.find("LOCAL") != std::string::npos) ||
        (upperType.find("SECONDARY") != std::string::npos && upperType.find("SCREEN") != std::string::npos))
        isLocalizer = 1;

    imgnum = item.GetSint32(DCM_InstanceNumber);
    // -1 marks a missing number, so it stays distinct from a real series number 0.
    seriesNumber = item.FindElement(DCM_SeriesNumber) ? item.GetSint32(DCM_SeriesNumber) : -1;
    refuid = item.GetString(DCM_FrameOfReferenceUID);

    // Cleared first so that a second read does not append to the old list. The first referenced
    // image also serves as refSOPInstanceUID.
    sourceImageUIDs.clear();
    refSOPInstanceUID.clear();
    if (DcmSequenceOfItems* sources = item.FindSequence(DCM_SourceImageSequence)) {
        for (unsigned long i = 0; i < sources->card(); ++i)
            sourceImageUIDs.push_back(DcmItemAccess(sources->getItem(i)).GetString(DCM_ReferencedSOPInstanceUID));
        if (!sourceImageUIDs.empty())
            refSOPInstanceUID = sourceImageUIDs.front();
    }

    height = item.GetSint32(DCM_Rows);
    width = item.GetSint32(DCM_Columns);
    issigned = item.GetSint32(DCM_PixelRepresentation) != 0 ? 1 : 0;

    photometricinterpretation = item.GetString(DCM_PhotometricInterpretation);
    isinvertcontrast = photometricinterpretation.find("MONOCHROME1") != std::string::npos ? 1 : 0;
    // A palette that cannot be loaded is only logged; the remaining attributes are still read and
    // the image counts as loaded.
    if (photometricinterpretation.find("PALETTE COLOR") != std::string::npos && !LoadPaletteLUTs(data))
        VQ_LOG(1, "AImage::FillContinue - Couldn't load Palette Color Lookup Table Data.");

    bithigh = item.GetSint32(DCM_HighBit);
    bitsallocated = item.GetSint32(DCM_BitsAllocated);
    bitsstored = item.GetSint32(DCM_BitsStored);
    // A missing or zero count is treated as one sample per pixel.
    sampsperpix = std::max(1, item.GetSint32(DCM_SamplesPerPixel));

    padding = item.GetSint32(DCM_PixelPaddingValue);
    // The value takes the pixels' signedness whatever VR it was written with (US or SS).
    if (issigned && padding > 32767 && padding <= 65535)
        padding -= 65536;
    // Within -1024 to 3072 the padding value of a CT slice is dropped to 0. The -2000 from above
    // lies outside and is kept, while 64512 becomes -1024 and is cleared. The sign correction must
    // therefore come first.
    if (padding != 0 && isCT && !isLocalizer && padding >= -1024 && padding <= 3072)
        padding = 0;
    planar = item.GetSint32(DCM_PlanarConfiguration);

    // An enhanced multi-frame image keeps rescale, window and spacing in its functional groups
    // (the shared ones, else those of the first frame).
    DcmItem* rescaleItem = item.FindElement(DCM_RescaleSlope) || item.FindElement(DCM_RescaleIntercept)
                               ? data
                               : FunctionalGroup(data, DCM_PixelValueTransformationSequence);
    DcmItem* windowItem = item.FindElement(DCM_WindowWidth) ? data : FunctionalGroup(data, DCM_FrameVOILUTSequence);
    DcmItem* spacingItem = item.FindElement(DCM_PixelSpacing) ? data : FunctionalGroup(data, DCM_PixelMeasuresSequence);
    // Falling back to the dataset keeps all three pointers non-null, so the reads below need no
    // checks.
    if (rescaleItem == nullptr)
        rescaleItem = data;
    if (windowItem == nullptr)
        windowItem = data;
    if (spacingItem == nullptr)
        spacingItem = data;

    slope = DcmItemAccess(rescaleItem).GetFloat64(DCM_RescaleSlope);
    // A slope of 0 would map every stored value to the intercept, so it is replaced by the neutral
    // 1.
    if (slope == 0)
        slope = 1.0;
    intercept = DcmItemAccess(rescaleItem).GetFloat64(DCM_RescaleIntercept);
    ReadModalityLut(data);

    xspacing = DcmItemAccess(spacingItem).GetFloat64(DCM_PixelSpacing, 0);
    yspacing = DcmItemAccess(spacingItem).GetFloat64(DCM_PixelSpacing, 1);
    // The imager spacing replaces both values as a pair, and only when the first Pixel Spacing
    // value is 0.
    if (xspacing == 0) {
        xspacing = item.GetFloat64(DCM_ImagerPixelSpacing, 0);
        yspacing = item.GetFloat64(DCM_ImagerPixelSpacing, 1);
    }
    if (yspacing == 0)
        yspacing = xspacing;
    // The file's own values are kept apart because xspacing and yspacing can be changed later, for
    // example by SetPixelSpacing.
    fileXSpacing = xspacing;
    fileYSpacing = yspacing;
    // Without a spacing in both directions, lengths can only be given in pixels.
    if (CMarkHolder* holder = GetCurrentMarkHolder())
        holder->lengthUnit = (xspacing == 0 || yspacing == 0) ? CMarkHolder::kPixels : CMarkHolder::kMillimetres;

    slicespacing = item.GetFloat64(DCM_SpacingBetweenSlices);
    // A spacing of 0 with a thickness of 5 gives 5; a thickness of 50 is out of range too and
    // gives 0, meaning unknown. Any value set earlier from the series list is overwritten.
    if (!InSliceRange(slicespacing)) {
        slicespacing = item.GetFloat64(DCM_SliceThickness);
        if (!InSliceRange(slicespacing))
            slicespacing = 0;
    }
    // Unlike the slice spacing, a non-zero location set earlier is kept and the file only fills a
    // gap.
    if (slicelocation == 0)
        slicelocation = item.GetFloat64(DCM_SliceLocation);

    voiFunction = ToUpper(item.GetString(DCM_VOILUTFunction)) == "SIGMOID" ? 1 : 0;

    LoadRecommendedWindows(windowItem);
    ignoreFileWindow = ignoreFileWindowAlways = MatchesIgnoreRecommendedWL(data) ? 1 : 0;

    imageDate = item.GetString(DCM_ContentDate);
    imageTime = item.GetString(DCM_ContentTime);

    // Eight stored bits give 256 values, so a window of 400 or a level of -10 does not fit them.
    // Both numbers are then replaced together by the full range, 255 wide around 127.
    if (bitsstored == 8 && (defwindow > 255 || deflevel < 0 || deflevel > 255)) {
        defwindow = 255;
        deflevel = 127;
    }
    if (UsesSeriesWindow())
        windowMode = 0;

    // The first three numbers are the direction of the image rows, the next three that of the
    // columns. SetImageOrientation uses the same order.
    double* orientation[] = {&zrx, &zry, &zrz, &zcx, &zcy, &zcz};
    for (unsigned long i = 0; i < 6; ++i)
        *orientation[i] = item.GetFloat64(DCM_ImageOrientationPatient, i);
    double* position[] = {&zpx, &zpy, &zpz};
    for (unsigned long i = 0; i < 3; ++i)
        *position[i] = item.GetFloat64(DCM_ImagePositionPatient, i);

    patientOrientation = Trim(item.GetString(DCM_PatientOrientation));
    const std::string modality = Trim(item.GetString(DCM_Modality));
    viewCode = modality != "MG" ? Trim(item.GetString(DCM_ViewPosition)) : GetMammoViewCode(data);
    seriesDescription = Trim(item.GetString(DCM_SeriesDescription));
    // ComputeAutoFlip takes no arguments, so it can use only what is already in the fields; keep
    // it after the orientation, view code and description are read.
    autoFlip = autoFlipFirst = ComputeAutoFlip();

    // A missing or zero frame count means a single frame.
    numberOfFrames = std::max(1, item.GetSint32(DCM_NumberOfFrames));
    if (numberOfFrames > 1)
        bViewingMultiframe = 1;
    startTrim = item.GetSint32(DCM_StartTrim);
    stopTrim = item.GetSint32(DCM_StopTrim);
    recommendedDisplayFrameRate = item.GetSint32(DCM_RecommendedDisplayFrameRate);

    ReadUltrasoundRegions(data);
    ReadOverlayGroups(data);
    return true;
}

// ---- setters of the series list ----------------------------------------------------------

void AImage::SetSpacingBetweenSlices(const std::string& text)
{
    slicespacing = ParseFloat(text);
}

// Acts only as a fallback, so the spacing must be set first. Spacing "3" then thickness "5" keeps
// 3; spacing "0" then thickness "5" gives 5. In the reverse order SetSpacingBetweenSlices
// overwrites the result without a range check.
void AImage::SetSliceThickness(const std::string& text)
{
    if (!InSliceRange(slicespacing)) {
        slicespacing = ParseFloat(text);
        if (!InSliceRange(slicespacing))
            slicespacing = 0;
    }
}

void AImage::SetInstanceNumber(const std::string& text)
{
    imgnum = ParseInt(text);
}

void AImage::SetSliceLocation(const std::string& text)
{
    slicelocation = ParseFloat(text);
}

void AImage::SetImageOrientation(const std::string& text)
{
    double* const fields[] = {&zrx, &zry, &zrz, &zcx, &zcy, &zcz};
    SetDoubles(text, fields, 6);
}

void AImage::SetImagePosition(const std::string& text)
{
    double* const fields[] = {&zpx, &zpy, &zpz};
    SetDoubles(text, fields, 3);
}

// The first number is the row spacing and goes to xspacing, despite the name. fileXSpacing and
// fileYSpacing are not touched.
void AImage::SetPixelSpacing(const std::string& text)
{
    double* const fields[] = {&xspacing, &yspacing};
    SetDoubles(text, fields, 2);
}

void AImage::SetImagerPixelSpacing(const std::string& text)
{
    SetPixelSpacing(text);
    // A text with a single number is taken as square pixels, provided no second value was set
    // before.
    if (yspacing == 0)
        yspacing = xspacing;
}

void AImage::SetFrameOfReferenceUID(const std::string& text)
{
    refuid = text;
}

// ---- access ------------------------------------------------------------------------------

int AImage::GetSpacing(double& rowSpacing, double& columnSpacing) const
{
    switch (spacingSource) {
    case 0:
        rowSpacing = calibratedXSpacing;
        columnSpacing = calibratedYSpacing;
        return 0;
    case 1:
        rowSpacing = xspacing;
        columnSpacing = yspacing;
        return 0;
    // Any other source yields no spacing: source 3 returns 2 with both values 0, so callers can
    // tell this from a file that merely lacks a spacing.
    default: rowSpacing = columnSpacing = 0; return spacingSource - 1;
    }
}

CMarkHolder* AImage::GetCurrentMarkHolder() const
{
    if (markHolders.empty())
        return nullptr;
    // An out-of-range position selects the nearest holder: position 5 of two gives the second, a
    // negative one the first. The image keeps ownership, and the pointer is valid only until that
    // holder is removed from the list.
    const int index = std::clamp(markPosition, 0, static_cast<int>(markHolders.size()) - 1);
    return markHolders[static_cast<std::size_t>(index)].get();
}

// Before the header is read bitsallocated is 0, which gives 1 byte. Twelve bits allocated give 2.
int AImage::BytesPerSample() const
{
    if (bitsallocated <= 8)
        return 1;
    if (bitsallocated <= 16)
        return 2;
    if (bitsallocated <= 24)
        return 3;
    return 4;
}

void AImage::ReadSideLabels(DcmItem* dataset)
{
    const DcmItemAccess item(dataset);
    topLabel = item.GetOrientationLabelTop();
    rightLabel = item.GetOrientationLabelRight();
    leftLabel = item.GetOrientationLabelLeft();
    bottomLabel = item.GetOrientationLabelBottom();
}

void AImage::ReadUltrasoundRegions(DcmItem* dataset)
{
    // Starting from an empty sequence drops the regions of an earlier read, even when the new
    // dataset has none.
    usRegions = CUSRegionSequence();
    usRegions.LoadFromDataset(dataset);
}
