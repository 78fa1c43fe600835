#pragma once
// Moves values between a dialog's controls and the dialog's members, in both directions, and
// checks them on the way in with the class library's own texts. A failed check shows its text
// through platform::MessageBox, leaves the keyboard focus on the control (its text selected)
// and stops the exchange: the later calls of the same exchange do nothing.

#include <string>

class QWidget;

namespace platform::ui {

class DataExchange {
public:
    // `saveAndValidate`: true reads the controls into the members, false fills the controls.
    DataExchange(QWidget& dialog, bool saveAndValidate);

    bool SaveAndValidate() const { return save_; }
    // True once a check failed.
    bool Failed() const { return failed_; }

    // An integer in an edit (or an editable combo box): "Enter an integer." for any other text.
    void Int(int id, int& value);
    // The same within minimum..maximum: "Enter an integer between %1 and %2." outside it.
    void Int(int id, int& value, int minimum, int maximum);
    // A text; with maxLength > 0 the edit takes at most that many characters, and a longer text
    // is refused with "Enter no more than %1 characters.".
    void Text(int id, std::string& value, int maxLength = 0);
    // A check box: 0 unchecked, 1 checked, 2 indeterminate; or as a flag.
    void Check(int id, int& state);
    void Check(int id, bool& checked);
    // The radio group whose first button is `firstId`: the index of the checked button, -1 for none.
    void Radio(int firstId, int& index);
    // A combo box's (or list box's) selected index, -1 for none.
    void ComboIndex(int id, int& index);
    // A combo box's text: an editable one exchanges its edit text; a drop-down list selects the
    // first item that begins with the text (ignoring ASCII case) and reads the selected item back.
    void ComboText(int id, std::string& value);

private:
    QWidget* Control(int id);
    void Fail(QWidget& control, const std::string& message);

    QWidget& dialog_;
    bool save_;
    bool failed_ = false;
};

// The class library's texts of the checks, with %1 and %2 replaced.
std::string FormatExchangeText(const std::string& pattern, const std::string& first, const std::string& second = {});

}  // namespace platform::ui
