/*
 * Shows an order as an HTML page in a floating window that is created once and then hidden and
 * reused. CreateOver must succeed first, as it builds the window, sets the link policy and places
 * it. ShowOrder then stores the texts, template path and study data, and Reload composes the page
 * from these stored values, so it can be repeated without the caller's arguments. The pane is kept
 * as large as the window.
 */
#include "browser/FloatingOrder.h"

#include "browser/FloatingPlacement.h"
#include "browser/FloatingWindowSupport.h"
#include "browser/ReportPage.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "platform/ui/HtmlPane.h"

#include <QResizeEvent>

#include <exception>
#include <filesystem>

platform::DialogTemplate CFloatingOrder::Layout()
{
    platform::DialogTemplate t;
    t.id = IDD;
    t.width = 300;
    t.height = 220;
    t.caption = "Order Details";
    t.fontFace = "MS Sans Serif";
    t.Add(IDC_BROWSER, platform::DialogControlKind::Custom, 0, 0, 300, 220).className = "HtmlPane";
    return t;
}

CFloatingOrder::CFloatingOrder()
    : platform::ui::Dialog(Layout(), nullptr, floatingwindow::BuildOptions("Order Details"))
{}

CFloatingOrder::~CFloatingOrder() = default;

platform::HtmlPane* CFloatingOrder::Pane() const
{
    return dynamic_cast<platform::HtmlPane*>(Item(IDC_BROWSER));
}

// Once created, further calls return true at once and leave parent and placement index as they
// were. Without a frame the window stays unparented and an empty frame rectangle goes into the
// placement.
bool CFloatingOrder::CreateOver(QWidget* frame, int placementIndex)
{
    try {
        if (m_bCreated)
            return true;
        m_nPlacementIndex = placementIndex;
        // Qt::Tool is passed along because setParent resets the window flags; without it the
        // window would become a child widget inside the frame.
        if (frame != nullptr)
            setParent(frame, Qt::Tool);
        if (!Create(false))
            return false;
        floatingwindow::RegisterDocumentFolders();
        // The layout's size is where the window starts, not a limit: a stored size may be smaller.
        setMinimumSize(120, 80);
        if (platform::HtmlPane* pane = Pane())
            pane->SetLinkPolicy([](const std::string& url) { return CReportPage::LinkAction(url, {}); });
        const CDataFromINI::Rect stored =
            gDataFromINI != nullptr ? gDataFromINI->floatingorderrect : CDataFromINI::Rect{};
        const QRect frameRect = frame != nullptr ? frame->frameGeometry() : QRect();
        setGeometry(FloatingWindowPlacement(stored, placementIndex, frameRect, geometry()));
        Fit();
        // Set only after everything has worked, so a failed attempt can be tried again.
        m_bCreated = true;
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CFloatingOrder::CreateOver: %s", e.what());
        return false;
    }
}

// A template is used only together with a study. If either is missing both are cleared, so nothing
// from the previous order is left for Reload to pick up.
void CFloatingOrder::ShowOrder(const std::string& header, const std::string& body, const std::string& templateFile,
                               const AStudy* study)
{
    m_header = header;
    m_body = body;
    if (study != nullptr && !templateFile.empty()) {
        m_file = templateFile;
        m_study = CStudySnapshot::Of(study);
    } else {
        m_file.clear();
        m_study.reset();
    }
    Reload();
}

void CFloatingOrder::Reload()
{
    try {
        platform::HtmlPane* pane = Pane();
        if (pane == nullptr)
            return;
        // The template file is read anew on each call, so a changed file shows at the next reload.
        // If it cannot be read, a warning is logged and control falls through to the built-in
        // template, which is composed without a study.
        if (!m_file.empty()) {
            if (const std::optional<std::string> page = CReportPage::ReadTemplateFile(m_file)) {
                pane->ShowHtml(CReportPage::Compose(*page, m_header, m_body, Study()),
                               std::filesystem::path(m_file).parent_path().string());
                return;
            }
            VQ_LOG(LOG_WARNING, "CFloatingOrder::ShowOrder - cannot read the template %s", m_file.c_str());
        }
        pane->ShowHtml(
            CReportPage::Compose(CReportPage::BuiltInTemplate(CReportPage::kOrderTemplate), m_header, m_body, nullptr));
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CFloatingOrder::ShowOrder: %s", e.what());
    }
}

// Hides instead of ending the dialog, so the window, its position and its page survive until it is
// shown again. OnCancel does the same.
void CFloatingOrder::OnOK()
{
    hide();
}

void CFloatingOrder::OnCancel()
{
    hide();
}

void CFloatingOrder::resizeEvent(QResizeEvent* event)
{
    platform::ui::Dialog::resizeEvent(event);
    Fit();
}

// Does nothing without a pane, so a resize event that comes before the controls exist is harmless.
void CFloatingOrder::Fit()
{
    if (platform::HtmlPane* pane = Pane())
        pane->setGeometry(rect());
}
