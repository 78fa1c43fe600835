// The study view's pictures and texts from cached files: the thumbnail kind of a series, the
// thumbnail and its highlighted twin, and a study's report text, whole or as the list's snippet.
// Only files are read; a failure ends in a placeholder, "No Data" or "No Report".

#include "browser/StudyFormView.h"

#include "browser/StudyListPictures.h"
#include "config/DataFromINI.h"
#include "display/Thumbnails.h"
#include "foundation/EncipheredFile.h"
#include "foundation/JpegCompress.h"
#include "foundation/Log.h"
#include "foundation/ScreenDepth.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesDrawing.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/UtilitiesStudies.h"
#include "net/VostInternetSession.h"
#include "platform/ui/HtmlDocument.h"

#include <QPainter>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// The error_code overload makes an unreadable path count as missing instead of throwing.
bool StudyThumbFileExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The line-break elements of a report page, in any case, with or without the closing slash.
std::vector<std::string> StudyThumbSplitAtBreaks(const std::string& html)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < html.size()) {
        // The length test comes first so that the two characters after the bracket can be read.
        // With fewer than three characters left, nothing can match.
        if (html[at] == '<' && at + 3 <= html.size() && (html[at + 1] == 'b' || html[at + 1] == 'B') &&
            (html[at + 2] == 'r' || html[at + 2] == 'R')) {
            // Blanks and one slash may stand before the closing bracket, so "<br />" is a break.
            // An element with attributes, or a longer name starting with the same letters, stays
            // in the text.
            std::size_t end = at + 3;
            while (end < html.size() && (html[end] == ' ' || html[end] == '\t'))
                ++end;
            if (end < html.size() && html[end] == '/')
                ++end;
            if (end < html.size() && html[end] == '>') {
                // For "a<br>b<BR/>" the pieces are "a", "b" and an empty one. Both positions jump
                // behind the element, so none of it ends up in a piece.
                pieces.push_back(html.substr(start, at - start));
                start = at = end + 1;
                continue;
            }
        }
        ++at;
    }
    // The rest is added even when empty, so the result has at least one piece.
    pieces.push_back(html.substr(start));
    return pieces;
}

}  // namespace

// The archived flag wins over any images already present. A null series, a series without an image
// object and an exception all give kNoThumbnail.
int CStudyFormView::GetThumbnailType(const ASeries* series)
{
    try {
        if (series == nullptr)
            return kNoThumbnail;
        if (series->Archived)
            return kArchiveThumbnail;
        for (const auto& image : series->images)
            if (image != nullptr && IsImageObjectKind(image->objectKind))
                return kImageThumbnail;
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CStudyFormView::GetThumbnailType(LPARAM lParam): %s\n", e.what());
    }
    return kNoThumbnail;
}

// Returns the place where the thumbnail is expected, which need not exist; GetThumbnail turns a
// file it cannot read into the placeholder. An empty path means a missing argument, a study
// without a patient or a refused UID.
std::string CStudyFormView::GetThumbnailPath(const AStudy* study, const ASeries* series)
{
    if (study == nullptr || series == nullptr || study->patient == nullptr)
        return {};
    const std::string& uid = series->SeriesInstanceUID;
    // The thumbnail writer names its files after the UID only when it is a safe name; any other
    // UID would let a server's text reach outside the patient's folder.
    if (!CVostInternetSession::IsSafeNameElement(uid))
        return {};
    const APatient* patient = study->patient;
    // No separator is added here, so PatientFolder has to end in one.
    std::string path = patient->PatientFolder + uid + ".jpg";
    // Encrypted patients use the decrypted copy alone; none of the fallback folders below is tried
    // for them.
    if (patient->HasEncryptedFiles())
        return CUtilities::GetDecryptedTempCopy(path, patient->GetDecryptionKey(), "jpg");
    if (!StudyThumbFileExists(path) && gDataFromINI != nullptr)
        path = gDataFromINI->GetTempFullPath() + "/" + uid + ".jpg";
    // In CD mode the patient's own folder is the last resort, when neither PatientFolder nor the
    // temp folder has the file. If that folder is empty, the temp path is returned.
    if (gDataFromINI != nullptr && gDataFromINI->CDMode.load() && !StudyThumbFileExists(path)) {
        const std::string folder = patient->GetPatientFolder();
        if (!folder.empty())
            path = folder + uid + ".jpg";
    }
    return path;
}

