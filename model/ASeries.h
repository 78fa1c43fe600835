#pragma once
// ASeries: one series of a study in the patient tree: its identity, the texts of the series
// list, its images, the window and pixel range its images share, its active image and the
// display states the image model keeps per series. The study owns its series; the series owns
// its images. The stack axis and its geometry (the CStackSeries part) belong to the display
// order of the series windows.

#include "model/StackSeries.h"

#include <memory>
#include <string>
#include <vector>

class AImage;
class AImagearea;
class AStudy;

class ASeries : public CStackSeries {
public:
    ASeries();
    ~ASeries() override;
    ASeries(const ASeries&) = delete;
    ASeries& operator=(const ASeries&) = delete;

    // Appends an image the series then owns and sets its owner.
    AImage* AddImage(std::unique_ptr<AImage> image);

    // The first image whose SOP instance UID equals the text exactly; `index` (may be null)
    // gets its position, -1 when there is none.
    AImage* FindImage(const std::string& sopInstanceUid, int* index) const;
    // Number of items of a non-image kind (key object, presentation state, report, document).
    int CountNonImageObjects() const;
    // Deletes the marks of every image's current mark holder, from the last to the first; with
    // onlyFlagged the marks whose flags word is zero stay.
    void DeleteMarks(bool onlyFlagged);
    // A new series (the caller owns it, no study yet) with this one's identity, texts, window,
    // pixel range and states; with withImages a copy of every image, in order.
    std::unique_ptr<ASeries> Clone(bool withImages) const;

    // The bounds start crossed: a high below its low means nothing was set yet.
    int MaxPixelValue = -100000;
    int MinPixelValue = 100000;
    int WindowHigh = -100000;
    int WindowLow = 100000;
    int MultiFrameNumber = 0;
    int ImageSeriesNumber = 0;  // 1-based number among the study's image series
    std::unique_ptr<unsigned char[]> ScratchBuffer;
    bool Flag1 = true;
    std::string SeriesClass;
    std::string SeriesDescription;
    int ObjectKind = 0;  // kind of the series' items (ImageSopClassType of its rows)
    std::string ExtraText;
    int ExtraValue = 0;
    std::string SeriesInstanceUID;
    AStudy* study = nullptr;  // not owned
    std::vector<std::unique_ptr<AImage>> images;
    int ActiveImageIndex = 0;
    bool Flag2 = false;
    // Grey inversion and sigmoid table: 2 follow the file, 0 or 1 once the user toggled.
    int InvertState = 2;
    int SigmoidState = 2;
    bool Flag3 = false;
    // The window source shared by the series: 0 set by the user, 1 from the pixel range, 2 from
    // the recommended window.
    int WindowMode = 2;
    bool Flag4 = false;
    bool IsRemote = false;          // the series list's IsRemote value
    bool Incomplete = false;        // an image frame showed fewer of its images than it holds
    bool ThumbnailArrived = false;  // its thumbnail file was downloaded
    bool Archived = false;          // the series lies in the archive only: its thumbnail is a placeholder
};

// True when the local file of every image is found (also for a series without images).
bool IsSeriesFullyCached(const ASeries* series);

// Three string lists the application keeps from start-up to shut-down.
class ASeriesUIDGenerator {
public:
    ASeriesUIDGenerator() = default;
    virtual ~ASeriesUIDGenerator() = default;
    ASeriesUIDGenerator(const ASeriesUIDGenerator&) = delete;
    ASeriesUIDGenerator& operator=(const ASeriesUIDGenerator&) = delete;

    std::vector<std::string> List1;
    std::vector<std::string> List2;
    std::vector<std::string> List3;
};
