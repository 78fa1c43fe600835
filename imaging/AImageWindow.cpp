// The window logic of AImage: the file's recommended windows and the rules that ignore them,
// the pixel range and automatic window, the window a series shares, and the user's changes.

#include "imaging/AImage.h"

#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/DcmItemAccess.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/ModalityGroup.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

void AImage::LoadRecommendedWindows(DcmItem* dataset)
{
    const DcmItemAccess item(dataset);
    for (unsigned long i = 0;; ++i) {
        const int windowWidth = item.GetSint32(DCM_WindowWidth, i);
        const int windowCenter = item.GetSint32(DCM_WindowCenter, i);
        // The first entry is added even when its width is 0; from the second on, a width of 0 ends
        // the list. Widths 400\1500 with centres 40\-600 and no explanations give "Recommended 1
        // (400,40)" and "Recommended 2 (1500,-600)".
        if (i > 0 && windowWidth == 0)
            break;
        std::string explanation = item.GetStringValue(DCM_WindowCenterWidthExplanation, i);
        if (explanation.empty())
            explanation = std::to_string(i + 1);
        CRecommendedValueParam entry{
            windowWidth, windowCenter,
            StrFormat("Recommended %s (%d,%d)", explanation.c_str(), windowWidth, windowCenter)};
        // An entry equal to an earlier one is left out, so a position in the list can be lower
        // than the value's number in the file.
        if (std::find(recommendedWindows.begin(), recommendedWindows.end(), entry) == recommendedWindows.end())
            recommendedWindows.push_back(std::move(entry));
    }
    // A selection made earlier through SelectRecommendedWindow is applied once the list is there.
    // Zero or a negative selection takes the file's first pair, and an index past the end leaves
    // defwindow and deflevel as they are.
    if (selectedRecommended > 0 && selectedRecommended < static_cast<int>(recommendedWindows.size())) {
        defwindow = recommendedWindows[static_cast<std::size_t>(selectedRecommended)].window;
        deflevel = recommendedWindows[static_cast<std::size_t>(selectedRecommended)].center;
    } else if (selectedRecommended <= 0) {
        defwindow = item.GetSint32(DCM_WindowWidth, 0);
        deflevel = item.GetSint32(DCM_WindowCenter, 0);
    }
}

bool AImage::MatchesIgnoreRecommendedWL(DcmItem* dataset) const
{
    if (isCT && isLocalizer)
        return true;
    if (gDataFromINI == nullptr)
        return false;
    for (const CDataFromINI::CIgnoreRecommendedWL& rule : gDataFromINI->IgnoreRecommendedWLRules) {
        // all_of is true for an empty range, so a rule without tags would match every image if it
        // were not skipped.
        if (rule.tags.empty())
            continue;
        // The pairs of one rule must all match, while one matching rule is enough. An absent or
        // empty attribute does not match, even if the rule asks for an empty value.
        const bool matches = std::all_of(rule.tags.begin(), rule.tags.end(), [dataset](const auto& pair) {
            const std::string value = DcmItemAccess(dataset).GetStringValueByPath(pair.tag, 0);
            return !value.empty() && value == pair.value;
        });
        if (matches)
            return true;
    }
    return false;
}

std::string AImage::GetModalityGroup() const
{
    if (parentSeries == nullptr || parentSeries->study == nullptr)
        return {};
    return CUtilities::GetModalityGroup(parentSeries->study->Modality);
}

bool AImage::UsesSeriesWindow() const
{
    if (parentSeries == nullptr || parentSeries->study == nullptr)
        return false;
    return parentSeries->study->UsesSeriesWindow();
}

// ---- pixel range and the window in force --------------------------------------------------

