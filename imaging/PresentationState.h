#pragma once
// CPresentationState: a grayscale softcopy presentation state of a study: its descriptive
// texts and the parsed dataset shared by every copy. The study code fills the texts when it
// reads the state's file; the image applies it (window, displayed area, annotations).

#include <memory>
#include <string>
#include <unordered_map>

class DcmFileFormat;
class DcmItem;

// The parsed state with its indexes from referenced SOP instance UID to the state's items;
// shared by every copy of a state and freed with the last one. The items handed out live
// inside the dataset and are valid as long as the data.
class CPresentationStateData {
public:
    // Takes the dataset (may be null) and indexes it.
    explicit CPresentationStateData(std::unique_ptr<DcmFileFormat> fileFormat);
    ~CPresentationStateData();
    CPresentationStateData(const CPresentationStateData&) = delete;
    CPresentationStateData& operator=(const CPresentationStateData&) = delete;

    // The Softcopy VOI LUT item that names the image, or null.
    DcmItem* FindVOILUT(const std::string& sopInstanceUID) const;
    // The Displayed Area Selection item that names the image, or null.
    DcmItem* FindDisplayedArea(const std::string& sopInstanceUID) const;

    // An item without a Referenced Image Sequence applies to every image of the state; the
    // last such item of each sequence, or null.
    DcmItem* allImagesWindow = nullptr;
    DcmItem* allImagesDisplayedArea = nullptr;

    std::unique_ptr<DcmFileFormat> dataset;
    // Set when the dataset has a Softcopy VOI LUT or a Displayed Area Selection Sequence,
    // even an empty one.
    bool hasImageItems = false;

private:
    void BuildIndex();

    std::unordered_map<std::string, DcmItem*> windowIndex_;         // items inside the dataset
    std::unordered_map<std::string, DcmItem*> displayedAreaIndex_;  // likewise
};

class CPresentationState {
public:
    CPresentationState() = default;
    virtual ~CPresentationState() = default;
    CPresentationState(const CPresentationState&) = delete;
    CPresentationState& operator=(const CPresentationState&) = delete;

    // Drops this state's share of its data; with a dataset, new data owning it. Other copies
    // keep the old data.
    void SetFileFormat(std::unique_ptr<DcmFileFormat> fileFormat);
    // A copy the caller owns, sharing the data; null (logged) when copying fails.
    std::unique_ptr<CPresentationState> Clone() const;

    std::shared_ptr<CPresentationStateData> data;
    std::string file;
    std::string creator;       // ContentCreatorName (0070,0084)
    std::string label;         // ContentLabel (0070,0080)
    std::string creationDate;  // PresentationCreationDate (0070,0082)
    std::string creationTime;  // PresentationCreationTime (0070,0083)
    std::string description;   // ContentDescription (0070,0081)
    // In use: set while the state is applied to the images of a series, cleared when the
    // presentation is reset or another state is applied.
    int active = 0;
    // Set by the study model when an image accepted the state.
    int applicable = 0;
    // Set by the patient's apply loop before it hands the state to the study's images, so
    // that each state is applied once.
    int applied = 0;
};
