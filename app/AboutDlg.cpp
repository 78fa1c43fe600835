/*
 * Shows the About box: a template lays out empty labels, OnInitDialog composes one member string
 * for each, and UpdateData(false) has DoDataExchange put them into the controls. The numeric
 * control ids tie these steps together, so an id changed in the template must change in
 * DoDataExchange and in the font lookup too.
 */
#include "app/AboutDlg.h"

#include "app/VostViewApp.h"
#include "foundation/StringUtils.h"
#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Font.h"
#include "platform/ui/Monitors.h"

#include <string_view>

namespace {

using platform::DialogControlKind;

platform::DialogTemplate AboutTemplate()
{
    platform::DialogTemplate t;
    t.id = CAboutDlg::IDD;
    t.width = 235;
    t.height = 118;
    t.caption = "About VostQuil";
    t.fontFace = "MS Sans Serif";
    t.Add(1040, DialogControlKind::Label, 60, 8, 168, 12, "");
    t.Add(1653, DialogControlKind::Label, 60, 23, 168, 8, "");
    t.Add(1042, DialogControlKind::Label, 60, 33, 168, 8, "");
    t.Add(1044, DialogControlKind::Label, 60, 43, 168, 8, "");
    t.Add(1655, DialogControlKind::Label, 60, 53, 168, 8, "");
    t.Add(1654, DialogControlKind::Label, 60, 65, 151, 28, "", platform::ControlStyle::MultiLine);
    t.Add(platform::IDOK, DialogControlKind::Button, 178, 97, 50, 14, "OK", platform::ControlStyle::DefaultButton);
    return t;
}

// "YYYYMMDD" as "YYYY-MM-DD".
std::string DashedDate(std::string_view date)
{
    // Text of any other length is returned unchanged, which also keeps the substr calls below
    // within range.
    if (date.size() != 8)
        return std::string(date);
    // "20190920" is cut into "2019", "09" and "20" and gives "2019-09-20".
    return std::string(date.substr(0, 4)) + "-" + std::string(date.substr(4, 2)) + "-" + std::string(date.substr(6, 2));
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : platform::ui::Dialog(AboutTemplate(), parent)
{}

bool CAboutDlg::OnInitDialog()
{
    // The size is in tenths of a point, so 100 is 10 points; the template has just one font face
    // for the whole dialog.
    if (QWidget* name = Item(1040))
        name->setFont(platform::ui::MakePointFont("System", 100, platform::ui::ProgramDpi()));
    m_strProductName = CVostViewApp::kProductName;
    m_strVersion = StrFormat("Version %s ", CVostViewApp::kVersionText);
    m_strBuildDate = "Build Date: " + DashedDate(kBuildDate);
    m_strCopyright = "Copyright (C) 2019-2026 The VostQuil developers";
    m_strBuildUID = std::string("UID ") + kDeviceIdentifier;
    m_strContacts = "Contact Information:\n\tsupport@vostquil.org\n\thttps://www.vostquil.org";
    // Must follow the assignments, as the labels start out empty.
    UpdateData(false);
    return true;
}

void CAboutDlg::DoDataExchange(platform::ui::DataExchange& exchange)
{
    exchange.Text(1040, m_strProductName);
    exchange.Text(1653, m_strVersion);
    exchange.Text(1042, m_strBuildDate);
    exchange.Text(1044, m_strCopyright);
    exchange.Text(1655, m_strBuildUID);
    exchange.Text(1654, m_strContacts);
}
