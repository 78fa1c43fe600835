// Hanging data: the layout of the frame's first screen collected as records (which studies and
// series are where, and how each series window looks), a layout opened from such records, and
// the moves of a dragged study or series to other frames, which travel as such records.

#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/CompareMode.h"
#include "display/ScoutLinks.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesMisc.h"
#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "imaging/PresentationState.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/HangingData.h"
#include "platform/Notice.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>

namespace {

// The members below catch std::exception at their outer level and report it here, so a failure
// ends the operation with a log entry and does not reach the caller. What was changed before the
// throw stays changed.
void LogFrameHangingException(const char* where, const std::exception& e)
{
    VQ_LOG(1, "Exception in %s: %s", where, e.what());
}

// Runs at the end of the scope, also when it is left by an exception.
template <class F>
class FrameScopeExit {
public:
    explicit FrameScopeExit(F f) : f_(std::move(f)) {}
    // A destructor is noexcept by default, so an exception leaving f_ would end the process; the
    // action has to handle its own failures.
    ~FrameScopeExit() { f_(); }
    // A copy would run the action a second time, so the guard stays with the one scope that made
    // it.
    FrameScopeExit(const FrameScopeExit&) = delete;
    FrameScopeExit& operator=(const FrameScopeExit&) = delete;

private:
    F f_;
};

// The image a window's look is read from: the first cell's, or the current one's.
AImage* ReferenceImageOf(const AWindow& window)
{
    if (window.cells.empty())
        return nullptr;
    // An index of 0, below 0 or past the end falls back to the first cell: with 4 cells,
    // currentIndex 2 reads cell 2, and currentIndex 7 reads cell 0. The result can still be null
    // when the cell has no image, so callers test it.
    const int index = window.currentIndex;
    const AImagearea* cell = index > 0 && index < window.GetCellCount()
                                 ? window.cells[static_cast<std::size_t>(index)].get()
                                 : window.cells.front().get();
    return cell->GetImage();
}

// The pending rotation and flip bits that bring the image to the orientation code.
int PendingBitsToReach(AImage& image, int code)
{
    // GetOrientationCode works from the image's own pending bits, so the search writes each trial
    // into the image. The old value is kept to put it back when no combination gives the code.
    const int kept = image.pendingOrientation;
    // Three bits give the eight combinations 0 to 7. They are tried upwards, so the lowest one
    // that fits is returned, and it is also left set in the image.
    for (int bits = 0; bits < 8; ++bits) {
        image.pendingOrientation = bits;
        if (image.GetOrientationCode() == code)
            return bits;
    }
    image.pendingOrientation = kept;
    return kept;
}

// The SOP instance UID of a presentation state, read from its dataset.
std::string StateSopUid(const CPresentationState& state)
{
    // A state without a dataset gives an empty UID instead of an error.
    OFString uid;
    if (state.data != nullptr && state.data->dataset != nullptr)
        state.data->dataset->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
    return uid.c_str();
}

platform::UINT Rwm(const char* name)
{
    return platform::RegisterMessage(name);
}

}  // namespace

