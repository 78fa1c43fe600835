#pragma once
// COldCachedStudiesClearDlg: asks for the age in days beyond which the cached studies are
// cleared; on OK the number of days is in m_nDays.

#include "platform/ui/Dialog.h"

class QWidget;

class COldCachedStudiesClearDlg : public platform::ui::Dialog {
public:
    static constexpr int IDD = 339;
    static constexpr int IDC_DAYS = 1650;

    explicit COldCachedStudiesClearDlg(QWidget* parent = nullptr);

    int m_nDays = 30;

protected:
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
};
