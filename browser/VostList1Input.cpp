// The study list's input: the hit test of a click, single and double clicks, panning, wheel and
// arrow scrolling, the comparison tooltips and what each gesture asks of the monitor frames.

#include "browser/DragTracker.h"
#include "browser/FrameLink.h"
#include "browser/StudyListOwner.h"
#include "browser/VostList1.h"
#include "cache/DownloadTables.h"
#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "foundation/LastActivity.h"
#include "foundation/Log.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/UtilitiesStudies.h"
#include "platform/Notice.h"
#include "platform/Window.h"
#include "platform/ui/WaitCursor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdio>

namespace {

// The message number is known at run time, not at compile time, which is why the handlers compare
// messages in if chains; a switch needs constant case labels.
platform::UINT Rwm(const char* name)
{
    return platform::RegisterMessage(name);
}

// Just the address travels in the message and no ownership goes with it, so the object must live
// until the receiver is done with it.
template <class T>
platform::LPARAM Param(T* pointer)
{
    return reinterpret_cast<platform::LPARAM>(pointer);
}

bool CtrlDown(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ControlModifier);
}

// The area a record answers to: its selected look's while selected (when it has one).
bool HitsRecord(const CS_item& item, const QPoint& point, QRect& area, platform::UINT& message, bool& throughLook)
{
    // A record that isn't clickable gives no hit, whatever areas it has. On a miss `area` and
    // `message` keep their old values, so callers must look at the result first.
    if (!item.clickable)
        return false;
    throughLook = false;
    // While a record with a selected look is selected, the look's area alone decides. A point
    // inside the record's own area but outside the look's is a miss, with no fallback.
    if (item.selected && item.selectedLook) {
        if (!item.selectedLook->selectableArea || !item.selectedLook->selectableArea->contains(point))
            return false;
        area = *item.selectedLook->selectableArea;
        message = item.selectedLook->clickMessage;
        throughLook = true;
        return true;
    }
    // A selected record without a look stops answering unless it is sticky; a sticky one can be
    // hit again, which getItemRectFromPoint needs to toggle it off.
    if (item.selected && !item.sticky)
        return false;
    if (!item.selectableArea || !item.selectableArea->contains(point))
        return false;
    area = *item.selectableArea;
    message = item.clickMessage;
    return true;
}

}  // namespace

// Asks the frame each time instead of keeping a flag. Without a frame SendToFrame gives 0, which
// counts as not searching, so input still works.
bool CVostList1::IsSearching() const
{
    return SendToFrame("RWM_IS_SEARCHING_NOW_MSG") != 0;
}

// Returns the frame's answer. The 0 for a missing owner or frame looks the same as an answer of 0,
// so callers that need to know the difference must check the frame themselves.
platform::LRESULT CVostList1::SendToFrame(const char* message, platform::WPARAM wParam, platform::LPARAM lParam) const
{
    FrameLink* frame = owner_ != nullptr ? owner_->GetFrame() : nullptr;
    if (frame == nullptr)
        return 0;
    return platform::SendMessage(frame->GetWindowHandle(), Rwm(message), wParam, lParam);
}

// Unlike SendToFrame this queues the message and gives no answer, so pointers to local objects
// must not go through it.
void CVostList1::PostToFrame(const char* message, platform::WPARAM wParam, platform::LPARAM lParam) const
{
    FrameLink* frame = owner_ != nullptr ? owner_->GetFrame() : nullptr;
    if (frame != nullptr)
        platform::PostMessage(frame->GetWindowHandle(), Rwm(message), wParam, lParam);
}

std::unique_ptr<CFrameWndArray> CVostList1::AskSelectedFrames() const
{
    // The frame's answer is a new array released into the result; it is ours from here.
    return std::unique_ptr<CFrameWndArray>(
        reinterpret_cast<CFrameWndArray*>(SendToFrame("RWM_MONITOR_GET_SELECTED_MSG")));
}

// An owner in CD export mode counts as offline, so the download requests guarded by this test are
// not sent there.
bool CVostList1::IsOnLine() const
{
    return owner_ != nullptr && owner_->IsOnLine() && !owner_->IsCDExportMode();
}