// Appends one study record per viewer and one series record per window, both in screen order;
// LinkageHangingData relies on that order to match by position. The studies already in data are
// not cleared, so pass an empty one. With no screen, no active tree or no patient, data stays as
// it was.
void CImageFrame::GetHangingData(HangingData& data, bool clonePatient)
{
    try {
        AScreen* screen = GetFirstScreen();
        APatient* full = GetFullActivePatient();
        if (screen == nullptr || !IsActiveTreeStruct() || full == nullptr)
            return;
        if (clonePatient) {
            // With a clone, data holds a patient of its own, which the move methods let go through
            // ReleasePatient. Without one, data merely points at the frame's patient and must not
            // outlive it.
            data.HoldPatient(full->Clone(true));
        } else {
            data.patient = full;
        }
        data.columns = screen->columns;
        data.rows = screen->rows;
        for (const auto& viewer : screen->viewers) {
            HangingStudyData study;
            // The study is looked up by id in data.patient, so that with a clone the record refers
            // to the cloned study and not to the one on screen. It is null when the viewer has no
            // study or the patient does not contain it.
            study.study = viewer->study != nullptr ? data.patient->FindStudy(viewer->study->id, nullptr) : nullptr;
            study.columns = viewer->columns;
            study.rows = viewer->rows;
            // A window counts as shown alone only under viewer layout 2 with a valid selection.
            // With layout 2 and window 1 selected out of 3, only record 1 gets shownAlone;
            // otherwise active is -1, which equals no window index.
            const int active = viewer->layoutType == 2 && viewer->selectedWindowIndex >= 0 &&
                                       viewer->selectedWindowIndex < viewer->GetWindowCount()
                                   ? viewer->selectedWindowIndex
                                   : -1;
            // This and the window pointer in each series record are plain pointers into the live
            // screen, even when the patient is cloned. They are good only while those views exist.
            study.viewer = viewer.get();
            study.pagingLocked = viewer->study != nullptr && viewer->study->PagingLocked;
            study.flag2 = true;
            study.flag3 = true;
            study.flag4 = false;
            for (int w = 0; w < viewer->GetWindowCount(); ++w) {
                AWindow& window = *viewer->windows[static_cast<std::size_t>(w)];
                HangingSeriesData record;
                record.window = &window;
                if (study.study != nullptr && window.series != nullptr)
                    record.series = study.study->FindSeries(window.series->SeriesInstanceUID, nullptr);
                // When the looked-up study lacks the series, the record falls back to the window's
                // own series, which belongs to the live patient even if a clone was asked for.
                if (record.series == nullptr)
                    record.series = window.series;
                if (record.series != nullptr) {
                    record.seriesDescription = record.series->SeriesDescription;
                    record.seriesNumber = record.series->ImageSeriesNumber;
                    record.invertState = record.series->InvertState;
                    record.sigmoidState = record.series->SigmoidState;
                }
                record.columns = window.columns;
                record.rows = window.rows;
                record.shownAlone = w == active;
                record.firstVisible = window.currentIndex;
                record.zoom = window.zoom;
                // Pan is stored free of zoom, so that ApplyHangingSeriesData can multiply it back:
                // panX 150 at zoom 1.5 is kept as 100 and becomes 150 again. Rounding to whole
                // numbers can shift it slightly. The test also avoids a division by zero.
                if (window.zoom > 0) {
                    record.panX = CUtilities::RoundHalfAway(window.panX / window.zoom);
                    record.panY = CUtilities::RoundHalfAway(window.panY / window.zoom);
                }
                if (AImage* image = ReferenceImageOf(window)) {
                    // With no pending turn or flip the stored code is enough; otherwise the code
                    // is worked out with the pending bits included, so the record holds the
                    // orientation as displayed.
                    record.orientation =
                        image->pendingOrientation != 0 ? image->GetOrientationCode() : image->orientationCode;
                    if (window.series != nullptr) {
                        record.windowLow = window.series->WindowLow;
                        record.windowHigh = window.series->WindowHigh;
                    }
                    // The image's own range overrides the series range set just before, but only
                    // if it is in order. With a series range of 0 to 400, an image range of 100 to
                    // 300 wins, while an image with minimum 1 and maximum 0 leaves 0 to 400.
                    if (image->winlevMin <= image->winlevMax) {
                        record.windowLow = image->winlevMin;
                        record.windowHigh = image->winlevMax;
                    }
                    record.windowMode = image->windowMode;
                    record.recommendedWindow = image->FindRecommendedWindow();
                }
                record.linked =
                    window.linkRecord != nullptr && (window.linkRecord->status == 1 || window.linkRecord->status == 2);
                record.scoutLinesShown = window.scoutLinesShown;
                record.splitOverMonitors = window.splitOverMonitors;
                record.emptySlot = window.emptySlot;
                // -1 marks a window that does not show a single frame of a multi-frame series.
                // Other methods test frameNumber >= 0 to tell the two kinds apart.
                record.frameNumber = window.multiFrameWindow ? window.imageNumber : -1;
                window.layoutType = 5;
                for (const auto& cell : window.cells) {
                    AImage* image = cell->GetImage();
                    if (image == nullptr)
                        continue;
                    double row = 0;
                    double column = 0;
                    image->GetSpacing(row, column);
                    // Spacing is kept per image under its SOP UID, and only when both values are
                    // known, so an image without spacing gets no entry and is left alone when the
                    // records are applied.
                    if (row != 0 && column != 0)
                        record.calibrations[image->ImageSopUID] = {row, column};
                    // Only the states switched off are noted, as image UID, slash, state UID.
                    // ApplyHangingSeriesData builds the same text to find them, so the two forms
                    // must stay equal.
                    for (const auto& state : image->presentationStates)
                        if (state != nullptr && state->active == 0)
                            record.hiddenStates.push_back(image->ImageSopUID + "/" + StateSopUid(*state));
                }
                study.series.push_back(std::move(record));
            }
            data.studies.push_back(std::move(study));
        }
    } catch (const std::exception& e) {
        LogFrameHangingException("CImageFrame::GetHangingData(HangingData* data, bool clonePatient)", e);
    }
}

