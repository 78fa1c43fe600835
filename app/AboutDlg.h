#pragma once
// CAboutDlg: "About VostQuil", opened by the application's About command: the product name in a
// 10-point "System" font, the one version text, the build date, the maker's copyright, the
// device identifier and the support contacts.

#include "platform/ui/Dialog.h"

#include <string>

class CAboutDlg : public platform::ui::Dialog {
public:
    static constexpr int IDD = 100;
    static constexpr const char* kBuildDate = "20190920";
    static constexpr const char* kDeviceIdentifier = "40130000000001";

    explicit CAboutDlg(QWidget* parent = nullptr);

    std::string m_strProductName;
    std::string m_strVersion;
    std::string m_strBuildDate;
    std::string m_strCopyright;
    std::string m_strBuildUID;
    std::string m_strContacts;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
};