// Tries the records' click areas first, then the progress circles and, for a double click, the
// header bands. A record hit also posts its message to the list's window; circle and band hits are
// just returned to the caller. `rect` is empty afterwards when nothing was hit, and HandleClick
// relies on that to start panning.
platform::UINT CVostList1::getItemRectFromPoint(QRect* rect, const QPoint* point, int clickType, CS_item** hit,
                                                bool select)
{
    if (rect == nullptr || point == nullptr)
        return 0;
    CS_item* found = nullptr;
    CS_item* top = nullptr;
    QRect area;
    platform::UINT message = 0;
    bool throughLook = false;
    UpdateHitBounds();
    for (std::size_t index = 0; index < items_.size(); ++index) {
        const auto& item = items_[index];
        if (!item || !hitBounds_[index].contains(*point))
            continue;
        if (HitsRecord(*item, *point, area, message, throughLook)) {
            // With a drag start on a no-drag record `found` stays null, so the caller sees no
            // record here and mouseMoveEvent pans instead, unless a progress circle lies under the
            // point.
            if (clickType == 1 && item->noDrag)
                break;
            found = top = item.get();
            break;
        }
        // Set when a drag start meets a no-drag child: the remaining children of this block are
        // given up, and the search goes on with the next block.
        bool next = false;
        for (const auto& child : item->children) {
            if (!child || !HitsRecord(*child, *point, area, message, throughLook))
                continue;
            if (clickType == 1 && child->noDrag) {
                next = true;
                break;
            }
            found = child.get();
            top = item.get();
            break;
        }
        if (found != nullptr || next)
            continue;
    }
    // A no-drag top-level hit ends the search; so does a found record.
    if (found != nullptr) {
        *rect = area;
        if (message != 0) {
            // The study travels as its key: the list may be rebuilt before the post is handled.
            const AStudy* study = found->study != nullptr ? found->study : top->study;
            // A child without a study of its own uses that of its block. When neither has one the
            // key is empty, and OnExpandMoreStudy drops an empty key.
            auto key = std::make_unique<std::string>(study != nullptr ? study->id.GetKey() : std::string());
            platform::PostMessage(Handle(), message, static_cast<platform::WPARAM>(controlId_), std::move(key));
            infoWindow_.Destroy();
        }
        if (select) {
            // Selecting an already selected record leaves it selected unless it is both sticky and
            // allowed to toggle; an unselected one becomes selected.
            if (found->selected) {
                if (found->sticky && found->toggleAllowed)
                    found->selected = false;
            } else {
                found->selected = true;
            }
        }
        if (hit != nullptr)
            *hit = found;
        return message;
    }
    // Reached when no record area took the point. The circle is tested before the band of the same
    // block, so a double click on a circle inside the band is a circle hit.
    for (const auto& item : items_) {
        if (!item)
            continue;
        if (item->progressCircle && item->progressCircle->contains(*point) && item->study != nullptr) {
            StudyDownloadedState state;
            // The circle answers just while a download state other than -1 is known for the study
            // and that state belongs to the server the study comes from.
            if (FindStudyDownloadedState(item->study->id.GetKey(), state) && state.state != -1 &&
                state.cacheText == item->study->id.GetServerNick()) {
                // Reports the child that opens the study, if the block has one, so that the caller
                // selects that child; otherwise the top-level record stands in.
                CS_item* target = item.get();
                for (const auto& child : item->children)
                    if (child && child->clickMessage == Rwm("RWM_SHOWSTUDY_MORE_STUDY_MSG")) {
                        target = child.get();
                        break;
                    }
                if (hit != nullptr)
                    *hit = target;
                *rect = *item->progressCircle;
                return Rwm("RWM_CIRCULAR_GRAPH_MSG");
            }
        }
        if (clickType == 3 && item->headerBand && item->headerBand->contains(*point)) {
            if (hit != nullptr)
                *hit = item.get();
            *rect = *item->headerBand;
            return Rwm("RWM_STUDY_HEADER_MSG");
        }
    }
    *rect = QRect();
    LogWrite(4, false, __FILE__, __LINE__, "\ngetItemRectFromPoint SetRectEmpty..%d %d", point->x(), point->y());
    return 0;
}

// Areas move with a layout pass, so the pass counter tells whether the bounds are stale.
// hitBoundsPass_ starts at -1 and the counter at 0, which makes the first call build them. The
// size check catches records added or removed since, and keeps hitBounds_[index] in range for the
// hit test.
void CVostList1::UpdateHitBounds()
{
    if (hitBoundsPass_ == layoutPasses_ && hitBounds_.size() == items_.size())
        return;
    hitBounds_.assign(items_.size(), QRect());
    const auto add = [](QRect& bounds, const CS_item* item) {
        if (item == nullptr)
            return;
        // Both the record's own area and its look's go in, because HitsRecord picks between them
        // by the selected flag, and that flag can change without a layout pass.
        if (item->selectableArea)
            bounds |= *item->selectableArea;
        if (item->selectedLook && item->selectedLook->selectableArea)
            bounds |= *item->selectedLook->selectableArea;
    };
    for (std::size_t index = 0; index < items_.size(); ++index) {
        const CS_item* item = items_[index].get();
        if (item == nullptr)
            continue;
        // A block without any area keeps a null rectangle, which contains no point, so the hit
        // test skips it.
        QRect bounds;
        add(bounds, item);
        for (const auto& child : item->children)
            add(bounds, child.get());
        // One pixel more: an area's right and bottom edges belong to it.
        hitBounds_[index] = bounds.isNull() ? QRect() : bounds.adjusted(0, 0, 1, 1);
    }
    hitBoundsPass_ = layoutPasses_;
}