// Replaces everything the frame shows. The old views and patients are destroyed before the records
// are read, so the series in data must not belong to this frame's own patients.
void CImageFrame::OpenHangingData(HangingData& data, bool* showStudyList)
{
    static const char* const kWhere = "CImageFrame::OpenHangingData(HangingData* data, bool* pShowStudyList)";
    try {
        VQ_LOG(4, "Enter into %s", kWhere);
        // The mouse state can hold pointers to the study, series and window under the cursor, so
        // it is cleared before those objects are destroyed.
        mouse_.ResetPointedElements();
        mouse_.ResetDragState();
        mouse_.ResetButtonState();
        // The views go before the patients, because viewers and windows point at studies and
        // series that the patients own.
        viewTree_.reset();
        patients_.reset();
        // Only as many studies open as the screen grid has places: 2 columns by 1 row opens the
        // first 2 of 3 studies. A zero or negative side gives 0 places and opens none.
        const std::size_t studies = static_cast<std::size_t>(std::max(0, data.columns) * std::max(0, data.rows));
        for (std::size_t i = 0; i < data.studies.size() && i < studies; ++i) {
            const HangingStudyData& study = data.studies[i];
            CHangingSeriesDataArray records = study.series;
            // A grid of 0 by 0 means no limit on the series. Otherwise the list is cut to the
            // grid, so 3 by 2 keeps 6 of 8 records, and a grid with just one side at 0 keeps none.
            if (study.columns != 0 || study.rows != 0)
                records.resize(
                    std::min(records.size(), static_cast<std::size_t>(std::max(0, study.columns * study.rows))));
            // The first call finds no view tree and builds it; the later ones add to the same
            // screen. Duplicates are allowed, so a series recorded in two windows can be taken in
            // twice.
            AddHangingSeriesData(records, showStudyList, true);
        }
        RenderHangingSeriesData();
        VQ_LOG(4, "Exit from %s ", kWhere);
    } catch (const std::exception& e) {
        LogFrameHangingException(kWhere, e);
    }
}

// Works in passes: make the views if needed, take the series into the frame's patients, request
// files for an online frame, open a window per record, and last apply the recorded looks. The
// looks need the windows, so that pass cannot move up.
void CImageFrame::AddHangingSeriesData(const CHangingSeriesDataArray& records, bool* showStudyList,
                                       bool allowDuplicates)
{
    try {
        // The view tree, its screens and the patient list are made together; if one is absent, all
        // are made anew, so that views never refer to an older patient list.
        if (viewTree_ == nullptr || viewTree_->GetScreenCount() == 0 || patients_ == nullptr) {
            NewViewTree();
            patients_ = std::make_unique<Allpatients>();
            TellTreeClientSize(*viewTree_);
            EnsureScreens(showStudyList);
        }
        AScreen* screen = GetFirstScreen();
        // AddSeries returns the series to use in this frame, and that pointer replaces the one in
        // the copy. The caller's records keep their original pointers.
        CHangingSeriesDataArray working = records;
        // A frame record is always allowed as a duplicate, since several windows can show
        // different frames of one series with the same UID.
        for (HangingSeriesData& record : working)
            if (record.series != nullptr)
                record.series = patients_->AddSeries(record.series, allowDuplicates || record.frameNumber >= 0);
        // The parent gets two requests per record, with 0 and then 1, going from the last record
        // to the first. They carry the caller's series pointers, not those returned by AddSeries.
        // SendMessage waits for the handler, so the requests are done before windows are opened.
        if (onlineFrame)
            for (std::size_t i = records.size(); i-- > 0;)
                for (platform::WPARAM pass : {0, 1})
                    platform::SendMessage(GetParentFrameHandle(), Rwm("RWM_GET_SERIES_DICOM_FILES_MSG"), pass,
                                          reinterpret_cast<platform::LPARAM>(records[i].series));
        if (patients_->patients.empty())
            return;
        for (HangingSeriesData& record : working) {
            if (record.series == nullptr)
                continue;
            bool duplicates = allowDuplicates;
            // A window already showing the same frame of the same series is removed first, so the
            // new one replaces it. Records with noReplace skip this and can stand beside it.
            if (record.frameNumber >= 0 && !record.noReplace) {
                for (const auto& viewer : screen->viewers) {
                    auto found = std::find_if(viewer->windows.begin(), viewer->windows.end(), [&](const auto& w) {
                        return w->series != nullptr &&
                               EqualsNoCase(w->series->SeriesInstanceUID, record.series->SeriesInstanceUID) &&
                               w->multiFrameWindow && w->imageNumber == record.frameNumber;
                    });
                    if (found == viewer->windows.end())
                        continue;
                    viewer->windows.erase(found);
                    // The removal shortens the list, so the selection and page start are pulled
                    // back into range: with 3 windows and number 2 selected, 2 remain and the
                    // selection becomes 1. With no window left, both become 0.
                    const int last = std::max(0, viewer->GetWindowCount() - 1);
                    viewer->selectedWindowIndex = std::min(viewer->selectedWindowIndex, last);
                    viewer->pageStart = std::min(viewer->pageStart, last);
                    // The study's active series must follow the window that is now selected; an
                    // emptied viewer has no window to follow.
                    if (viewer->study != nullptr && viewer->GetWindowCount() > 0)
                        viewer->study->SetActiveSeriesByWindow(viewer->GetSelectedWindow());
                    break;
                }
                // Other frames of this series may still be open, and they must not keep the new
                // window from being added.
                duplicates = true;
            }
            AWindow* window = FrameAddSeries(screen, record.series, duplicates, false);
            if (window != nullptr) {
                for (const auto& cell : window->cells)
                    if (AImage* image = cell->GetImage())
                        image->LoadImageMetaInfo(false);
                window->SortImages(0, window->GetCellCount() - 1);
                VQ_LOG(4, "View series SeriesUID:%s SeriesNumber:%d seriesDescription:%s",
                       record.series->SeriesInstanceUID.c_str(), record.series->ImageSeriesNumber,
                       record.series->SeriesDescription.c_str());
            }
            // Sent for each record that has a series, also when no window was made; the pointer is
            // then null.
            SendToParentFrame(4, reinterpret_cast<platform::LPARAM>(window));
        }
        // The working copy is passed, not the caller's records, because windows are matched by the
        // series pointers that AddSeries returned.
        ApplyHangingSeriesData(working, false);
    } catch (const std::exception& e) {
        LogFrameHangingException("CImageFrame::AddHangingSeriesData(CHangingSeriesDataArray* pHangingSeriesData, bool* "
                                 "pShowStudyList, bool cloneData)",
                                 e);
    }
}

