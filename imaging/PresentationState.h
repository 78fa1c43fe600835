#pragma once
// CPresentationState: a grayscale softcopy presentation state of a study: its descriptive
// texts and the parsed dataset shared by every copy. This is the least the image needs (the
// record and its copy); reading and applying states come with the presentation states.

#include <map>
#include <memory>
#include <string>

class DcmFileFormat;
class DcmItem;

// The parsed state with its indexes from referenced SOP instance UID to the state's items;
// shared by every copy of a state and freed with the last one.
struct CPresentationStateData {
    CPresentationStateData();
    ~CPresentationStateData();
    CPresentationStateData(const CPresentationStateData&) = delete;
    CPresentationStateData& operator=(const CPresentationStateData&) = delete;

    std::unique_ptr<DcmFileFormat> dataset;
    std::map<std::string, DcmItem*> windowIndex;         // items inside the dataset, not owned
    std::map<std::string, DcmItem*> displayedAreaIndex;  // likewise
};

class CPresentationState {
public:
    CPresentationState() = default;
    virtual ~CPresentationState() = default;
    CPresentationState(const CPresentationState&) = delete;
    CPresentationState& operator=(const CPresentationState&) = delete;

    // A copy the caller owns, sharing the data.
    std::unique_ptr<CPresentationState> Clone() const;

    std::shared_ptr<CPresentationStateData> data;
    std::string file;
    std::string creator;       // ContentCreatorName (0070,0084)
    std::string label;         // ContentLabel (0070,0080)
    std::string creationDate;  // PresentationCreationDate (0070,0082)
    std::string creationTime;  // PresentationCreationTime (0070,0083)
    std::string description;   // ContentDescription (0070,0081)
    int applied = 0;
    int imageSettings = 0;
};