// An export frame may be a target just on its own. Two targets of which one is exporting give the
// message and false; a single exporting target gives true. No targets, or none exporting, gives
// true with `addToDicom` false.
bool CVostList1::CheckDicomDirMode(const CFrameWndArray* targets, bool& addToDicom)
{
    addToDicom = false;
    if (targets == nullptr)
        return true;
    FrameLink* exporting = nullptr;
    for (FrameLink* frame : *targets)
        if (frame != nullptr && frame->IsCDExportMode())
            exporting = frame;
    if (exporting == nullptr)
        return true;
    if (targets->size() > 1) {
        platform::MessageBox("You can't open series and export them to CD/DVD at the same time!", "Information",
                             platform::MB_OK | platform::MB_ICONINFORMATION);
        return false;
    }
    // Studies and series go to the DICOMDIR when the exporting frame is another one than the
    // list's own; for the own frame the normal send is used.
    addToDicom = exporting != (owner_ != nullptr ? owner_->GetFrame() : nullptr);
    return true;
}

// Takes the key that getItemRectFromPoint posted. TakePayload hands over ownership, so the string
// is freed on every return path, including the early ones.
platform::LRESULT CVostList1::OnExpandMoreStudy(platform::LPARAM studyKey)
{
    try {
        const std::unique_ptr<std::string> key = platform::TakePayload<std::string>(studyKey);
        if (key == nullptr || key->empty() || patient_ == nullptr)
            return 0;
        // Nothing is asked of the frame when the settings load all studies anyway, or while the
        // left button is still held, which may be the start of a drag.
        if ((gDataFromINI != nullptr && gDataFromINI->LoadAllStudies.load()) ||
            QGuiApplication::mouseButtons().testFlag(Qt::LeftButton))
            return 0;
        // Only a study the shown patient still holds reaches the frame.
        AStudy* study = patient_->FindStudy(CObjID(*key), nullptr);
        if (study != nullptr)
            SendToFrame("RWM_CHECK_FOR_STUDY_MSG", 0, Param(study));
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::OnExpandMoreStudy: %s\n", e.what());
    }
    return 0;
}

void CVostList1::mousePressEvent(QMouseEvent* event)
{
    try {
        if (event->button() == Qt::RightButton) {
            BufferedScrollArea::mousePressEvent(event);
            if (IsSearching())
                return;
            // Click areas are stored in content co-ordinates, so the scroll offset is added to the
            // pointer's position before any hit test. With the list scrolled by 200, a press at
            // window y 30 tests content y 230.
            const QPoint content = event->position().toPoint() + ScrollOffset();
            const CS_item* record = getItemFromPoint(content, false);
            // A right click on a header band outside the record areas still finds the block, so
            // its study information can be shown.
            for (std::size_t i = 0; record == nullptr && i < items_.size(); ++i)
                if (items_[i] && items_[i]->headerBand && items_[i]->headerBand->contains(content))
                    record = items_[i].get();
            // The information window is placed in the list's window co-ordinates, so the scroll
            // offset must not be in this point.
            const QPoint at = viewport()->mapTo(this, event->position().toPoint());
            ShowItemInformation(record, &at);
            event->accept();
            return;
        }
        if (event->button() != Qt::LeftButton || IsSearching())
            return;
        const QPoint point = event->position().toPoint() + ScrollOffset();
        // Kept in content co-ordinates. mouseMoveEvent uses it to find what a drag picked up and
        // to measure how far panning has gone.
        pressPoint_ = point;
        ClearBufferValid();
        panning_ = dragHandled_ = false;
        QRect area;
        CS_item* hit = nullptr;
        // The hit test posts the hit record's message already on the press. `select` is false
        // because the selection changes on release, in HandleClick.
        const platform::UINT message = getItemRectFromPoint(&area, &point, 2, &hit, false);
        // The report, order and key image links get a pressed state; it is set before
        // InvalidateList so that the coming layout finds it.
        if (hit != nullptr && (message == Rwm("RWM_SHOW_REPORT_MSG") || message == Rwm("RWM_SHOW_ORDER_MSG") ||
                               message == Rwm("RWM_SHOWKEY_MORE_STUDY_MSG")))
            hit->pressed = true;
        InvalidateList();
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::OnLButtonDown: %s\n", e.what());
    }
}

