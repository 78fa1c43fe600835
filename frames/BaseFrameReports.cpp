// The frame's side of reports and orders: which pane shows them (the docked report and order
// views or their floating windows), the page content, the cached order file and printing.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "browser/BrowserMessages.h"
#include "browser/PatientFormView.h"
#include "config/DataFromINI.h"
#include "foundation/EncipheredFile.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "foundation/UserActivityLog.h"
#include "foundation/UtilitiesFiles.h"
#include "frames/ReportContent.h"
#include "imaging/StructuredReport.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "model/UtilitiesStudies.h"

#include <string>
#include <vector>

namespace {

// RegisterReportHandlers hangs both the print action and its enable handler on this id, and on the
// one below for orders.
constexpr int kPrintReportCommand = 32833;
constexpr int kPrintOrderCommand = 32834;
// A wParam of this value tells OnShowReport to turn on the warning text of the floating window;
// with other values the text is turned off.
constexpr int kFromImageFrame = 372;

// The setting is loaded at each call and not cached, so a change shows at the next report request
// or menu update. Without settings the answer is false, which leads to the docked pane.
bool ReportsFloatingReportSwitch()
{
    return gDataFromINI != nullptr && gDataFromINI->floatingreport.load();
}

bool ReportsFloatingOrderSwitch()
{
    return gDataFromINI != nullptr && gDataFromINI->floatingorder.load();
}

// The template in the program's folder; empty when it cannot be opened.
std::string ReportsTemplate(const char* name)
{
    // Folder and name are joined as they are, so the folder has to end in a separator. Mode 4 asks
    // for read access and 0 means it was granted. Callers take an empty result as "no template"
    // and then leave out the study pointer too.
    const std::string path = CUtilities::GetExeFolder() + name;
    return CUtilities::FileAccessCheck(path, 4) == 0 ? path : std::string();
}

// One item of a report pane, added the same way to the docked view and the floating window.
struct ReportsItem {
    // Item carries ready text with its header; File carries just a path and a kind, and the pane
    // loads the document itself.
    enum class Add { Item, File } add = Add::Item;
    std::string header;
    std::string text;
    // Has two roles: the template path for a text item, where it may be empty, and the document to
    // show for a File entry.
    std::string file;
    // 0 is the main report or the "No Report" note, 1 a structured report, 2 a PDF attachment and
    // 3 the text file of the study.
    int kind = 0;
    // Borrowed and not owned, so the study must stay alive while an item is handed to a pane. Null
    // when no template was found.
    const AStudy* study = nullptr;
};

// The report content of a study in the pane's order. `floating`: the floating window's list,
// whose structured reports carry the study.
std::vector<ReportsItem> ReportsItemsOf(AStudy& study, const std::string& text, const std::string& header,
                                        const std::string& templateFile, bool floating, bool structuredStudy)
{
    // The order of the list is the order on screen, and callers select index 0 afterwards, so the
    // main report goes first when there is one. Reports "false", one structured report and two
    // loadable PDFs, for example, give kinds 1, 2, 2.
    std::vector<ReportsItem> items;
    const AStudy* itemStudy = templateFile.empty() ? nullptr : &study;
    bool added = false;
    if (study.Reports != "false" && text != "No Data") {
        items.push_back({ReportsItem::Add::Item, header, text, templateFile, 0, itemStudy});
        added = true;
    }
    // Just the front entry of TextList is shown, however many the study has. In this case
    // ReportsTextOf has left the header empty and the text unconverted.
    if (!study.TextList.empty())
        items.push_back({ReportsItem::Add::File, {}, {}, study.TextList.front(), 3, nullptr});
    // Null entries are skipped. The study goes along when both flags are set and a template
    // exists; one flag alone is not enough.
    for (const std::unique_ptr<CStructuredReport>& report : study.structuredReports)
        if (report != nullptr)
            items.push_back({ReportsItem::Add::Item,
                             report->headerHtml,
                             report->contentHtml,
                             {},
                             1,
                             floating && structuredStudy ? itemStudy : nullptr});
    // LoadPdfAttachment has to run before PdfPath is read. An attachment that fails to load is
    // left out, and the others still get their place.
    for (const std::unique_ptr<AStudy::Attachment>& attachment : study.attachments)
        if (attachment != nullptr && study.LoadPdfAttachment(*attachment))
            items.push_back({ReportsItem::Add::File, {}, {}, attachment->PdfPath, 2, nullptr});
    // The placeholder needs all four sources to be missing: no main report added and the three
    // lists empty. One entry in any list is enough to suppress it.
    if (!added && study.TextList.empty() && study.structuredReports.empty() && study.attachments.empty())
        items.push_back({ReportsItem::Add::Item, {}, "No Report", templateFile, 0, itemStudy});
    return items;
}

// The argument type picks the overload, so the loaders feed both panes with the same call. For a
// text item the file passed on is the template.
void ReportsAddTo(CReportFormView& view, const ReportsItem& item)
{
    if (item.add == ReportsItem::Add::File)
        view.AddReportFileItem(item.file, item.kind);
    else
        view.AddReportItem(item.header, item.text, item.file, item.kind, item.study);
}

// Same mapping as for the docked view, with the window's tab calls. Change both overloads
// together, or the two panes will treat the same item differently.
void ReportsAddTo(CFloatingReport& window, const ReportsItem& item)
{
    if (item.add == ReportsItem::Add::File)
        window.AddReportFileTab(item.file, item.kind);
    else
        window.AddReportTab(item.header, item.text, item.file, item.kind, item.study);
}

// The report text and header of the study as the panes show them.
void ReportsTextOf(AStudy& study, std::string& text, std::string& header)
{
    text.clear();
    header.clear();
    // With Reports "false" the text stays empty, yet the patient header below can still be built.
    if (study.Reports != "false")
        text = CStudyFormView::GetReportdata(&study, false).toStdString();
    // A study with a text file keeps its raw text and gets no header. Otherwise the leading blanks
    // are cut first, since trimming has to work on the plain text and not on the HTML made from
    // it.
    if (study.TextList.empty()) {
        TrimLeft(text);
        header = reportcontent::PatientHeaderTable(study);
        text = reportcontent::ReportTextToHtml(text);
    }
}

}  // namespace

