// The order of a series window's cells, and the multi-frame images: frames expanded into
// cells, or each image split into a window of its own.

#include "config/DataFromINI.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/Allscreens.h"
#include "display/AWindow.h"
#include "display/StackImage.h"
#include "foundation/StringUtils.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"

#include <algorithm>
#include <cstring>
#include <numeric>

// Keeps a window's cells in display order and turns multi-frame images into more cells or more
// windows. SortImages inserts a range of cells into those already ordered, using CompareImageUIDs,
// which compares date and then time, as the last tie-break; SortImageareas sorts the whole list by
// fewer keys. ExpandMultiFrameImages, called on drawing, loads missing image attributes and then
// either clones a cell for each frame or lets ApplyMultiFrameSplit spread the cells over new
// windows of the viewer. Flags on the image and the window keep later draws from repeating that
// work.
int CUtilities::CompareImageUIDs(const AImage* a, const AImage* b)
{
    // The common length decides first, then the shorter string comes first: "0930" sorts before
    // "093015".
    const auto compareBytes = [](const std::string& x, const std::string& y) {
        const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
        if (c != 0)
            return c;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    };
    const int byDate = compareBytes(a->imageDate, b->imageDate);
    return byDate != 0 ? byDate : compareBytes(a->imageTime, b->imageTime);
}

namespace {

C3dPoint ImagePosition(const AImage* image)
{
    return C3dPoint(image->zpx, image->zpy, image->zpz);
}

// The order keys of one cell, read once per sort.
struct CellKeys {
    AImage* image = nullptr;
    bool known = false;
    // True for an image that is not an ultrasound loop while the advanced order is on. With that
    // order off it is false for every cell, so it decides nothing.
    bool ultrasoundKey = false;
    int instanceNumber = 0;
};

bool AdvancedUltrasoundOrder()
{
    return gDataFromINI != nullptr && gDataFromINI->AdvancedUSSorting.load();
}

}  // namespace

