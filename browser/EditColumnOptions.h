#pragma once
// CEditColumnOptions: "Column options", the patient list's column set. The right list holds the
// current columns in order, the left one the columns that can be added; the server-state columns
// are left out when the dialog is made for a DICOMDIR medium. OK hands back the chosen ids.

#include "platform/ui/Dialog.h"

#include <array>

class QListWidget;

class CEditColumnOptions : public platform::ui::Dialog {
public:
    static constexpr int IDD = 316;
    static constexpr int kAvailable = 1518;
    static constexpr int kCurrent = 1519;
    static constexpr int kAdd = 1525;
    static constexpr int kRemove = 1526;
    static constexpr int kUp = 1527;
    static constexpr int kDown = 1528;
    static constexpr int kReset = 1529;

    CEditColumnOptions(bool hideServerColumns, QWidget* parent = nullptr);

    // The number of ids before the first 0 (at most 20).
    int GetColumnCount() const;

    std::array<int, 20> m_columns{};

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

private:
    QListWidget* List(int id) const;
    bool Offered(int id) const;
    void AddCurrent(int id, int row);
    void RebuildAvailable(int selectId, int selectRow);
    void UpdateButtons();

    bool hideServerColumns_;
};