namespace {

// The pair is inverted and lies outside the 16-bit values, so the first counted sample replaces
// both in the min and max steps, and GetPixelRange can tell by its 66000 limits that no range has
// been found yet.
constexpr int kUnsetLow = 100000;
constexpr int kUnsetHigh = -100000;

int ReadSample(const std::uint8_t* pixels, std::uint64_t index, int bytes, bool isSigned)
{
    if (bytes == 1)
        return isSigned ? static_cast<int>(static_cast<std::int8_t>(pixels[index])) : static_cast<int>(pixels[index]);
    std::uint16_t raw;
    // The bytes are copied because the buffer is a byte array that need not be aligned for 16-bit
    // access. The index counts samples, not bytes.
    std::memcpy(&raw, pixels + 2 * index, 2);
    return isSigned ? static_cast<int>(static_cast<std::int16_t>(raw)) : static_cast<int>(raw);
}

}  // namespace

// Gives the limits of the stored type and the offset that turns a value into a histogram index
// from 0 up. Twelve signed bits give -2048 to 2047 with offset 2048; twelve unsigned bits give 0
// to 4095 with offset 0. More than 16 bits are treated as 16.
bool AImage::GetStoredValueLimits(int& lowest, int& highest, int& offset) const
{
    if (bitsstored < 0)
        return false;
    const int bits = std::min(bitsstored, 16);
    const int n = 1 << bits;
    if (issigned) {
        lowest = -n / 2;
        highest = n / 2 - 1;
        offset = n / 2;
    } else {
        lowest = 0;
        highest = n - 1;
        offset = 0;
    }
    return true;
}

bool AImage::GetPixelRange(int& low, int& high)
{
    if (pixelBuffer == nullptr)
        return false;
    // A range found earlier is returned without a new scan. After a failed scan the unset pair
    // fails this test, so the next call tries again.
    if (pixelRangeLow < 66000 && pixelRangeHigh > -66000) {
        low = pixelRangeLow;
        high = pixelRangeHigh;
        return true;
    }
    if (bitsallocated < 9 || bitsstored < 9) {
        // Signed bytes run from -128 up.
        const bool signedBytes = issigned && bitsallocated <= 8;
        pixelRangeLow = low = signedBytes ? -128 : 0;
        pixelRangeHigh = high = signedBytes ? 127 : 255;
        return true;
    }
    int lo = 0, hi = 0, offset = 0;
    if (!GetStoredValueLimits(lo, hi, offset))
        return false;
    std::vector<std::uint32_t> histogram(kLookupTableSize, 0);
    // The smaller of the two counts is used, so a buffer shorter than the image size is not read
    // past its end.
    const std::uint64_t n = std::min(PixelCount(), pixelBufferSize / 2);
    int lowest = kUnsetLow;
    int highest = kUnsetHigh;
    bool counted = false;
    for (std::uint64_t i = 0; i < n; ++i) {
        const int value = ReadSample(pixelBuffer, i, 2, issigned != 0);
        // Padding and the two end values of the stored type are left out, so they cannot stretch
        // the window. For 12 unsigned bits that drops 0 and 4095. A padding of 0 means none is
        // set.
        if ((padding != 0 && value == padding) || (isCT && issigned && value == -32768) || value <= lo || value >= hi)
            continue;
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        const int index = value + offset;
        if (index >= 0 && index < kLookupTableSize) {
            ++histogram[static_cast<std::size_t>(index)];
            counted = true;
        }
    }
    if (!counted) {
        pixelRangeLow = kUnsetLow;
        pixelRangeHigh = kUnsetHigh;
        return false;
    }
    // The members take the plain extremes, while low and high go on to be narrowed by the
    // automatic window. GetEffectiveWindow passes the members themselves as outputs, and then the
    // narrowed values are what stays.
    pixelRangeLow = lowest;
    pixelRangeHigh = highest;
    low = lowest;
    high = highest;
    if (isLocalizer)
        AutoWindowFromPeak(low, high, histogram.data(), kLookupTableSize, offset);
    else
        AutoWindowFromHistogram(low, high, histogram.data(), kLookupTableSize, offset);
    return true;
}

