#pragma once
// CImageFrame: the image area of one monitor. Stand-in until the image frame is built: it
// holds only the mark fonts that the image passes on to the marks it builds from presentation
// states and CAD reports.

#include <QFont>

class CImageFrame {
public:
    CImageFrame() = default;
    virtual ~CImageFrame() = default;
    CImageFrame(const CImageFrame&) = delete;
    CImageFrame& operator=(const CImageFrame&) = delete;

    QFont presentationTextFont;  // texts of presentation states
    QFont cadTextFont;           // labels of CAD findings
    QFont lengthFont;            // lengths of polylines
    QFont angleFont;             // angles of polylines
};
