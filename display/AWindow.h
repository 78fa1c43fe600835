#pragma once
// AWindow: one series window of a study viewer. So far it holds its list of image cells and its
// series, and puts the cells into display order.

#include "display/AImagearea.h"

#include <memory>
#include <vector>

class CStackSeries;

class AWindow {
public:
    AWindow() = default;
    virtual ~AWindow() = default;
    AWindow(const AWindow&) = delete;
    AWindow& operator=(const AWindow&) = delete;

    // Sorts the cells first..last (inclusive) into the ordered cells before them: images whose
    // attributes are known first, with the advanced ultrasound order ordinary images before cine
    // loops, then by Instance Number, by position along the series' stack axis (only in the sort
    // that makes the axis) and by content date and time; equal keys keep their order. A cell
    // whose image is not yet known stops the scan, so known images move in front of it.
    // Returns the new index of the last cell that moved, first when none moved, 0 when nothing
    // was done.
    int SortImages(int first, int last);

    // Zoom and pan as a presentation state steers them. Stand-in until the view tree renders:
    // the values are only stored. A factor below 0.01 stores 0 (fit the image to the cell) and
    // puts the pan back to the middle.
    virtual bool SetZoom(float factor);
    // The image point shown at the centre of the active cell; negative: the middle.
    virtual bool SetPan(float column, float row);
    // The cell at the active index, or null when the index lies outside the cells.
    AImagearea* GetActiveImagearea() const;

    float zoom = 0;
    float panColumn = -1;
    float panRow = -1;
    int activeIndex = 0;

    std::vector<std::unique_ptr<AImagearea>> cells;
    CStackSeries* series = nullptr;  // not owned
};
