#pragma once
// ASeries: one series of a study. This is the least the image object needs (the owned
// images and the window state they share); the study model completes it.

#include <memory>
#include <string>
#include <vector>

class AImage;
class AStudy;

class ASeries {
public:
    ASeries();
    virtual ~ASeries();
    ASeries(const ASeries&) = delete;
    ASeries& operator=(const ASeries&) = delete;

    // Appends an image the series then owns and sets its owner.
    AImage* AddImage(std::unique_ptr<AImage> image);

    int MaxPixelValue = -100000;
    int MinPixelValue = 100000;
    int WindowHigh = -100000;
    int WindowLow = 100000;
    int MultiFrameNumber = 0;
    int ImageSeriesNumber = 0;
    std::string SeriesClass;
    std::string SeriesDescription;
    std::string Modality;
    int ObjectKind = 0;
    std::string SeriesInstanceUID;
    AStudy* study = nullptr;  // not owned
    std::vector<std::unique_ptr<AImage>> images;
    int ActiveImageIndex = 0;
    int InvertState = 2;
    int SigmoidState = 2;
    int WindowMode = 2;
    int WindowSource = 2;
    bool IsRemote = false;
};
