/*
 * Keeps a list of report items, one per tab, and shows the selected one as a page in the pane
 * below. Adding an item copies its texts and study and adds a tab, but shows nothing;
 * SelectReportItem makes an item current and ShowCurrent builds its page. The tabs and m_Items run
 * in parallel, so both must change together and in the same order. The shown file's path is kept
 * beside the page because the link rule needs it whenever a link is followed.
 */
#include "browser/ReportFormView.h"

#include "browser/FloatingWindowSupport.h"
#include "browser/ReportPage.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Font.h"
#include "platform/ui/HtmlPane.h"
#include "platform/ui/Monitors.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>

namespace {

const char* ReportViewTabTitle(int kind)
{
    switch (kind) {
    case ReportData::kStructuredReport: return "Structured Report Details";
    case ReportData::kAttachment: return "Attachment";
    default: return "Report Details";
    }
}

bool ReportViewShowsFile(int kind)
{
    return kind == ReportData::kAttachment || kind == ReportData::kDocumentFile;
}

}  // namespace

// The static registers the name on the first call and hands back the same number afterwards.
platform::UINT CReportFormView::CloseMessage()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_CMD_CLOSE_REPORT_MSG");
    return id;
}

// The three children get this widget as parent, so Qt deletes them with it and the destructor
// frees nothing.
CReportFormView::CReportFormView(QWidget* parent)
    : QWidget(parent), m_pClose(new QPushButton(QStringLiteral("x"), this)), m_pTabs(new QTabBar(this)),
      m_pBrowser(new platform::HtmlPane("Report Details", this))
{
    m_pClose->setObjectName(QString::number(IDC_CLOSE));
    m_pClose->setAccessibleName(QStringLiteral("Close"));
    m_pTabs->setObjectName(QString::number(IDC_TABS));
    m_pTabs->setExpanding(false);
    m_pBrowser->setObjectName(QString::number(IDC_BROWSER));
    // As the classic browser pane, the bar is always there: a long report is laid out once,
    // not again when a bar that comes and goes narrows the page.
    m_pBrowser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // m_frame is read at the click and not now, so SetFrame may come after construction.
    connect(m_pClose, &QPushButton::clicked, this, [this] { platform::SendMessage(m_frame, CloseMessage(), 0, 0); });
    connect(m_pTabs, &QTabBar::currentChanged, this, [this](int index) { SelectReportItem(index); });
    // The policy looks up m_strShownFile on each call, so it follows whatever page ShowCurrent put
    // there last.
    m_pBrowser->SetLinkPolicy([this](const std::string& url) { return CReportPage::LinkAction(url, m_strShownFile); });
}

CReportFormView::~CReportFormView() = default;

void CReportFormView::OnInitialUpdate()
{
    // The font comes before LayOut, which takes the tab strip's height from a size hint that
    // depends on the font.
    m_pTabs->setFont(platform::ui::MakePointFont("Arial", 100, platform::ui::ProgramDpi()));
    floatingwindow::RegisterDocumentFolders();
    LayOut();
}

void CReportFormView::LayOut()
{
    const QRect r = rect();
    // QRect::right() is the last pixel inside, hence the + 1. In a pane 400 wide the button starts
    // at x = 378 and ends 4 pixels short of the edge.
    m_pClose->setGeometry(r.right() + 1 - 22, r.top() + 1, 18, 16 - r.top());
    const int tabsHeight = m_pTabs->sizeHint().height();
    m_pTabs->setGeometry(r.left(), 16, r.width(), tabsHeight);
    const int top = 16 + tabsHeight;
    // The height is held at 0 when the pane is shorter than the button row and the tabs together.
    m_pBrowser->setGeometry(r.left(), top, r.width(), std::max(0, r.bottom() + 1 - top));
}

void CReportFormView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

void CReportFormView::ClearReports()
{
    m_Items.clear();
    m_Current = ReportData{};
    {
        // Removing the current tab emits currentChanged; blocked, it cannot start a selection
        // while the tabs are being taken down.
        const QSignalBlocker blocker(m_pTabs);
        while (m_pTabs->count() > 0)
            m_pTabs->removeTab(0);
    }
    LayOut();
}