QImage CStudyFormView::GetThumbnail(const std::string& path, int kind)
{
    try {
        // The archive placeholder needs no file, so the path is not looked at.
        if (kind == kArchiveThumbnail)
            return StudyListPictures::Picture(StudyListPictures::kArchivePlaceholder);
        QImage result;
        if (!path.empty()) {
            // The extension is tested without regard to case; the file keeps its own name.
            const std::string lower = ToLower(path);
            QImage source;
            if (lower.find(".bmp") != std::string::npos)
                source.load(QString::fromStdString(path), "BMP");
            else if (lower.find(".jpg") != std::string::npos || lower.find(".jpeg") != std::string::npos)
                DecodeJPEG(source, path);
            if (!source.isNull())
                CUtilities::CreateThumbnailBitmap(source, result);
        }
        // One test covers an empty path, another extension, a failed decode and a failed scaling.
        // Only an exception leads to a null image instead of the placeholder.
        if (result.isNull())
            result = StudyListPictures::Picture(StudyListPictures::kImagePlaceholder);
        return result;
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CStudyFormView::GetThumbnail(CString & path, int thumbtype): %s\n", e.what());
        return {};
    }
}

QImage CStudyFormView::GetSelectedThumbnail(const std::string& path, int kind)
{
    return SelectedThumbnailOf(GetThumbnail(path, kind));
}

// The highlight is a gradient of the source's size with the middle of the source copied over it,
// which leaves a coloured frame. A null source or a failed gradient gives a null image.
QImage CStudyFormView::SelectedThumbnailOf(const QImage& source)
{
    try {
        if (source.isNull())
            return {};
        const int w = source.width();
        const int h = source.height();
        // A depth of 0 counts as full colour: 16 bits selects the 8bit settings, while 0, 24 and
        // 32 select the normal ones.
        const bool low = gDeviceScreenBits > 0 && gDeviceScreenBits < 24;
        std::uint32_t start = 0xFF0000;
        std::uint32_t end = 0x00FF00;
        if (gDataFromINI != nullptr) {
            start =
                low ? gDataFromINI->thumbnailselectedcolor_8bit.load() : gDataFromINI->thumbnailselectedcolor.load();
            end = low ? gDataFromINI->thumbnailselectedgradcolor_8bit.load()
                      : gDataFromINI->thumbnailselectedgradcolor.load();
        }
        QImage result;
        if (!CUtilities::CreateGradientBitmap(result, 0, 0, w, h, start, end))
            return {};
        // The conversion must come before the painter is opened, because it replaces the image the
        // painter works on.
        result = result.convertToFormat(QImage::Format_RGB32);
        // The frame is 5 pixels wide on each side, so an 85 x 85 thumbnail keeps its middle 75 x
        // 75 pixels. At 10 pixels or less no middle is left and the gradient stands alone.
        if (w > 10 && h > 10) {
            QPainter painter(&result);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPoint(5, 5), source, QRect(5, 5, w - 10, h - 10));
        }
        return result;
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CStudyFormView::GetSelectedThumbnail(CString & path, int thumbtype): %s\n", e.what());
        return {};
    }
}

// True means that there were lines to scan, not that text was found. For a page without the report
// element out gains nothing, and GetReportdata then ends with "No Data".
bool CStudyFormView::ExtractReportText(const std::vector<std::string>& lines, std::vector<std::string>& out)
{
    if (lines.empty())
        return false;
    // Joined first, because an element may run over several lines of the file.
    std::string joined;
    for (const std::string& line : lines)
        joined += line;
    // The page is only scanned for its elements, never run: a server's page stays inert.
    const platform::HtmlDocument document(std::move(joined));
    // Empty pieces are dropped, so repeated breaks leave no blank lines. The added line end gives
    // the pieces the same form as the lines read from a file.
    for (const std::string& inner : document.InnerHtmlByClass("vost-report-text"))
        for (const std::string& piece : StudyThumbSplitAtBreaks(inner))
            if (!piece.empty())
                out.push_back(piece + "\n");
    return true;
}