// Narrows the window so that about 1 % of the samples is cut off at each end. low and high must
// already hold a usable range: with fewer than 100 samples, or less than 10 bins between the ends,
// they are returned unchanged.
void AImage::AutoWindowFromHistogram(int& low, int& high, const std::uint32_t* h, int length, int offset)
{
    std::uint64_t total = 0;
    int first = -1, last = -1;
    for (int i = 0; i < length; ++i) {
        if (h[i] == 0)
            continue;
        total += h[i];
        if (first < 0)
            first = i;
        last = i;
    }
    if (total < 100 || last - first < 10)
        return;
    // An end bin of more than 1 % cut off from the rest by nine empty bins is a spike
    // (padding, a frame, a burnt-in label), not part of the image's values.
    auto isolated = [&](int end, int step) {
        // The step is 1 from the low end and -1 from the high end, so the search runs inwards.
        // Reaching the edge of the table counts as not isolated.
        for (int k = 1; k <= 9; ++k) {
            const int i = end + step * k;
            if (i < 0 || i >= length || h[i] != 0)
                return false;
        }
        return true;
    };
    // If the two end bins hold 90 % or more of the samples, they are the image itself and must
    // stay. Otherwise, out of 50000 samples, an isolated end bin with more than 500 is removed
    // from the total as well as from the range.
    if (h[first] + h[last] < total * 9 / 10) {
        if (h[first] > total / 100 && isolated(first, 1)) {
            total -= h[first];
            ++first;
        }
        if (h[last] > total / 100 && isolated(last, -1)) {
            total -= h[last];
            --last;
        }
    }
    // With 10000 samples t is 100: low becomes the value at which the running count from below
    // reaches 100, and high the same from above. Subtracting the offset turns the bin back into a
    // pixel value.
    const std::uint64_t t = total / 100;
    std::uint64_t sum = 0;
    for (int i = first; i < last; ++i) {
        sum += h[i];
        if (sum >= t) {
            low = i - offset;
            break;
        }
    }
    sum = 0;
    for (int i = last; i > first; --i) {
        sum += h[i];
        if (sum >= t) {
            high = i - offset;
            break;
        }
    }
}

// The automatic window for localizers, measured against the most frequent value instead of the
// total. low and high come in as the extremes and are moved inwards to the first values that occur
// often enough.
void AImage::AutoWindowFromPeak(int& low, int& high, const std::uint32_t* h, int length, int offset)
{
    const int n = std::min(length, kLookupTableSize - 1);
    if (n <= 0)
        return;
    int p = 0;
    for (int i = 1; i < n; ++i)
        if (h[i] > h[p])
            p = i;
    std::uint32_t reference = h[p];
    // The neighbour counts as at least 1, so next to an empty bin a peak of 10 is already a spike.
    // The factor is 64 bits wide to keep the product from overflowing.
    const auto atLeastTen = [&](int neighbour) { return h[p] >= 10ull * std::max<std::uint32_t>(h[neighbour], 1); };
    const bool spike = p > 0 ? atLeastTen(p - 1) : (p < n - 1 && atLeastTen(p + 1));
    if (spike) {
        // A spike such as a uniform background would set the threshold too high for the real
        // content, so the next lower count takes over as the reference.
        std::uint32_t second = 0;
        for (int i = 0; i < n; ++i)
            if (h[i] < h[p] && h[i] > second)
                second = h[i];
        reference = second;
    }
    // The threshold is a quarter of a percent of the reference: 40000 gives 100. Below 400 it is
    // cut to 0, and then one sample is enough to stop the search.
    const auto threshold = static_cast<std::uint32_t>(reference * 0.0025);
    const auto count = [&](int value) -> std::uint32_t {
        const int index = value + offset;
        return index >= 0 && index < n ? h[index] : 0;
    };
    for (int i = low; i < high; ++i)
        if (count(i) > threshold) {
            low = i;
            break;
        }
    for (int i = high; i > low; --i)
        if (count(i) > threshold) {
            high = i;
            break;
        }
    // A wide empty gap next to an end leaves a few outlying values out of the window.
    for (int i = low; i < high && i - low < 100;) {
        if (count(i) != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < high && count(j) == 0)
            ++j;
        if (count(j) != 0 && j - i > 500) {
            low = j;
            break;
        }
        i = j;
    }
    // The same search downwards from the high end, using the low value just settled as its limit.
    for (int i = high; i > low && high - (i + 1) < 100;) {
        if (count(i) != 0) {
            --i;
            continue;
        }
        int j = i;
        while (j > low && count(j) == 0)
            --j;
        if (count(j) != 0 && i - j > 500) {
            high = j;
            break;
        }
        i = j;
    }
}

