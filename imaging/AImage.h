#pragma once
// AImage: one DICOM object of a series as the viewer knows it (usually an image, also a
// key-object selection, presentation state, structured report or encapsulated document). It
// finds the cached file that belongs to it, reads the attributes the pixel pipeline, the
// window logic, the overlay texts and the measurements need, decodes the current frame into
// a buffer of the image memory budget, converts grey and colour samples, keeps the overlay
// plane and palette tables, rotates and mirrors the buffer, and sharpens it on demand.
//
// Fields named like the cache database's columns hold the values stored under those names.
// Used on the GUI thread of the frame that owns the image; the image holds no lock.

#include "foundation/ObjID.h"
#include "imaging/USRegionSequence.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ASeries;
class AWindow;
class CImageFrameHost;
class CKeyObject;
class CMarkHolder;
class GraphItem;
class CMarkup;
class CPresentationState;
class DcmFileFormat;
class DcmItem;
class DcmPixelData;
class QFont;
class QImage;

// A non-image object attached to an image; nothing attaches any yet.
class ADicomother {
public:
    virtual ~ADicomother() = default;
};

// One recommended window of the file.
struct CRecommendedValueParam {
    int window = 0;
    int center = 0;
    std::string explanation;
    bool operator==(const CRecommendedValueParam&) const = default;
};

// Object kinds set by the study model from the SOP class.
enum ImageObjectKind {
    kObjectUnknown = 0,
    kObjectImage = 1,
    kObjectKeyObject = 2,
    kObjectPresentationState = 3,
    kObjectStructuredReport = 4,
    kObjectEncapsulatedDocument = 5,
};

// False for the non-image kinds 2 to 5.
bool IsImageObjectKind(int kind);

// Set when any image with more than one frame had its attributes read (the cache stores it).
extern unsigned char bViewingMultiframe;

class AImage {
public:
    AImage();
    virtual ~AImage();
    AImage(const AImage&) = delete;
    AImage& operator=(const AImage&) = delete;

    // ---- copies -------------------------------------------------------------------------
    // A new image (the caller owns it) with this image's identity, paths, attributes, tables,
    // overlay, states, key objects and marks; no dataset, pixels or recommended windows.
    AImage* Clone() const;
    // Takes the attributes of another image of the same file (path and SOP instance UID
    // equal); true when this image's attributes are loaded afterwards.
    bool CopyMetaInfoFrom(const AImage* other);

    // ---- file lookup ----------------------------------------------------------------------
    // The file to read for a plain cached file name: the plain file, else the best compressed
    // copy that the compression setting accepts; when none exists, the name a download of that
    // quality writes. Needs no image.
    static std::string CheckLocalFileName(const std::string& dcmFullName, int objectKind, bool& isFound,
                                          bool restoredFromCache);
    std::string GetFullLocalFileName(bool& isFound) const;
    bool IsLocalFileFound() const;

    // ---- reading --------------------------------------------------------------------------
    bool OpenFile(bool bSimpleCheck);
    bool LoadImageMetaInfo(bool bSimpleCheck);
    bool FillContinue(DcmFileFormat* file, bool makeMarkup);

    // Setters the study model uses with texts of the series list.
    void SetSpacingBetweenSlices(const std::string& text);
    void SetSliceThickness(const std::string& text);
    void SetInstanceNumber(const std::string& text);
    void SetSliceLocation(const std::string& text);
    void SetImageOrientation(const std::string& text);
    void SetImagePosition(const std::string& text);
    void SetPixelSpacing(const std::string& text);
    void SetImagerPixelSpacing(const std::string& text);
    void SetFrameOfReferenceUID(const std::string& text);

    // ---- pixels ---------------------------------------------------------------------------
    bool LoadPixelData();
    bool ConvertColorPixels();
    bool LoadPaletteLUTs(DcmItem* dataset);
    bool LoadOverlay(const std::uint8_t* bits, std::uint64_t length);
    bool TransposePixels(bool updateCode);
    bool FlipPixels(bool horizontal, bool vertical, bool updateCode);
    bool ApplyOrientationToPixels();
    void TransposeOverlay();
    void FlipOverlay(bool horizontal, bool vertical);
    void FreePixelBuffers();
    void SetSharpenLevel(int strength);
    const std::uint8_t* GetSharpenedPixels(int strength);