// With extract set the result is the short text for the list, otherwise the whole report. The
// study's TextList is emptied on each call and afterwards holds at most the path of a PDF, so a
// caller has to look there as well as at the returned text.
QString CStudyFormView::GetReportdata(AStudy* study, bool extract)
{
    std::string result = "No Data";
    try {
        if (study == nullptr)
            return QString::fromStdString(result);
        study->TextList.clear();
        const APatient* patient = study->patient;
        if (patient == nullptr)
            return QString::fromStdString(result);
        // MakeSnippet looks for this wording, so the two must be changed together.
        if (study->Reports == "false" && study->structuredReports.empty() && study->attachments.empty())
            return QStringLiteral("No Report");
        std::string path;
        const int kind = CUtilities::GetReportFileName(patient->PatientFolder, study->AccessionNumber,
                                                       study->id.GetUID(), path, extract);
        if (kind == 4)
            return QString::fromStdString(result);
        // Done after the kind is known, so the kind comes from the original name, and the path of
        // a PDF handed on below is that of the decrypted copy.
        if (patient->MediaSource != nullptr && patient->MediaSource->Encrypted)
            path = CUtilities::GetDecryptedTempCopy(path, patient->GetDecryptionKey(), "");
        std::ifstream file(path, std::ios::in);
        // A PDF has to pass this test too, so its path is only handed on when the file opens.
        if (path.empty() || !file.is_open())
            return QString::fromStdString(result);
        if (kind == 0) {
            // The report view shows the PDF itself.
            study->TextList.push_back(path);
            return QString::fromStdString(result);
        }
        std::vector<std::string> lines;
        std::string line;
        // Each line gets its line end back, even a last line that had none, so joining the lines
        // gives running text again.
        while (std::getline(file, line)) {
            // Text files written on the other system end their lines in CR LF.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line + "\n");
        }
        if (extract) {
            std::vector<std::string> extracted;
            // Only the first line decides whether the file is HTML. Any other text keeps its lines
            // as they were read.
            if (!lines.empty() && IsHtmlText(lines.front()) && ExtractReportText(lines, extracted))
                lines = std::move(extracted);
            bool matched = false;
            const TextList keywords = gDataFromINI != nullptr ? gDataFromINI->ReportSnipKeywords : TextList();
            // The order of the keywords counts before the order of the lines. With keywords A, B
            // and the lines "B x", "A y" the result is " y": A is searched through all lines
            // before B is tried.
            for (const std::string& keyword : keywords) {
                for (std::size_t i = 0; i < lines.size() && !matched; ++i)
                    if (StartsWith(lines[i], keyword)) {
                        result = lines[i].substr(keyword.size());
                        // The line after the keyword is taken too, unless the match is on the last
                        // line.
                        if (i + 1 < lines.size())
                            result += lines[i + 1];
                        matched = true;
                    }
                if (matched)
                    break;
            }
            // Without a keyword the first two lines serve as the snippet. A file without lines
            // leaves "No Data" in place.
            if (!matched) {
                std::string first;
                for (std::size_t i = 0; i < lines.size() && i < 2; ++i)
                    first += lines[i];
                if (!first.empty())
                    result = first;
            }
        } else if (!lines.empty()) {
            // The default text must go before the lines are added. An empty file does not get here
            // and keeps it.
            result.clear();
            for (const std::string& one : lines)
                result += one;
        }
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CStudyFormView::GetReportdata: %s\n", e.what());
    }
    // fromStdString expects UTF-8, so the text is converted first. After an exception this returns
    // whatever result held by then.
    return QString::fromStdString(TextToUtf8(result));
}

QString CStudyFormView::MakeSnippet(const QString& report)
{
    QString text = report;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    qsizetype lead = 0;
    while (lead < text.size() && text.at(lead).isSpace())
        ++lead;
    text.remove(0, lead);
    // The cut falls on the first blank at or after the limit, so the last word stays whole and the
    // text may run somewhat past the limit. A text containing "No Report" is not cut at all.
    if (!text.contains(QStringLiteral("No Report")) && text.size() > kSnippetLength) {
        // A text without a blank after the cut is cut at the cut itself, so it stays visible.
        const qsizetype blank = text.indexOf(QLatin1Char(' '), kSnippetLength);
        text.truncate(blank >= 0 ? blank : kSnippetLength);
        text += QStringLiteral(" ... more ...");
    }
    // A report of nothing but white space is empty by now and reads like a missing one.
    return text.isEmpty() ? QStringLiteral("No Data") : text;
}