// Works out the window to draw with. The pixel range has to be known first, even for a file
// window, because mode 1 and the fallback of mode 2 rely on it; without pixels the result is
// false. An unknown mode leaves low and high as passed in.
bool AImage::GetEffectiveWindow(int& low, int& high)
{
    // The unset pair has high below low and so leads to a scan. A range narrower than 10 also asks
    // again, but GetPixelRange then answers with the stored pair.
    if (pixelRangeHigh < pixelRangeLow || pixelRangeHigh - pixelRangeLow < 10) {
        if (!GetPixelRange(pixelRangeLow, pixelRangeHigh))
            return false;
        if (parentSeries != nullptr) {
            parentSeries->MaxPixelValue = std::max(parentSeries->MaxPixelValue, pixelRangeHigh);
            parentSeries->MinPixelValue = std::min(parentSeries->MinPixelValue, pixelRangeLow);
        }
    }
    switch (windowMode) {
    case 0:
        if (UsesSeriesWindow()) {
            int windowWidth = 0, windowCenter = 0;
            GetSeriesWindow(windowWidth, windowCenter);
            // A width of 400 at centre 40 gives -160 to 240. An odd width loses one in the
            // halving, so 401 gives the same limits.
            low = windowCenter - windowWidth / 2;
            high = windowCenter + windowWidth / 2;
        } else {
            low = winlevMin;
            high = winlevMax;
        }
        break;
    case 1:
        low = pixelRangeLow;
        high = pixelRangeHigh;
        break;
    case 2:
        // Widths under 8 count as no usable file window. The pixel range replaces it, and the
        // series is told through WindowMode 1 that the full range is in force.
        if (defwindow >= 8 && !ignoreFileWindow) {
            low = deflevel - defwindow / 2;
            high = deflevel + defwindow / 2;
        } else {
            low = pixelRangeLow;
            high = pixelRangeHigh;
            if (parentSeries != nullptr)
                parentSeries->WindowMode = 1;
        }
        break;
    default: break;
    }
    // The flag counts for one computation. It is cleared here, after GetSeriesWindow or mode 2 has
    // looked at it; the early return above leaves it set.
    ignoreFileWindow = 0;
    return true;
}

bool AImage::GetSeriesWindow(int& windowWidth, int& windowCenter)
{
    if (parentSeries == nullptr)
        return false;
    ASeries& series = *parentSeries;
    // The shared window is filled on first use, so the first image asked decides it for the
    // series. If that image has neither a file window nor pixels, the limits stay equal and the
    // next call tries again.
    if (series.WindowHigh - series.WindowLow <= 0) {
        if (defwindow >= 8 && !ignoreFileWindow) {
            series.WindowLow = deflevel - defwindow / 2;
            series.WindowHigh = deflevel + defwindow / 2;
            series.WindowMode = 2;
        } else {
            int low = 0, high = 0;
            if (!GetPixelRange(low, high))
                low = high = 0;
            series.WindowLow = low;
            series.WindowHigh = high;
            series.WindowMode = 1;
        }
    }
    windowWidth = series.WindowHigh - series.WindowLow;
    // The pair is derived from the stored limits: -160 and 240 give width 400 and centre 40.
    windowCenter = (series.WindowLow + series.WindowHigh) / 2;
    return true;
}

void AImage::SetSeriesWindow(int windowWidth, int windowCenter)
{
    if (parentSeries == nullptr)
        return;
    parentSeries->WindowLow = windowCenter - windowWidth / 2;
    parentSeries->WindowHigh = windowCenter + windowWidth / 2;
}

// ---- user actions -------------------------------------------------------------------------

