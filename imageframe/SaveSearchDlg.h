#pragma once
// "Save Search" (layout 436): the name under which the search tab stores a search and whether it
// becomes the default search. The names the program keeps for itself are refused.

#include "platform/ui/Dialog.h"

#include <string>

class CSaveSearchDlg : public platform::ui::Dialog {
public:
    static constexpr int IDD = 436;
    static constexpr int IDC_NAME_LABEL = 1619;
    static constexpr int IDC_SEARCH_NAME = 1620;
    static constexpr int IDC_DEFAULT_SEARCH = 1621;

    explicit CSaveSearchDlg(QWidget* parent = nullptr);

    static platform::DialogTemplate Layout();

    // Stored trimmed of blanks at both ends.
    void SetSearchName(const std::string& name);
    const std::string& GetSearchName() const { return m_strName; }
    void SetDefaultSearch(bool on) { m_bDefault = on; }
    bool IsDefaultSearch() const { return m_bDefault; }
    // The stored name is one of the reserved names, compared ignoring ASCII case.
    bool IsReservedName() const;
    // OK is enabled exactly while the name box holds more than blanks.
    void UpdateOkButton();
    void OnUpdateSearchName();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
    void OnOK() override;

private:
    std::string m_strName;
    bool m_bDefault = false;
};