// Gives open windows the looks stored in the records. A window is matched by series pointer, not
// by UID, so the records must hold this frame's own series. Windows without a record keep their
// look, and if two records share a pointer the first one is used.
void CImageFrame::ApplyHangingSeriesData(const CHangingSeriesDataArray& records, bool setAllFormat)
{
    try {
        AScreen* screen = GetFirstScreen();
        if (screen == nullptr)
            return;
        // The windows get their places first, so that their formats can be laid out.
        screen->ResetLayout(1);
        if (setAllFormat) {
            screen->layoutType = 14;
            for (const auto& viewer : screen->viewers)
                viewer->layoutType = 14;
        }
        for (const auto& viewer : screen->viewers) {
            for (const auto& owned : viewer->windows) {
                AWindow& window = *owned;
                auto record = std::find_if(records.begin(), records.end(), [&](const HangingSeriesData& r) {
                    return r.series != nullptr && r.series == window.series;
                });
                if (record == records.end())
                    continue;
                ASeries* series = window.series;
                series->InvertState = record->invertState;
                series->SigmoidState = record->sigmoidState;
                if (record->columns > 1 || record->rows > 1) {
                    // A page holds no more cells than the window has: a 3 by 2 grid with 4 images
                    // gives 4.
                    int perPage = std::min(record->columns * record->rows, window.GetCellCount());
                    // A frame window whose series is not fully cached gets 0 cells per page in
                    // place of the computed count.
                    if (record->frameNumber >= 0 && !IsSeriesFullyCached(series))
                        perPage = 0;
                    // Laid out when the screen is; a window without its place yet keeps the format.
                    if (!window.SetLayout(5, record->columns, record->rows, perPage, 0)) {
                        window.layoutType = 5;
                        window.columns = record->columns;
                        window.rows = record->rows;
                        window.cellsPerPage = perPage;
                    }
                } else {
                    // A record of at most one column and one row shows a single image. The saved
                    // position is applied only here, limited to the last cell: position 9 in a
                    // window of 6 cells goes to 5.
                    window.SetLayout(2, 0, 0, 1, 0);
                    if (record->firstVisible > 0 && window.GetCellCount() > 0)
                        window.GoToImage(std::min(record->firstVisible, window.GetCellCount() - 1));
                }
                // A range of 0 to 0 stands for no recorded range, so the present one stays. The
                // same test guards the images further down.
                if (record->windowLow != 0 || record->windowHigh != 0) {
                    series->WindowLow = record->windowLow;
                    series->WindowHigh = record->windowHigh;
                }
                window.SetZoom(record->zoom);
                if (record->zoom > 0) {
                    // Turns the zoom-free pan back into screen units, 100 at zoom 1.5 giving 150.
                    // A negative result is raised to 0.
                    window.panX = std::max(0.0f, static_cast<float>(record->panX) * record->zoom);
                    window.panY = std::max(0.0f, static_cast<float>(record->panY) * record->zoom);
                }
                window.emptySlot = record->emptySlot;
                window.scoutLinesShown = record->scoutLinesShown;
                for (const auto& cell : window.cells) {
                    AImage* image = cell->GetImage();
                    if (image == nullptr)
                        continue;
                    // In mode 2 a recommended window is chosen below, so the image's meta
                    // information is loaded before that.
                    if (record->windowMode == 2)
                        image->LoadImageMetaInfo(false);
                    // The record holds the final orientation, not the turn that led to it. Images
                    // can start from different orientations, so the bits are searched for each one
                    // separately.
                    image->pendingOrientation = PendingBitsToReach(*image, record->orientation);
                    if (record->windowLow != 0 || record->windowHigh != 0) {
                        image->winlevMin = record->windowLow;
                        image->winlevMax = record->windowHigh;
                    }
                    image->windowMode = record->windowMode;
                    if (record->windowMode == 2) {
                        // A name takes precedence over an index. GetHangingData fills in only the
                        // index, and a negative index selects nothing.
                        if (!record->recommendedWindowName.empty())
                            image->SelectRecommendedWindowByName(record->recommendedWindowName);
                        else if (record->recommendedWindow >= 0)
                            image->SelectRecommendedWindow(record->recommendedWindow);
                    }
                    const auto spacing = record->calibrations.find(image->ImageSopUID);
                    if (spacing != record->calibrations.end()) {
                        image->calibratedXSpacing = spacing->second.first;
                        image->calibratedYSpacing = spacing->second.second;
                    }
                    // States are only switched off here; one that is already off is not switched
                    // on for lack of an entry.
                    for (const auto& state : image->presentationStates)
                        if (state != nullptr &&
                            std::find(record->hiddenStates.begin(), record->hiddenStates.end(),
                                      image->ImageSopUID + "/" + StateSopUid(*state)) != record->hiddenStates.end())
                            state->active = 0;
                }
                // The window is made the active one before the viewer goes to layout 2, since that
                // layout shows the selected window alone. If several records are marked, the last
                // window in order ends up shown.
                if (record->shownAlone) {
                    viewer->SetActiveWindowFields(&window);
                    viewer->SetLayout(2, 0, 0, 1, 1);
                }
            }
        }
    } catch (const std::exception& e) {
        LogFrameHangingException(
            "CImageFrame::ApplyHangingSeriesData(CHangingSeriesDataArray* pHangingSeriesData, bool "
            "setAllFormat)",
            e);
    }
}

