/*
 * Shows one order as an HTML page composed from a template file or, failing that, from the
 * built-in page. ShowOrder keeps a copy of the study and the template's path and hands the page to
 * the pane; the link policy set in the constructor reads that path when it judges a link. The
 * close button does not hide the view but sends a message to the frame given by SetFrame.
 * OnInitialUpdate sets the caption's font and lays the view out, and resizing repeats the layout.
 */
#include "browser/OrderFormView.h"

#include "browser/FloatingWindowSupport.h"
#include "browser/ReportPage.h"
#include "foundation/Log.h"
#include "platform/ui/Font.h"
#include "platform/ui/HtmlPane.h"
#include "platform/ui/Monitors.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>

// The id is registered at the first call and kept. It is a run-time value, so a receiver has to
// compare with this function's result and cannot use it as a case label.
platform::UINT COrderFormView::CloseMessage()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_CMD_CLOSE_ORDER_MSG");
    return id;
}

COrderFormView::COrderFormView(QWidget* parent)
    : QWidget(parent), m_pCaption(new QLabel(QStringLiteral("Order Details"), this)),
      m_pClose(new QPushButton(QStringLiteral("x"), this)), m_pBrowser(new platform::HtmlPane("Order Details", this))
{
    m_pCaption->setObjectName(QString::number(IDC_CAPTION));
    m_pClose->setObjectName(QString::number(IDC_CLOSE));
    m_pClose->setAccessibleName(QStringLiteral("Close"));
    m_pBrowser->setObjectName(QString::number(IDC_BROWSER));
    // As the classic browser pane, the bar is always there: a long order is laid out once,
    // not again when a bar that comes and goes narrows the page.
    m_pBrowser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The frame is read at the click, so SetFrame may come after construction.
    connect(m_pClose, &QPushButton::clicked, this, [this] { platform::SendMessage(m_frame, CloseMessage(), 0, 0); });
    m_pBrowser->SetLinkPolicy([this](const std::string& url) { return CReportPage::LinkAction(url, m_strShownFile); });
}

COrderFormView::~COrderFormView() = default;

void COrderFormView::OnInitialUpdate()
{
    m_pCaption->setFont(platform::ui::MakePointFont("Arial", 140, platform::ui::ProgramDpi()));
    floatingwindow::RegisterDocumentFolders();
    LayOut();
}

void COrderFormView::LayOut()
{
    const QRect r = rect();
    const int h = platform::ui::ScaleForDpi(30);
    m_pCaption->setGeometry(9, 3, std::max(0, r.width() - 40), std::max(0, h - 4));
    m_pBrowser->setGeometry(r.left(), r.top() + h, r.width(), std::max(0, r.height() - h));
    // QRect::right() is one less than the true edge, hence the + 1: in a view 300 wide the button
    // starts at 278 and ends 4 pixels before the edge.
    m_pClose->setGeometry(r.right() + 1 - 22, r.top() + 1, 18, 16 - r.top());
}

void COrderFormView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

void COrderFormView::ShowOrder(const std::string& header, const std::string& text, const std::string& file,
                               const AStudy* study)
{
    try {
        m_strShownFile.clear();
        std::optional<std::string> page;
        if (study != nullptr && !file.empty()) {
            // An unreadable template leaves `page` empty, and the order still appears on the
            // built-in page with the caller's header.
            page = CReportPage::ReadTemplateFile(file);
            if (!page)
                VQ_LOG(LOG_WARNING, "COrderFormView::ShowOrder - cannot read the template %s", file.c_str());
        }
        if (page) {
            // The template's own header stays and takes the study's values.
            m_strHeader.clear();
            m_strText = text;
            m_study = CStudySnapshot::Of(study);
            // Set before the page is shown, so the link policy already has the path if the pane
            // asks while loading.
            m_strShownFile = file;
            m_pBrowser->ShowHtml(CReportPage::Compose(*page, m_strHeader, m_strText, Study()),
                                 std::filesystem::path(file).parent_path().string());
        } else {
            m_strHeader = header;
            m_strText = text;
            // Drops the copy of an earlier order, so Study() is null while the built-in page is
            // shown.
            m_study.reset();
            m_pBrowser->ShowHtml(CReportPage::Compose(CReportPage::BuiltInTemplate(CReportPage::kOrderTemplate),
                                                      m_strHeader, m_strText, nullptr));
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in COrderFormView::ShowOrder: %s", e.what());
    }
}

bool COrderFormView::Print()
{
    return m_pBrowser->Print();
}
