/*
 * Shows a short message in a reusable window that hides itself after a set time. CreateSplash
 * builds the controls once, and ShowMessage builds them if needed, fits the label to the text and
 * starts the timer whose handler, set in the constructor, hides the window. Building also resets
 * the caption, text, time and OK flag, so call CreateSplash before setting them.
 */
#include "app/SplashDlg.h"

#include "foundation/StringUtils.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

using platform::DialogControl;
using platform::DialogControlKind;

platform::DialogTemplate SplashTemplate()
{
    platform::DialogTemplate t;
    t.id = CSplashDlg::IDD;
    t.width = 200;
    t.height = 86;
    t.caption = "Message";
    t.fontFace = "MS Sans Serif";
    DialogControl text;
    text.id = CSplashDlg::kTextId;
    text.kind = DialogControlKind::Label;
    text.x = 7;
    text.y = 7;
    text.width = 186;
    text.height = 52;
    text.style = platform::ControlStyle::MultiLine | platform::ControlStyle::AlignCenter;
    t.controls.push_back(text);
    DialogControl ok;
    ok.id = platform::IDOK;
    ok.kind = DialogControlKind::Button;
    ok.x = 75;
    ok.y = 66;
    ok.width = 50;
    ok.height = 14;
    ok.text = "OK";
    ok.style = platform::ControlStyle::DefaultButton;
    t.controls.push_back(ok);
    return t;
}

}  // namespace

CSplashDlg::CSplashDlg(QWidget* parent) : QDialog(parent), platform::MessageWindow(this)
{
    // Stops the timer before hiding, so one notice gives one hide.
    OnMessage(platform::WM_TIMER, [this](platform::WPARAM timerId, platform::LPARAM) -> platform::LRESULT {
        KillTimer(timerId);
        hide();
        return 0;
    });
}

CSplashDlg::~CSplashDlg()
{
    // Done here, while the dialog part of the object still exists.
    DestroyHandle();
}

bool CSplashDlg::CreateSplash(QWidget* parent)
{
    // A second call changes nothing: parent, texts and display time stay as they are.
    if (text_ != nullptr)
        return true;
    // Passing the flags keeps this a window of its own; setParent with the parent alone would
    // reset them and embed it in the parent.
    if (parent != nullptr && parent != parentWidget())
        setParent(parent, windowFlags());
    if (!platform::BuildDialogFromTemplate(*this, SplashTemplate()))
        return false;
    text_ = platform::GetDlgItemAs<QLabel>(*this, kTextId);
    ok_ = platform::GetDlgItemAs<QPushButton>(*this, platform::IDOK);
    connect(ok_, &QPushButton::clicked, this, [this] { hide(); });
    setModal(false);
    m_nDisplayTime = 2000;
    m_strCaption = "Splash Dialog";
    m_strText = "No Message Set";
    m_bShowOK = true;
    return text_ != nullptr && ok_ != nullptr;
}

void CSplashDlg::ShowMessage()
{
    if (text_ == nullptr && !CreateSplash(parentWidget()))
        return;
    setWindowTitle(QString::fromStdString(m_strCaption));
    if (const QWidget* owner = parentWidget())
        move(owner->mapToGlobal(owner->rect().center()) - rect().center());

    // Measured once, before the label is first resized. Measuring again later would take the
    // previous notice's size as the limit.
    if (firstHeight_ < 0) {
        firstHeight_ = text_->height();
        controlWidth_ = text_->width();
    }
    const QFontMetrics metrics(text_->font());
    int lines = 0;
    int widest = 0;
    for (const std::string& line : SplitString(m_strText, '\n')) {
        const int width = metrics.horizontalAdvance(QString::fromStdString(line));
        if (width < controlWidth_) {
            ++lines;
            widest = std::max(widest, width);
        } else {
            // Estimates the wrapped lines: at a control width of 300, a 700 pixel line counts 700
            // / 300 + 1 = 3, and one of exactly 300 counts 2. The inner max avoids dividing by
            // zero.
            lines += width / std::max(1, controlWidth_) + 1;
            widest = std::max(widest, controlWidth_);
        }
    }
    // Five lines of 16 pixels need 80, but a first height of 70 limits the text to 70.
    const int height = std::min(lines * metrics.height(), firstHeight_);
    // The text is centred in the space ending 8 pixels above the OK button, even when the button
    // is hidden.
    const QRect area(0, 0, width(), ok_->y() - 8);
    QRect textRect(0, 0, widest, height);
    textRect.moveCenter(area.center());
    text_->setGeometry(textRect.adjusted(-3, -3, 3, 3));
    text_->setText(QString::fromStdString(m_strText));

    ok_->setVisible(m_bShowOK);
    show();
    raise();
    activateWindow();
    update();
    SetTimer(kTimerId, m_nDisplayTime);
}
