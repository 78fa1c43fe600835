#pragma once
// CReportFormView: the report pane of a monitor frame: one tab per report item of the study the
// frame shows (text reports, structured reports, attachments, report documents) over one HTML
// pane, and a close button. A report's page is the template file or the built-in page with the
// item's header and text in their cells and the header's placeholders filled from the item's own
// copy of its study; an attachment or document is shown as the floating report window shows it.
// Links follow the panes' one rule (CReportPage::LinkAction). GUI thread only.

#include "browser/ReportData.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <QWidget>

#include <string>
#include <vector>

class AStudy;
class QPushButton;
class QTabBar;
namespace platform {
class HtmlPane;
}

class CReportFormView : public QWidget {
public:
    static constexpr int IDD = 169;
    static constexpr int IDC_TABS = 1552;
    static constexpr int IDC_CLOSE = 1013;
    static constexpr int IDC_BROWSER = 1014;

    explicit CReportFormView(QWidget* parent = nullptr);
    ~CReportFormView() override;

    // Sent (0, 0) to the frame by the close button.
    static platform::UINT CloseMessage();

    // The frame that gets the close request; set after creation.
    void SetFrame(platform::WindowHandle frame) { m_frame = frame; }
    void OnInitialUpdate();

    void ClearReports();
    // The study is copied with its patient; the caller's may go at once.
    void AddReportItem(const std::string& header, const std::string& text, const std::string& file, int kind,
                       const AStudy* study);
    void AddReportItemNoFile(const std::string& header, const std::string& text, int kind, const AStudy* study);
    // Nothing when an item of that kind shows that very file already.
    void AddReportFileItem(const std::string& file, int kind);
    // Selects the tab and shows its item (again); ignored outside the items.
    void SelectReportItem(int index);
    // The shown page after the print prompt; false when cancelled.
    bool Print();

    int ItemCount() const { return static_cast<int>(m_Items.size()); }
    std::string TabTitle(int index) const;
    const ReportData& Current() const { return m_Current; }
    platform::HtmlPane* Pane() const { return m_pBrowser; }
    QTabBar* Tabs() const { return m_pTabs; }
    QPushButton* CloseButton() const { return m_pClose; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();
    void ShowCurrent();

    QPushButton* m_pClose = nullptr;
    QTabBar* m_pTabs = nullptr;
    platform::HtmlPane* m_pBrowser = nullptr;
    platform::WindowHandle m_frame = platform::WindowHandle::Null;
    std::vector<ReportData> m_Items;
    ReportData m_Current;
    std::string m_strShownFile;  // the file the pane shows as its own page, "" for none
};
