#pragma once
// What the patient list control reads of the view that owns it (the patient view implements
// it): the frame, the study view, the search state and the view's mode flags.

#include "platform/Window.h"

#include <QPoint>

#include <string>

class FrameLink;

// The frame's record of a search made for one accession number.
struct AccessionSearch {
    bool active = false;
    std::string accessionNumber;
};

class PatientListOwner {
public:
    virtual ~PatientListOwner() = default;

    // Null while the view has no frame.
    virtual FrameLink* GetFrame() const = 0;
    // Null when there is no study view.
    virtual platform::WindowHandle GetStudyViewHandle() const = 0;
    virtual AccessionSearch GetAccessionSearch() const = 0;
    // The view shows a CD/DVD source.
    virtual bool IsDicomDirMode() const = 0;
    // Server requests are allowed: logged on and not in DICOMDIR mode.
    virtual bool IsOnLine() const = 0;
    // The view's context menu at a point in screen co-ordinates.
    virtual void ShowContextMenu(const QPoint& screenPoint) = 0;
};
