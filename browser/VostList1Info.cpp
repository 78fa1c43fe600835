// The study list's additional information: the settings' DICOM entries of a series' first
// image shown as RTF in the information window after a right click.

#include "browser/StudyListOwner.h"
#include "browser/VostList1.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"
#include "platform/ui/Rtf.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"

#include <QScrollBar>
#include <QString>
#include <QUtf8StringView>

namespace {

// Larger values (pixel data, big private blobs) stay in the file.
constexpr Uint32 kMaxLoadedLength = 4096;

// A value as UTF-8 for the RTF escapes: kept when it is UTF-8 already, else read as Latin-1.
std::string DisplayText(const std::string& value)
{
    // Plain ASCII counts as valid UTF-8 and passes unchanged. The Latin-1 reading can't fail, as
    // each byte maps to one character: a lone byte 0xE9 becomes é, stored as the two bytes C3 A9.
    if (QUtf8StringView(value.data(), static_cast<qsizetype>(value.size())).isValidUtf8())
        return value;
    return QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())).toStdString();
}

// Follows the path through the first item of each sequence; empty when an element is missing.
std::string ValueAtPath(DcmItem* dataset, const std::vector<std::uint32_t>& tags)
{
    DcmItem* item = dataset;
    // Each tag but the last names a sequence to step into, so a path of one tag skips the loop.
    // The group sits in the upper 16 bits and the element in the lower 16: 0x00100020 gives
    // (0010,0020).
    for (std::size_t i = 0; i + 1 < tags.size() && item != nullptr; ++i) {
        DcmItem* next = nullptr;
        const DcmTagKey key(static_cast<Uint16>(tags[i] >> 16), static_cast<Uint16>(tags[i] & 0xFFFF));
        if (item->findAndGetSequenceItem(key, next, 0).bad())
            return {};
        item = next;
    }
    if (item == nullptr || tags.empty())
        return {};
    OFString value;
    const DcmTagKey key(static_cast<Uint16>(tags.back() >> 16), static_cast<Uint16>(tags.back() & 0xFFFF));
    // The values of a multi-valued element come back in one string separated by backslashes, which
    // AdditionalInfoText turns into commas.
    if (item->findAndGetOFStringArray(key, value).bad())
        return {};
    return value.c_str();
}

}  // namespace

// Loads the file once and walks the configured entries in their settings order. An entry of the
// other level, without a path or without a value adds nothing, so no bare label appears.
std::string CVostList1::AdditionalInfoText(const std::string& path, int level)
{
    std::string text;
    if (gDataFromINI != nullptr) {
        DcmFileFormat file;
        if (file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, kMaxLoadedLength).good()) {
            for (const auto& entry : gDataFromINI->AdditionalInfoItems) {
                if (entry.level != level || entry.tags.empty())
                    continue;
                std::string value = ValueAtPath(file.getDataset(), entry.tags);
                if (value.empty())
                    continue;
                // A value such as A\B reads "A, B". The replacement works on the raw value, so it
                // has to come before RtfEscape.
                std::string joined;
                for (char c : value) {
                    if (c == '\\')
                        joined += ", ";
                    else
                        joined += c;
                }
                // The value is outside input: its braces and characters must not become RTF.
                text += "{\\b " + entry.label + "}\\par " + platform::RtfEscape(DisplayText(joined)) + "\\par";
            }
        }
    }
    // Also reached when there are no settings or the file can't be loaded, so the caller gets a
    // complete RTF document in those cases too.
    if (text.empty())
        text = "{\\b No extra data found}";
    return "{\\rtf1\\ansi {\\colortbl ;\\red255\\green0\\blue0;}" + text + "}";
}

// A series record shows its own entries (level 1); another record that leads to a study shows the
// study entries (level 0), read from the first image of the study's first series. A record without
// images opens nothing.
void CVostList1::ShowItemInformation(const CS_item* item, const QPoint* point)
{
    try {
        if (item == nullptr)
            return;
        infoScroll_ = verticalScrollBar()->value();
        ASeries* series = nullptr;
        if (item->series != nullptr) {
            series = item->series;
            infoLevel_ = 1;
        } else if (const AStudy* study = GetItemStudy(item); study != nullptr && !study->series.empty()) {
            series = study->series.front().get();
            infoLevel_ = 0;
        }
        if (series == nullptr || series->images.empty())
            return;
        // Kept so that RefreshAdditionalInfo can tell a notice about this series from one about
        // another, and can repeat the display without a record.
        infoSeries_ = series;
        ShowAdditionalInfo(point, true);
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::ShowItemInformation: %s\n", e.what());
    }
}

void CVostList1::ShowAdditionalInfo(const QPoint* at, bool request)
{
    try {
        ASeries* series = infoSeries_;
        if (series == nullptr || series->images.empty() || !series->images.front() || gDataFromINI == nullptr)
            return;
        if (at != nullptr)
            infoPoint_ = *at;
        bool found = false;
        const std::string path = series->images.front()->GetFullLocalFileName(found);
        bool any = false;
        // Without a usable entry for the shown level there is nothing to read, so no window opens
        // and no files are requested.
        for (const auto& entry : gDataFromINI->AdditionalInfoItems)
            any = any || (entry.level == infoLevel_ && !entry.tags.empty());
        if (!any)
            return;
        // A given point, or no open window, means showing the window at infoPoint_; otherwise just
        // the text of the open window is replaced.
        const auto show = [&](const std::string& rtf) {
            if (at != nullptr || infoWindow_.Window() == nullptr)
                infoWindow_.Show(this, infoPoint_, rtf, true);
            else
                infoWindow_.UpdateText(rtf);
        };
        if (found) {
            show(AdditionalInfoText(path, infoLevel_));
            return;
        }
        // The image isn't local, so the open window gives way to a notice. When online, `request`
        // decides whether the frame is also asked for the files; the entries then appear through
        // RefreshAdditionalInfo.
        infoWindow_.Destroy();
        const std::string line = "________________________            \\par\\par";
        if (IsOnLine()) {
            infoWindow_.Show(this, infoPoint_,
                             "{\\rtf1\\ansi \\qc" + line +
                                 " {\\b Information downloading...}\\par {\\b Please wait.}\\par " + line + "}",
                             true);
            if (request)
                SendToFrame("RWM_GET_SERIES_DICOM_FILES_MSG", 5, reinterpret_cast<platform::LPARAM>(series));
        } else {
            infoWindow_.Show(this, infoPoint_,
                             "{\\rtf1\\ansi {\\colortbl ;\\red255\\green0\\blue0;}\\qc" + line +
                                 " {\\cf1\\b Image file not found.}\\par " + line + "}",
                             true);
        }
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::ShowAdditionalInfo: %s\n", e.what());
    }
}

void CVostList1::RefreshAdditionalInfo(ASeries* series, bool available)
{
    try {
        if (infoWindow_.Window() == nullptr)
            return;
        // The notice concerns the shown series: either its text is built again from the image, or
        // the window closes because the images are not available.
        if (series != nullptr && series == infoSeries_) {
            if (available)
                ShowAdditionalInfo(nullptr, true);
            else
                infoWindow_.Destroy();
            return;
        }
        // For a notice about another series the display is repeated with `request` false, so it
        // doesn't ask the frame for the shown series' files again.
        ShowAdditionalInfo(nullptr, false);
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::RefreshAdditionalInfo: %s\n", e.what());
    }
}
