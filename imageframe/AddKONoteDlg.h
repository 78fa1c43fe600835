#pragma once
// "Add Key Object Note" (layout 290): who marks the image as a key object, why, and an optional
// short note. Anything is accepted, an empty note and a From text outside the list included.

#include "platform/ui/Dialog.h"

#include <string>

class CAddKONoteDlg : public platform::ui::Dialog {
public:
    static constexpr int IDD = 290;
    static constexpr int IDC_FROM = 1105;
    static constexpr int IDC_REASON = 1106;
    static constexpr int IDC_NOTE = 1107;

    CAddKONoteDlg(std::string from, std::string reasonCode, std::string note, QWidget* parent = nullptr);

    static platform::DialogTemplate Layout();

    std::string m_strFrom;
    std::string m_strReasonCode;
    std::string m_strNote;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
};
