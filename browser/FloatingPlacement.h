#pragma once
// Where a floating order or report window goes when it is made: the stored rectangle (kept only
// for the first monitor's frame) when it lies wholly inside the frame, else that size centred on
// the frame and cut to it; without a stored rectangle, or for another monitor, its own.

#include "config/DataFromINI.h"

#include <QRect>

QRect FloatingWindowPlacement(const CDataFromINI::Rect& stored, int placementIndex, const QRect& frame,
                              const QRect& own);