// Viewers and windows are matched to the records by position, not by UID, so call this while the
// screen still has the order of the data. Surplus entries on either side are ignored.
void CImageFrame::LinkageHangingData(const HangingData& data)
{
    try {
        AScreen* screen = GetFirstScreen();
        if (screen == nullptr)
            return;
        for (std::size_t i = 0; i < screen->viewers.size() && i < data.studies.size(); ++i) {
            AViewer& viewer = *screen->viewers[i];
            const auto& records = data.studies[i].series;
            for (std::size_t w = 0; w < viewer.windows.size() && w < records.size(); ++w)
                if (records[w].linked) {
                    // One call per viewer is enough to link, starting from the first window
                    // recorded as linked, so the loop stops there.
                    LinkAutoAll(viewer.study, viewer.windows[w].get(), 0, false, false);
                    break;
                }
        }
    } catch (const std::exception& e) {
        LogFrameHangingException("CImageFrame::LinkageHangingData(HangingData* data)", e);
    }
}

// Moves the dragged study in a fixed order: checks, return to the normal format, snapshot on a
// cloned patient, tool 119 on this frame, then the message that hands the records over. The
// snapshot comes before the tool so that it shows the layout from before the move.
void CImageFrame::StudyMove(const std::vector<CImageFrameHost*>& targets)
{
    static const char* const kWhere = "CImageFrame::StudyMove(CFrameWndArray* pFrames)";
    try {
        VQ_LOG(4, "Enter into %s", kWhere);
        AStudy* dragged = mouse_.Pointed().study;
        if (dragged == nullptr || owner_ == nullptr || viewTree_ == nullptr)
            return;
        std::vector<CImageFrame*> frames;
        // The cast drops null entries and hosts of another kind, so the rest works with image
        // frames only.
        for (CImageFrameHost* target : targets)
            if (auto* frame = dynamic_cast<CImageFrame*>(target))
                frames.push_back(frame);
        // Refused before anything changes, so that the study stays open here.
        if (frames.size() > 1 && HasFrameInDicomDirMode(frames)) {
            platform::MessageBox("You can't open series and export them to CD/DVD at the same time!", "Information",
                                 platform::MB_OK | platform::MB_ICONINFORMATION);
            return;
        }
        HangingData data;
        // Every way out clears the move: the clone goes, the monitor is told, the flag drops.
        FrameScopeExit done([this, &data] {
            data.ReleasePatient();
            data.studies.clear();
            SendToParentFrame(0, 0);
            movingStudies = false;
        });
        viewTree_->CloseCompareMode(true, true);
        viewTree_->ResetStudyFormat(true, true, true);
        int linkType = 0;
        int linkFlag = 0;
        // The link state is read while the series are still selected here; it is handed to the
        // first target frame at the end.
        GetSelectedSeriesLinkState(linkType, linkFlag);
        movingStudies = true;
        const CObjID studyId = dragged->id;
        GetHangingData(data, true);
        // Points into data.studies, so that list must not change until the records are sent.
        const HangingStudyData* record = nullptr;
        for (const HangingStudyData& study : data.studies)
            if (study.study != nullptr && study.study->id == studyId)
                record = &study;
        viewTree_->ImageTool(119, nullptr);
        if (frames.empty() || record == nullptr)
            return;
        // The check above refused several targets when one is in this mode, so there is exactly
        // one frame here and front() is the right one.
        if (HasFrameInDicomDirMode(frames)) {
            std::vector<ASeries*> series;
            for (const auto& s : record->study->series)
                series.push_back(s.get());
            // The message carries the address of a local vector. This works because SendMessage
            // returns only after the receiver is done; a posted message would find the vector
            // gone. The same holds for the other sends of records and frames.
            platform::SendMessage(GetParentFrameHandle(), Rwm("RWM_SEND_SERIES_TO_DICOMDIR_MSG"),
                                  reinterpret_cast<platform::WPARAM>(&series),
                                  reinterpret_cast<platform::LPARAM>(frames.front()));
        } else {
            CHangingSeriesDataArray records = record->series;
            platform::SendMessage(GetParentFrameHandle(), Rwm("RWM_SEND_SERIES_HANGING_TO_FRAMES_MSG"),
                                  reinterpret_cast<platform::WPARAM>(&records),
                                  reinterpret_cast<platform::LPARAM>(&frames));
        }
        frames.front()->RestoreSeriesLink(linkType, linkFlag);
        VQ_LOG(4, "Exit from %s", kWhere);
    } catch (const std::exception& e) {
        LogFrameHangingException(kWhere, e);
    }
}