// An insertion sort that expects the cells before first to be in order already. It works on
// indexes, so no cell moves until the whole order is known, and cells behind last keep their
// places.
int AWindow::SortImages(int first, int last)
{
    const int count = static_cast<int>(cells.size());
    if (count < 2)
        return 0;
    // A range outside the list would move cells that do not exist.
    last = std::min(last, count - 1);
    if (first < 0 || first >= count)
        return 0;

    const bool cdMode = gDataFromINI != nullptr && gDataFromINI->CDMode.load();
    const bool advancedUltrasound = AdvancedUltrasoundOrder();

    // In this mode missing attributes are loaded up front; otherwise cells without them stay
    // unknown and are not placed by this call.
    if (cdMode) {
        for (const auto& cell : cells)
            if (cell->GetImage() != nullptr && !cell->GetImage()->IsMetaInfoLoaded())
                cell->GetImage()->LoadImageMetaInfo(false);
    }

    // The stack axis is made once per series; positions count only in the sort that makes it.
    bool usePositions = false;
    if (series != nullptr && !series->ReferenceLine) {
        AImage* firstKnown = nullptr;
        AImage* secondKnown = nullptr;
        for (const auto& cell : cells) {
            AImage* image = cell->GetImage();
            if (image == nullptr || !image->IsMetaInfoLoaded())
                continue;
            if (firstKnown == nullptr) {
                firstKnown = image;
            } else {
                secondKnown = image;
                break;
            }
        }
        // With fewer than two known images no axis is made, and a later call tries again. The
        // first image defines position 0 and the second the length of the axis direction.
        if (secondKnown != nullptr) {
            const C3dPoint p1 = ImagePosition(firstKnown);
            const C3dPoint p2 = ImagePosition(secondKnown);
            series->ReferenceLine = std::make_unique<C3dLine>(p1, p2);
            firstKnown->SetStackPosition(0);
            secondKnown->SetStackPosition(series->Geometry.Length(series->ReferenceLine->direction));
            usePositions = true;
        }
    }

    bool anyKnown = false;
    for (int i = 0; i <= last && !anyKnown; ++i)
        anyKnown = cells[i]->GetImage() != nullptr && cells[i]->GetImage()->IsMetaInfoLoaded();
    // With nothing to compare, the cell at first just trades places with cell 0.
    if (!anyKnown) {
        if (first > 0)
            std::swap(cells[0], cells[first]);
        return 0;
    }

    // The keys stay where they were read; the insertion works on the list of their indexes, and
    // the cells take that order at the end.
    std::vector<CellKeys> keys(static_cast<std::size_t>(last) + 1);
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    for (int i = 0; i <= last; ++i) {
        CellKeys& k = keys[i];
        k.image = cells[i]->GetImage();
        if (k.image == nullptr)
            continue;
        k.known = k.image->IsMetaInfoLoaded();
        if (!k.known)
            continue;
        k.ultrasoundKey = advancedUltrasound && k.image->IsNotUltrasoundCine();
        k.instanceNumber = k.image->imgnum;
    }

    // The conditional yields a temporary, which the const reference keeps alive to the end of the
    // method, so this is a copy of the series' geometry.
    const C3dClass& geometry = series != nullptr ? series->Geometry : C3dClass();
    // Computes a position once and stores it in the image. It dereferences the series and its
    // axis, so it may be called only while usePositions is true.
    const auto stackPosition = [&](AImage* image) {
        if (!image->stackPosition)
            image->SetStackPosition(geometry.DistanceAlongLine(ImagePosition(image), *series->ReferenceLine));
        return *image->stackPosition;
    };

    int result = first;
    // Before step i, the entries ahead of i are already placed. The scan stops at the first entry
    // this cell must precede; if there is none, the cell stays where it is.
    for (int i = first; i <= last; ++i) {
        const CellKeys& mine = keys[order[i]];
        if (mine.image == nullptr || !mine.known)
            continue;
        const double position =
            usePositions ? geometry.DistanceAlongLine(ImagePosition(mine.image), *series->ReferenceLine) : 0;
        int target = -1;
        for (int k = 0; k < i && target < 0; ++k) {
            const CellKeys& other = keys[order[k]];
            if (other.image == nullptr)
                continue;
            // With known image 1, an unknown image and known image 2 in that order, image 2 passes
            // image 1, stops at the unknown one and takes index 1.
            if (!other.known) {
                target = k;
                continue;
            }
            // This key outranks the Instance Number: an ordinary image numbered 9 goes ahead of a
            // loop numbered 2.
            if (mine.ultrasoundKey != other.ultrasoundKey) {
                if (mine.ultrasoundKey)
                    target = k;
                continue;
            }
            if (mine.instanceNumber != other.instanceNumber) {
                if (mine.instanceNumber < other.instanceNumber)
                    target = k;
                continue;
            }
            const double otherPosition = usePositions ? stackPosition(other.image) : 0;
            if (otherPosition != position) {
                if (otherPosition > position)
                    target = k;
                continue;
            }
            // Strictly less, so a cell with equal keys stays behind the one that was there first.
            if (CUtilities::CompareImageUIDs(mine.image, other.image) < 0)
                target = k;
        }
        if (target >= 0) {
            const int moving = order[i];
            // Opens a gap by shifting entries one place right, from the back because the ranges
            // overlap. With order 0 1 2 3, i = 3 and target = 1, the result is 0 3 1 2.
            std::copy_backward(order.begin() + target, order.begin() + i, order.begin() + i + 1);
            order[target] = moving;
            result = target;
        }
    }
    // The new list gets its full size before the first cell is moved, so a failed allocation
    // leaves the cells intact. Each index occurs once in the order, so no cell is lost or taken
    // twice.
    std::vector<std::unique_ptr<AImagearea>> sorted(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        sorted[i] = std::move(cells[order[i]]);
    std::move(sorted.begin(), sorted.end(), cells.begin());

    // Only cells without a number get one, so a cell keeps its first number when later sorts move
    // it.
    for (int i = 0; i < count; ++i)
        if (cells[i]->orderNumber < 0)
            cells[i]->orderNumber = i;
    return result;
}

void AWindow::SortImageareas()
{
    const bool advancedUltrasound = AdvancedUltrasoundOrder();
    const auto before = [advancedUltrasound](const std::unique_ptr<AImagearea>& a,
                                             const std::unique_ptr<AImagearea>& b) {
        const AImage* ia = a->GetImage();
        const AImage* ib = b->GetImage();
        // Cells without an image go last. Two such cells compare as equal, which std::stable_sort
        // needs for a consistent order.
        if (ia == nullptr || ib == nullptr)
            return ia != nullptr && ib == nullptr;
        if (advancedUltrasound) {
            const bool ua = ia->IsNotUltrasoundCine();
            const bool ub = ib->IsNotUltrasoundCine();
            if (ua != ub)
                return ua;
        }
        return ia->imgnum < ib->imgnum;
    };
    std::stable_sort(cells.begin(), cells.end(), before);
}

// Returns false on failure. The split flag is set only when this call made further windows, which
// tells Draw to stop and ask for a refresh.
bool AWindow::ExpandMultiFrameImages(bool& split)
{
    split = false;
    const bool splitSeries = gDataFromINI == nullptr || gDataFromINI->SplitSeries.load();
    for (int i = 0; i < GetCellCount(); ++i) {
        // This pointer stays valid while cells are inserted below, because the vector moves the
        // owning pointers and not the cells themselves.
        AImagearea* cell = cells[static_cast<std::size_t>(i)].get();
        AImage* image = cell->GetImage();
        if (image == nullptr)
            continue;
        if (!image->IsMetaInfoLoaded() && !image->LoadImageMetaInfo(false))
            continue;
        if (series != nullptr && series->MultiFrameNumber == 0 && image->numberOfFrames > 1)
            series->MultiFrameNumber = 1;
        if (series == nullptr || series->MultiFrameNumber == 0)
            continue;
        // A window that has been split carries multiFrameWindow, so on later draws it passes this
        // branch and its frames are expanded into cells instead.
        if (splitSeries && !multiFrameWindow) {
            if (emptySlot)
                return true;
            if (!splitOverMonitors) {
                const int made = ApplyMultiFrameSplit(0, GetCellCount());
                if (made < 1)
                    return false;
                split = made > 1;
                return true;
            }
            CImageFrameHost* frame = GetFrame();
            if (frame == nullptr)
                return false;
            // Sent rather than posted, because the parent frame's answer is the result and the
            // window pointer must be valid while it is handled.
            return platform::SendMessage(frame->GetParentFrameHandle(), RwmSplitMultimonitorSeries(),
                                         reinterpret_cast<platform::WPARAM>(this), 0) != 0;
        }
        if (image->numberOfFrames <= 1 || image->framesExpanded)
            continue;
        // Without this mark each draw would expand the same image again. The original cell becomes
        // frame 0, and the loop adds the rest behind it.
        image->framesExpanded = true;
        image->currentFrame = 0;
        const int frames = image->numberOfFrames;
        for (int j = 1; j < frames; ++j) {
            std::unique_ptr<AImagearea> cellCopy(cell->Clone());
            std::unique_ptr<AImage> imageCopy(image->Clone());
            if (!cellCopy || !imageCopy)
                return false;
            imageCopy->currentFrame = j;
            imageCopy->framesExpanded = true;
            imageCopy->parentSeries = series;
            // The plain pointer is taken before the move empties imageCopy; the series' list then
            // holds the image and the cell refers to it.
            AImage* copied = imageCopy.get();
            // The series' image list may be shorter than the cell list, so the position is capped
            // at its end.
            const std::size_t at = std::min(series->images.size(), static_cast<std::size_t>(i + j));
            series->images.insert(series->images.begin() + static_cast<std::ptrdiff_t>(at), std::move(imageCopy));
            cellCopy->SetImage(copied);
            cellCopy->window = this;
            cellCopy->frameNumber = j;
            cellCopy->caption = StrFormat("Multi-Frame Image %d", j + 1);
            cells.insert(cells.begin() + i + j, std::move(cellCopy));
        }
        // Skips the new cells: three frames at index 2 fill 2 to 4, and the loop goes on at 5.
        i += frames - 1;
    }
    return true;
}

// This window keeps the cell at first, and each further cell of the range gets a window of its
// own. Returns the number of windows including this one, or 0 on failure.
int AWindow::ApplyMultiFrameSplit(int first, int count)
{
    const int total = GetCellCount();
    if (first < 0 || count < 1 || first + count > total)
        return 0;
    const bool anyUnknown = std::any_of(cells.begin(), cells.end(), [](const std::unique_ptr<AImagearea>& cell) {
        return cell->GetImage() != nullptr && !cell->GetImage()->IsMetaInfoLoaded();
    });
    if (anyUnknown)
        SortImageareas();

    multiFrameWindow = true;
    currentIndex = firstVisible = 0;
    const AImage* firstImage = cells[static_cast<std::size_t>(first)]->GetImage();
    imageNumber = firstImage != nullptr ? firstImage->imgnum : 0;
    imageCount = total;

    int made = 1;
    if (viewer != nullptr) {
        for (int k = 1; k < count && first + k < total; ++k) {
            const AImagearea* source = cells[static_cast<std::size_t>(first + k)].get();
            std::unique_ptr<AWindow> window = CloneWithImages(false);
            std::unique_ptr<AImagearea> cellCopy(source->Clone());
            if (!window || !cellCopy)
                return 0;
            cellCopy->frameNumber = 0;
            window->AddImagearea(std::move(cellCopy));
            window->imageNumber = source->GetImage() != nullptr ? source->GetImage()->imgnum : 0;
            window->viewer = viewer;
            viewer->windows.push_back(std::move(window));
            ++made;
        }
    }
    // The kept cell is cloned before the clear destroys its source. The clear must also wait until
    // the loop above has copied the other cells.
    std::unique_ptr<AImagearea> keep(cells[static_cast<std::size_t>(first)]->Clone());
    if (!keep)
        return 0;
    keep->frameNumber = 0;
    cells.clear();
    AddImagearea(std::move(keep));

    if (viewer == nullptr)
        return made;
    // Windows in series order; within a series ordinary images before ultrasound loops (when
    // the advanced order is on), then by image number. The insertion keeps equal keys in place.
    const bool advancedUltrasound = AdvancedUltrasoundOrder();
    // Tuples compare from left to right, so (3, 0, 7) comes before (3, 1, 2), and both before (4,
    // 0, 1). Here 1 marks the loops, the reverse of the key in CellKeys.
    const auto key = [advancedUltrasound](const AWindow* w) {
        const int seriesKey = w->series != nullptr ? w->series->ImageSeriesNumber : 0;
        const AImage* image = w->cells.empty() ? nullptr : w->cells.front()->GetImage();
        const int ultrasound = advancedUltrasound && image != nullptr && !image->IsNotUltrasoundCine() ? 1 : 0;
        return std::make_tuple(seriesKey, ultrasound, w->imageNumber);
    };
    auto& windows = viewer->windows;
    for (std::size_t i = 1; i < windows.size(); ++i) {
        std::size_t j = i;
        while (j > 0 && key(windows[j].get()) < key(windows[j - 1].get())) {
            std::swap(windows[j], windows[j - 1]);
            --j;
        }
    }
    // Renumbering waits for the sort, since the key reads imageNumber. Each series counts up from
    // first: with first 0, two windows of one series get 0 and 1, and the next series starts at 0
    // again.
    std::vector<std::pair<const ASeries*, int>> next;
    for (const auto& w : windows) {
        auto it = std::find_if(next.begin(), next.end(), [&](const auto& entry) { return entry.first == w->series; });
        if (it == next.end()) {
            next.emplace_back(w->series, first);
            it = next.end() - 1;
        }
        w->imageNumber = it->second++;
        // The first cell carries the part index too; the image's Instance Number stays as read.
        if (!w->cells.empty())
            w->cells.front()->orderNumber = w->imageNumber;
    }
    return made;
}
