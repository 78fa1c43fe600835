#pragma once
// CEditFilterStudyListOptions: which studies the study list shows: only those with orders, with
// reports, held, or with urgent findings (the bits 0x10 to 0x80 of the list's filter flags).

#include "platform/ui/Dialog.h"

class CEditFilterStudyListOptions : public platform::ui::Dialog {
public:
    // The layout is this dialog's own; its id is that of the study view's command.
    static constexpr int IDD = 34350;
    static constexpr int IDC_WITH_ORDERS = 1364;
    static constexpr int IDC_WITH_REPORTS = 1365;
    static constexpr int IDC_HELD = 1442;
    static constexpr int IDC_URGENT = 1072;
    static constexpr int kDefaultFlags = 271;

    explicit CEditFilterStudyListOptions(QWidget* parent = nullptr);

    static platform::DialogTemplate Layout();

    int m_nFilter = kDefaultFlags;  // in and, after OK, out

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
