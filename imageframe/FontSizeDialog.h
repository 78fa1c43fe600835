#pragma once
// "Default font sizes" (layout 303): the character heights, in pixels, of the four kinds of
// annotation text. OK takes every box that holds a whole number of at least 1; any other box keeps
// its size and keeps the dialog open.

#include "platform/ui/Dialog.h"

class CFontSizeDialog : public platform::ui::Dialog {
public:
    static constexpr int IDD = 303;
    static constexpr int IDC_ANGLE = 1143;
    static constexpr int IDC_LENGTH = 1144;
    static constexpr int IDC_TEXT = 1145;
    static constexpr int IDC_KO_NOTES = 1146;

    CFontSizeDialog(int angle, int length, int text, int keyObjectNotes, QWidget* parent = nullptr);

    static platform::DialogTemplate Layout();

    int m_nAngle;
    int m_nLength;
    int m_nText;
    int m_nKONotes;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
