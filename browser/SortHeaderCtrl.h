#pragma once
// CSortHeaderCtrl: the column header of the study browser's lists. Sort columns are header
// item positions; position 0 is the lists' hidden first column and never shows an arrow. With
// the divider-cursor flag clear the sections keep their widths and the cursor its shape.

#include "platform/ui/SortHeader.h"

#include <QPixmap>

class CSortHeaderCtrl : public platform::SortHeader {
    Q_OBJECT

public:
    static constexpr int kAscendingArrowId = 306;
    static constexpr int kDescendingArrowId = 307;

    explicit CSortHeaderCtrl(QWidget* parent = nullptr);

    // Positions and ascending flags in priority order; a count of 0 removes every arrow.
    void SetSortColumns(const int* positions, const unsigned char* ascending, int count);
    // One sort column, ascending exactly when direction is 1.
    void SetSortColumn(int position, int direction);

    void SetDividerCursor(bool enabled);
    bool DividerCursor() const { return !DividersLocked(); }

    // The arrow pictures by their ids (306 ascending, 307 descending), 16 x 16; null otherwise.
    static QPixmap ArrowById(int id);
};