void AImage::LevelsSet(int low, int high, bool allImages)
{
    try {
        // The limits are taken from the range already stored; nothing here works it out.
        const int lowest = pixelRangeLow;
        const int highest = pixelRangeHigh;
        // CT keeps what the user chose; other images stay inside their own values.
        const bool bounded = !isCT || isLocalizer;
        // A window wider than the image's values is cut to their width around its own centre. For
        // values from 0 to 1000, a request of -500 to 1500 becomes 0 to 1000.
        if (bounded && high - low > highest - lowest) {
            const int center = (low + high) / 2;
            const int range = highest - lowest;
            low = center - range / 2;
            high = center + range / 2;
        }
        // The window is at least 8 wide, which also straightens a pair given the wrong way round.
        // A centre above the highest value is pulled back so that the window ends there.
        if (high - low < 8) {
            const int center = (low + high) / 2;
            low = center - 4;
            high = center + 4;
            if (center + 4 > highest + 4) {
                high = highest;
                low = highest - 8;
            }
        }
        if (bounded) {
            // The window is shifted, keeping its width, until it overlaps the image's values by 8.
            // With values from 0 to 1000, -300 to -100 becomes -192 to 8, and 1100 to 1300 becomes
            // 992 to 1192.
            if (high < lowest + 8) {
                const int shift = lowest + 8 - high;
                low += shift;
                high += shift;
            }
            if (low > highest - 8) {
                const int shift = low - (highest - 8);
                low -= shift;
                high -= shift;
            }
        }
        if (parentSeries != nullptr) {
            parentSeries->WindowLow = low;
            parentSeries->WindowHigh = high;
            // Mode 0 marks the window as the user's own. ApplyPresentationStateToImages checks it
            // before it lets a presentation state replace the window.
            parentSeries->WindowMode = 0;
        }
        if (low != winlevMin || high != winlevMax) {
            winlevMin = low;
            winlevMax = high;
            windowMode = 0;
        }
        // The other images get the limits as worked out for this one; they are not fitted to each
        // image's own range.
        if (allImages && parentSeries != nullptr)
            for (const auto& image : parentSeries->images)
                if (image) {
                    image->winlevMin = low;
                    image->winlevMax = high;
                    image->windowMode = 0;
                }
    } catch (const std::exception&) {
        VQ_LOG(1, "Exception in AImage::LevelsSet(int winlevMin, int winlevMax)");
    }
}

// Goes back to the file's window with mode 0, or to the pixel range with mode 1. With a shared
// window this image supplies the values for the series; otherwise each image is switched to the
// mode and works out its own window when GetEffectiveWindow runs.
void AImage::LevelsReset(int mode)
{
    try {
        if (parentSeries == nullptr || parentSeries->study == nullptr)
            return;
        ASeries& series = *parentSeries;
        if (series.study->UsesSeriesWindow()) {
            bool fullRange = mode == 1;
            if (mode == 0) {
                series.WindowMode = 2;
                if (defwindow >= 8)
                    SetSeriesWindow(defwindow, deflevel);
                else
                    fullRange = true;
            }
            if (fullRange) {
                series.WindowMode = 1;
                int low = 0, high = 0;
                if (!GetPixelRange(low, high))
                    return;
                SetSeriesWindow(high - low, (high + low) / 2);
            }
            // In mode 0 GetEffectiveWindow reads the series window, so the images must be put in
            // that mode to follow the values just stored.
            for (const auto& image : series.images)
                if (image)
                    image->windowMode = 0;
        } else {
            const int imageMode = mode == 0 ? 2 : 1;
            for (const auto& image : series.images)
                if (image)
                    image->windowMode = imageMode;
            series.WindowMode = imageMode;
        }
        series.InvertState = 2;
    } catch (const std::exception&) {
        VQ_LOG(1, "Exception in AImage::LevelsReset()");
    }
}

