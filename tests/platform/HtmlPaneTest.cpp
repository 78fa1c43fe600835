/*
 * Drives a real HtmlPane window with pages, mouse clicks and a print prompt, and checks what it
 * shows, refuses and hands on. A local socket counts connections that a page manages to start, and
 * a recording opener catches addresses sent to the desktop. Clicks go through the link policy
 * first, whose answer sends the link to the shell or back into the pane. Both the shell opener and
 * the print prompt are set outside any pane, so the tests put them back when done.
 */
#include "platform/ui/HtmlPane.h"

#include "platform/Shell.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPrinter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace platform;

namespace {

// A listening socket on 127.0.0.1 that tells whether anybody connected: a page's picture on
// "the network" points here.
class Listener {
public:
    Listener()
    {
        // Non-blocking, because Connections() accepts until nothing is left; on a blocking socket
        // that last accept would wait forever.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // The port stays zero, so the system picks a free one; getsockname then writes the chosen
        // port back into this same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order matters: each call needs the one before it to have succeeded, and the chain
        // stops at the first that fails, so errno still belongs to that call.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket: " << errno;
        port_ = ntohs(address.sin_port);
    }
    // The object owns the descriptor, and copying is deleted so that it is closed once.
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int port() const { return port_; }
    // Empties the queue of waiting connections and returns how many there were, so a second call
    // counts only those made since the first. The system completes a connection on a listening
    // socket before accept is called, so one made between two calls is still found.
    int Connections()
    {
        int count = 0;
        for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0; ++count)
            ::close(client);
        return count;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The middle of the link to `href` on the pane's viewport.
QPoint LinkPoint(HtmlPane& pane, const QString& href)
{
    // A link is no widget of its own, so its place is found in the text: each fragment's format
    // says whether it is an anchor and where it leads.
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor() && fragment.charFormat().anchorHref() == href) {
                QTextCursor cursor(pane.document());
                // The halfway character avoids the edges of the link: a fragment at position 10
                // with length 4 gives 12. cursorRect answers in viewport coordinates, which is
                // what the clicks on the viewport need.
                cursor.setPosition(fragment.position() + fragment.length() / 2);
                return pane.cursorRect(cursor).center();
            }
        }
    }
    ADD_FAILURE() << "no link to " << href.toStdString();
    return {};
}

// Lets real time pass with the event loop running. Tests that expect nothing to happen need this,
// since a load or a navigation started later would otherwise come after the check.
void Settle(int ms = 100)
{
    QTest::qWait(ms);
    QApplication::processEvents();
}

class RecordedShell {
public:
    RecordedShell()
    {
        // The opener holds a pointer to this object. That is why it cannot be copied and why the
        // destructor takes the opener out again.
        SetShellOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~RecordedShell() { SetShellOpener({}); }
    RecordedShell(const RecordedShell&) = delete;
    RecordedShell& operator=(const RecordedShell&) = delete;
    std::vector<std::string> opened;
};

// Returns nothing because ASSERT_TRUE needs a void function; a failed save ends only this helper,
// not the calling test.
void WritePng(const std::filesystem::path& path, QColor colour)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

}  // namespace

