#pragma once
// CROI: a region of interest on an image and the statistics of the pixel values inside it.
// The display sets the region's outline in stored-image pixels (a rectangle, an ellipse or
// a polygon) and asks for the statistics of an area measurement. The values are those of
// the image's pixel buffer (modality values above 8 bits, stored values times the slope at 8
// bits); the two extreme values that the buffer's bits and sign allow are left out.

#include "imaging/MarkRegion.h"

class AImage;

class CROI : public CMarkRegion {
public:
    explicit CROI(const AImage* image);

    // True when the statistics were computed and every pixel of the region could be read.
    // Without an image, or without stored bits, nothing changes.
    bool ComputeStatistics();

    const AImage* image = nullptr;  // not owned
    bool ctFlag = false;            // a CT image that is no localizer or screen capture
    double mean = 0;
    double standardDeviation = 0;
    double area = 0;  // square millimetres with a file pixel spacing, else pixels
    int count = 0;    // the values the mean was taken over
    int minimum = 0;
    int maximum = 0;
};