void AImage::LevelsSetRecommendedType(int index)
{
    try {
        if (parentSeries == nullptr)
            return;
        // Each image looks the index up in its own list, so the window may differ between images.
        // The selection has to come before LevelsReset, which uses the new defwindow and deflevel.
        for (const auto& image : parentSeries->images)
            if (image)
                image->SelectRecommendedWindow(index);
        LevelsReset(0);
    } catch (const std::exception&) {
        VQ_LOG(1, "Exception in AImage::LevelsSetRecommendedType(int recommendedValueIndex)");
    }
}

bool AImage::SelectRecommendedWindow(int index)
{
    // The index is kept even if the list has no such entry yet, because LoadRecommendedWindows
    // reads it when it fills the list. The current window then stays as it is.
    selectedRecommended = index;
    if (index < 0 || index >= static_cast<int>(recommendedWindows.size()))
        return false;
    defwindow = recommendedWindows[static_cast<std::size_t>(index)].window;
    deflevel = recommendedWindows[static_cast<std::size_t>(index)].center;
    return true;
}

// Finds the entry that matches the current file window in both width and centre. After a
// presentation state has replaced these values the result can be -1.
int AImage::FindRecommendedWindow() const
{
    for (std::size_t i = 0; i < recommendedWindows.size(); ++i)
        if (recommendedWindows[i].window == defwindow && recommendedWindows[i].center == deflevel)
            return static_cast<int>(i);
    return -1;
}

