#pragma once
// CEditWindowsPreset: the "Window Level Presets" page of the options sheet. It lists the user's
// window/level presets (modality, name, window, level), adds, edits and deletes them through the
// preset edit dialog, and on Apply writes the rows back in list order. Rows read from the settings
// keep their order; added and edited rows go to their sorted place. The preset edit dialog
// (CAddWindowsLevelDlg) edits the record and refuses a name already in the list.

#include "config/DataFromINI.h"
#include "platform/ui/PropertyPage.h"

#include <vector>

class QTreeWidget;

class CEditWindowsPreset : public platform::ui::PropertyPage {
public:
    static constexpr int IDD = 257;
    static constexpr int IDC_PRESET_LIST = 1061;
    static constexpr int IDC_ADD = 1064;
    static constexpr int IDC_EDIT = 1063;
    static constexpr int IDC_DELETE = 1062;

    using Preset = CDataFromINI::CWindowsPreset;

    CEditWindowsPreset();

    static platform::DialogTemplate Layout();

    const std::vector<Preset>& Rows() const { return m_rows; }
    QTreeWidget* List() const;
    int SelectedRow() const;

    void OnAdd();
    void OnEdit();
    void OnDelete();
    bool OnApply() override;

protected:
    bool OnInitDialog() override;

private:
    void InsertSorted(const Preset& preset);
    void InsertRow(int index, const Preset& preset);
    void SelectRow(int index);
    void UpdateButtons();

    // The rows' records, in the list's order.
    std::vector<Preset> m_rows;
};