    // ---- window rules (the parts attribute loading needs) ---------------------------------
    void LoadRecommendedWindows(DcmItem* dataset);
    bool MatchesIgnoreRecommendedWL(DcmItem* dataset) const;
    bool UsesSeriesWindow() const;
    std::string GetModalityGroup() const;

    // ---- pixel range and window in force ----------------------------------------------------
    // The lowest and highest value bitsstored can hold and the offset that maps the lowest to
    // histogram index 0; false for a negative bitsstored (more than 16 bits count as 16).
    bool GetStoredValueLimits(int& lowest, int& highest, int& offset) const;
    // The automatic window of the pixels (trimmed); the range fields keep the untrimmed range.
    bool GetPixelRange(int& low, int& high);
    // Trim low..high on a histogram of `length` counts whose index is value + offset.
    static void AutoWindowFromHistogram(int& low, int& high, const std::uint32_t* histogram, int length, int offset);
    static void AutoWindowFromPeak(int& low, int& high, const std::uint32_t* histogram, int length, int offset);
    bool GetEffectiveWindow(int& low, int& high);
    bool GetSeriesWindow(int& windowWidth, int& windowCenter);
    void SetSeriesWindow(int windowWidth, int windowCenter);

    // ---- user actions -----------------------------------------------------------------------
    void LevelsSet(int low, int high, bool allImages);
    // 0: the recommended window, 1: the full pixel range.
    void LevelsReset(int mode);
    void LevelsSetRecommendedType(int index);
    bool SelectRecommendedWindow(int index);
    int FindRecommendedWindow() const;
    int FindRecommendedWindowByName(const std::string& name) const;
    bool SelectRecommendedWindowByName(const std::string& name);
    bool GetWindowDragScale(int& low, int& high, int levelStep, int widthStep) const;
    bool GetWindowAroundPoint(int& low, int& high, int x, int y);
    bool ComputeRegionStatistics(int x, int y);
    static void GetCTWindowForValue(int value, int& windowWidth, int& windowCenter);
    void ToggleSeriesInvert();
    void ToggleSeriesSigmoid();
    // Whether the image is shown inverted or through the sigmoid curve now.
    bool IsShownInverted() const;
    bool IsShownSigmoid() const;

    // ---- screen pixels ------------------------------------------------------------------------
    static constexpr int kLookupTableSize = 65536;
    // The grey level of every stored value for the window in force; null when no window can be
    // computed or the image has no series.
    std::unique_ptr<std::uint8_t[]> MakeDisplayBuffer(int depth);
    // Bytes of one display row at `depth` bits: the width rounded up to 4 pixels.
    int DisplayRowBytes(int depth) const;
    // Fills rows of DisplayRowBytes(depth) from the top image row down; false without pixels.
    bool FillDisplayBits(std::uint8_t* bits, const std::uint8_t* lut, int depth) const;
    // Converts `count` pixels of stored samples; 0 for formats it does not handle.
    int ConvertRowToDisplay(const std::uint8_t* source, std::uint8_t* target, int count, const std::uint8_t* lut,
                            int depth) const;
    // The whole image at the window in force, in `buffer` (which the caller keeps alive as long
    // as the image): RGB32 for depth 32, BGR888 for 24, Indexed8 with the grey table for 8; a
    // null image when no window can be computed.
    QImage CreateDisplayBitmap(int depth, std::vector<std::uint8_t>& buffer);
    bool GetPixelValue(int x, int y, int& value) const;

