/*
 * Shows report pages in a text browser and decides where their links and pictures may lead.
 * ShowHtml and ShowFile set the page's folder and path, and Resolve turns relative addresses into
 * full ones from these. FollowLink and loadResource both resolve first and then let local files
 * through only from inside the page's folder. The folder therefore has to be set before the
 * document is filled, since filling it can already ask for resources.
 */
#include "platform/ui/HtmlPane.h"

#include "platform/PlatformLog.h"
#include "platform/ProfileEncoding.h"
#include "platform/Shell.h"

#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Larger files are no report page.
constexpr std::uintmax_t kMaxPageBytes = 32u * 1024u * 1024u;

// One prompt is shared by the panes of the whole program and created on first use; while it is
// empty, Print shows the dialog.
HtmlPane::PrintPrompt& PanePrompt()
{
    static HtmlPane::PrintPrompt prompt;
    return prompt;
}

// Only `text` is lowered, so `suffix` must be given in lower case: "A.PDF" matches ".pdf".
bool PaneEndsWithIgnoringAsciiCase(const std::string& text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        if (c != suffix[i])
            return false;
    }
    return true;
}

// A file's bytes as shown: UTF-8 when they are valid UTF-8, else Windows-1252.
QString PaneShownText(const std::string& bytes)
{
    // The choice is made for the whole text: a single invalid byte makes every byte read as
    // Windows-1252, where a lone 0xE9 becomes é.
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    std::string utf8;
    utf8.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char byte : bytes)
        AppendUtf8(utf8, Windows1252Char(byte));
    return QString::fromStdString(utf8);
}

bool PaneReadSmallFile(const std::string& path, std::string& bytes)
{
    // Type and size are checked before opening, so a directory, a device or an oversized file is
    // not read. A file of exactly the limit passes.
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kMaxPageBytes || error)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

fs::path PaneResolved(const std::string& path)
{
    std::error_code error;
    // Resolves symbolic links and ".." and also accepts a path whose last parts do not exist, so
    // that two spellings of one file compare equal.
    fs::path resolved = fs::weakly_canonical(fs::path(path), error);
    return error ? fs::path() : resolved.lexically_normal();
}

bool PaneIsProgramResource(const QUrl& url)
{
    return url.scheme() == QLatin1String("qrc") || (url.scheme().isEmpty() && url.path().startsWith(QLatin1Char(':')));
}

}  // namespace

HtmlPane::HtmlPane(const std::string& accessibleName, QWidget* parent) : QTextBrowser(parent)
{
    setAccessibleName(QString::fromStdString(accessibleName));
    // With both switches off the browser does not navigate by itself; it only emits anchorClicked,
    // and FollowLink decides.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { FollowLink(url); });
}

void HtmlPane::SetLinkPolicy(LinkPolicy policy)
{
    policy_ = std::move(policy);
}

void HtmlPane::ShowHtml(const std::string& html, const std::string& pageFolder)
{
    refused_.clear();
    pagePath_.clear();
    pageFolder_ = pageFolder;
    setHtml(PaneShownText(html));
}

bool HtmlPane::ShowFile(const std::string& path)
{
    try {
        // A PDF is handed over before any member changes, so the page on show keeps its folder and
        // path.
        if (PaneEndsWithIgnoringAsciiCase(path, ".pdf"))
            return OpenInDefaultViewer(path);
        std::string bytes;
        if (!PaneReadSmallFile(path, bytes)) {
            PlatformLog(LogLevel::Warning, "HtmlPane: cannot read the page " + path);
            return false;
        }
        // Reached only after a successful read, so a failed one leaves the previous page and its
        // state as they were.
        refused_.clear();
        pagePath_ = PaneResolved(path).string();
        pageFolder_ = fs::path(pagePath_).parent_path().string();
        const QString text = PaneShownText(bytes);
        // Without a known ending, the first 1024 characters decide whether the text looks like
        // markup.
        const bool html = PaneEndsWithIgnoringAsciiCase(path, ".html") || PaneEndsWithIgnoringAsciiCase(path, ".htm") ||
                          PaneEndsWithIgnoringAsciiCase(path, ".hrpt") || Qt::mightBeRichText(text.left(1024));
        if (html)
            setHtml(text);
        else
            setPlainText(text);
        return true;
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, std::string("Exception in HtmlPane::ShowFile: ") + e.what());
        return false;
    }
}