void CReportFormView::AddReportItem(const std::string& header, const std::string& text, const std::string& file,
                                    int kind, const AStudy* study)
{
    ReportData item;
    item.header = header;
    item.text = text;
    item.file = file;
    item.kind = kind;
    item.study = CStudySnapshot::Of(study);
    // The item goes in before its tab, because TabTitle counts within m_Items.
    m_Items.push_back(std::move(item));
    {
        // The first tab added to a QTabBar becomes current and would emit currentChanged. Blocked,
        // the page waits for a call of SelectReportItem.
        const QSignalBlocker blocker(m_pTabs);
        m_pTabs->addTab(QString::fromStdString(TabTitle(ItemCount() - 1)));
    }
    // The first tab can change the strip's size hint, so the pane below is placed again.
    if (m_Items.size() == 1)
        LayOut();
}

void CReportFormView::AddReportItemNoFile(const std::string& header, const std::string& text, int kind,
                                          const AStudy* study)
{
    AddReportItem(header, text, {}, kind, study);
}

void CReportFormView::AddReportFileItem(const std::string& file, int kind)
{
    // Paths are compared as plain text and together with the kind, so the same file under another
    // kind gets a tab of its own.
    for (const ReportData& item : m_Items)
        if (item.kind == kind && item.file == file)
            return;
    AddReportItem({}, {}, file, kind, nullptr);
}

// The number is the item's place among those of its kind, itself included, and is left out for the
// first. Kinds 0, 0, 3 give "Report Details", "Report Details #2" and "Report Details".
std::string CReportFormView::TabTitle(int index) const
{
    if (index < 0 || index >= ItemCount())
        return {};
    const int kind = m_Items[static_cast<std::size_t>(index)].kind;
    // Report documents share the report's title but are counted apart.
    const auto count = std::count_if(m_Items.begin(), m_Items.begin() + index + 1,
                                     [kind](const ReportData& item) { return item.kind == kind; });
    std::string title = ReportViewTabTitle(kind);
    if (count > 1)
        title += StrFormat(" #%0d", static_cast<int>(count));
    return title;
}

void CReportFormView::SelectReportItem(int index)
{
    try {
        if (index < 0 || index >= ItemCount())
            return;
        // After a click the tab is current already; after a call from code it is not, and the
        // blocker keeps setCurrentIndex from entering this method a second time.
        if (m_pTabs->currentIndex() != index) {
            const QSignalBlocker blocker(m_pTabs);
            m_pTabs->setCurrentIndex(index);
        }
        m_Current = m_Items[static_cast<std::size_t>(index)];
        ShowCurrent();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CReportFormView::SelectReportItem: %s", e.what());
    }
}

void CReportFormView::ShowCurrent()
{
    // Cleared first, so that a composed page does not inherit the file of the page before it.
    m_strShownFile.clear();
    if (ReportViewShowsFile(m_Current.kind)) {
        CReportPage::ShowDocument(*m_pBrowser, m_Current.file);
        // A one-line page of a file the pane cannot show is no page of that file.
        if (!m_pBrowser->PageFolder().empty())
            m_strShownFile = m_Current.file;
    } else {
        // Stays empty both when the item names no file and when the template cannot be read;
        // either way the built-in page is used, and that one takes the item's own header.
        std::optional<std::string> page;
        if (!m_Current.file.empty()) {
            page = CReportPage::ReadTemplateFile(m_Current.file);
            if (!page)
                VQ_LOG(LOG_WARNING, "CReportFormView::SelectReportItem - cannot read the template %s",
                       m_Current.file.c_str());
        }
        if (page) {
            // The template's own header stays and takes the study's values.
            m_strShownFile = m_Current.file;
            m_pBrowser->ShowHtml(CReportPage::Compose(*page, std::string(), m_Current.text, m_Current.Study()),
                                 std::filesystem::path(m_Current.file).parent_path().string());
        } else {
            m_pBrowser->ShowHtml(CReportPage::Compose(CReportPage::BuiltInTemplate(CReportPage::kReportTemplate),
                                                      m_Current.header, m_Current.text, m_Current.Study()));
        }
    }
    update();
}

bool CReportFormView::Print()
{
    return m_pBrowser->Print();
}
