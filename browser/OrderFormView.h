#pragma once
// COrderFormView: the order pane of a monitor frame: the caption "Order Details", a close button
// and one HTML pane with the order of one study. With a study and the order template file the
// page is that file with the text in its "order" cell and the header's placeholders filled from
// the view's own copy of the study; otherwise the built-in order page with the given header and
// text. Links follow the panes' one rule (CReportPage::LinkAction). GUI thread only.

#include "browser/StudySnapshot.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <QWidget>

#include <memory>
#include <string>

class AStudy;
class QLabel;
class QPushButton;
namespace platform {
class HtmlPane;
}

class COrderFormView : public QWidget {
public:
    static constexpr int IDD = 172;
    static constexpr int IDC_CAPTION = 1012;
    static constexpr int IDC_CLOSE = 1013;
    static constexpr int IDC_BROWSER = 1016;

    explicit COrderFormView(QWidget* parent = nullptr);
    ~COrderFormView() override;

    // Sent (0, 0) to the frame by the close button.
    static platform::UINT CloseMessage();

    void SetFrame(platform::WindowHandle frame) { m_frame = frame; }
    void OnInitialUpdate();

    // The study is copied with its patient; the caller's may go at once.
    void ShowOrder(const std::string& header, const std::string& text, const std::string& file, const AStudy* study);
    bool Print();

    const AStudy* Study() const { return m_study != nullptr ? m_study->Study() : nullptr; }
    platform::HtmlPane* Pane() const { return m_pBrowser; }
    QLabel* Caption() const { return m_pCaption; }
    QPushButton* CloseButton() const { return m_pClose; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();

    QLabel* m_pCaption = nullptr;
    QPushButton* m_pClose = nullptr;
    platform::HtmlPane* m_pBrowser = nullptr;
    platform::WindowHandle m_frame = platform::WindowHandle::Null;
    std::string m_strHeader;
    std::string m_strText;
    std::shared_ptr<const CStudySnapshot> m_study;
    std::string m_strShownFile;  // the template the pane shows, "" for the built-in page
};