// Moves one series the way StudyMove moves a study, but to a single frame. A target that is null
// or not an image frame still goes through the snapshot and tool 118; only the sending is left
// out.
void CImageFrame::SeriesMove(CImageFrameHost* target)
{
    static const char* const kWhere = "CImageFrame::SeriesMove(CFrameWnd* trgFrame)";
    try {
        VQ_LOG(4, "Enter into %s", kWhere);
        ASeries* dragged = mouse_.Pointed().series;
        AWindow* draggedWindow = mouse_.Pointed().window;
        auto* frame = dynamic_cast<CImageFrame*>(target);
        if (dragged == nullptr || viewTree_ == nullptr)
            return;
        HangingData data;
        int linkType = 0;
        int linkFlag = 0;
        // Captures by reference, so it sees the link values read after this point. It also runs on
        // the early return, so the target's link state is restored even when no record was found.
        FrameScopeExit done([&] {
            data.ReleasePatient();
            data.studies.clear();
            if (frame != nullptr)
                frame->RestoreSeriesLink(linkType, linkFlag);
            SendToParentFrame(0, 0);
            movingStudies = false;
            VQ_LOG(4, "Exit from %s", kWhere);
        });
        GetSelectedSeriesLinkState(linkType, linkFlag);
        movingStudies = true;
        const std::string uid = dragged->SeriesInstanceUID;
        // Frames of one series share its UID, so the frame number narrows the search to the
        // dragged window. With -1 the first record of the series is taken.
        const int frameNumber =
            draggedWindow != nullptr && draggedWindow->multiFrameWindow ? draggedWindow->imageNumber : -1;
        GetHangingData(data, true);
        const HangingSeriesData* found = nullptr;
        for (const HangingStudyData& study : data.studies)
            for (const HangingSeriesData& record : study.series)
                if (found == nullptr && record.series != nullptr &&
                    EqualsNoCase(record.series->SeriesInstanceUID, uid) &&
                    (frameNumber < 0 || record.frameNumber == frameNumber))
                    found = &record;
        viewTree_->ImageTool(118, nullptr);
        if (found == nullptr || frame == nullptr)
            return;
        VQ_LOG(4, "Series move SeriesUID:%s SeriesNumber:%d seriesDescription:%s)", uid.c_str(),
               found->series->ImageSeriesNumber, found->series->SeriesDescription.c_str());
        if (frame->owner_ != nullptr && frame->owner_->IsDicomDirMode()) {
            std::vector<ASeries*> series{found->series};
            platform::SendMessage(frame->GetParentFrameHandle(), Rwm("RWM_SEND_SERIES_TO_DICOMDIR_MSG"),
                                  reinterpret_cast<platform::WPARAM>(&series),
                                  reinterpret_cast<platform::LPARAM>(frame));
        } else {
            // The receiver expects lists, so the one record and the one frame are each wrapped in
            // a list of one.
            CHangingSeriesDataArray records{*found};
            std::vector<CImageFrame*> frames{frame};
            platform::SendMessage(GetParentFrameHandle(), Rwm("RWM_SEND_SERIES_HANGING_TO_FRAMES_MSG"),
                                  reinterpret_cast<platform::WPARAM>(&records),
                                  reinterpret_cast<platform::LPARAM>(&frames));
        }
    } catch (const std::exception& e) {
        LogFrameHangingException(kWhere, e);
    }
}

