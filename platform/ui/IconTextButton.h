#pragma once
// A push button that draws itself: an icon at the left and its caption beside it, on the
// style's button face (raised, sunken while pressed, a focus frame), in the button's own
// text colour, which a dialog may set. The caption is its accessible name.

#include <QPushButton>

#include <string>

namespace platform {

class IconTextButton : public QPushButton {
public:
    IconTextButton(const QIcon& icon, const std::string& caption, QWidget* parent = nullptr);

    void SetTextColour(const QColor& colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kMargin = 6;
    static constexpr int kGap = 6;
};

}  // namespace platform