    // ---- presentation states, CAD marks and key-object notes -----------------------------
    // Copies the state's window and displayed-area values for this image into the
    // presentation-state values; the data's has-image-items flag (false without data).
    bool ApplyPresentationState(const CPresentationState* state);
    // Applies the state (null: the first applicable one) to the image or its series: the
    // window (with force even after the user set one) and the zoom and pan of the window.
    // The members that work on a series window or its host frame are defined with the view
    // tree (display/AImageOnWindow.cpp).
    void ApplyPresentationStateToSeries(CPresentationState* state, AWindow* window, bool force);
    // The image part of that: the window values on the images the state reaches (`affected`
    // gets them); true when a state was applied, so the window's zoom and pan follow.
    bool ApplyPresentationStateToImages(CPresentationState* state, bool force, std::vector<AImage*>& affected);
    void ResetPresentation();
    // The frame fonts the marks are drawn with; null: the marks' own.
    struct MarkFonts {
        const QFont* presentationText = nullptr;
        const QFont* cadText = nullptr;
        const QFont* length = nullptr;
        const QFont* angle = nullptr;
    };
    // Marks of the graphic annotations of the active presentation states, once per request.
    void PSRenderGASToScreen(const CImageFrameHost* imageFrame);
    void PSRenderGASWithFonts(const MarkFonts& fonts);
    // Marks of the study's CAD findings on this image, once per request.
    void BuildCADMarks(const CImageFrameHost* imageFrame);
    void BuildCADMarksWithFonts(const MarkFonts& fonts);
    // One note mark per key object of the image, once per request.
    void BuildKONoteMarks();

    // ---- orientation and mammography ------------------------------------------------------
    int GetOrientationCode() const;
    int GetRelativeOrientation(int target) const;
    int GetEffectiveFlip() const;
    bool IsMammographyImage() const;
    bool IsTomosynthesisImage() const;
    static std::string GetMammoViewCode(DcmItem* dataset);
    int ComputeAutoFlip() const;

    // ---- access ---------------------------------------------------------------------------
    // Row spacing first, then column spacing, as DICOM's Pixel Spacing orders them: the
    // calibrated pair (source 0), the file or presentation-state pair (source 1), else 0 and 0.
    // 0 for sources 0 and 1, else the source minus one.
    int GetSpacing(double& rowSpacing, double& columnSpacing) const;
    CMarkHolder* GetCurrentMarkHolder() const;

    // ---- marks stack and measurements -----------------------------------------------------
    // Drops the redo history and appends a copy of the current holder (the position stays).
    CMarkHolder* PushMarkHolder();
    void RedoMarks();
    void UndoMarks();
    // Between two stored-image points: millimetres when the current holder's unit is not
    // pixels (columns scaled by the column spacing, rows by the row spacing), else pixels.
    double GetDistance(double x1, double y1, double x2, double y2) const;
    void SetStackPosition(double value);
    CUSRegionSequence GetUSRegionSequence() const { return usRegions; }
    // The ultrasound region's distance text when both points lie in the same region.
    std::string GetUSMeasurementText(int x1, int y1, int x2, int y2) const;
    bool IsNotUltrasoundCine() const;
    DcmFileFormat* GetDataset() const { return dataset_.get(); }
    const std::uint8_t* GetPixels() const { return pixelBuffer; }
    std::uint64_t GetPixelBufferSize() const { return pixelBufferSize; }
    const std::vector<std::uint8_t>& GetOverlayPlane() const { return overlayPlane; }
    bool IsMetaInfoLoaded() const { return metaInfoLoaded != 0; }
    bool ArePixelsLoaded() const { return pixelsLoaded != 0; }
    // Bytes of one sample: 1 up to 8 bits allocated, 2 for 9..16, 3 for 17..24, 4 above.
    int BytesPerSample() const;

    // ---- attributes read from the file (the cache's column names) -------------------------
    std::string photometricinterpretation;
    int numberOfFrames = 1;
    int currentFrame = 0;
    // The series window made one cell per frame of this image already.
    bool framesExpanded = false;
    int startTrim = 0;
    int stopTrim = 0;
    int recommendedDisplayFrameRate = 0;

    // Statistics around a point, filled by the window tools.
    struct RegionStatistics {
        int boxWidth = 0;
        int boxHeight = 0;
        int count = 0;
        double area = 0;
        double mean = 0;
        double deviation = 0;
        int lowest = 0;
        int highest = 0;
        int valueAtPoint = 0;
    } regionStats;

    int transferSyntax = -1;
    unsigned char isCompressed = 0;
    int isLossy = 0;
    int isCT = 0;
    int isLocalizer = 0;

    // Overlay description and plane (one byte 0 or 1 per pixel of every overlay frame).
    int overlayBitsAllocated = 0;
    int overlayBitPosition = 0;
    int overlayFrames = 1;
    int overlayOrigin = 0;
    std::vector<std::uint8_t> overlayPlane;
    // Bit positions (bit k for position k) of overlays that live in the unused high bits of the
    // stored pixel words: their plane is taken from every decoded frame.
    std::uint32_t overlayPixelBits = 0;