// Closes the study whose id gives this key; the text is compared with CObjID::GetKey, so a bare
// study UID will match only if the key has that form. The study leaves the screen first and its
// patient second.
void CImageFrame::StudyCloseByUID(const std::string& key)
{
    static const char* const kWhere = "CImageFrame::StudyCloseByUID(CString uid)";
    // The keys being closed in the whole process: a close of the same key while one runs does
    // nothing.
    static std::vector<std::string> closing;
    try {
        VQ_LOG(4, "Enter into %s, uid = %s", kWhere, key.c_str());
        // The question sent to the parent can let other messages run, and one of them may ask for
        // the same close again. The list has no lock, so calls must come from one thread.
        if (std::find(closing.begin(), closing.end(), key) != closing.end())
            return;
        closing.push_back(key);
        // Created only after the key is added: a nested call that returned above must not remove
        // the entry of the running one.
        FrameScopeExit done([&] { closing.erase(std::find(closing.begin(), closing.end(), key)); });
        AScreen* screen = GetFirstScreen();
        if (screen == nullptr || patients_ == nullptr)
            return;
        bool yes = false;
        // The parent is asked only when more than one study is open. Cancel leaves everything as
        // it is; yes closes the study and then opens the study list.
        if (screen->GetViewerCount() > 1) {
            const platform::LRESULT answer =
                platform::SendMessage(GetParentFrameHandle(), Rwm("RWM_STUDY_OPENED_QUESTION_FOR_STUDY"), 0, 0);
            if (answer == platform::IDCANCEL)
                return;
            yes = answer == platform::IDYES;
        }
        viewTree_->CloseCompareMode(true, true);
        viewTree_->ResetStudyFormat(true, true, true);
        auto viewer = std::find_if(screen->viewers.begin(), screen->viewers.end(),
                                   [&](const auto& v) { return v->study != nullptr && v->study->id.GetKey() == key; });
        APatient* patient = nullptr;
        for (const auto& p : patients_->patients)
            if (viewer != screen->viewers.end() && p->FindStudy((*viewer)->study->id, nullptr) != nullptr)
                patient = p.get();
        // There is nothing to close, but a yes to the question is still honoured.
        if (viewer == screen->viewers.end() || patient == nullptr) {
            if (yes)
                platform::SendMessage(GetParentFrameHandle(), Rwm("RWM_OPEN_STUDY_FROM_STUDY_LIST"), 0, 0);
            return;
        }
        // For the last study the parent gets a command instead, and nothing is taken apart here.
        if (screen->GetViewerCount() < 2) {
            platform::SendMessage(GetParentFrameHandle(), WM_COMMAND, 32831, 0);
        } else {
            // Sent while the viewer is still in place, because the message carries its address.
            SendToParentFrame(2, reinterpret_cast<platform::LPARAM>(viewer->get()));
            // The viewer is moved out before its slot is erased, so that its study pointer can
            // still be read. It is then destroyed before the study it points to.
            std::unique_ptr<AViewer> removed = std::move(*viewer);
            screen->viewers.erase(viewer);
            screen->selectedViewerIndex = 0;
            AStudy* study = removed->study;
            removed.reset();
            auto owned = std::find_if(patient->studies.begin(), patient->studies.end(),
                                      [&](const auto& s) { return s.get() == study; });
            // Erasing the entry destroys the study, so its address must not be used after this.
            if (owned != patient->studies.end())
                patient->studies.erase(owned);
            if (!screen->viewers.empty())
                patient->SetActiveStudyByViewer(screen->viewers.front().get());
            screen->ResetViewers();
            screen->ResetLayout(4);
            screen->RenderToFrame(4, 1);
            if (!screen->viewers.empty())
                SendToParentFrame(0, 0);
            else
                platform::SendMessage(GetParentFrameHandle(), WM_COMMAND, 32831, 0);
        }
        // Comes after the close, so the study list opens when the study is already gone.
        if (yes)
            platform::SendMessage(GetParentFrameHandle(), Rwm("RWM_OPEN_STUDY_FROM_STUDY_LIST"), 0, 0);
        VQ_LOG(4, "Exit from  %s", kWhere);
    } catch (const std::exception& e) {
        LogFrameHangingException(kWhere, e);
    }
}

