#pragma once
// A label that looks and acts like a link: underlined in the link colour, a pointing hand
// over it, activated by a click or, with the focus, by Enter or Space.

#include <QLabel>

#include <functional>
#include <string>

namespace platform {

class LinkLabel : public QLabel {
public:
    explicit LinkLabel(const std::string& caption, QWidget* parent = nullptr);

    void SetOnClicked(std::function<void()> onClicked) { onClicked_ = std::move(onClicked); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onClicked_;
    bool pressed_ = false;
};

}  // namespace platform