void CVostList1::mouseReleaseEvent(QMouseEvent* event)
{
    try {
        if (event->button() != Qt::LeftButton || IsSearching())
            return;
        HandleClick(event->position().toPoint() + ScrollOffset(), event->modifiers());
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__,
                 "Exception in void CVostList1::OnLButtonUp(UINT nFlags, CPoint point) %s", e.what());
    }
}

// Does the work of a single click: hit test, selection, then the action of a link. Besides the
// release handler, HandleDoubleClick calls it for report and order links, and mouseMoveEvent calls
// it to select a record about to be dragged, so it must not depend on a real button release.
void CVostList1::HandleClick(const QPoint& point, Qt::KeyboardModifiers modifiers)
{
    if (owner_ != nullptr)
        owner_->ClearEnsureVisibleStudyKey();
    pressPoint_ = point;
    ClearBufferValid();
    // Resets the drag state; mouseMoveEvent has to set dragHandled_ again after calling this
    // method.
    dragHandled_ = panning_ = false;
    QRect area;
    CS_item* hit = nullptr;
    const platform::UINT message = getItemRectFromPoint(&area, &point, 2, &hit, false);
    // The selection is updated before the messages below, as GetFirstSelectedStudy is read for the
    // cache information afterwards.
    SelectCSItem(hit, modifiers);
    PostToFrame("RWM_STUDY_LIST_SELECTION_CHANGED_MSG");
    if (area.isEmpty()) {
        panning_ = true;
    } else {
        FrameLink* frame = owner_ != nullptr ? owner_->GetFrame() : nullptr;
        // When online, a batch with the fetching step is handed to the frame first; StartBatch may
        // give none, and then no fetch is queued. The show message is sent either way, so offline
        // the frame is still asked to show the file.
        const auto linkAction = [&](FrameCommandKind step, const char* show) {
            AStudy* study = getItemStudyFromRect(&area);
            if (study == nullptr)
                return;
            if (IsOnLine() && frame != nullptr) {
                if (std::unique_ptr<FrameCommandBatch> batch = frame->StartBatch(study)) {
                    batch->Append(step);
                    frame->HandOverBatch(std::move(batch));
                }
            }
            SendToFrame(show, static_cast<platform::WPARAM>(controlId_), Param(study));
        };
        if (message == Rwm("RWM_SHOW_REPORT_MSG")) {
            linkAction(FrameCommandKind::GetReportFile, "RWM_SHOW_REPORT_MSG");
        } else if (message == Rwm("RWM_SHOW_ORDER_MSG")) {
            linkAction(FrameCommandKind::GetOrderFile, "RWM_SHOW_ORDER_MSG");
        } else if (message == Rwm("RWM_SHOWKEY_MORE_STUDY_MSG")) {
            ShowKeyImages(getItemStudyFromRect(&area), CtrlDown(modifiers));
        } else if (message == Rwm("RWM_VIEW_ALL_STUDIES_MSG")) {
            SendToFrame("RWM_VIEW_ALL_STUDIES_MSG", static_cast<platform::WPARAM>(controlId_), 0);
        }
        // Sent after any hit, not just a link. The study is null when the owner has none selected
        // or when there is no owner.
        SendToFrame("RWM_UPDATE_CACHE_GLOB_INFO_MSG", 0,
                    Param(owner_ != nullptr ? owner_->GetFirstSelectedStudy() : nullptr));
    }
    InvalidateList();
}

// Shows the key images in the first selected frame. A study whose series are loaded is shown
// directly; otherwise a batch on the list's own frame loads the study's parts and ends with the
// display step.
void CVostList1::ShowKeyImages(AStudy* study, bool ctrl)
{
    if (study == nullptr)
        return;
    std::unique_ptr<CFrameWndArray> frames = AskSelectedFrames();
    if (!frames || frames->empty() || frames->front() == nullptr)
        return;
    FrameLink* target = frames->front();
    FrameLink* own = owner_ != nullptr ? owner_->GetFrame() : nullptr;
    if (study->SeriesLoaded) {
        if (IsOnLine())
            platform::SendMessage(target->GetWindowHandle(), Rwm("RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG"), 0,
                                  Param(study));
        // Another frame in export mode can't take key images, so the user is told instead. The
        // list's own frame is let through even when it is exporting.
        if (target->IsCDExportMode() && target != own) {
            platform::MessageBox("Can't show key images on CD/DVD export window!", "Information",
                                 platform::MB_OK | platform::MB_ICONINFORMATION);
        } else {
            platform::SendMessage(target->GetWindowHandle(), Rwm("RWM_DISPLAY_STUDY_KEY_IMAGES_MSG"), ctrl ? 1 : 0,
                                  Param(study));
            target->KeepPatientCopy(study->patient);
        }
        return;
    }
    FrameLink* frame = own;
    if (frame == nullptr)
        return;
    std::unique_ptr<FrameCommandBatch> batch = frame->StartBatch(study);
    if (!batch)
        return;
    // The study's data and the updates are appended before the display step, which needs them.
    // Keep the display step last when adding to this list.
    for (FrameCommandKind step :
         {FrameCommandKind::GetStudyGlobB, FrameCommandKind::UpdateThumbnails, FrameCommandKind::UpdateKeyObjects,
          FrameCommandKind::UpdatePSObjects, FrameCommandKind::UpdateStructuredReports,
          FrameCommandKind::UpdateAttachements, FrameCommandKind::GetReportFile, FrameCommandKind::GetOrderFile})
        batch->Append(step);
    // The batch is handed over after its last step is in; the unique_ptr is moved, so `batch`
    // can't be used after that.
    batch->AppendDisplayKeyImages(target, false);
    frame->HandOverBatch(std::move(batch));
}

