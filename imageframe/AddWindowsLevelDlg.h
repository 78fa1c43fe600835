#pragma once
// Adding or editing one window/level preset (layout 258). Preset names are unique within their
// modality group: the calling page hands over its preset rows for that check, and the preset the
// dialog adds or edits, which OK writes.

#include "config/DataFromINI.h"
#include "platform/ui/Dialog.h"

#include <string>
#include <vector>

class CAddWindowsLevelDlg : public platform::ui::Dialog {
public:
    using Preset = CDataFromINI::CWindowsPreset;

    static constexpr int IDD = 258;
    static constexpr int IDC_MODALITY = 1065;
    static constexpr int IDC_NAME = 1066;
    static constexpr int IDC_WINDOW = 1067;
    static constexpr int IDC_LEVEL = 1068;

    // `rows`: the page's presets (not owned); `preset`: the one added or edited (not owned);
    // `editedIndex`: its row in `rows`, -1 when it is added. The groups are the settings' modality
    // groups without "ALL".
    CAddWindowsLevelDlg(const std::vector<Preset>* rows, Preset* preset, int editedIndex, QWidget* parent = nullptr);

    static platform::DialogTemplate Layout();

    // Takes the preset's name, window and level into the fields, then runs the dialog.
    int DoModal();
    void LoadPreset();
    void StorePreset();
    // No row but the edited one has this group and name (both compared exactly).
    bool IsNameUnique(const std::string& group, const std::string& name) const;

    const std::vector<std::string>& GroupNames() const { return m_groups; }

    std::string m_strName;
    int m_nWindow = 0;
    int m_nLevel = 0;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
    void OnOK() override;

private:
    void FocusName();

    std::vector<std::string> m_groups;
    const std::vector<Preset>* m_rows;
    Preset* m_preset;
    int m_nEdited;
};
