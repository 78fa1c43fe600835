#pragma once
// CFloatingReport: the frame's floating "Report Details" window: one tab per report document of
// a study (reports, structured reports, attachments, document files) over one HTML pane, and a
// red warning line above the tabs when the frame asks for it. Every record keeps its own copy of
// its study. OK and the close box hide the window; the frame shows it again.

#include "browser/ReportData.h"
#include "platform/ui/Dialog.h"

#include <string>
#include <vector>

class AStudy;
class QLabel;
class QTabBar;
namespace platform {
class HtmlPane;
}

class CFloatingReport : public platform::ui::Dialog {
public:
    static constexpr int IDD = 177;
    static constexpr int IDC_BROWSER = 1014;
    static constexpr int IDC_TABS = 1552;
    static constexpr int IDC_WARNING = 1641;
    static constexpr const char* kWarningText = "Please make sure this report belongs to the images shown.";

    CFloatingReport();
    ~CFloatingReport() override;

    static platform::DialogTemplate Layout();

    // Makes the window over the frame once (hidden), placed by the stored rectangle for
    // placement index 0. False when it could not be made.
    bool CreateOver(QWidget* frame, int placementIndex);

    void ClearTabs();
    void AddReportTab(const std::string& header, const std::string& body, const std::string& file, int kind,
                      const AStudy* study);
    void AddReportTabNoFile(const std::string& header, const std::string& body, int kind, const AStudy* study);
    void AddReportFileTab(const std::string& file, int kind);
    // Adds a tab for the file (even when one shows it already) and selects it.
    void SelectReportByKey(const std::string& file, int kind);
    // Ignored outside the tabs.
    void SelectTab(int index);
    void ShowWarningText(bool show);

    int TabCount() const { return static_cast<int>(m_reports.size()); }
    int CurrentTab() const { return m_nCurrent; }
    std::string TabTitle(int index) const;
    const ReportData& Current() const { return m_current; }

    platform::HtmlPane* Pane() const;
    QTabBar* Tabs() const;
    QLabel* Warning() const;

    bool m_bCreated = false;
    int m_nPlacementIndex = 0;

protected:
    void OnOK() override;
    void OnCancel() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();
    void ShowCurrent();

    std::vector<ReportData> m_reports;
    ReportData m_current;
    int m_nCurrent = -1;
    bool m_bWarning = false;
};