// The frame remembers a key and looks the study up at each call, so a list reloaded in between
// cannot leave it with a dangling pointer. Callers must expect null and should use the result at
// once.
AStudy* CBaseFrame::GetReportStudy() const
{
    if (m_pReportStudy.empty() || m_pPatientView == nullptr || m_pPatientView->GetPatients() == nullptr)
        return nullptr;
    return m_pPatientView->GetPatients()->FindStudyByKey(m_pReportStudy);
}

// The order's key is separate from the report's, so the two panes can stand on different studies.
AStudy* CBaseFrame::GetOrderStudy() const
{
    if (m_pOrderStudy.empty() || m_pPatientView == nullptr || m_pPatientView->GetPatients() == nullptr)
        return nullptr;
    return m_pPatientView->GetPatients()->FindStudyByKey(m_pOrderStudy);
}

// Refills the docked view, and the floating window if it was created, but only while one of them
// is on screen; otherwise it returns with the panes untouched. The caller must therefore set the
// view mode or show the window first.
void CBaseFrame::LoadStudyReport(AStudy* study)
{
    try {
        // These are the modes with a docked report pane. OnCloseReport maps the same three back,
        // so a new mode of this sort has to be added in both places.
        const bool reportPane = m_nViewMode == 2 || m_nViewMode == 7 || m_nViewMode == 8;
        if (!reportPane && !(m_FloatingReport.m_bCreated && m_FloatingReport.isVisible()))
            return;
        if (study == nullptr || study->patient == nullptr || m_pReportView == nullptr)
            return;
        std::string text;
        std::string header;
        ReportsTextOf(*study, text, header);
        // Clearing waits until the text has been read, so an exception while reading leaves the
        // old pages in place.
        m_pReportView->ClearReports();
        const std::string templateFile = ReportsTemplate("report_template.html");
        for (const ReportsItem& item : ReportsItemsOf(*study, text, header, templateFile, false, false))
            ReportsAddTo(*m_pReportView, item);
        m_pReportView->SelectReportItem(0);
        // Being created is enough here: a hidden floating window is refilled as well, so it does
        // not keep the pages of an earlier study.
        if (m_FloatingReport.m_bCreated) {
            m_FloatingReport.ClearTabs();
            // The list is built a second time because both flags are now set, which lets the
            // structured reports carry the study.
            for (const ReportsItem& item : ReportsItemsOf(*study, text, header, templateFile, true, true)) {
                // An attachment joins the docked view too, where an equal item changes nothing.
                if (item.kind == 2)
                    ReportsAddTo(*m_pReportView, item);
                ReportsAddTo(m_FloatingReport, item);
            }
            m_FloatingReport.SelectTab(0);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::LoadStudyReport(LPARAM lParam) - %s", error.what());
    }
}

// Fills both panes whatever the view mode is, because OnShowReport has already shown the window.
// Returns 1 when the study, its patient or the docked view is missing, and 0 otherwise, even after
// a logged exception.
int CBaseFrame::LoadStudyFloatingReport(AStudy* study)
{
    try {
        if (study == nullptr || study->patient == nullptr || m_pReportView == nullptr)
            return 1;
        std::string text;
        std::string header;
        ReportsTextOf(*study, text, header);
        m_pReportView->ClearReports();
        m_FloatingReport.ClearTabs();
        const std::string templateFile = ReportsTemplate("report_template.html");
        // One list serves both panes: with the second flag off, the structured reports carry no
        // study, just as in the docked list. The docked view is filled too because OnPrintReport
        // prints from it.
        for (const ReportsItem& item : ReportsItemsOf(*study, text, header, templateFile, true, false)) {
            ReportsAddTo(*m_pReportView, item);
            ReportsAddTo(m_FloatingReport, item);
        }
        m_pReportView->SelectReportItem(0);
        m_FloatingReport.SelectTab(0);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::LoadStudyFloatingReport(LPARAM lParam) - %s", error.what());
    }
    return 0;
}

// Each outcome comes back as text: "No Data" without a study or patient, "No Order" when Orders is
// "false", "No data" after an exception. LoadStudyOrder renders the string it gets, so a fallback
// for an existing study ends up on the page.
std::string CBaseFrame::GetOrderdata(const AStudy* study)
{
    try {
        if (study == nullptr || study->patient == nullptr)
            return "No Data";
        const APatient* patient = study->patient;
        if (study->Orders == "false")
            return "No Order";
        std::string name = study->AccessionNumber;
        ReplaceInvalidFileNameChars(name);
        std::string path = patient->PatientFolder + name + ".ord";
        // For an encrypted source the path is switched to a decrypted temporary copy, so the
        // reader below works the same way for both cases.
        if (patient->MediaSource != nullptr && patient->MediaSource->Encrypted)
            path = CUtilities::GetDecryptedTempCopy(path, patient->GetDecryptionKey(), "");
        return reportcontent::ReadOrderFile(path);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::GetOrderdata - %s", error.what());
        return "No data";
    }
}

// Does nothing unless the order pane is docked (mode 5) or its floating window is visible, so
// OnShowOrder sets the mode or shows the window before it loads.
void CBaseFrame::LoadStudyOrder(AStudy* study)
{
    try {
        if (m_nViewMode != 5 && !(m_FloatingOrder.m_bCreated && m_FloatingOrder.isVisible()))
            return;
        // This may run ahead of the null check because GetOrderdata accepts a null study.
        std::string text = GetOrderdata(study);
        TrimLeft(text);
        if (study == nullptr) {
            VQ_LOG(LOG_TRACE, "Return 1 from CBaseFrame::LoadStudyOrder(LPARAM lParam)");
            return;
        }
        if (study->patient == nullptr || m_pOrderView == nullptr)
            return;
        const std::string header = reportcontent::PatientHeaderTable(*study);
        const std::string body = reportcontent::OrderTextToHtml(text);
        const std::string templateFile = ReportsTemplate("order_template.html");
        // As with reports, the study is passed on only together with a template.
        const AStudy* pageStudy = templateFile.empty() ? nullptr : study;
        // Both panes receive the same header, body and template, which is why printing from the
        // docked view also serves the floating window.
        m_pOrderView->ShowOrder(header, body, templateFile, pageStudy);
        if (m_FloatingOrder.m_bCreated)
            m_FloatingOrder.ShowOrder(header, body, templateFile, pageStudy);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::LoadStudyOrder(LPARAM lParam) - %s", error.what());
    }
}

// Chooses the pane. The floating window needs both its setting and a light box mode; in other
// cases the frame switches to the docked pane. The study then passes through OnLoadFloatingReport
// or OnLoadReport, which record its key, to the loader that fills the pages.
void CBaseFrame::OnShowReport(platform::WPARAM wParam, AStudy* study)
{
    try {
        if (ReportsFloatingReportSwitch() && CUtilities::IsLightBoxMode(m_nViewMode)) {
            // Creation is skipped once m_bCreated is set. If it fails, the request ends here and
            // does not fall back to the docked pane.
            if (!m_FloatingReport.m_bCreated && !m_FloatingReport.CreateOver(this, m_nMonitor))
                return;
            m_FloatingReport.m_bCreated = true;
            m_FloatingReport.ShowWarningText(wParam == kFromImageFrame);
            m_FloatingReport.show();
            m_FloatingReport.raise();
            OnLoadFloatingReport(wParam, study);
            return;
        }
        // The order matters: LoadStudyReport tests m_nViewMode, so with the old mode still set it
        // could return without filling the pane.
        m_nViewMode = 2;
        ArrangeViews();
        OnLoadReport(wParam, study);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnShowReport(WPARAM wParam, LPARAM lParam) - %s", error.what());
    }
}

// A wParam of 0 forces a load, while another value skips a study that is already current. With key
// "1.2.3" recorded, a call with 1 and the same study returns at once, and a call with 0 reads its
// report again.
void CBaseFrame::OnLoadReport(platform::WPARAM wParam, AStudy* study)
{
    try {
        if (study == nullptr || study->patient == nullptr)
            return;
        if (wParam != 0 && !m_pReportStudy.empty() && study->StudyKey == m_pReportStudy)
            return;
        // GetReportStudy finds the study by this key later on, for instance for the log entry of a
        // print.
        m_pReportStudy = study->StudyKey;
        LoadStudyReport(study);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnLoadReport(WPARAM wParam, LPARAM lParam) - %s", error.what());
    }
}

// Ignores wParam, so asking again for the current study reloads it, unlike OnLoadReport.
void CBaseFrame::OnLoadFloatingReport(platform::WPARAM /*wParam*/, AStudy* study)
{
    try {
        if (study == nullptr || study->patient == nullptr)
            return;
        m_pReportStudy = study->StudyKey;
        LoadStudyFloatingReport(study);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnLoadFloatingReport(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
}

// Each mode with a report pane has a partner without it: 2 goes to 1, 7 to 3 and 8 to 4. Other
// modes stay as they are, though the views are still arranged. The recorded study key is kept.
void CBaseFrame::OnCloseReport()
{
    try {
        if (m_nViewMode == 2)
            m_nViewMode = 1;
        else if (m_nViewMode == 7)
            m_nViewMode = 3;
        else if (m_nViewMode == 8)
            m_nViewMode = 4;
        ArrangeViews();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in LRESULT CBaseFrame::OnCloseReport(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
}

// Follows the same choice as OnShowReport, with the order's own setting and window, and mode 5 for
// the docked pane.
void CBaseFrame::OnShowOrder(platform::WPARAM wParam, AStudy* study)
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::OnShowOrder(WPARAM wParam, LPARAM lParam)");
    try {
        if (ReportsFloatingOrderSwitch() && CUtilities::IsLightBoxMode(m_nViewMode)) {
            if (!m_FloatingOrder.m_bCreated && !m_FloatingOrder.CreateOver(this, m_nMonitor))
                return;
            m_FloatingOrder.m_bCreated = true;
            m_FloatingOrder.show();
            m_FloatingOrder.raise();
            OnLoadOrder(wParam, study);
            VQ_LOG(LOG_TRACE, "Return 1 from CBaseFrame::OnShowOrder(WPARAM wParam, LPARAM lParam)");
            return;
        }
        // The mode is set before loading because LoadStudyOrder returns early in other modes when
        // no floating order is visible.
        m_nViewMode = 5;
        ArrangeViews();
        OnLoadOrder(wParam, study);
        VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::OnShowOrder(WPARAM wParam, LPARAM lParam)");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnShowOrder(WPARAM wParam, LPARAM lParam) - %s", error.what());
    }
}

// As for reports, a wParam of 0 forces a reload and another value skips the study whose key is
// already recorded.
void CBaseFrame::OnLoadOrder(platform::WPARAM wParam, AStudy* study)
{
    try {
        if (study == nullptr) {
            VQ_LOG(LOG_TRACE, "Return 1 from CBaseFrame::OnShowOrder(WPARAM wParam, LPARAM lParam)");
            return;
        }
        if (wParam != 0 && !m_pOrderStudy.empty() && study->StudyKey == m_pOrderStudy)
            return;
        m_pOrderStudy = study->StudyKey;
        if (study->patient == nullptr) {
            VQ_LOG(LOG_TRACE, "Return 2 from CBaseFrame::OnShowOrder(WPARAM wParam, LPARAM lParam)");
            return;
        }
        LoadStudyOrder(study);
        VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::OnShowOrder(WPARAM wParam, LPARAM lParam)");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnLoadOrder(WPARAM wParam, LPARAM lParam) - %s", error.what());
    }
}

// Goes to mode 1 from wherever the frame was. No table of partners is needed as in OnCloseReport,
// since the docked order is tied to mode 5 alone.
void CBaseFrame::CloseOrder()
{
    try {
        m_nViewMode = 1;
        ArrangeViews();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in LRESULT CBaseFrame::CloseOrder() - %s", error.what());
    }
}

// Prints through the docked view even when the user reads the floating window; that works because
// LoadStudyFloatingReport puts the same items in both.
void CBaseFrame::OnPrintReport()
{
    try {
        if (m_pImageFrame == nullptr || m_pReportView == nullptr)
            return;
        // Allows either the docked pane in mode 2 or a light box mode with a floating window that
        // has been created.
        if (!((CUtilities::IsLightBoxMode(m_nViewMode) && m_FloatingReport.m_bCreated) || m_nViewMode == 2))
            return;
        m_pReportView->Print();
        // The page has gone to the printer by now, so a study that is no longer found costs only
        // the log entry. The action number is 16 here and 15 in OnPrintOrder. Without an
        // application object the user name is logged empty.
        if (const AStudy* study = GetReportStudy(); study != nullptr && study->patient != nullptr) {
            const CVostViewApp* app = GetVostViewApp();
            UserActivityLog::LogPatientAction(app != nullptr ? app->GetUserName() : std::string(), 16,
                                              CUtilities::GetPatientName(study->patient, study),
                                              CUtilities::GetPatientObjId(study->patient, study), study->id,
                                              study->StudyDescription);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnPrintReport() - %s", error.what());
    }
}

// Mirrors OnPrintReport, with mode 5 and the order's own key. The docked view can stand in for the
// floating one because LoadStudyOrder gives both the same page.
void CBaseFrame::OnPrintOrder()
{
    try {
        if (m_pImageFrame == nullptr || m_pOrderView == nullptr)
            return;
        if (!((CUtilities::IsLightBoxMode(m_nViewMode) && m_FloatingOrder.m_bCreated) || m_nViewMode == 5))
            return;
        m_pOrderView->Print();
        if (const AStudy* study = GetOrderStudy(); study != nullptr && study->patient != nullptr) {
            const CVostViewApp* app = GetVostViewApp();
            UserActivityLog::LogPatientAction(app != nullptr ? app->GetUserName() : std::string(), 15,
                                              CUtilities::GetPatientName(study->patient, study),
                                              CUtilities::GetPatientObjId(study->patient, study), study->id,
                                              study->StudyDescription);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnPrintOrder() - %s", error.what());
    }
}

// Offers the command under narrower terms than OnPrintReport checks: the floating window must also
// be visible and its setting on.
void CBaseFrame::OnUpdatePrintReport(platform::ui::CmdUI& ui)
{
    ui.Enable((ReportsFloatingReportSwitch() && CUtilities::IsLightBoxMode(m_nViewMode) &&
               m_FloatingReport.m_bCreated && m_FloatingReport.isVisible()) ||
              m_nViewMode == 2);
}

// Same terms as for the report, with mode 5 as the docked case.
void CBaseFrame::OnUpdatePrintOrder(platform::ui::CmdUI& ui)
{
    ui.Enable((ReportsFloatingOrderSwitch() && CUtilities::IsLightBoxMode(m_nViewMode) && m_FloatingOrder.m_bCreated &&
               m_FloatingOrder.isVisible()) ||
              m_nViewMode == 5);
}

// Ties messages and commands to the methods above. The handlers capture the frame itself, so they
// must not be called after it is gone.
void CBaseFrame::RegisterReportHandlers()
{
    platform::MessageWindow& w = *m_Messages;
    // The study travels as a raw pointer in lParam, so the sender has to keep it alive until the
    // handler returns. Zero becomes null, which the load methods check.
    auto studyOf = [](platform::LPARAM lParam) { return reinterpret_cast<AStudy*>(lParam); };
    w.OnMessage(RWM_SHOW_REPORT_MSG(), [this, studyOf](platform::WPARAM wParam, platform::LPARAM lParam) {
        OnShowReport(wParam, studyOf(lParam));
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_LOAD_REPORT_MSG(), [this, studyOf](platform::WPARAM wParam, platform::LPARAM lParam) {
        OnLoadReport(wParam, studyOf(lParam));
        return platform::LRESULT{0};
    });
    // Records the key without loading anything; a null study clears it. A later load message for
    // that study with a nonzero wParam is then skipped by OnLoadReport.
    w.OnMessage(RWM_SET_REPORT_STUDY_MSG(), [this, studyOf](platform::WPARAM, platform::LPARAM lParam) {
        const AStudy* study = studyOf(lParam);
        m_pReportStudy = study != nullptr ? study->StudyKey : std::string();
        return platform::LRESULT{1};
    });
    w.OnMessage(CReportFormView::CloseMessage(), [this](platform::WPARAM, platform::LPARAM) {
        OnCloseReport();
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_SHOW_ORDER_MSG(), [this, studyOf](platform::WPARAM wParam, platform::LPARAM lParam) {
        OnShowOrder(wParam, studyOf(lParam));
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_LOAD_ORDER_MSG(), [this, studyOf](platform::WPARAM wParam, platform::LPARAM lParam) {
        OnLoadOrder(wParam, studyOf(lParam));
        return platform::LRESULT{0};
    });
    w.OnMessage(COrderFormView::CloseMessage(), [this](platform::WPARAM, platform::LPARAM) {
        CloseOrder();
        return platform::LRESULT{0};
    });
    // Both study-match questions are answered "matches".
    for (const char* name : {"RWM_IS_STUDY_MATCHES_MONITORS", "RWM_IS_STUDY_MATCHES_REPORT_ORDER_PANELS"})
        w.OnMessage(platform::RegisterMessage(name),
                    [](platform::WPARAM, platform::LPARAM) { return platform::LRESULT{1}; });
    m_Commands.OnCommand(kPrintReportCommand, [this] { OnPrintReport(); });
    m_Commands.OnUpdateCommandUI(kPrintReportCommand, [this](platform::ui::CmdUI& ui) { OnUpdatePrintReport(ui); });
    m_Commands.OnCommand(kPrintOrderCommand, [this] { OnPrintOrder(); });
    m_Commands.OnUpdateCommandUI(kPrintOrderCommand, [this](platform::ui::CmdUI& ui) { OnUpdatePrintOrder(ui); });
}
