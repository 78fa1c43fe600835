/*
 * Works out a floating window's geometry by rectangle arithmetic alone, without touching a widget.
 */
#include "browser/FloatingPlacement.h"

QRect FloatingWindowPlacement(const CDataFromINI::Rect& stored, int placementIndex, const QRect& frame,
                              const QRect& own)
{
    if (placementIndex != 0 || stored.IsEmpty())
        return own;
    const int width = stored.right - stored.left;
    const int height = stored.bottom - stored.top;
    const QRect wanted(stored.left, stored.top, width, height);
    if (frame.contains(wanted))
        return wanted;
    // QRect::right() is one less than left plus width, so the edges are summed here; a window 400
    // wide over a frame 1000 wide from 0 starts at 300.
    const int frameRight = frame.left() + frame.width();
    const int frameBottom = frame.top() + frame.height();
    const QRect centred((frame.left() + frameRight - width) / 2, (frame.top() + frameBottom - height) / 2, width,
                        height);
    return centred.intersected(frame);
}