    int dataoffset = 0;
    unsigned char isbigendian = 0;
    unsigned char issigned = 0;
    int isinvertcontrast = 2;
    int height = 0;
    int width = 0;
    int bithigh = 0;
    int bitsallocated = 0;
    int bitsstored = 0;
    int sampsperpix = 1;
    int padding = 0;
    int planar = 0;
    double slope = 1.0;
    double intercept = 0;
    // A modality table of the file (in place of slope and intercept): the value of stored value
    // modalityLutFirst + i is modalityLut[i]; values outside take the nearer end.
    std::vector<std::uint16_t> modalityLut;
    int modalityLutFirst = 0;
    int modalityLutBits = 0;
    // Pixel Spacing's first value (the row spacing, used for vertical distances) and second
    // value (the column spacing, used for horizontal distances).
    double xspacing = 0;
    double yspacing = 0;
    double fileXSpacing = 0;
    double fileYSpacing = 0;
    double calibratedXSpacing = 0;
    double calibratedYSpacing = 0;
    double slicespacing = 0;
    double zrx = 0, zry = 0, zrz = 0, zcx = 0, zcy = 0, zcz = 0;
    double zpx = 0, zpy = 0, zpz = 0;
    int defwindow = 0;
    int deflevel = 0;
    std::string imagetype;
    std::string classuid;
    int objectKind = kObjectUnknown;
    std::string refuid;
    std::string refSOPInstanceUID;
    std::vector<std::string> sourceImageUIDs;
    double slicelocation = 0;
    std::string seriesListText1;
    std::string seriesListText2;
    std::string imageDate;
    std::string imageTime;
    unsigned char metaInfoLoaded = 0;
    unsigned char metaInfoLoaded2 = 0;
    unsigned char pixelsLoaded = 0;
    std::unique_ptr<double> stackPosition;
    int pixelRangeHigh = -100000;
    int pixelRangeLow = 100000;
    int winlevMax = -100000;
    int winlevMin = 100000;
    int imgnum = 0;
    int seriesNumber = -1;
    int windowMode = 2;
    int voiFunction = 2;
    unsigned char ignoreFileWindow = 0;
    unsigned char ignoreFileWindowAlways = 0;
    std::vector<CRecommendedValueParam> recommendedWindows;
    int selectedRecommended = 0;
    unsigned char isKeyImage = 0;

    // Paths and identity, set by the study model.
    std::string relativePath;
    std::string fullLocalPath;
    std::string fileName;
    std::string ImageSopUID;
    CObjID objID;
    ASeries* parentSeries = nullptr;  // not owned

    std::vector<std::unique_ptr<ADicomother>> dicomOthers;
    std::vector<std::unique_ptr<CPresentationState>> presentationStates;
    std::vector<std::unique_ptr<CMarkHolder>> markHolders;
    int markPosition = 0;

    // Presentation-state values applied to this image.
    double psWindowCenter = 0;
    double psWindowWidth = 0;
    int psAreaTopLeftColumn = 0, psAreaTopLeftRow = 0, psAreaBottomRightColumn = 0, psAreaBottomRightRow = 0;
    float psPixelSpacing[2] = {0, 0};
    int psPixelAspectRatio[2] = {0, 0};
    float psMagnification = 0;
    std::string psSizeMode;
    // The last state applied held a window (a state whose VOI item holds only a LUT does not).
    bool psHasWindow = false;

    // Orientation code 0..7 (1 horizontal mirror, 2 vertical mirror, 4 quarter turn first),
    // the pending changes in the same bits, and the automatic mammography flip (1, 2).
    int orientationCode = 0;
    int pendingOrientation = 0;
    int autoFlip = 0;
    int autoFlipFirst = 0;

    std::string patientOrientation;
    std::string viewCode;
    std::string seriesDescription;
    std::unique_ptr<CMarkup> markup;
    std::string rightLabel;
    std::string topLabel;
    std::string leftLabel;
    std::string bottomLabel;
    std::vector<std::unique_ptr<CKeyObject>> keyObjects;
    int spacingSource = 1;  // 0 calibrated, 1 file or presentation state, other: none
    int pendingPresentation = 0;
    int pendingCAD = 0;
    int pendingKeyNotes = 0;

