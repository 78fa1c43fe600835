#pragma once
// EditShowOptionsDlg: the "Show Options" page of the options sheet: what the image areas show
// (presentation states, overlays, key notes, labels, status icons, scout lines, zoom slider),
// the mark line widths and arrow size, and whether CAD markings show by default.

#include "platform/ui/PropertyPage.h"

class EditShowOptionsDlg : public platform::ui::PropertyPage {
public:
    static constexpr int IDD = 366;
    static constexpr int IDC_PRESENTATION_STATES = 1057;
    static constexpr int IDC_OVERLAYS = 1520;
    static constexpr int IDC_KEY_NOTES = 1301;
    static constexpr int IDC_IMAGE_LABELS = 1058;
    static constexpr int IDC_STATUS_ICONS = 1060;
    static constexpr int IDC_SCOUT_LINES = 1061;
    static constexpr int IDC_ZOOM_SLIDER = 1302;
    static constexpr int IDC_LINE_WIDTH = 1404;
    static constexpr int IDC_LINE_WIDTH_SPIN = 1405;
    static constexpr int IDC_SELECTED_WIDTH = 1406;
    static constexpr int IDC_SELECTED_WIDTH_SPIN = 1407;
    static constexpr int IDC_OUTLINE_WIDTH = 1410;
    static constexpr int IDC_OUTLINE_WIDTH_SPIN = 1408;
    static constexpr int IDC_ARROW_SIZE = 1411;
    static constexpr int IDC_ARROW_SIZE_SPIN = 1409;
    static constexpr int IDC_BIGGER_ARROW = 1403;
    static constexpr int IDC_CAD_MARKINGS = 1652;

    EditShowOptionsDlg();

    static platform::DialogTemplate Layout();

    bool OnApply() override;

protected:
    bool OnInitDialog() override;
};
