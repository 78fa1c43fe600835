/*
 * Shows a study's report documents as tabs over one HTML pane. Each added document becomes a
 * record in m_reports and a tab at the same index, so the two have to grow and shrink together.
 * Adding a tab loads no page: SelectTab, reached from code or from a click on the tab bar, copies
 * the record into m_current, and ShowCurrent turns that into a page. LayOut places the controls by
 * hand after a resize, a change of the warning, or the clearing or first filling of the tabs.
 */
#include "browser/FloatingReport.h"

#include "browser/FloatingPlacement.h"
#include "browser/FloatingWindowSupport.h"
#include "browser/ReportPage.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Font.h"
#include "platform/ui/HtmlPane.h"
#include "platform/ui/Monitors.h"

#include <QLabel>
#include <QPalette>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace {

const QColor kReportBackground(251, 237, 221);
const QColor kReportWarningColour(200, 0, 0);

const char* ReportTabTitle(int kind)
{
    switch (kind) {
    case ReportData::kStructuredReport: return "Structured Report Details";
    case ReportData::kAttachment: return "Attachment";
    default: return "Report Details";
    }
}

// For these kinds the file itself is the page; for the others a file, if there is one, is a
// template to be filled.
bool ReportShowsFileItself(int kind)
{
    return kind == ReportData::kAttachment || kind == ReportData::kDocumentFile;
}

}  // namespace

platform::DialogTemplate CFloatingReport::Layout()
{
    platform::DialogTemplate t;
    t.id = IDD;
    t.width = 320;
    t.height = 240;
    t.caption = "Report Details";
    t.fontFace = "MS Sans Serif";
    // The label and the tab bar start at the same top edge; LayOut moves the bar down while the
    // warning is on.
    platform::DialogControl& warning =
        t.Add(IDC_WARNING, platform::DialogControlKind::Label, 2, 2, 316, 10, kWarningText);
    warning.hidden = true;
    warning.textColor = kReportWarningColour;
    t.Add(IDC_TABS, platform::DialogControlKind::Custom, 2, 2, 316, 14).className = "TabBar";
    t.Add(IDC_BROWSER, platform::DialogControlKind::Custom, 2, 16, 316, 222).className = "HtmlPane";
    return t;
}

CFloatingReport::CFloatingReport()
    : platform::ui::Dialog(Layout(), nullptr, floatingwindow::BuildOptions("Report Details"))
{}

CFloatingReport::~CFloatingReport() = default;

platform::HtmlPane* CFloatingReport::Pane() const
{
    return dynamic_cast<platform::HtmlPane*>(Item(IDC_BROWSER));
}

QTabBar* CFloatingReport::Tabs() const
{
    return qobject_cast<QTabBar*>(Item(IDC_TABS));
}

QLabel* CFloatingReport::Warning() const
{
    return qobject_cast<QLabel*>(Item(IDC_WARNING));
}

// m_bCreated is set only near the end, so after a failure or an exception a later call tries
// again, while a call after success returns true without moving the window.
bool CFloatingReport::CreateOver(QWidget* frame, int placementIndex)
{
    try {
        if (m_bCreated)
            return true;
        m_nPlacementIndex = placementIndex;
        // Qt::Tool keeps this a top-level window although it now has a parent; as its child, it is
        // deleted together with the frame.
        if (frame != nullptr)
            setParent(frame, Qt::Tool);
        if (!Create(false))
            return false;
        floatingwindow::RegisterDocumentFolders();
        // The layout's size is where the window starts, not a limit: a stored size may be smaller.
        setMinimumSize(120, 80);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, kReportBackground);
        setPalette(palette);
        setAutoFillBackground(true);
        if (QTabBar* tabs = Tabs()) {
            tabs->setFont(platform::ui::MakePointFont("Arial", 100, platform::ui::ProgramDpi()));
            connect(tabs, &QTabBar::currentChanged, this, [this](int index) { SelectTab(index); });
        }
        // The policy reads m_current each time it runs, so it needs no renewal when another tab is
        // selected.
        if (platform::HtmlPane* pane = Pane())
            pane->SetLinkPolicy([this, pane](const std::string& url) {
                // Only a file the pane shows itself is its own page (a one-line page is not).
                const bool showsFile = ReportShowsFileItself(m_current.kind) && !pane->PageFolder().empty();
                return CReportPage::LinkAction(url, showsFile ? m_current.file : std::string());
            });
        const CDataFromINI::Rect stored =
            gDataFromINI != nullptr ? gDataFromINI->floatingreportrect : CDataFromINI::Rect{};
        const QRect frameRect = frame != nullptr ? frame->frameGeometry() : QRect();
        setGeometry(FloatingWindowPlacement(stored, placementIndex, frameRect, geometry()));
        m_bCreated = true;
        // Qt holds back a hidden widget's resize event until it is shown, so the controls are
        // placed here directly.
        LayOut();
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CFloatingReport::CreateOver: %s", e.what());
        return false;
    }
}

// The pane keeps its last page, as nothing here gives it another. m_nCurrent stays -1 until the
// next successful SelectTab.
void CFloatingReport::ClearTabs()
{
    m_reports.clear();
    m_nCurrent = -1;
    m_current = ReportData{};
    if (QTabBar* tabs = Tabs()) {
        const QSignalBlocker blocker(tabs);
        while (tabs->count() > 0)
            tabs->removeTab(0);
    }
    LayOut();
}

