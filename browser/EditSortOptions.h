#pragma once
// CEditSortOptions: "Sort options", the first three sort keys of the patient list, each a column
// with its direction. A row left empty ends the keys: the rows after it are emptied and locked.
// The server-state columns are not offered for a DICOMDIR medium.

#include "platform/ui/Dialog.h"

#include <array>

class CEditSortOptions : public platform::ui::Dialog {
public:
    static constexpr int IDD = 304;
    static constexpr int kRows = 3;
    // Per row: the column combo, then the ascending and the descending radio.
    static constexpr int kCombo[kRows] = {1147, 1150, 1153};
    static constexpr int kAscending[kRows] = {1148, 1151, 1154};
    static constexpr int kDescending[kRows] = {1149, 1152, 1155};

    CEditSortOptions(bool hideServerColumns, QWidget* parent = nullptr);

    std::array<int, 20> m_sortIds{};
    std::array<unsigned char, 20> m_ascending{};

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void Reevaluate();
    int ChosenId(int row) const;

    bool hideServerColumns_;
    bool filling_ = false;
};
