#include "platform/Shell.h"

#include "platform/PlatformLog.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace platform {
namespace {

// The URL of a target: a plain absolute path becomes a file URL; an address keeps its scheme.
QUrl UrlOf(const std::string& target)
{
    const QString text = QString::fromUtf8(target.c_str());
    if (!target.empty() && target.front() == '/')
        return QUrl::fromLocalFile(text);
    return QUrl(text, QUrl::StrictMode);
}

// An address for the log: without user name, password, query or fragment, which may
// carry credentials or a session token.
std::string LoggableAddress(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
}

}  // namespace

bool IsOpenableAddress(const std::string& target)
{
    if (target.empty() || target.find('\0') != std::string::npos)
        return false;
    const QUrl url = UrlOf(target);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return url.toLocalFile().startsWith(QLatin1Char('/'));
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

bool OpenInDefaultViewer(const std::string& target)
{
    const QUrl url = UrlOf(target);
    if (!IsOpenableAddress(target)) {
        PlatformLog(LogLevel::Warning,
                    url.isValid() && !url.scheme().isEmpty()
                        ? "Refused to open an address of scheme \"" + url.scheme().toStdString() + "\""
                        : std::string("Refused to open an address that is neither a path nor a URL"));
        return false;
    }
    if (!QDesktopServices::openUrl(url)) {
        PlatformLog(LogLevel::Warning, "Could not open " + LoggableAddress(url));
        return false;
    }
    return true;
}

}  // namespace platform