QUrl HtmlPane::Resolve(const QUrl& url) const
{
    if (!url.isRelative() || (url.path().isEmpty() && url.hasFragment()) || PaneIsProgramResource(url))
        return url;
    if (!pagePath_.empty())
        return QUrl::fromLocalFile(QString::fromStdString(pagePath_)).resolved(url);
    // The slash matters: resolving replaces whatever follows the last slash, so against "/data/r"
    // the name "a.png" would become "/data/a.png".
    if (!pageFolder_.empty())
        return QUrl::fromLocalFile(QString::fromStdString(pageFolder_ + "/")).resolved(url);
    return url;
}

// Compares path components rather than text, so /data/reports2/a is not taken to be inside
// /data/reports. Both paths are resolved first, so ".." or a symbolic link cannot disguise where a
// file lies.
bool HtmlPane::IsInsidePageFolder(const std::string& path) const
{
    if (pageFolder_.empty())
        return false;
    const fs::path folder = PaneResolved(pageFolder_);
    const fs::path file = PaneResolved(path);
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
        if (d->empty())
            continue;
        if (f == file.end() || *f != *d)
            return false;
    }
    // At least one component must remain: the folder itself does not count as inside.
    return f != file.end();
}

void HtmlPane::FollowLink(const QUrl& link)
{
    // This runs from a signal, and Qt does not support exceptions leaving a slot, so they are
    // caught and logged here.
    try {
        const QUrl url = Resolve(link);
        // Either a bare fragment or a link that names the shown file itself, such as
        // "p.html#totals" on p.html.
        const bool samePage = (url.isRelative() && url.path().isEmpty()) ||
                              (url.isLocalFile() && !pagePath_.empty() &&
                               PaneResolved(url.toLocalFile().toStdString()).string() == pagePath_);
        const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
        LinkAction action = samePage ? LinkAction::LoadHere : LinkAction::OpenOutside;
        // A policy replaces the default choice, also for links within the page. LoadHere from a
        // policy still has to pass the folder check below.
        if (policy_)
            action = policy_(address);
        switch (action) {
        case LinkAction::Cancel: return;
        case LinkAction::OpenOutside: OpenInDefaultViewer(address); return;
        case LinkAction::LoadHere: break;
        }
        if (!samePage) {
            const std::string path = url.isLocalFile() ? url.toLocalFile().toStdString() : std::string();
            // The folder is checked before ShowFile runs; an address that is not a local file has
            // an empty path and stops at the first test.
            if (path.empty() || !IsInsidePageFolder(path) || !ShowFile(path)) {
                PlatformLog(LogLevel::Warning, "HtmlPane: a link outside the page's folder is not loaded");
                return;
            }
        }
        // Scrolling comes last because the anchor must be looked up in the newly loaded document.
        if (url.hasFragment())
            scrollToAnchor(url.fragment());
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, std::string("Exception in HtmlPane::FollowLink: ") + e.what());
    }
}

QVariant HtmlPane::loadResource(int type, const QUrl& name)
{
    (void)type;
    const QUrl url = Resolve(name);
    if (PaneIsProgramResource(url)) {
        // QFile names resources with a leading colon, so "qrc:/a.png" is opened as ":/a.png".
        QFile file(url.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + url.path() : url.path());
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
        return QVariant(QByteArray());
    }
    if (url.isLocalFile()) {
        const std::string path = url.toLocalFile().toStdString();
        std::string bytes;
        if (IsInsidePageFolder(path) && PaneReadSmallFile(path, bytes))
            return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    // User info and query are cut off before the address is recorded, and a repeated address is
    // listed once. Local files that are outside the folder or unreadable end up here too.
    const std::string address = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString();
    if (std::find(refused_.begin(), refused_.end(), address) == refused_.end())
        refused_.push_back(address);
    // Not an empty variant: with that the document would read a local file by itself.
    return QVariant(QByteArray());
}

bool HtmlPane::Print()
{
    try {
        QPrinter printer(QPrinter::HighResolution);
        bool accepted = false;
        if (PanePrompt()) {
            // The prompt sets up the printer it is given, and the document is printed only after
            // it returns true.
            accepted = PanePrompt()(printer, this);
        } else {
            QPrintDialog dialog(&printer, this);
            accepted = dialog.exec() == QDialog::Accepted;
        }
        if (!accepted)
            return false;
        document()->print(&printer);
        return true;
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, std::string("Exception in HtmlPane::Print: ") + e.what());
        return false;
    }
}

void HtmlPane::SetPrintPrompt(PrintPrompt prompt)
{
    PanePrompt() = std::move(prompt);
}

}  // namespace platform