void CFloatingReport::AddReportTab(const std::string& header, const std::string& body, const std::string& file,
                                   int kind, const AStudy* study)
{
    ReportData record;
    record.header = header;
    record.text = body;
    record.file = file;
    record.kind = kind;
    record.study = CStudySnapshot::Of(study);
    // The record has to be stored before the tab is added, because TabTitle reads it back from
    // m_reports.
    m_reports.push_back(std::move(record));
    if (QTabBar* tabs = Tabs()) {
        // A QTabBar makes its first tab current and emits currentChanged; unblocked, that would
        // load the page at once through SelectTab.
        const QSignalBlocker blocker(tabs);
        tabs->addTab(QString::fromStdString(TabTitle(TabCount() - 1)));
    }
    // The first tab can change the bar's preferred height, from which LayOut derives the pane's
    // top edge.
    if (m_reports.size() == 1)
        LayOut();
}

void CFloatingReport::AddReportTabNoFile(const std::string& header, const std::string& body, int kind,
                                         const AStudy* study)
{
    AddReportTab(header, body, {}, kind, study);
}

void CFloatingReport::AddReportFileTab(const std::string& file, int kind)
{
    AddReportTab({}, {}, file, kind, nullptr);
}

void CFloatingReport::SelectReportByKey(const std::string& file, int kind)
{
    AddReportFileTab(file, kind);
    SelectTab(TabCount() - 1);
}

// Numbers repeated kinds by counting the records of the same kind up to and including this one.
// For an attachment, a structured report and another attachment, the titles are "Attachment",
// "Structured Report Details" and "Attachment #2". An index out of range gives an empty title.
std::string CFloatingReport::TabTitle(int index) const
{
    if (index < 0 || index >= TabCount())
        return {};
    const int kind = m_reports[static_cast<std::size_t>(index)].kind;
    const auto count = std::count_if(m_reports.begin(), m_reports.begin() + index + 1,
                                     [kind](const ReportData& r) { return r.kind == kind; });
    std::string title = ReportTabTitle(kind);
    if (count > 1)
        title += StrFormat(" #%0d", static_cast<int>(count));
    return title;
}

// Exceptions stop here because this also runs from the tab bar's signal, and Qt does not support
// throwing out of a slot.
void CFloatingReport::SelectTab(int index)
{
    try {
        if (index < 0 || index >= TabCount())
            return;
        // Brings the bar into line when the call came from code. Blocking its signal keeps
        // currentChanged from calling SelectTab again and loading the page twice.
        if (QTabBar* tabs = Tabs(); tabs != nullptr && tabs->currentIndex() != index) {
            const QSignalBlocker blocker(tabs);
            tabs->setCurrentIndex(index);
        }
        m_nCurrent = index;
        m_current = m_reports[static_cast<std::size_t>(index)];
        ShowCurrent();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CFloatingReport::SelectTab: %s", e.what());
    }
}

void CFloatingReport::ShowCurrent()
{
    platform::HtmlPane* pane = Pane();
    if (pane == nullptr)
        return;
    if (ReportShowsFileItself(m_current.kind)) {
        CReportPage::ShowDocument(*pane, m_current.file);
    } else {
        std::optional<std::string> page;
        std::string folder;
        if (!m_current.file.empty()) {
            page = CReportPage::ReadTemplateFile(m_current.file);
            folder = std::filesystem::path(m_current.file).parent_path().string();
            if (!page)
                VQ_LOG(LOG_WARNING, "CFloatingReport::SelectTab - cannot read the template %s", m_current.file.c_str());
        }
        // Reached with no file or an unreadable one. The folder is dropped as well, since the
        // built-in page does not come from the template's directory.
        if (!page) {
            page = CReportPage::BuiltInTemplate(CReportPage::kReportTemplate);
            folder.clear();
        }
        pane->ShowHtml(CReportPage::Compose(*page, m_current.header, m_current.text, m_current.Study()), folder);
    }
    update();
}

// The flag is set before LayOut, which goes by m_bWarning and not by the label's visibility.
void CFloatingReport::ShowWarningText(bool show)
{
    m_bWarning = show;
    LayOut();
    if (QLabel* warning = Warning())
        warning->setVisible(show);
}

void CFloatingReport::LayOut()
{
    QTabBar* tabs = Tabs();
    platform::HtmlPane* pane = Pane();
    if (tabs == nullptr || pane == nullptr)
        return;
    const QRect client = rect().adjusted(2, 2, -2, -2);
    int top = client.top();
    if (QLabel* warning = Warning(); warning != nullptr && m_bWarning) {
        const int height = warning->sizeHint().height();
        warning->setGeometry(client.left(), client.top(), client.width(), height);
        top = client.top() + height + 10;
    }
    const int tabHeight = tabs->sizeHint().height();
    tabs->setGeometry(client.left(), top, client.width(), tabHeight);
    // QRect::bottom() is inclusive, hence the + 1. In a window 240 high the client area runs from
    // 2 to 237; with a tab bar 24 high and no warning the pane gets 238 - 2 - 24 = 212. In a very
    // low window the height stops at 0 instead of going negative.
    pane->setGeometry(client.left(), top + tabHeight, client.width(),
                      std::max(0, client.bottom() + 1 - top - tabHeight));
}

void CFloatingReport::OnOK()
{
    hide();
}

void CFloatingReport::OnCancel()
{
    hide();
}

void CFloatingReport::resizeEvent(QResizeEvent* event)
{
    platform::ui::Dialog::resizeEvent(event);
    LayOut();
}
