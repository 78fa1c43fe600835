#pragma once
// "Image Format" (layout 334): the columns and rows of the selected series window, each 1 to 25,
// read from the up-down controls beside the two edits. A typed number outside the range is taken
// as the nearest end of it, a text that is no number as the value the dialog opened with.

#include "platform/ui/Dialog.h"

class CFormatImageDlg : public platform::ui::Dialog {
public:
    static constexpr int IDD = 334;
    static constexpr int IDC_ROWS = 1104;
    static constexpr int IDC_ROWS_SPIN = 1305;
    static constexpr int IDC_COLUMNS = 1306;
    static constexpr int IDC_COLUMNS_SPIN = 1304;
    static constexpr int kMin = 1;
    static constexpr int kMax = 25;

    explicit CFormatImageDlg(QWidget* parent = nullptr);

    static platform::DialogTemplate Layout();

    int m_nColumns = 1;
    int m_nRows = 1;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