void CVostList1::mouseDoubleClickEvent(QMouseEvent* event)
{
    try {
        if (event->button() != Qt::LeftButton || IsSearching())
            return;
        HandleDoubleClick(event->position().toPoint() + ScrollOffset(), event->modifiers());
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::OnLButtonDblClk(UINT nFlags, CPoint point) %s",
                 e.what());
    }
}

// Qt delivers press, release, double click, release, so HandleClick has normally run before this
// and runs again afterwards. This method therefore handles what a second click adds: opening
// studies and series, and starting downloads.
void CVostList1::HandleDoubleClick(const QPoint& point, Qt::KeyboardModifiers modifiers)
{
    if (owner_ != nullptr)
        owner_->ClearEnsureVisibleStudyKey();
    QRect area;
    CS_item* hit = nullptr;
    // Click type 3 lets header bands be hit, and `select` makes the hit record selected here. The
    // call after it clears the others but keeps this one.
    const platform::UINT message = getItemRectFromPoint(&area, &point, 3, &hit, true);
    unSelectCSItems(hit);
    ClearBufferValid();
    InvalidateList();
    if (hit == nullptr)
        return;
    const bool ctrl = CtrlDown(modifiers);
    FrameLink* own = owner_ != nullptr ? owner_->GetFrame() : nullptr;
    // For these two links a double click acts as a single click, with the hit test run again
    // inside HandleClick.
    if (message == Rwm("RWM_SHOW_REPORT_MSG") || message == Rwm("RWM_SHOW_ORDER_MSG")) {
        HandleClick(point, modifiers);
        return;
    }
    if (message == Rwm("RWM_CLOSE_ORDER_MSG")) {
        SendToFrame("RWM_CLOSE_ORDER_MSG", static_cast<platform::WPARAM>(controlId_), 0);
        return;
    }
    if (message == Rwm("RWM_SHOWKEY_MORE_STUDY_MSG")) {
        AStudy* study = getItemStudyFromRect(&area);
        if (study == nullptr)
            return;
        std::unique_ptr<CFrameWndArray> frames = AskSelectedFrames();
        // No answer and an empty answer are treated alike: the own frame takes the place of the
        // selection. It can be null too, hence the check of front() below.
        if (!frames)
            frames = std::make_unique<CFrameWndArray>();
        if (frames->empty())
            frames->push_back(own);
        if (IsOnLine() && frames->front() != nullptr)
            platform::SendMessage(frames->front()->GetWindowHandle(), Rwm("RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG"), 0,
                                  Param(study));
        return;
    }
    // The hit test has already posted these messages to the list's window, so there is nothing
    // left to do or to send to the frame.
    if (message == Rwm("RWM_EXPAND_MORE_STUDY_MSG") || message == Rwm("RWM_COLLAPSE_MORE_STUDY_MSG"))
        return;
    if (message == Rwm("RWM_CIRCULAR_GRAPH_MSG")) {
        AStudy* study = GetItemStudy(hit);
        if (study == nullptr || !IsOnLine())
            return;
        std::vector<ASeries*> series;
        for (const auto& one : study->series)
            if (one)
                series.push_back(one.get());
        // A negative warning setting turns the size check off. Otherwise a nonzero answer from the
        // check cancels the download.
        if (gDataFromINI != nullptr && gDataFromINI->LargeImagesDownloadingWarning.load() >= 0 && !series.empty() &&
            CUtilities::CheckSeriesDownloadSize(this, series) != 0)
            return;
        // The kind is the outer loop, so all series are requested with 5 before any with 6. For
        // series A and B the order is A5, B5, A6, B6.
        for (int kind : {5, 6})
            for (ASeries* one : series)
                SendToFrame("RWM_GET_SERIES_DICOM_FILES_MSG", static_cast<platform::WPARAM>(kind), Param(one));
        return;
    }
    // A double click on the header band opens the study just like one on the study record, when
    // frames are selected.
    const bool studyMessage = message == Rwm("RWM_SHOWSTUDY_MORE_STUDY_MSG") || message == Rwm("RWM_STUDY_HEADER_MSG");
    const bool seriesMessage = message == Rwm("RWM_SHOWSERIES_MORE_STUDY_MSG");
    std::unique_ptr<CFrameWndArray> frames = AskSelectedFrames();
    if (frames && !frames->empty()) {
        bool addToDicom = false;
        if (!CheckDicomDirMode(frames.get(), addToDicom))
            return;
        if (studyMessage) {
            AStudy* study = getItemStudyFromRect(&area);
            if (study == nullptr)
                return;
            if (addToDicom)
                SendToFrame("RWM_SEND_STUDY_TO_DICOMDIR_MSG", reinterpret_cast<platform::WPARAM>(study),
                            Param(frames->front()));
            else
                SendToFrame("RWM_SEND_STUDY_TO_FRAMES_MSG", reinterpret_cast<platform::WPARAM>(study),
                            Param(frames.get()));
        } else if (seriesMessage) {
            ASeries* series = getItemSeriesFromRect(&area);
            if (series == nullptr)
                return;
            // The receiver gets the address of this local array, so the message has to be sent and
            // not posted.
            CASeriesArray one{series};
            if (addToDicom)
                SendToFrame("RWM_SEND_SERIES_TO_DICOMDIR_MSG", reinterpret_cast<platform::WPARAM>(&one),
                            Param(frames->front()));
            else
                SendToFrame("RWM_SEND_SERIES_TO_FRAMES_MSG", reinterpret_cast<platform::WPARAM>(&one),
                            Param(frames.get()));
        }
        return;
    }
    if (message == Rwm("RWM_SHOWSTUDY_MORE_STUDY_MSG")) {
        AStudy* study = getItemStudyFromRect(&area);
        if (study == nullptr)
            return;
        CFrameWndArray ownOnly{own};
        const platform::ui::WaitCursor wait;
        SendToFrame("RWM_SEND_STUDY_TO_FRAMES_MSG", reinterpret_cast<platform::WPARAM>(study), Param(&ownOnly));
    } else if (seriesMessage) {
        ASeries* series = getItemSeriesFromRect(&area);
        // A nonzero answer means the series isn't to be displayed from here. The 2 goes with a
        // series pointer; Drop sends 1 with a study pointer.
        if (series == nullptr || SendToFrame("RWM_NOTIFY_OPEN_SERIES_MSG", 2, Param(series)) != 0)
            return;
        const platform::ui::WaitCursor wait;
        SendToFrame("RWM_DISPLAY_SERIES_MSG", ctrl ? 1 : 0, Param(series));
        if (IsOnLine())
            SendToFrame("RWM_GET_SERIES_DICOM_FILES_MSG", 3, Param(series));
    }
}

