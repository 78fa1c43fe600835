#pragma once
// What the study browser's controls read of the monitor frame that holds them. The frame class
// lives above the browser, so the controls reach it through this interface, which the frame
// implements; the frame's messages go to its window handle.

#include "platform/Window.h"

#include <memory>
#include <vector>

class APatient;
class AStudy;
class CImageFrame;
class FrameLink;

// The frames of a monitor query: owned by the application; the array belongs to whoever made it.
using CFrameWndArray = std::vector<FrameLink*>;
// Series handed to the frames; the model owns the series, the array belongs to its maker.
class ASeries;
using CASeriesArray = std::vector<ASeries*>;

// The kinds of the steps of a command batch, in the order the frames know them.
enum class FrameCommandKind {
    GetStudyGlobB,
    UpdateThumbnails,
    UpdateKeyObjects,
    UpdatePSObjects,
    UpdateStructuredReports,
    UpdateAttachements,
    GetReportFile,
    GetOrderFile,
    DisplayKeyImages,
    StudyOpen,
};

// A command batch for one study, built step by step and then handed to the frame, which runs
// its steps in order.
class FrameCommandBatch {
public:
    virtual ~FrameCommandBatch() = default;
    virtual void Append(FrameCommandKind kind) = 0;
    // The key-image display step, shown on `target` (the Ctrl state as at the click).
    virtual void AppendDisplayKeyImages(FrameLink* target, bool ctrlDown) = 0;
};

class FrameLink {
public:
    virtual ~FrameLink() = default;

    virtual platform::WindowHandle GetWindowHandle() const = 0;
    // The frame builds a CD/DVD export.
    virtual bool IsCDExportMode() const = 0;
    // The frame shows the content of the export being built.
    virtual bool ShowsExportContent() const = 0;
    // Null when the frame has no image frame.
    virtual CImageFrame* GetImageFrame() const = 0;
    // The frame's image frame keeps a full copy of the patient.
    virtual void KeepPatientCopy(APatient* patient) = 0;

    // A new, empty batch for the study.
    virtual std::unique_ptr<FrameCommandBatch> StartBatch(AStudy* study) = 0;
    // The frame takes the batch and posts it to itself to be run.
    virtual void HandOverBatch(std::unique_ptr<FrameCommandBatch> batch) = 0;
};
