#pragma once
// CFloatingOrder: the frame's floating "Order Details" window. It shows one order as a page
// composed from a template (the built-in one, or the frame's template file with the study's
// placeholders filled) in one HTML pane. OK and the close box hide it; the frame shows it again.

#include "browser/StudySnapshot.h"
#include "platform/ui/Dialog.h"

#include <memory>
#include <string>

class AStudy;
namespace platform {
class HtmlPane;
}

class CFloatingOrder : public platform::ui::Dialog {
public:
    static constexpr int IDD = 287;
    static constexpr int IDC_BROWSER = 1014;

    CFloatingOrder();
    ~CFloatingOrder() override;

    static platform::DialogTemplate Layout();

    // Makes the window over the frame once (hidden), placed by the stored rectangle for
    // placement index 0. False when it could not be made.
    bool CreateOver(QWidget* frame, int placementIndex);

    // With a study and a template file: that file with the study's placeholders in the header;
    // otherwise the built-in template without a study. The study is copied, not kept.
    void ShowOrder(const std::string& header, const std::string& body, const std::string& templateFile,
                   const AStudy* study);
    // Composes the shown order again (from the window's own copy of the study).
    void Reload();

    platform::HtmlPane* Pane() const;
    const AStudy* Study() const { return m_study != nullptr ? m_study->Study() : nullptr; }

    bool m_bCreated = false;
    int m_nPlacementIndex = 0;

protected:
    void OnOK() override;
    void OnCancel() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fit();

    std::string m_header;
    std::string m_body;
    std::string m_file;
    std::shared_ptr<const CStudySnapshot> m_study;
};
