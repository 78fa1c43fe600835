#pragma once
// CTextLabelDlg: the text entry of the text and label drawing tools (dialog 288): a multi-line
// edit "Enter text:" (1103) with OK and Cancel. OK is enabled only while the edit holds text.
// Lines of a mark's text are separated by CR-LF; the edit shows them as lines.

#include "platform/ui/Dialog.h"

#include <QFont>

#include <string>

class QWidget;

class CTextLabelDlg : public platform::ui::Dialog {
public:
    static constexpr int kTemplateId = 288;
    static constexpr int kEditId = 1103;

    // tool 12 captions the dialog "Draw Text", 18 "Draw Text Label".
    CTextLabelDlg(int tool, std::string text, const QFont& font, QWidget* parent = nullptr);

    const std::string& GetText() const { return text_; }
    // The font the text is entered in; the caller takes its height after OK.
    const QFont& GetFont() const { return font_; }

    static platform::DialogTemplate MakeTemplate();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void UpdateOkButton();

    int tool_;
    std::string text_;
    QFont font_;
};
