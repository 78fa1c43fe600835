#pragma once
// CSplashDlg: the frames' short notices. Modeless, made once per frame and then only shown and
// hidden: OK, Cancel and its display timer hide it, and the next notice reuses the window. The
// text control is sized to the text in the dialog's font, never above its first height.

#include "platform/Window.h"

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

class CSplashDlg : public QDialog, public platform::MessageWindow {
public:
    static constexpr int IDD = 163;
    static constexpr int kTextId = 1011;
    static constexpr platform::WPARAM kTimerId = 33337;

    explicit CSplashDlg(QWidget* parent = nullptr);
    ~CSplashDlg() override;

    // Builds the dialog (hidden) and sets the defaults: 2000 ms, "Splash Dialog",
    // "No Message Set", OK shown.
    bool CreateSplash(QWidget* parent);
    // Shows the caption and text for the display time.
    void ShowMessage();

    std::string m_strCaption;
    std::string m_strText;
    unsigned m_nDisplayTime = 2000;
    bool m_bShowOK = true;

    QLabel* TextControl() const { return text_; }
    QPushButton* OkButton() const { return ok_; }
    // The text control's height at the first notice.
    int FirstTextHeight() const { return firstHeight_; }

    void accept() override { hide(); }
    void reject() override { hide(); }

private:
    QLabel* text_ = nullptr;
    QPushButton* ok_ = nullptr;
    int firstHeight_ = -1;
    int controlWidth_ = 0;
};