void CVostList1::mouseMoveEvent(QMouseEvent* event)
{
    try {
        // Any pointer movement counts as activity, so this comes before the button test; it is
        // skipped when no idle logout time is set.
        if (gIdleLogoutSeconds.load() > 0)
            CVostViewAppActivity::SetLastActivityTime();
        if (!event->buttons().testFlag(Qt::LeftButton) || IsSearching())
            return;
        const QPoint point = event->position().toPoint() + ScrollOffset();
        // The first move with the button down decides between dragging a record and panning and
        // sets dragHandled_. Later moves come here and do nothing unless the decision was panning.
        if (dragHandled_) {
            if (!panning_)
                return;
            // Window co-ordinates: the content moves under the pointer while panning.
            const int dy = (pressPoint_ - ScrollOffset()).y() - event->position().toPoint().y();
            // Positive `dy` means the pointer went up and the content has to scroll down. Pressed
            // at content y 500 with scroll 200, the point was at window y 300; the pointer now at
            // 280 gives 20, so the list scrolls to 220.
            QScrollBar* bar = verticalScrollBar();
            const int end = bar->value() + bar->pageStep();
            const int range = bar->maximum() + bar->pageStep();
            // Steps under 10 pixels are dropped, but the press point stays as it was, so slow
            // movement adds up until it reaches 10.
            if (dy == 0 || (bar->value() == 0 && dy < 0) || (end > range && end + dy > range) || std::abs(dy) < 10)
                return;
            ScrollByPixels(dy);
            // `point` was computed with the old scroll offset, so adding `dy` gives the content
            // point now under the pointer. In the example above that is 480 + 20 = 500, and the
            // next difference starts from 0.
            pressPoint_ = point + QPoint(0, dy);
            ClearBufferValid();
            InvalidateList();
            return;
        }
        ClearBufferValid();
        dragHandled_ = true;
        QRect area;
        CS_item* hit = nullptr;
        // The hit test uses the place of the press, not the pointer's present place, so a quick
        // move still drags the record it started on. The copy is needed because HandleClick
        // overwrites pressPoint_.
        const QPoint press = pressPoint_;
        const platform::UINT message = getItemRectFromPoint(&area, &press, 1, &hit, false);
        if (hit == nullptr) {
            panning_ = true;
            return;
        }
        // An unselected record is selected first, since Drop collects the selected series and not
        // the one under the pointer. A record that is already selected keeps a multiple selection
        // intact.
        if (!hit->selected)
            HandleClick(point, event->modifiers());
        dragHandled_ = true;
        CDragTracker tracker;
        FrameLink* own = owner_ != nullptr ? owner_->GetFrame() : nullptr;
        if (!tracker.Track(this, own, 0, nullptr)) {
            LogWrite(4, false, __FILE__, __LINE__, "\nTrack failed %d %d", press.x(), press.y());
            return;
        }
        // The modifiers are read after the tracking is over, so Ctrl counts as it is at the drop
        // and not as it was at the start.
        Drop(tracker, message, area, CtrlDown(QGuiApplication::keyboardModifiers()));
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__,
                 "Exception in void CVostList1::OnMouseMove(UINT nFlags, CPoint point) %s", e.what());
    }
}

