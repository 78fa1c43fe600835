// The scout-line service: linked-window records, link groups, and the scout lines, parallel
// slices, acquisition times and manual offsets that keep the linked windows in step with the
// reference window.

#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "imaging/C3dClass.h"
#include "display/ScoutLinks.h"
#include "foundation/StringUtils.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The live services (normally one); a window being destroyed leaves all of them.
std::vector<AScoutLines*>& LiveServices()
{
    static std::vector<AScoutLines*> services;
    return services;
}

AStudy* StudyOf(const AWindow* window)
{
    return window != nullptr && window->viewer != nullptr ? window->viewer->study : nullptr;
}

int LinkTypeOf(const AWindow* window)
{
    const AStudy* study = StudyOf(window);
    return study != nullptr ? study->LinkType : 0;
}

AImage* ImageAt(const AWindow* window, int index)
{
    if (window == nullptr || index < 0 || index >= window->GetCellCount())
        return nullptr;
    return window->cells[static_cast<std::size_t>(index)]->GetImage();
}

// The image's attributes, loading them when they are not known yet.
bool EnsureMetaInfo(AImage* image)
{
    return image != nullptr && (image->IsMetaInfoLoaded() || image->LoadImageMetaInfo(false));
}

void SetLine(double* line, double x1, double y1, double x2, double y2)
{
    line[0] = x1;
    line[1] = y1;
    line[2] = x2;
    line[3] = y2;
}

void CopyLine(double* to, const double* from)
{
    std::copy(from, from + 4, to);
}

// Where the line crosses y = 0, in single precision; a horizontal line gives an infinity (NaN
// when it lies on y = 0), which every comparison then treats as IEEE does.
float CrossingAtTop(const double* line)
{
    // For the line from (10, 20) to (30, 60), dy is 40 and the numerator is 20 * 20 = 400, so the
    // crossing is 10 - 400 / 40 = 0.
    const double dy = line[3] - line[1];
    const double numerator = (line[2] - line[0]) * line[1];
    if (dy == 0) {
        if (numerator == 0)
            return std::numeric_limits<float>::quiet_NaN();
        return numerator > 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(line[0] - numerator / dy);
}

// Marks a record as a follower in the reference window's group. With group 0 the reference had no
// group when the computation began, so the record takes the next free number, which the reference
// window's own record takes as well; otherwise it is already in the group and keeps its number.
void JoinGroup(tagLinkedSeries_struct& record, int state, int group, int maxGroup)
{
    record.state = state;
    record.status = 3;
    if (group == 0)
        record.group = maxGroup + 1;
    record.redraw = true;
}

}  // namespace

void ImageGeometryOf(const AImage& image, C3dImageGeometry& out)
{
    out.position[0] = image.zpx;
    out.position[1] = image.zpy;
    out.position[2] = image.zpz;
    out.rowCosines[0] = image.zrx;
    out.rowCosines[1] = image.zry;
    out.rowCosines[2] = image.zrz;
    out.columnCosines[0] = image.zcx;
    out.columnCosines[1] = image.zcy;
    out.columnCosines[2] = image.zcz;
    out.rows = image.height;
    out.columns = image.width;
    out.rowSpacing = image.xspacing;
    out.columnSpacing = image.yspacing;
}

