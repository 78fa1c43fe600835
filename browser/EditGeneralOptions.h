#pragma once
// EditGeneralOptions: the "General" page of the options sheet. It shows the user-profile
// settings of the warnings, auto link, auto close and hide, the magnifying glass and the series
// order, and writes them back on Apply (and OK), marking the profile changed. A warning size that
// is no whole number above zero refuses the apply.

#include "platform/ui/PropertyPage.h"

#include <optional>
#include <string>

class EditGeneralOptions : public platform::ui::PropertyPage {
public:
    static constexpr int IDD = 255;
    static constexpr int IDC_HAVENT_SEEN = 1062;
    static constexpr int IDC_WARN_LARGE = 1071;
    static constexpr int IDC_WARN_SIZE = 1104;
    static constexpr int IDC_AUTO_LINK = 1402;
    static constexpr int IDC_AUTO_CLOSE = 1108;
    static constexpr int IDC_AUTO_HIDE = 1469;
    static constexpr int IDC_MAG_VALUE = 1183;
    static constexpr int IDC_MAG_SPIN = 1182;
    static constexpr int IDC_ADVANCED_SCROLL = 1623;
    static constexpr int IDC_SEQUENTIAL_NUMBERS = 1642;
    static constexpr int IDC_US_FIRST = 1656;

    static constexpr const char* kInvalidSize = "Invalid size value for images downloading warning.";
    static constexpr const char* kSizeNotPositive =
        "Size value for images downloading warning must be integer greater than zero.";

    EditGeneralOptions();

    static platform::DialogTemplate Layout();

    // The warning size of the box's text: none for a text that is no number (the first
    // message); 0 for a number that is no whole number from 1 to the largest int (the second).
    // Read the same in every locale.
    static std::optional<int> ParseWarningSize(const std::string& text);

    bool OnApply() override;

protected:
    bool OnInitDialog() override;
};