// Finishes a drag in one of two ways. Without target frames, a drop inside the patient view opens
// the study or series in the list's own frame; with targets, the data goes to them or to a
// DICOMDIR. Messages other than the study and series ones do nothing.
void CVostList1::Drop(const CDragTracker& tracker, platform::UINT message, const QRect& area, bool ctrl)
{
    const bool studyDrag = message == Rwm("RWM_SHOWSTUDY_MORE_STUDY_MSG");
    const bool seriesDrag = message == Rwm("RWM_SHOWSERIES_MORE_STUDY_MSG");
    const CFrameWndArray* frames = tracker.Frames();
    if (frames == nullptr || frames->empty()) {
        // A drop outside the patient view is ignored. If its rectangle can't be had, the exception
        // is logged and the drop is ignored as well.
        try {
            if (owner_ == nullptr || !owner_->GetPatientViewScreenRect().contains(tracker.LastPoint()))
                return;
        } catch (const std::exception&) {
            LogWrite(4, false, __FILE__, __LINE__,
                     "\nCVostList1::OnMouseMove (Check if the point fits in the patient list)");
            return;
        }
        if (studyDrag) {
            AStudy* study = getItemStudyFromRect(&area);
            // The frame is notified before anything is shown, and a nonzero answer stops both the
            // display and the download.
            if (study == nullptr || SendToFrame("RWM_NOTIFY_OPEN_SERIES_MSG", 1, Param(study)) != 0)
                return;
            SendToFrame("RWM_DISPLAY_STUDY_MSG", ctrl ? 1 : 0, Param(study));
            if (IsOnLine())
                SendToFrame("RWM_GET_STUDY_DICOM_FILES_MSG", 0, Param(study));
        } else if (seriesDrag) {
            Position position = 0;
            // The series are collected before the first message goes out, so the walk over the
            // records is finished before the frame can react to anything.
            std::vector<ASeries*> selected;
            for (CS_item* item = GetFirstCSItem(position); item != nullptr; item = GetNextCSItem(position))
                if (item->selected && item->series != nullptr)
                    selected.push_back(item->series);
            for (ASeries* series : selected) {
                // When online, an answer of 0 displays the series and asks for its files with 0
                // and then 1; an answer of 1 does nothing; another answer, such as 2, skips the
                // display but still asks with 1.
                const platform::LRESULT answer = SendToFrame("RWM_NOTIFY_OPEN_SERIES_MSG", 2, Param(series));
                if (answer == 0) {
                    SendToFrame("RWM_DISPLAY_SERIES_MSG", ctrl ? 1 : 0, Param(series));
                    if (IsOnLine())
                        SendToFrame("RWM_GET_SERIES_DICOM_FILES_MSG", 0, Param(series));
                }
                if (IsOnLine() && answer != 1)
                    SendToFrame("RWM_GET_SERIES_DICOM_FILES_MSG", 1, Param(series));
            }
        }
        return;
    }
    bool addToDicom = false;
    if (!CheckDicomDirMode(frames, addToDicom))
        return;
    if (studyDrag) {
        AStudy* study = getItemStudyFromRect(&area);
        if (study == nullptr)
            return;
        const platform::ui::WaitCursor wait;
        if (addToDicom)
            SendToFrame("RWM_SEND_STUDY_TO_DICOMDIR_MSG", reinterpret_cast<platform::WPARAM>(study),
                        Param(frames->front()));
        else
            SendToFrame("RWM_SEND_STUDY_TO_FRAMES_MSG", reinterpret_cast<platform::WPARAM>(study), Param(frames));
    } else if (seriesDrag) {
        CASeriesArray series;
        Position position = 0;
        // The whole selection travels, not just the record that was grabbed. Series marked no-drag
        // are left out, and if nothing remains no message is sent.
        for (CS_item* item = GetFirstCSItem(position); item != nullptr; item = GetNextCSItem(position))
            if (item->selected && item->series != nullptr && !item->noDrag)
                series.push_back(item->series);
        if (series.empty())
            return;
        if (addToDicom) {
            SendToFrame("RWM_SEND_SERIES_TO_DICOMDIR_MSG", reinterpret_cast<platform::WPARAM>(&series),
                        Param(frames->front()));
        } else {
            const platform::ui::WaitCursor wait;
            SendToFrame("RWM_SEND_SERIES_TO_FRAMES_MSG", reinterpret_cast<platform::WPARAM>(&series), Param(frames));
        }
    }
}

