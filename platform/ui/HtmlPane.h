#pragma once
// The pane that shows report and order pages: a QTextBrowser, which renders HTML and runs no
// script (pages come from servers). It shows a page the program composed or a local file, and
// every link the user follows goes through one policy: cancel, load here or open outside
// (through platform/Shell, which decides what may be opened). Pictures and style sheets come
// only from the page's own folder and the program's resources, never from the network.

#include <QTextBrowser>

#include <functional>
#include <string>
#include <vector>

class QPrinter;

namespace platform {

class HtmlPane : public QTextBrowser {
public:
    enum class LinkAction { Cancel, LoadHere, OpenOutside };
    // Gets the link's address, resolved against the page (a file link as "file:///…").
    using LinkPolicy = std::function<LinkAction(const std::string& url)>;

    // `accessibleName` names the pane for the accessibility bus ("Report Details").
    explicit HtmlPane(const std::string& accessibleName, QWidget* parent = nullptr);

    // Without a policy a link to a place on the same page loads here and every other link
    // opens outside.
    void SetLinkPolicy(LinkPolicy policy);

    // Shows composed HTML. Its relative pictures are read from `pageFolder` (none: only the
    // program's resources, ":/…").
    void ShowHtml(const std::string& html, const std::string& pageFolder = {});

    // Shows a local file: HTML as a page whose folder is the file's, other text as plain
    // text. A PDF file is handed to the desktop's viewer instead and the pane keeps what it
    // showed. False when the file cannot be read or the desktop refused it.
    bool ShowFile(const std::string& path);

    // What a click on a link does (also the keyboard's Enter on a focused link).
    void FollowLink(const QUrl& url);

    // The page's own folder ("" for composed HTML without one).
    const std::string& PageFolder() const { return pageFolder_; }

    // The addresses of pictures and style sheets the pane refused to load since the last page.
    const std::vector<std::string>& RefusedResources() const { return refused_; }

    // Prints the page after the print prompt; false when the prompt was cancelled.
    bool Print();

    // The prompt that chooses the printer (a person answers the print dialog; tests set a PDF
    // file). An empty function restores the dialog.
    using PrintPrompt = std::function<bool(QPrinter& printer, QWidget* parent)>;
    static void SetPrintPrompt(PrintPrompt prompt);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QUrl Resolve(const QUrl& url) const;
    bool IsInsidePageFolder(const std::string& path) const;

    LinkPolicy policy_;
    std::string pageFolder_;
    std::string pagePath_;  // the file shown, "" for composed HTML
    std::vector<std::string> refused_;
};

}  // namespace platform
