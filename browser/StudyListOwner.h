#pragma once
// What the study list reads of the study view that owns it (the study view implements it).

#include "platform/Window.h"

#include <QRect>

#include <string>

class AStudy;
class FrameLink;

class StudyListOwner {
public:
    virtual ~StudyListOwner() = default;

    // Null while the view has no frame.
    virtual FrameLink* GetFrame() const = 0;
    virtual bool IsOnLine() const = 0;
    // The view's copy of the frame's CD/DVD export flag.
    virtual bool IsCDExportMode() const = 0;
    // The patient view's rectangle in screen co-ordinates.
    virtual QRect GetPatientViewScreenRect() const = 0;
    virtual void ClearEnsureVisibleStudyKey() = 0;
    // The view's window, for RWM_STUDY_LIST_PAINT_COMPLETED_MSG.
    virtual platform::WindowHandle GetViewHandle() const = 0;
    virtual AStudy* GetFirstSelectedStudy() const = 0;
};