// The scroll bar limits the new value to its range, so the information window is moved by the real
// change and not by `dy`. At value 30 a `dy` of -50 ends at 0, and the window moves down by 30.
void CVostList1::ScrollByPixels(int dy)
{
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + dy);
    // The information window moves with the content it points at.
    if (QWidget* info = infoWindow_.Window(); info != nullptr && info->parentWidget() == this)
        info->move(info->pos() - QPoint(0, bar->value() - before));
}

void CVostList1::wheelEvent(QWheelEvent* event)
{
    try {
        // Accepted even while searching, so the wheel event doesn't go on to a parent widget and
        // scroll that instead.
        event->accept();
        if (IsSearching())
            return;
        // Qt reports a turn away from the user as positive, which must lower the scroll value. The
        // delta is used as pixels: a usual notch of 120 scrolls 120 pixels.
        ScrollByPixels(-event->angleDelta().y());
        ClearBufferValid();
        InvalidateList();
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::OnMouseWheel: %s\n", e.what());
    }
}

void CVostList1::keyPressEvent(QKeyEvent* event)
{
    try {
        if (IsSearching())
            return;
        ClearBufferValid();
        QScrollBar* bar = verticalScrollBar();
        switch (event->key()) {
        // The left and right arrows are swallowed here, so the base class gets no chance to act on
        // them.
        case Qt::Key_Left:
        case Qt::Key_Right: return;
        case Qt::Key_Down:
            if (bar->value() + bar->pageStep() <= bar->maximum() + bar->pageStep() && bar->value() < bar->maximum())
                ScrollByPixels(50);
            return;
        case Qt::Key_Up:
            // Near an end the step of 50 is shortened by the scroll bar: from value 30 the up
            // arrow goes to 0. Going through ScrollByPixels keeps the information window with its
            // content.
            if (bar->value() != 0)
                ScrollByPixels(-50);
            return;
        default: BufferedScrollArea::keyPressEvent(event);
        }
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::OnKeyDown: %s\n", e.what());
    }
}

void CVostList1::keyReleaseEvent(QKeyEvent* event)
{
    if (IsSearching())
        return;
    BufferedScrollArea::keyReleaseEvent(event);
}

// Unlike HitsRecord this looks at the records' own areas and ignores selection, selected looks and
// the clickable flag, so a tooltip also works over a selected record. A top-level record comes
// before its children.
const CS_item* CVostList1::RecordAt(const QPoint& point) const
{
    for (const auto& item : items_) {
        if (!item)
            continue;
        if (item->selectableArea && item->selectableArea->contains(point))
            return item.get();
        for (const auto& child : item->children)
            if (child && child->selectableArea && child->selectableArea->contains(point))
                return child.get();
    }
    return nullptr;
}

std::string CVostList1::ToolTipTextAt(const QPoint& contentPoint) const
{
    const AStudy* study = GetItemStudy(RecordAt(contentPoint));
    // GetItemStudy is given a null record when the point hits nothing; that case, and a study
    // without a comparison entry, give an empty string and so no tip.
    if (study == nullptr || study->Comparison.empty())
        return {};
    std::string id;
    std::string name;
    std::string sex;
    std::string birthDate;
    CUtilities::GetPatientDemographics(study->patient, study, id, name, sex, birthDate);
    const CFacility facility = CUtilities::GetStudyFacility(study);
    // The facility's second name is preferred; its plain name is used when the second one is
    // empty.
    const std::string site = !facility.GetSecondName().empty() ? facility.GetSecondName() : facility.GetName();
    return "Name:  " + name + "\nDOB:     " + birthDate + "\nID:         " + id + "\nfrom Site " + site;
}

std::string CVostList1::ToolTipAt(const QPoint& contentPoint) const
{
    return ToolTipTextAt(contentPoint);
}
