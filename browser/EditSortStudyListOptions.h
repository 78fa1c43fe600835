#pragma once
// CEditSortStudyListOptions: how the study list is sorted: by date, modality or region, each
// ascending or descending, as one code (1/2 date, 3/4 region, 5/6 modality; odd ascending).

#include "platform/ui/Dialog.h"

class CEditSortStudyListOptions : public platform::ui::Dialog {
public:
    // The layout is this dialog's own; its id is that of the study view's command.
    static constexpr int IDD = 34349;
    static constexpr int IDC_SORT_KEY = 1366;
    static constexpr int IDC_ASCENDING = 1367;
    static constexpr int IDC_DESCENDING = 1368;

    explicit CEditSortStudyListOptions(QWidget* parent = nullptr);

    static platform::DialogTemplate Layout();

    int m_nSort = 1;  // in and, after OK, out

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