TEST(HtmlPane, AServerPageRunsNothingLoadsNothingAndHandsItsLinksToThePolicy)
{
    // Every remote address in the page leads to this socket, so a stylesheet, script or picture
    // that was fetched would show up as a connection.
    Listener network;
    const std::string remote = "http://127.0.0.1:" + std::to_string(network.port());
    const std::string page = "<html><head><link rel=stylesheet type=\"text/css\" href=\"" + remote +
                             "/style.css\"></head>"
                             "<body><p>Findings <b>normal</b></p>"
                             "<script>document.write('INJECTED'); location='" +
                             remote +
                             "/script';</script>"
                             "<img src=\"" +
                             remote +
                             "/track.png\" width=20 height=20>"
                             "<p><a href=\"file:///etc/passwd\">secrets</a> <a href=\"" +
                             remote +
                             "/more\">more</a> "
                             "<a href=\"javascript:alert(1)\">script link</a> "
                             "<a href=\"" +
                             remote + "/window\" target=\"_blank\">new window</a></p></body></html>";
    HtmlPane pane("Report Details");
    pane.resize(500, 300);
    std::vector<std::string> asked;
    // The policy lets every link out, so a link that is asked about but not opened was turned down
    // after the policy.
    pane.SetLinkPolicy([&](const std::string& url) {
        asked.push_back(url);
        return HtmlPane::LinkAction::OpenOutside;
    });
    RecordedShell shell;
    pane.ShowHtml(page);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    (void)pane.grab();
    // Gives a late load the chance to reach the socket before the connections are counted.
    Settle();

    const std::string shown = pane.toPlainText().toStdString();
    EXPECT_NE(shown.find("Findings normal"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("INJECTED"), std::string::npos) << shown;
    EXPECT_EQ(network.Connections(), 0);
    // Refused addresses are listed in page order, each once, although the pane was both shown and
    // grabbed.
    EXPECT_EQ(pane.RefusedResources(), (std::vector<std::string>{remote + "/style.css", remote + "/track.png"}));

    for (const char* href : {"file:///etc/passwd", "javascript:alert(1)"}) {
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, LinkPoint(pane, href));
        Settle(20);
    }
    for (const char* path : {"/more", "/window"}) {
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, LinkPoint(pane, QString::fromStdString(remote + path)));
        Settle(20);
    }
    // The policy is asked about all four links in the order of the clicks, including those the
    // shell goes on to refuse.
    EXPECT_EQ(asked, (std::vector<std::string>{"file:///etc/passwd", "javascript:alert(1)", remote + "/more",
                                               remote + "/window"}));
    // The shell refused the file outside the program's folders and the script address; a link
    // that asks for a new window reaches the desktop's browser like any other.
    EXPECT_EQ(shell.opened, (std::vector<std::string>{remote + "/more", remote + "/window"}));
    // The earlier count emptied the queue, so this one covers just the clicks.
    EXPECT_EQ(network.Connections(), 0);
    EXPECT_NE(pane.toPlainText().toStdString().find("Findings"), std::string::npos) << "the page stays";

    // The title given to the constructor is what a screen reader announces for the pane.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&pane);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Report Details");
}

TEST(HtmlPane, PicturesComeOnlyFromThePagesFolder)
{
    vqtest::TempDir temp;
    std::filesystem::create_directories(temp / "page" / "img");
    std::filesystem::create_directories(temp / "other");
    // One picture inside the page's folder and two outside it: one reached by a relative path
    // going up, one by a full file address. The colours tell in the pixels which of them were
    // drawn.
    WritePng(temp / "page" / "img" / "green.png", Qt::green);
    WritePng(temp / "red.png", Qt::red);
    WritePng(temp / "other" / "red.png", Qt::red);
    vqtest::WriteFile(temp / "page" / "report.html",
                      "<html><body style=\"margin:0\"><img src=\"img/green.png\"><img src=\"../red.png\">"
                      "<img src=\"file://" +
                          (temp / "other" / "red.png").string() + "\"></body></html>");
    HtmlPane pane("Report Details");
    // Without a frame the page gets the pane's full area.
    pane.setFrameStyle(0);
    pane.resize(300, 120);
    ASSERT_TRUE(pane.ShowFile((temp / "page" / "report.html").string()));
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    const QImage pixels = pane.grab().toImage();
    pixels.save(QString::fromStdString((temp / "pane.png").string()));
    int green = 0;
    int red = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor c = pixels.pixelColor(x, y);
            // A comparison adds 1 when true, so these two lines count the pixels of exactly that
            // colour.
            green += c == QColor(Qt::green);
            red += c == QColor(Qt::red);
        }
    }
    // The picture has 40 * 40 = 1600 pixels; asking for 900 leaves room at the edges while still
    // proving that it was drawn. For red, a single pixel is too many.
    EXPECT_GE(green, 30 * 30);
    EXPECT_EQ(red, 0);
    EXPECT_EQ(pane.RefusedResources().size(), 2u);
    EXPECT_EQ(pane.PageFolder(), (temp / "page").string());
}

