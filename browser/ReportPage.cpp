/*
 * Builds and guards the HTML shown in the report panes. Compose puts header and body into a
 * template's two cells and then fills the header's placeholders from a study; the template comes
 * from BuiltInTemplate or ReadTemplateFile. ShowDocument shows a file directly or falls back to a
 * one-line page with a link. IsViewableDocument is the common test behind that link, the plain
 * text shown directly and the local links LinkAction passes on, so a change there moves all three.
 */
#include "browser/ReportPage.h"

#include "app/CustomActionHandler.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Shell.h"
#include "platform/ui/HtmlDocument.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QUrl>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// 4 MiB, or 4194304 bytes; a file of exactly that size is still read.
constexpr std::uintmax_t kMaxTemplateBytes = 4u * 1024u * 1024u;

// Shared by both templates: the page colour, the two cells and the style classes of the texts.
constexpr const char* kPageHead = R"(<html>
<head>
<style type="text/css">
body { background-color: #FBEDDD; margin: 8px; }
.title { font-weight: bold; font-size: 16px; font-family: Arial; }
.smalltitle { font-weight: bold; font-size: 13px; font-family: Arial; }
.border { border: 1px solid #787878; }
)";

// Goes between the head, which leaves its style element open, and the body part, which closes it.
// The order template joins those two without it.
constexpr const char* kReportStyles = R"(.centered-text { text-align: center; }
.addendum-header { width: 100%; }
.addendum-header td { width: 45%; }
.addendum-line { border-top: 1px solid #D3D3D3; text-align: center; background-color: #FBEDDD; }
)";

constexpr const char* kPageBody = R"(</style>
</head>
<body bgcolor="#FBEDDD" oncontextmenu="return false">
<table width="100%" style="font-family: Arial; font-size: 14px;"><tr><td id="orderfor"></td></tr></table>
<hr>
<table style="font-family: Arial; font-size: 13px;"><tr><td id="order"></td></tr></table>
</body>
</html>
)";

// Changes only the ASCII letters, so the bytes of UTF-8 characters in a path stay as they are.
std::string ReportPageLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return text;
}

bool ReportPageIsTextOrHtml(const QMimeType& type)
{
    return type.inherits(QStringLiteral("text/plain")) || type.inherits(QStringLiteral("text/html"));
}

}  // namespace

// The strings are built once and live as long as the program, so the returned reference can be
// kept.
const std::string& CReportPage::BuiltInTemplate(int id)
{
    static const std::string order = std::string(kPageHead) + kPageBody;
    static const std::string report = std::string(kPageHead) + kReportStyles + kPageBody;
    static const std::string none;
    return id == kOrderTemplate ? order : id == kReportTemplate ? report : none;
}

std::optional<std::string> CReportPage::ReadTemplateFile(const std::string& path)
{
    // With an error code these calls report a missing or unreadable path without throwing. An
    // empty file is no failure: it yields an empty text, not nullopt.
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) > kMaxTemplateBytes || error)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

std::string CReportPage::Compose(const std::string& templateHtml, const std::string& header, const std::string& body,
                                 const AStudy* study)
{
    platform::HtmlDocument page(templateHtml);
    // An empty text leaves the page's own content: a template keeps its header with its
    // placeholders.
    if (!header.empty())
        page.SetInnerHtmlById("orderfor", header);
    if (!body.empty())
        page.SetInnerHtmlById("order", body);
    if (study == nullptr)
        return page.Html();
    // Read back after the header was set, so placeholders are filled in a header passed in as well
    // as in the template's own. The body cell is not searched for them.
    const std::optional<std::string> shown = page.InnerHtmlById("orderfor");
    if (!shown)
        return page.Html();
    // The placeholders speak of an image: a new empty one in a new empty series of the study.
    ASeries series;
    // The series wants a non-const pointer, hence the cast; the study still belongs to the caller
    // and must outlive this call.
    series.study = const_cast<AStudy*>(study);
    AImage image;
    image.parentSeries = &series;
    std::string filled = *shown;
    CCustomActionHandler handler;
    handler.PreprocessingCommandLine(&image, filled, true);
    // The cell is written again only when a placeholder was really replaced.
    if (filled != *shown)
        page.SetInnerHtmlById("orderfor", filled);
    return page.Html();
}