    // Palette colour tables: entries high byte first when an entry takes two bytes.
    std::vector<std::uint8_t> paletteRed;
    std::vector<std::uint8_t> paletteGreen;
    std::vector<std::uint8_t> paletteBlue;
    int paletteEntries = 0;
    int paletteEntryBytes = 0;
    int paletteFirstMapped = 0;

    CUSRegionSequence usRegions;

    int sharpenLevel = 0;

    // Screen pixels per stored pixel, stored by the display each time it draws the image.
    float displayScale = 1.0f;

    // The cell-to-screen mapping of the image's last render, written by the image cell that
    // drew it and read by every coordinate conversion.
    struct RenderMapping {
        int screenOriginX = 0;  // screen point of the first drawn source pixel
        int screenOriginY = 0;
        int sourceOriginX = 0;  // first image column and row drawn (display orientation)
        int sourceOriginY = 0;
        float zoom = 0;
        int cellWidth = 1;  // the cell's image area
        int cellHeight = 1;
        int cellOriginX = 0;
        int cellOriginY = 0;
    } renderMapping;

private:
    // The attributes read from the file, copied from another image of the same file.
    void CopyFileAttributesFrom(const AImage& other);
    void ReadSideLabels(DcmItem* dataset);
    void ReadUltrasoundRegions(DcmItem* dataset);
    // Attribute loading once the dataset is open.
    bool ReadAttributesOfOpenDataset();
    std::string ResolveFileName(bool bSimpleCheck, bool& isFound) const;
    std::string GetDecryptionKey() const;
    // The images a series-wide presentation change reaches: the series' images when they
    // share a window, else this image.
    std::vector<AImage*> ImagesSharingPresentation(bool shared);
    // The text label of a CAD finding above its outline, kept inside the image and off the
    // finding's point.
    void PlaceCADLabel(CMarkHolder& holder, const GraphItem& outline, const std::string& text, int pointX, int pointY,
                       const QFont* cadTextFont) const;
    void ReadOverlayGroups(DcmItem* dataset);
    void ReadModalityLut(DcmItem* dataset);
    // The three tables of a palette given in segments; false when they are not there or do
    // not expand.
    bool LoadSegmentedPaletteLUTs(DcmItem* dataset, int count, const int bits[3], int firstMapped);
    // The overlay plane of the current frame from the high bits of its stored words.
    void ExtractPixelBitOverlays();
    // A native frame of two samples per pixel on average, expanded to Y Cb Cr triplets.
    bool DecodeNativeYbr422(DcmPixelData* pixelData);
    bool ApplyModalityLut();
    // Steps up to the decoder's frame: the buffer then holds the frame as the toolkit decodes it.
    bool DecodeCurrentFrame();
    bool ConvertGreySamples();
    bool ConvertPlanarToInterleaved();
    void ConvertYbrFullToRgb();
    bool ConvertPaletteToRgb();
    // Gives the buffer and its sharpened copy back to the budget and takes the new buffer.
    void ReplacePixelBuffer(std::uint8_t* newBuffer, std::uint64_t newSize);
    void FreeSharpened();
    // A buffer from the budget while the pixel buffer stays pinned.
    std::uint8_t* AllocatePinningPixels(std::uint64_t& size);
    std::uint64_t PixelCount() const;
    // A buffer of at least 10 x 10 pixels of 1 to 4 bytes that holds the whole image.
    bool CanTransformPixels() const;
    // Makes the dataset's colour model agree with what a compressed stream holds.
    void AdjustCompressedColourModel(DcmItem* dataset);

    std::unique_ptr<DcmFileFormat> dataset_;
    std::uint8_t* pixelBuffer = nullptr;
    std::uint64_t pixelBufferSize = 0;
    std::uint8_t* sharpenedBuffer = nullptr;
    std::uint64_t sharpenedBufferSize = 0;
    // The colour model the decoder reported for the current frame.
    std::string decodedColorModel_;
    // An overlay group with Overlay Data was merged into the plane (overlays from the pixel
    // bits then add to it instead of replacing it).
    bool overlayFromData_ = false;

    // The tests and the fuzz target reach the decoding steps and hand in datasets.
    friend class AImageTestAccess;
};
