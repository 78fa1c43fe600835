#pragma once
// What the display order of a series window reads and writes of an image and of its series.
// The image object provides these from its cached attributes; keeping the order behind this
// small interface lets it run and be tested without the pixel pipeline.

#include "display/C3dClass.h"

#include <memory>
#include <string>

class CStackImage {
public:
    virtual ~CStackImage() = default;

    virtual bool IsMetaInfoLoaded() const = 0;
    // Reads the attributes from the file (used in CD mode before the order is made).
    virtual void LoadImageMetaInfo() = 0;
    virtual C3dPoint GetImagePosition() const = 0;
    virtual int GetInstanceNumber() const = 0;
    virtual const std::string& GetContentDate() const = 0;
    virtual const std::string& GetContentTime() const = 0;
    // False for a multi-frame ultrasound image (a cine loop).
    virtual bool IsNotUltrasoundCine() const = 0;

    // The position along the series' stack axis, kept with the image once computed.
    virtual bool HasStackPosition() const = 0;
    virtual double GetStackPosition() const = 0;
    virtual void SetStackPosition(double position) = 0;
};

// The series' part of the order: its stack axis, made once from the first two images whose
// attributes are known and kept until the series goes, and the geometry that measures along it.
class CStackSeries {
public:
    virtual ~CStackSeries() = default;

    std::unique_ptr<C3dLine> ReferenceLine;
    C3dClass Geometry;
};

namespace CUtilities {
// Compares a's content date text with b's byte by byte and, when they are equal, the content
// time texts the same way: negative, 0 or positive as a sorts before, with or after b.
int CompareImageUIDs(const CStackImage* a, const CStackImage* b);
}  // namespace CUtilities