namespace {

// Gives the line of b's plane on image a. PlaceLine reads 0 as a line found, 1 as planes that give
// no line to draw, and other results as a case for the parallel search.
int Intersection(double* line, const AImage& a, const AImage& b)
{
    C3dImageGeometry ga;
    C3dImageGeometry gb;
    ImageGeometryOf(a, ga);
    ImageGeometryOf(b, gb);
    return ComputeScoutLineIntersection(line[0], line[1], line[2], line[3], &ga, &gb);
}

int Projection(double& distance, const AImage& a, const AImage& b)
{
    C3dImageGeometry ga;
    C3dImageGeometry gb;
    ImageGeometryOf(a, ga);
    ImageGeometryOf(b, gb);
    return ComputeScoutLineProjection(distance, &ga, &gb);
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------------

AScoutLines::AScoutLines()
{
    LiveServices().push_back(this);
}

// Records go first, so that windows that outlive the service do not keep a linkRecord to freed
// memory; then the service leaves the list that WindowDestroyed walks.
AScoutLines::~AScoutLines()
{
    DeleteAllRecords();
    auto& live = LiveServices();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void AScoutLines::AddFrame(CImageFrameHost* frame)
{
    if (frame != nullptr && std::find(frames_.begin(), frames_.end(), frame) == frames_.end())
        frames_.push_back(frame);
}

void AScoutLines::RemoveFrame(CImageFrameHost* frame)
{
    frames_.erase(std::remove(frames_.begin(), frames_.end(), frame), frames_.end());
}

void AScoutLines::DeleteAllRecords()
{
    for (tagLinkedSeries_struct* record : records_) {
        // A window can have several records, one for each run of images, while linkRecord points
        // at just one, so it is cleared only when that one goes.
        if (record->window != nullptr && record->window->linkRecord == record)
            record->window->linkRecord = nullptr;
        delete record;
    }
    records_.clear();
}

// The index must be valid. Later records move down by one, so loops that delete while walking go
// from the end to the start.
void AScoutLines::DeleteRecordAt(std::size_t index)
{
    tagLinkedSeries_struct* record = records_[index];
    if (record->window != nullptr && record->window->linkRecord == record)
        record->window->linkRecord = nullptr;
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
    delete record;
}

void AScoutLines::ResetSelectMode()
{
    if (frames_.empty() || frames_.front() == nullptr)
        return;
    // The first frame's tree may be gone already while the others close their windows.
    Allscreens* tree = frames_.front()->GetTree();
    const auto& trees = Allscreens::GetAllscreensList();
    if (tree != nullptr && std::find(trees.begin(), trees.end(), tree) != trees.end())
        tree->SetSeriesSelectMode(0);
}

// Must run while the window, its viewer and its study can still be read: the link type comes
// through them, and DeleteRecordAt writes to the window's linkRecord.
void AScoutLines::WindowDestroyed(AWindow* window)
{
    if (window == nullptr)
        return;
    const bool linked = LinkTypeOf(window) != 0;
    for (AScoutLines* service : LiveServices()) {
        if (linked) {
            service->RemoveWindow(window, true);
            continue;
        }
        // A record made directly (a cloned series) without a link type: it goes all the same.
        for (std::size_t i = service->records_.size(); i-- > 0;)
            if (service->records_[i]->window == window)
                service->DeleteRecordAt(i);
    }
}

// ---- records ---------------------------------------------------------------------------------------

tagLinkedSeries_struct* AScoutLines::FindLinkedWindowRecord(const AWindow* window, int imageIndex) const
{
    if (window == nullptr)
        return nullptr;
    // Both ends belong to the range: with records for 0 to 9 and 10 to 24, image 12 finds the
    // second. The first match wins.
    for (tagLinkedSeries_struct* record : records_)
        if (record->window == window && record->first <= imageIndex && imageIndex <= record->last)
            return record;
    return nullptr;
}

bool AScoutLines::MatchesReferenceStudy(const std::string& studyKey) const
{
    return linkMode_ == 3 || studyKey == referenceKey_;
}

// Looks for exactly 0: a record that CalculateScoutLines has marked -1, because it found no
// partner, is passed over, so the loops that call this can move on.
tagLinkedSeries_struct* AScoutLines::FindNextUngroupedRecord(bool referenceStudyOnly) const
{
    for (tagLinkedSeries_struct* record : records_)
        if (record->group == 0 && (!referenceStudyOnly || MatchesReferenceStudy(record->studyKey)))
            return record;
    return nullptr;
}

// Starts from 0, so records marked -1 do not lower the result and the next new group, one above
// it, is at least 1.
int AScoutLines::GetMaxGroup() const
{
    int result = 0;
    for (const tagLinkedSeries_struct* record : records_)
        if (MatchesReferenceStudy(record->studyKey))
            result = std::max(result, record->group);
    return result;
}

// ---- linking ---------------------------------------------------------------------------------------

int AScoutLines::AddLinkedWindow(AWindow* window, int scoutSwitch)
{
    AStudy* study = StudyOf(window);
    if (study == nullptr)
        return 0;
    const auto makeRecord = [&](int first, int last) {
        auto* record = new tagLinkedSeries_struct;
        record->owner = &records_;
        record->window = window;
        record->first = first;
        record->last = last;
        record->studyKey = study->id.GetKey();
        record->linkKind = study->LinkType;
        records_.push_back(record);
        // Only the record that starts at image 0 sets up the window, so this happens once however
        // many runs there are. A scoutSwitch other than -1 or 1 leaves the window's setting as it
        // is.
        if (first == 0) {
            window->linkRecord = record;
            if (scoutSwitch == -1)
                window->scoutLinesShown = false;
            else if (scoutSwitch == 1)
                window->scoutLinesShown = true;
            window->SetOverlayMode(0, nullptr);
        }
        return record;
    };
    if (study->LinkType == 3) {
        makeRecord(0, window->GetCellCount() - 1);
        return 1;
    }
    int made = 0;
    tagLinkedSeries_struct* current = nullptr;
    AImage* previous = nullptr;
    // Splits the window into runs of parallel images. With images 0 to 4 in one orientation and 5
    // to 9 in another, the records are 0 to 4 and 5 to 9, and each can have its own group.
    for (int i = 0; i < window->GetCellCount(); ++i) {
        AImage* image = ImageAt(window, i);
        // An image whose attributes cannot be loaded does not end a run: the next one is compared
        // with the last image that loaded, and the range then spans the gap.
        if (!EnsureMetaInfo(image))
            continue;
        double distance = 0;
        if (previous != nullptr && current != nullptr && Projection(distance, *image, *previous) == 1) {
            current->last = i;
        } else {
            current = makeRecord(i, i);
            ++made;
        }
        previous = image;
    }
    return made;
}

// Counts the windows that got records, not the records. It gives 0 for type 0, without a first
// frame that has a tree, or without a window list.
int AScoutLines::LinkOpenedWindows(int linkType, int scoutSwitch)
{
    if (linkType == 0)
        return 0;
    if (frames_.empty() || frames_.front() == nullptr || frames_.front()->GetTree() == nullptr)
        return 0;
    const auto windows = Allscreens::GetOpenedWindowsList();
    if (!windows)
        return 0;
    int added = 0;
    bool anyRecords = false;
    for (AWindow* window : *windows) {
        AStudy* study = StudyOf(window);
        if (study == nullptr)
            continue;
        if (!MatchesReferenceStudy(study->id.GetKey()) && linkType != 1 && linkType != 3 && linkType != 4)
            continue;
        if (AddLinkedWindow(window, scoutSwitch) > 0) {
            study->LinkType = linkType;
            anyRecords = true;
            ++added;
        }
    }
    // Set after the loop because MatchesReferenceStudy reads it for each window above; when
    // nothing was linked the former mode stays.
    if (anyRecords)
        linkMode_ = linkType;
    return added;
}

// Either argument may be null, which leaves the matching part of the reference as it was. The
// group comes from the record that holds the first visible image; without one the former group
// stays.
void AScoutLines::SetReferenceWindow(AStudy* study, AWindow* window)
{
    if (study != nullptr)
        referenceKey_ = study->id.GetKey();
    if (window != nullptr)
        if (const tagLinkedSeries_struct* record = FindLinkedWindowRecord(window, window->firstVisible))
            referenceGroup_ = record->group;
}

// ---- the computation -------------------------------------------------------------------------------

int AScoutLines::CalculateScoutLines(AWindow* window)
{
    // The record is chosen by the first visible image, but the planes are compared with the image
    // of the active cell, which can be another one.
    tagLinkedSeries_struct* reference = FindLinkedWindowRecord(window, window != nullptr ? window->firstVisible : 0);
    AImagearea* cell = window != nullptr ? window->GetActiveImagearea() : nullptr;
    if (reference == nullptr || cell == nullptr || cell->GetImage() == nullptr)
        return 0;
    AImage* referenceImage = cell->GetImage();
    if (!EnsureMetaInfo(referenceImage))
        return 0;
    // Both numbers are read before the loop, since the loop may give the reference record a new
    // group. With a highest group of 2 and an ungrouped reference, the reference and its partners
    // get 3.
    const int group = reference->group;
    const int maxGroup = GetMaxGroup();
    const int linkType = LinkTypeOf(window);
    int count = 0;
    for (tagLinkedSeries_struct* record : records_) {
        AWindow* linked = record->window;
        if (linked == nullptr || !MatchesReferenceStudy(record->studyKey))
            continue;
        AImage* shown = ImageAt(linked, linked->firstVisible);
        if (shown == nullptr)
            continue;
        EnsureMetaInfo(shown);
        if (linkType == 0) {
            record->state = record->status = 0;
        } else if (linkType != 1 && linkType != 2 && record->group < 1 && maxGroup > 0) {
            // For types other than 1 and 2 an ungrouped record stays out once a group exists,
            // until it is given one.
            continue;
        } else if (record->group != group) {
            // Records outside the reference group: ungrouped ones lose their status, and those in
            // another group go from 1 to 2 or from 3 to 4, the inactive form of the same role.
            if (record->group <= 0) {
                record->redraw = true;
                record->status = 0;
            } else if (record->status == 1 || record->status == 3) {
                ++record->status;
                record->redraw = true;
            }
        } else if (linkType == 3) {
            if (record->status == 2 || record->status == 4)
                --record->status;
            if (record->status == 3 && reference->status == 1) {
                // The offset was measured by SetWindowLinkStatus. With an offset of 3 and image 10
                // first in the reference window, image 13 is shown; in a window of 12 images that
                // is out of range, so its view stays put and the state becomes 4.
                const int index = record->offset + window->firstVisible;
                if (index >= 0 && index < linked->GetCellCount()) {
                    linked->firstVisible = linked->currentIndex = index;
                    record->state = 2;
                } else {
                    record->state = 4;
                }
            }
            record->redraw = true;
        } else if (linked == window) {
            record->state = 2;
            record->status = 1;
            if (group <= 0)
                record->group = maxGroup + 1;
            record->redraw = true;
        } else if (linkType == 4) {
            LocateByTime(*record, shown, referenceImage, maxGroup, group, count);
        } else if (linkType == 1 || linkType == 2) {
            PlaceLine(*record, *reference, window, shown, referenceImage, maxGroup, group, count);
        }
    }
    if (linkType == 3) {
        // Measures the offsets again from the positions just set. The status is tested afresh on
        // each turn because the call may turn the 1 or 2 of later records into 3.
        for (tagLinkedSeries_struct* record : std::vector<tagLinkedSeries_struct*>(records_))
            if (record->group > 0 && (record->status == 1 || record->status == 2))
                SetWindowLinkStatus(record->window, record->status);
    }
    // No partner was found for an ungrouped reference, so the group number given out above is
    // withdrawn. The -1 keeps FindNextUngroupedRecord from returning the same record again.
    if (count == 0 && group < 1) {
        for (tagLinkedSeries_struct* record : records_) {
            if (MatchesReferenceStudy(record->studyKey) && record->group == maxGroup + 1) {
                record->state = 3;
                record->status = 0;
                record->group = -1;
            }
        }
    }
    return count;
}

// Sets one of four states: 1 when the intersection gives 0 or 1, 2 with the window moved to the
// nearest parallel slice, 4 when slices are parallel but none is near enough, and 3 when nothing
// can be compared. State 3 leaves the record out of the count and the group.
void AScoutLines::PlaceLine(tagLinkedSeries_struct& record, const tagLinkedSeries_struct& reference,
                            AWindow* referenceWindow, AImage* shown, AImage* referenceImage, int maxGroup, int group,
                            int& count)
{
    double line[4] = {0, 0, 0, 0};
    int result = Intersection(line, *shown, *referenceImage);
    if (result == 0 || result == 1) {
        if (record.window->scoutLinesShown) {
            if (result == 1)
                SetLine(line, 0, 0, 0, 0);
            CopyLine(record.currentLine, line);
            double first[4] = {0, 0, 0, 0};
            double last[4] = {0, 0, 0, 0};
            if (result == 0) {
                CopyLine(first, line);
                CopyLine(last, line);
            }
            // Walks the reference run to find its two outermost lines on the shown image, which
            // mark the range the run covers.
            for (int j = reference.first; j <= reference.last; ++j) {
                AImage* runImage = ImageAt(referenceWindow, j);
                if (runImage == nullptr || runImage == shown || !EnsureMetaInfo(runImage))
                    continue;
                double other[4] = {0, 0, 0, 0};
                if (Intersection(other, *shown, *runImage) != 0)
                    continue;
                if (result == 1) {
                    CopyLine(first, other);
                    CopyLine(last, other);
                    result = 0;
                    continue;
                }
                // Nearly horizontal lines are ordered by height, others by where they cross y = 0,
                // because the crossing of a flat line runs off towards infinity. Lines at heights
                // 40, 100 and 70 end with 40 as first and 100 as last.
                if (std::abs(other[1] - other[3]) < 0.05) {
                    const bool later = other[1] > last[1];
                    const bool earlier = other[1] < first[1];
                    if (later)
                        CopyLine(last, other);
                    if (earlier)
                        CopyLine(first, other);
                } else {
                    const float crossing = CrossingAtTop(other);
                    const bool later = crossing > CrossingAtTop(last);
                    const bool earlier = crossing < CrossingAtTop(first);
                    if (later)
                        CopyLine(last, other);
                    if (earlier)
                        CopyLine(first, other);
                }
            }
            if (result == 0) {
                CopyLine(record.firstRangeLine, first);
                CopyLine(record.lastRangeLine, last);
            } else {
                SetLine(record.firstRangeLine, 0, 0, 0, 0);
                SetLine(record.lastRangeLine, 0, 0, 0, 0);
            }
        }
        // Reached with scout lines switched off too: the window still joins the group, and just
        // its stored lines are not updated.
        ++count;
        JoinGroup(record, 1, group, maxGroup);
        return;
    }

    // Parallel planes (or missing data): the nearest slice of the linked window.
    AWindow* linked = record.window;
    const double spacing = shown->slicespacing;
    bool lastLoadFailed = false;
    bool anyParallel = false;
    int chosen = -1;
    double best = 0;
    for (int j = 0; j < linked->GetCellCount(); ++j) {
        AImage* image = ImageAt(linked, j);
        if (image == nullptr)
            continue;
        if (!image->IsMetaInfoLoaded()) {
            lastLoadFailed = !image->LoadImageMetaInfo(false);
            if (lastLoadFailed)
                continue;
        }
        double distance = 0;
        if (Projection(distance, *image, *referenceImage) != 1)
            continue;
        anyParallel = true;
        // The slice must lie closer than one slice spacing and share the refuid of the image on
        // view. When two slices both give 2.5 with a spacing of 5, the later one wins, because
        // equal distances replace the best.
        if (spacing > 0 && distance < spacing && image->refuid == shown->refuid && (chosen < 0 || distance <= best)) {
            chosen = j;
            best = distance;
        }
    }
    if (lastLoadFailed)
        return;
    if (chosen >= 0) {
        ++count;
        JoinGroup(record, 2, group, maxGroup);
        linked->firstVisible = linked->currentIndex = chosen;
    } else if (anyParallel) {
        // State 4 also makes AScreen::DrawMagnifier leave the glass empty over a window whose
        // linkRecord carries it.
        ++count;
        JoinGroup(record, 4, group, maxGroup);
    } else {
        record.state = 3;
        record.status = 0;
    }
}

// Two passes over the linked window: the first loads the images and measures their time span, the
// second picks the image closest in time to the reference image. The record is counted even when
// none is close enough, with state 4 in that case.
void AScoutLines::LocateByTime(tagLinkedSeries_struct& record, AImage* shown, AImage* referenceImage, int maxGroup,
                               int group, int& count)
{
    AWindow* linked = record.window;
    const double referenceTime = DicomDateTimeToDays(referenceImage->imageDate, referenceImage->imageTime);
    double earliest = 0;
    double latest = 0;
    int usable = 0;
    for (int j = 0; j < linked->GetCellCount(); ++j) {
        AImage* image = ImageAt(linked, j);
        if (!EnsureMetaInfo(image))
            continue;
        const double t = DicomDateTimeToDays(image->imageDate, image->imageTime);
        earliest = usable == 0 ? t : std::min(earliest, t);
        latest = usable == 0 ? t : std::max(latest, t);
        ++usable;
    }
    // The average gap between images is the tolerance: 5 images spread over 20 seconds give 20 / 4
    // = 5 seconds. With a single usable image it is 0, so only an equal time matches.
    const double step = usable > 1 ? (latest - earliest) / (usable - 1) : 0;
    int chosen = -1;
    double best = 0;
    for (int j = 0; j < linked->GetCellCount(); ++j) {
        AImage* image = ImageAt(linked, j);
        if (image == nullptr || !image->IsMetaInfoLoaded())
            continue;
        const double difference = std::abs(DicomDateTimeToDays(image->imageDate, image->imageTime) - referenceTime);
        if (difference > step || image->refuid != shown->refuid)
            continue;
        if (chosen < 0 || difference <= best) {
            chosen = j;
            best = difference;
        }
    }
    ++count;
    if (chosen >= 0) {
        JoinGroup(record, 2, group, maxGroup);
        linked->firstVisible = linked->currentIndex = chosen;
    } else {
        JoinGroup(record, 4, group, maxGroup);
    }
}

// Takes the ungrouped records of the reference study in turn as the reference. One that finds
// partners gets a group and one that finds none gets -1, so the same record coming back means that
// nothing changed, and the loop ends.
bool AScoutLines::CalculateAllScoutLines()
{
    bool any = false;
    const tagLinkedSeries_struct* previous = nullptr;
    // Every round groups at least one record or stops; the bound only guards against records
    // that come back in turn without ever being grouped.
    for (std::size_t round = 0; round <= 2 * records_.size() + 1; ++round) {
        tagLinkedSeries_struct* record = FindNextUngroupedRecord(true);
        if (record == nullptr || record == previous)
            break;
        previous = record;
        if (CalculateScoutLines(record->window) > 0)
            any = true;
    }
    return any;
}

// Covers more than one study: the first ungrouped record of any study moves the reference to its
// own study, and CalculateAllScoutLines then groups that study's records. The reference stays on
// the last study handled.
bool AScoutLines::LinkAuto(AStudy* study)
{
    bool any = false;
    const tagLinkedSeries_struct* previous = nullptr;
    for (std::size_t round = 0; round <= 2 * records_.size() + 1; ++round) {
        tagLinkedSeries_struct* record = FindNextUngroupedRecord(false);
        if (record == nullptr || record == previous)
            break;
        previous = record;
        AWindow* window = record->window;
        SetReferenceWindow(StudyOf(window), window);
        if (CalculateAllScoutLines())
            any = true;
        // Redrawn within this round, because the next one may move the reference key and
        // RedrawLinkedWindows(0) passes over other studies.
        if (study != nullptr && !MatchesReferenceStudy(study->id.GetKey())) {
            CalculateScoutLines(window);
            RedrawLinkedWindows(0);
        }
    }
    return any;
}

// Serves link type 3 only. Status 1 or 2 makes the window the one from which the others measure
// their offsets, 3 makes it a follower and 0 takes it out of the link.
void AScoutLines::SetWindowLinkStatus(AWindow* window, int status)
{
    if (window == nullptr || LinkTypeOf(window) != 3)
        return;
    for (tagLinkedSeries_struct* record : records_) {
        if (record->window != window)
            continue;
        if (status == 3 && (record->status == 1 || record->status == 2))
            continue;
        if (status == 1 || status == 2) {
            for (tagLinkedSeries_struct* other : records_) {
                if (!MatchesReferenceStudy(other->studyKey) || other->state == 4 || other->window == nullptr)
                    continue;
                // With this window at image 10 and the other at 13 the offset is 3, which
                // CalculateScoutLines adds to the leader's position to find the follower's.
                other->offset = other->window->firstVisible - window->firstVisible;
                if (other->window != window && (other->status == 1 || other->status == 2))
                    other->status = 3;
            }
        }
        record->status = status;
        if (status != 0) {
            record->state = 2;
            record->group = 1;
        } else {
            record->state = record->group = record->offset = 0;
        }
        record->redraw = true;
    }
}

// ---- redrawing and resetting -------------------------------------------------------------------------

void AScoutLines::RedrawLinkedWindows(int all)
{
    for (tagLinkedSeries_struct* record : records_) {
        if (!record->redraw || (all == 0 && !MatchesReferenceStudy(record->studyKey)))
            continue;
        // Cleared before the window is known to be visible, so a hidden window is not drawn later
        // on account of this flag.
        record->redraw = false;
        AWindow* window = record->window;
        if (window == nullptr || Allscreens::IsWindowHiddenByStudyFormat(window))
            continue;
        const AScreen* screen = window->GetScreen();
        if (screen == nullptr || (screen->tree != nullptr && screen->tree->IsWindowOutsideCompare(window)))
            continue;
        window->ResetLayout(1);
        window->Render(2, true, true, false);
    }
}

void AScoutLines::ResetLinks(bool clearGroups, bool remove)
{
    for (std::size_t i = records_.size(); i-- > 0;) {
        tagLinkedSeries_struct* record = records_[i];
        if (linkMode_ != 1 && !MatchesReferenceStudy(record->studyKey))
            continue;
        if (remove) {
            if (AWindow* window = record->window) {
                if (AStudy* study = StudyOf(window))
                    study->LinkType = 0;
                window->SetOverlayMode(0, nullptr);
            }
            DeleteRecordAt(i);
            continue;
        }
        record->state = 0;
        // Records of other groups take their inactive status, 2 for a leader and 4 for the rest;
        // clearGroups overrides this just below.
        if (record->group > 0 && record->group != referenceGroup_)
            record->status = (record->status == 1 || record->status == 2) ? 2 : 4;
        if (clearGroups)
            record->status = record->group = record->offset = 0;
        record->redraw = true;
    }
    // After the loop, because the match test above depends on the link mode.
    if (remove) {
        linkMode_ = 0;
        ResetSelectMode();
    }
}

void AScoutLines::ClearLinks()
{
    ResetLinks(true, false);
    RedrawLinkedWindows(1);
}

void AScoutLines::RemoveWindow(AWindow* window, bool remove)
{
    for (std::size_t i = records_.size(); i-- > 0;) {
        tagLinkedSeries_struct* record = records_[i];
        if (record->window != window)
            continue;
        if (remove) {
            DeleteRecordAt(i);
        } else {
            record->state = record->status = record->group = record->offset = 0;
            record->redraw = true;
        }
    }
    if (remove)
        ResetSelectMode();
}

namespace {

// Prefers the record of the image on view and falls back on the window's linkRecord; a record
// without a positive group counts as not linked.
const tagLinkedSeries_struct* GroupRecordOf(const AScoutLines& service, const AWindow* window)
{
    if (window == nullptr)
        return nullptr;
    const tagLinkedSeries_struct* record = service.FindLinkedWindowRecord(window, window->firstVisible);
    if (record == nullptr)
        record = window->linkRecord;
    return record != nullptr && record->group > 0 ? record : nullptr;
}

}  // namespace

// A window with several runs in the group is listed once, and the window asked about is not left
// out. Study keys must match too, because different studies can use the same group number.
std::vector<AWindow*> AScoutLines::GetLinkedWindows(AWindow* window)
{
    std::vector<AWindow*> result;
    const tagLinkedSeries_struct* own = GroupRecordOf(*this, window);
    if (own == nullptr)
        return result;
    for (const tagLinkedSeries_struct* record : records_)
        if (record->group == own->group && record->studyKey == own->studyKey && record->window != nullptr &&
            std::find(result.begin(), result.end(), record->window) == result.end())
            result.push_back(record->window);
    return result;
}

// Counts records, so a window with two runs in the group counts twice. Both numbers are 0 when the
// result is false.
bool AScoutLines::GetLinkCounts(AWindow* window, int& linked, int& withScoutLines)
{
    linked = withScoutLines = 0;
    const tagLinkedSeries_struct* own = GroupRecordOf(*this, window);
    if (own == nullptr)
        return false;
    for (const tagLinkedSeries_struct* record : records_) {
        if (record->group != own->group || record->studyKey != own->studyKey)
            continue;
        ++linked;
        if (record->window != nullptr && record->window->scoutLinesShown)
            ++withScoutLines;
    }
    return true;
}

void AScoutLines::SyncZoom(AWindow* window)
{
    const tagLinkedSeries_struct* own = GroupRecordOf(*this, window);
    if (own == nullptr)
        return;
    const bool localizer = window->IsActiveImageCTLocalizer();
    for (tagLinkedSeries_struct* record : records_) {
        AWindow* other = record->window;
        if (other == nullptr || other == window || record->group != own->group ||
            !MatchesReferenceStudy(record->studyKey) || other->zoom == window->zoom ||
            other->IsActiveImageCTLocalizer() != localizer)
            continue;
        other->ResetImages(true, true);
        other->SetZoom(window->zoom);
        record->redraw = true;
    }
}

void AScoutLines::SyncLayout(AWindow* window)
{
    const tagLinkedSeries_struct* own = GroupRecordOf(*this, window);
    if (own == nullptr)
        return;
    const bool localizer = window->IsActiveImageCTLocalizer();
    for (tagLinkedSeries_struct* record : records_) {
        AWindow* other = record->window;
        if (other == nullptr || other == window || record->group != own->group ||
            !MatchesReferenceStudy(record->studyKey) || other->IsActiveImageCTLocalizer() != localizer)
            continue;
        other->ResetImages(true, true);
        other->SetLayout(window->layoutType, window->columns, window->rows, window->cellsPerPage, 1);
        record->redraw = true;
    }
}

// Works on the reference study, or on each linked study in mode 3, and flags the windows for
// RedrawLinkedWindows. The records keep their groups and states.
void AScoutLines::ResetLinkedWindows()
{
    for (tagLinkedSeries_struct* record : records_) {
        AWindow* window = record->window;
        if (window == nullptr || !MatchesReferenceStudy(record->studyKey))
            continue;
        window->SetZoom(0);
        window->firstVisible = window->currentIndex = 0;
        if (window->series != nullptr) {
            window->series->WindowMode = 2;
            window->series->InvertState = 2;
        }
        for (const auto& cell : window->cells) {
            AImage* image = cell->GetImage();
            if (image == nullptr)
                continue;
            if (image->UsesSeriesWindow()) {
                image->SetSeriesWindow(-200000, 0);
                image->windowMode = 0;
            } else {
                image->windowMode = 2;
            }
        }
        window->SetLayout(2, 0, 0, 0, 1);
        record->redraw = true;
    }
}
