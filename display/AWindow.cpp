#include "display/AWindow.h"

#include "config/DataFromINI.h"
#include "display/StackImage.h"

#include <algorithm>
#include <cstring>
#include <numeric>

int CUtilities::CompareImageUIDs(const CStackImage* a, const CStackImage* b)
{
    const auto compareBytes = [](const std::string& x, const std::string& y) {
        const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
        if (c != 0)
            return c;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    };
    const int byDate = compareBytes(a->GetContentDate(), b->GetContentDate());
    return byDate != 0 ? byDate : compareBytes(a->GetContentTime(), b->GetContentTime());
}

namespace {

// The order keys of one cell, read once per sort.
struct CellKeys {
    CStackImage* image = nullptr;
    bool known = false;
    bool ultrasoundKey = false;
    int instanceNumber = 0;
};

}  // namespace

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
    const bool advancedUltrasound = gDataFromINI != nullptr && gDataFromINI->AdvancedUSSorting.load();

    if (cdMode) {
        for (const auto& cell : cells)
            if (cell->image != nullptr && !cell->image->IsMetaInfoLoaded())
                cell->image->LoadImageMetaInfo();
    }

    // The stack axis is made once per series; positions count only in the sort that makes it.
    bool usePositions = false;
    if (series != nullptr && !series->ReferenceLine) {
        CStackImage* firstKnown = nullptr;
        CStackImage* secondKnown = nullptr;
        for (const auto& cell : cells) {
            if (cell->image == nullptr || !cell->image->IsMetaInfoLoaded())
                continue;
            if (firstKnown == nullptr) {
                firstKnown = cell->image;
            } else {
                secondKnown = cell->image;
                break;
            }
        }
        if (secondKnown != nullptr) {
            const C3dPoint p1 = firstKnown->GetImagePosition();
            const C3dPoint p2 = secondKnown->GetImagePosition();
            series->ReferenceLine = std::make_unique<C3dLine>(p1, p2);
            firstKnown->SetStackPosition(0);
            secondKnown->SetStackPosition(series->Geometry.Length(series->ReferenceLine->direction));
            usePositions = true;
        }
    }

    bool anyKnown = false;
    for (int i = 0; i <= last && !anyKnown; ++i)
        anyKnown = cells[i]->image != nullptr && cells[i]->image->IsMetaInfoLoaded();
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
        k.image = cells[i]->image;
        if (k.image == nullptr)
            continue;
        k.known = k.image->IsMetaInfoLoaded();
        if (!k.known)
            continue;
        k.ultrasoundKey = advancedUltrasound && k.image->IsNotUltrasoundCine();
        k.instanceNumber = k.image->GetInstanceNumber();
    }

    const C3dClass& geometry = series != nullptr ? series->Geometry : C3dClass();
    const auto stackPosition = [&](CStackImage* image) {
        if (!image->HasStackPosition())
            image->SetStackPosition(geometry.DistanceAlongLine(image->GetImagePosition(), *series->ReferenceLine));
        return image->GetStackPosition();
    };

    int result = first;
    for (int i = first; i <= last; ++i) {
        const CellKeys& mine = keys[order[i]];
        if (mine.image == nullptr || !mine.known)
            continue;
        const double position =
            usePositions ? geometry.DistanceAlongLine(mine.image->GetImagePosition(), *series->ReferenceLine) : 0;
        int target = -1;
        for (int k = 0; k < i && target < 0; ++k) {
            const CellKeys& other = keys[order[k]];
            if (other.image == nullptr)
                continue;
            if (!other.known) {
                target = k;
                continue;
            }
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
            if (CUtilities::CompareImageUIDs(mine.image, other.image) < 0)
                target = k;
        }
        if (target >= 0) {
            const int moving = order[i];
            std::copy_backward(order.begin() + target, order.begin() + i, order.begin() + i + 1);
            order[target] = moving;
            result = target;
        }
    }
    std::vector<std::unique_ptr<AImagearea>> sorted(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        sorted[i] = std::move(cells[order[i]]);
    std::move(sorted.begin(), sorted.end(), cells.begin());

    for (int i = 0; i < count; ++i)
        if (cells[i]->orderNumber < 0)
            cells[i]->orderNumber = i;
    return result;
}

bool AWindow::SetZoom(float factor)
{
    zoom = factor < 0.01f ? 0.0f : factor;
    if (zoom == 0) {
        panColumn = -1;
        panRow = -1;
    }
    return true;
}

bool AWindow::SetPan(float column, float row)
{
    panColumn = column;
    panRow = row;
    return true;
}

AImagearea* AWindow::GetActiveImagearea() const
{
    if (activeIndex < 0 || activeIndex >= static_cast<int>(cells.size()))
        return nullptr;
    return cells[static_cast<std::size_t>(activeIndex)].get();
}