// The name may be a part of the explanation in either letter case, and the first hit wins.
int AImage::FindRecommendedWindowByName(const std::string& name) const
{
    const std::string wanted = ToUpper(name);
    for (std::size_t i = 0; i < recommendedWindows.size(); ++i)
        if (ToUpper(recommendedWindows[i].explanation).find(wanted) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

bool AImage::SelectRecommendedWindowByName(const std::string& name)
{
    const int index = FindRecommendedWindowByName(name);
    return index >= 0 && SelectRecommendedWindow(index);
}

bool AImage::IsShownInverted() const
{
    // In the series state 1 means on, 0 off, and 2 leaves the choice to the image. Without a
    // series the image decides as well.
    const int state = parentSeries != nullptr ? parentSeries->InvertState : 2;
    return state == 1 || (state == 2 && isinvertcontrast == 1);
}

bool AImage::IsShownSigmoid() const
{
    const int state = parentSeries != nullptr ? parentSeries->SigmoidState : 2;
    return state == 1 || (state == 2 && voiFunction == 1);
}

// Works out the limits a drag would give, starting from this image's winlevMin and winlevMax.
// Nothing is stored, so the caller has to apply the result.
bool AImage::GetWindowDragScale(int& low, int& high, int levelStep, int widthStep) const
{
    if (parentSeries == nullptr)
        return false;
    low = winlevMin;
    high = winlevMax;
    if (bitsstored > 8) {
        int factor = 1;
        if (isCT) {
            // Narrow CT windows near water move in finer steps. Limits of -160 and 240 give w =
            // 401 and c = 40, too wide for the first two cases, so the factor is 4 and a step of
            // 10 counts as 40.
            const int w = high - low + 1;
            const int c = low + w / 2;
            if (c >= 1 && c <= 99 && w >= 1 && w <= 159)
                factor = 1;
            else if (c >= -99 && c <= 249 && w >= 1 && w <= 299)
                factor = 2;
            else if (c >= -199 && c <= 399 && w >= 1 && w <= 499)
                factor = 4;
            else
                factor = 6;
        } else {
            const int w = high - low;
            factor = w < 550 ? 2 : (w < 1100 ? 4 : 8);
        }
        levelStep *= factor;
        widthStep *= factor;
    }
    // Raising the limits darkens a normal image but brightens an inverted one, so the sign is
    // turned to make the same drag change the brightness the same way.
    if (IsShownInverted()) {
        low += levelStep;
        high += levelStep;
    } else {
        low -= levelStep;
        high -= levelStep;
    }
    low += widthStep / 2;
    high -= widthStep / 2;
    return true;
}

bool AImage::ComputeRegionStatistics(int x, int y)
{
    // Old results are wiped, but the box size is a setting and not a result, so it is carried
    // over.
    const int boxWidthSetting = regionStats.boxWidth;
    const int boxHeightSetting = regionStats.boxHeight;
    regionStats = RegionStatistics{};
    regionStats.boxWidth = boxWidthSetting;
    regionStats.boxHeight = boxHeightSetting;
    if (pixelBuffer == nullptr || width < 32 || height < 32)
        return false;
    const int bytes = BytesPerSample();
    if (bytes > 2)
        return false;
    // A setting below 32 means an eighth of the image, but at least 32: an image 512 wide gets a
    // box of 64.
    const int w = boxWidthSetting < 32 ? std::max(width / 8, 32) : boxWidthSetting;
    const int h = boxHeightSetting < 32 ? std::max(height / 8, 32) : boxHeightSetting;
    // At the left or top edge the box is moved inwards and keeps its size: x = 10 with w = 64
    // gives 0 to 64. At the right or bottom edge it is cut: x = 500 in a width of 512 gives 468 to
    // 512.
    const int x0 = std::max(x - w / 2, 0);
    const int x1 = std::min(x0 + w, width);
    const int y0 = std::max(y - h / 2, 0);
    const int y1 = std::min(y0 + h, height);
    if (x0 >= x1 || y0 >= y1)
        return false;
    int lo = 0, hi = 0, offset = 0;
    if (!GetStoredValueLimits(lo, hi, offset))
        return false;
    const std::uint64_t stride = static_cast<std::uint64_t>(std::max(sampsperpix, 1));
    const std::uint64_t samples = pixelBufferSize / static_cast<std::uint64_t>(bytes);
    const auto sampleAt = [&](int px, int py, int& value) {
        // The product is formed in 64 bits so that large images do not overflow. With several
        // samples per pixel the stride steps over the others and reads one of them.
        const std::uint64_t index =
            (static_cast<std::uint64_t>(py) * static_cast<std::uint64_t>(width) + static_cast<std::uint64_t>(px)) *
            stride;
        if (index >= samples)
            return false;
        value = ReadSample(pixelBuffer, index, bytes, issigned != 0);
        return true;
    };
    // A zero padding value means the file names none: 0 is then an ordinary value (water on CT).
    const bool hasPadding = padding != 0;
    // The lowest stored value stands in when the point is outside the image, holds padding or is
    // not in the buffer.
    int valueAtPoint = lo;
    if (x >= 0 && x < width && y >= 0 && y < height) {
        int value = 0;
        if (sampleAt(x, y, value) && !(hasPadding && value == padding))
            valueAtPoint = value;
    }
    std::vector<std::uint32_t> histogram(kLookupTableSize, 0);
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            int value = 0;
            if (!sampleAt(px, py, value) || (bytes == 2 && hasPadding && value == padding))
                continue;
            const int index = value + offset;
            if (index >= 0 && index < kLookupTableSize)
                ++histogram[static_cast<std::size_t>(index)];
        }
    std::uint64_t count = 0;
    double sum = 0;
    int lowest = hi, highest = lo;
    // The two end values of the stored type are left out, as in GetPixelRange. They are often
    // clipped or filler values that would distort the mean.
    for (int v = lo + 1; v < hi; ++v) {
        const std::uint32_t c = histogram[static_cast<std::size_t>(v + offset)];
        if (c == 0)
            continue;
        count += c;
        sum += static_cast<double>(c) * v;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    regionStats.count = static_cast<int>(count);
    regionStats.valueAtPoint = valueAtPoint;
    // Mean, deviation and area are set for more than 100 counted samples; otherwise they keep
    // their defaults, and lowest and highest both become the lower type limit.
    if (count > 100) {
        const double mean = sum / static_cast<double>(count);
        double squares = 0;
        for (int v = lowest; v <= highest; ++v) {
            const std::uint32_t c = histogram[static_cast<std::size_t>(v + offset)];
            squares += static_cast<double>(c) * (v - mean) * (v - mean);
        }
        regionStats.mean = mean;
        regionStats.deviation = std::sqrt(squares / static_cast<double>(count - 1));
        // With the spacing in millimetres this gives square centimetres: 4096 samples at 0.5 give
        // 4096 * 0.25 / 100 = 10.24. The horizontal spacing is used for both directions.
        regionStats.area = static_cast<double>(count) * xspacing * xspacing / 100.0;
        regionStats.lowest = lowest;
        regionStats.highest = highest;
    } else {
        regionStats.lowest = regionStats.highest = lo;
    }
    return true;
}

void AImage::GetCTWindowForValue(int value, int& windowWidth, int& windowCenter)
{
    windowWidth = 400;
    windowCenter = 50;
    if (gDataFromINI == nullptr)
        return;
    // The first range that holds the value wins. The upper bound is exclusive, so neighbouring
    // ranges can share a limit. Without a match the window stays at 400 and 50.
    for (const CDataFromINI::CCTValue& range : gDataFromINI->CTValueRanges)
        if (value >= range.pixelLow && value < range.pixelHigh) {
            windowWidth = range.window;
            windowCenter = range.level;
            return;
        }
}

bool AImage::GetWindowAroundPoint(int& low, int& high, int x, int y)
{
    if (!ComputeRegionStatistics(x, y))
        return false;
    const int value = regionStats.valueAtPoint;
    if (isCT) {
        int windowWidth = 0, windowCenter = 0;
        GetCTWindowForValue(value, windowWidth, windowCenter);
        low = windowCenter - windowWidth / 2;
        high = windowCenter + windowWidth / 2;
        return true;
    }
    // The width is the spread of values around the point, raised to the deviation or to a tenth of
    // the image's range if that is larger. A spread of 400 in a range of 6000 gives 600, and 900
    // for a large image; around a value of 500 the window runs from 50 to 950.
    int c = regionStats.highest - regionStats.lowest;
    if (regionStats.deviation > c)
        c = static_cast<int>(regionStats.deviation);
    if ((pixelRangeHigh - pixelRangeLow) / 10 > c)
        c = (pixelRangeHigh - pixelRangeLow) / 10;
    if (width > 1200 || height > 1200)
        c = static_cast<int>(c * 1.5);
    low = value - c / 2;
    high = value + c / 2;
    return true;
}

void AImage::ToggleSeriesInvert()
{
    if (parentSeries == nullptr)
        return;
    int& state = parentSeries->InvertState;
    // From 2 the first toggle goes to the opposite of what the image shows by itself, so the
    // change is visible at once. After that it alternates between 0 and 1; LevelsReset brings back
    // 2.
    state = state == 2 ? (isinvertcontrast == 1 ? 0 : 1) : (state == 0 ? 1 : 0);
}

void AImage::ToggleSeriesSigmoid()
{
    if (parentSeries == nullptr)
        return;
    int& state = parentSeries->SigmoidState;
    // This follows the same steps with the image's VOI function as the starting point. LevelsReset
    // leaves this state alone; activating a presentation state sets it back to 2.
    state = state == 2 ? (voiFunction == 1 ? 0 : 1) : (state == 0 ? 1 : 0);
}

bool AImage::GetPixelValue(int x, int y, int& value) const
{
    if (pixelBuffer == nullptr || x < 0 || x >= width || y < 0 || y >= height || bitsallocated > 16)
        return false;
    const int bytes = BytesPerSample();
    const std::uint64_t index =
        (static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(width) + static_cast<std::uint64_t>(x)) *
        static_cast<std::uint64_t>(std::max(sampsperpix, 1));
    // The end of the sample is compared, not its start, so a buffer that stops in the middle of a
    // 16-bit sample is not read past its end.
    if ((index + 1) * static_cast<std::uint64_t>(bytes) > pixelBufferSize)
        return false;
    const int sample = ReadSample(pixelBuffer, index, bytes, issigned != 0);
    // Padding is reported as 0. If the padding value is itself 0, the result is the same either
    // way, so no separate test is needed.
    value = sample == padding ? 0 : sample;
    return true;
}