// Exchanges two windows of one viewer in the viewer's list, in the study's series list and in the
// sync set, if there is one, so that the three orders agree. A null argument or the same window
// twice does nothing.
void CImageFrame::SwapSeriesWindows(AViewer* viewer, AWindow* window, AWindow* other)
{
    try {
        if (viewer == nullptr || window == nullptr || other == nullptr || window == other || viewer->study == nullptr ||
            viewTree_ == nullptr)
            return;
        const int a = viewer->FindWindow(window);
        const int b = viewer->FindWindow(other);
        AStudy* study = viewer->study;
        const int sa = study->FindSeriesIndexOfWindow(window);
        const int sb = study->FindSeriesIndexOfWindow(other);
        // All four positions are known before the first swap, so a window missing from one list
        // leaves both lists untouched.
        if (a < 0 || b < 0 || sa < 0 || sb < 0)
            return;
        std::swap(viewer->windows[static_cast<std::size_t>(a)], viewer->windows[static_cast<std::size_t>(b)]);
        std::swap(study->series[static_cast<std::size_t>(sa)], study->series[static_cast<std::size_t>(sb)]);
        if (SyncViewerSet* set = Allscreens::FindSyncViewerSetByWindow(window, nullptr))
            set->SwapWindows(window, other);
        // The target is set in a copy, so the tree's own format parameters stay as they are.
        FormatParams params = viewTree_->params;
        params.target = viewer;
        viewTree_->ImageTool(113, &params);
    } catch (const std::exception& e) {
        LogFrameHangingException("CImageFrame::SwapSeriesWindows(AViewer* pViewer, AWindow* pWindow, AWindow* pDrop)",
                                 e);
    }
}

// Finds an open study on the first screen and, if wanted, its viewer. The result is null when none
// matches; viewerOut is written only on a match, so the caller should set it beforehand.
AStudy* CImageFrame::GetStudyByUID(const CObjID& id, AViewer** viewerOut)
{
    try {
        AScreen* screen = GetFirstScreen();
        if (screen == nullptr || patients_ == nullptr)
            return nullptr;
        // The server nick and the UID must match as well as the whole id, so the same study UID
        // from two servers counts as two studies.
        for (const auto& viewer : screen->viewers)
            if (viewer->study != nullptr && viewer->study->id.GetServerNick() == id.GetServerNick() &&
                viewer->study->id.GetUID() == id.GetUID() && viewer->study->id == id) {
                if (viewerOut != nullptr)
                    *viewerOut = viewer.get();
                return viewer->study;
            }
    } catch (const std::exception& e) {
        LogFrameHangingException("CImageFrame::GetStudyByUID(CObjID uid, AViewer** ppViewer)", e);
    }
    return nullptr;
}