platform::HtmlPane::LinkAction CReportPage::LinkAction(const std::string& url, const std::string& shownFile)
{
    using Action = platform::HtmlPane::LinkAction;
    const QUrl link(QString::fromStdString(url));
    // A link such as "#findings" has no scheme and no path, only an anchor in the page already
    // shown.
    if (link.isRelative() && link.path().isEmpty())
        return Action::LoadHere;
    if (link.isLocalFile()) {
        const std::string path = link.toLocalFile().toStdString();
        std::error_code error;
        // Canonical forms let a path with ".." or a symbolic link match the shown file.
        // toLocalFile drops the anchor, so a full link to a place within the shown file also stays
        // in the pane.
        if (!shownFile.empty() &&
            std::filesystem::weakly_canonical(path, error) == std::filesystem::weakly_canonical(shownFile, error))
            return Action::LoadHere;
        if (!IsViewableDocument(path)) {
            VQ_LOG(LOG_WARNING, "CReportPage::LinkAction - refused to open %s: no document or picture", path.c_str());
            return Action::Cancel;
        }
    }
    return Action::OpenOutside;
}

bool CReportPage::IsViewableDocument(const std::string& path)
{
    if (!platform::IsHarmlessFile(path))
        return false;
    // The scripts must be tested before the documents: a shell script's type also inherits
    // text/plain and would pass as a text document. inherits() is true for the type itself, too.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    static const std::array<const char*, 8> scripts = {
        "application/x-shellscript", "text/x-shellscript",   "application/x-desktop", "application/x-executable",
        "application/x-sharedlib",   "application/x-python", "text/x-python",         "application/javascript"};
    for (const char* script : scripts)
        if (type.inherits(QString::fromLatin1(script)))
            return false;
    const std::string name = type.name().toStdString();
    static const std::array<const char*, 6> documents = {"application/pdf",
                                                         "application/rtf",
                                                         "application/msword",
                                                         "application/vnd.ms-excel",
                                                         "application/vnd.ms-powerpoint",
                                                         "text/plain"};
    for (const char* document : documents)
        if (type.inherits(QString::fromLatin1(document)))
            return true;
    // These families are matched by the start of the type's name, so image/png passes without an
    // entry of its own.
    return StartsWith(name, "image/") || StartsWith(name, "application/vnd.openxmlformats-officedocument.") ||
           StartsWith(name, "application/vnd.oasis.opendocument.");
}

std::string CReportPage::DocumentLinkPage(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    std::string line = "<p style=\"font-family: Arial; font-size: 13px;\">" + platform::HtmlEscape(name);
    if (IsViewableDocument(path)) {
        // The address is percent-encoded first and HTML-escaped afterwards, as it stands inside an
        // attribute: "Lab report.pdf" ends in "Lab%20report.pdf". The visible name is only
        // escaped.
        const std::string url =
            QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
        line += " &mdash; <a href=\"" + platform::HtmlEscape(url) + "\">Open</a>";
    } else {
        VQ_LOG(LOG_WARNING, "CReportPage::DocumentLinkPage - %s is no document that may be opened", path.c_str());
        line += " cannot be shown.";
    }
    return "<html><body bgcolor=\"#FBEDDD\">" + line + "</p></body></html>";
}

void CReportPage::ShowDocument(platform::HtmlPane& pane, const std::string& path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    const std::string lower = ReportPageLower(path);
    // The lowered path serves just this test of the ending, so "REPORT.HTM" counts as HTML; the
    // file is opened by its path as given.
    const bool html = EndsWith(lower, ".html") || EndsWith(lower, ".htm") || type.inherits(QStringLiteral("text/html"));
    // HTML needs only the harmless-file test, while plain text must also pass IsViewableDocument,
    // which keeps script sources out. When ShowFile fails, the link page below is shown instead.
    if (platform::IsHarmlessFile(path) && (html || (ReportPageIsTextOrHtml(type) && IsViewableDocument(path)))) {
        if (pane.ShowFile(path))
            return;
    }
    pane.ShowHtml(DocumentLinkPage(path));
}