TEST(HtmlPane, LinksOfThePageAndOfItsFolderLoadHere)
{
    vqtest::TempDir temp;
    // The 2000-pixel margin puts the anchor far below a pane 200 pixels high, so a jump to it has
    // to move the scroll bar.
    vqtest::WriteFile(temp / "report_template.html",
                      "<html><body><a href=\"#end\">to the end</a> <a href=\"second.html\">second</a> "
                      "<a href=\"../other/x.html\">outside</a>"
                      "<p style=\"margin-top:2000px\"><a name=\"end\">End</a></p></body></html>");
    vqtest::WriteFile(temp / "second.html", "<html><body><p>Second page</p></body></html>");
    HtmlPane pane("Order Details");
    pane.resize(400, 200);
    // The policy also answers LoadHere for the page in the other folder. When that page still does
    // not appear, it is the pane itself that keeps it out.
    pane.SetLinkPolicy([](const std::string& url) {
        return url.find("report_template.html") != std::string::npos || url.front() == '#' ||
                       url.find("/second.html") != std::string::npos || url.find("/other/") != std::string::npos
                   ? HtmlPane::LinkAction::LoadHere
                   : HtmlPane::LinkAction::OpenOutside;
    });
    ASSERT_TRUE(pane.ShowFile((temp / "report_template.html").string()));
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    Settle(20);
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, LinkPoint(pane, "#end"));
    Settle(20);
    EXPECT_GT(pane.verticalScrollBar()->value(), 0);
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, LinkPoint(pane, "../other/x.html"));
    Settle(20);
    EXPECT_NE(pane.toPlainText().toStdString().find("to the end"), std::string::npos) << "a page outside stays out";
    // This click comes last because it replaces the page that holds the other links.
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, LinkPoint(pane, "second.html"));
    Settle(20);
    EXPECT_EQ(pane.toPlainText().toStdString(), "Second page");
}

TEST(HtmlPane, PrintsThroughThePromptAndOpensPdfAttachmentsOutside)
{
    vqtest::TempDir temp;
    const std::string pdf = (temp / "printed.pdf").string();
    HtmlPane pane("Report Details");
    pane.ShowHtml("<h1>Report</h1><p>" + std::string(200, 'x') + "</p>");

    // A prompt returning false stands for a cancelled dialog: Print() reports it and nothing is
    // written.
    HtmlPane::SetPrintPrompt([](QPrinter&, QWidget*) { return false; });
    EXPECT_FALSE(pane.Print());
    EXPECT_FALSE(std::filesystem::exists(pdf));

    QWidget* promptParent = nullptr;
    // Instead of showing a dialog, the prompt points the printer at a PDF file, so the real
    // printing path runs without a printer.
    HtmlPane::SetPrintPrompt([&](QPrinter& printer, QWidget* parent) {
        promptParent = parent;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    });
    EXPECT_TRUE(pane.Print());
    // The prompt captures local variables by reference and belongs to the class, not the pane, so
    // it has to go before they do.
    HtmlPane::SetPrintPrompt({});
    EXPECT_EQ(promptParent, &pane);
    const std::string bytes = vqtest::ReadFile(pdf);
    // The length is asserted first because the checks below read from the bytes. A PDF starts with
    // its version marker and carries an end marker near its end; finding both shows that it was
    // finished.
    ASSERT_GT(bytes.size(), 500u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    EXPECT_NE(bytes.rfind("%%EOF"), std::string::npos);

    // An attachment: the desktop's PDF viewer shows it, the pane keeps its page.
    RecordedShell shell;
    // The shell opens files only from allowed folders, so the temporary one is registered for just
    // this call.
    RegisterAllowedFolder(temp.str());
    EXPECT_TRUE(pane.ShowFile(pdf));
    UnregisterAllowedFolder(temp.str());
    // The path is absolute and brings its own leading slash, which gives the address three in a
    // row.
    EXPECT_EQ(shell.opened, (std::vector<std::string>{"file://" + pdf}));
    EXPECT_NE(pane.toPlainText().toStdString().find("Report"), std::string::npos);
    EXPECT_FALSE(pane.ShowFile((temp / "missing.html").string()));
}
