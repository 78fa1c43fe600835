#pragma once
// A line edit that hands the release of the Enter key to its owner instead of letting the
// dialog press its default button: a search field runs its search when Enter comes up. The
// call is posted (it runs from the event loop after the key event), as the owner expects a
// message rather than a call from inside the edit's key handling.

#include <QLineEdit>

#include <functional>
#include <string>

namespace platform {

class EnterKeyEdit : public QLineEdit {
public:
    explicit EnterKeyEdit(const std::string& accessibleName, QWidget* parent = nullptr);

    void SetOnEnterUp(std::function<void()> onEnterUp) { onEnterUp_ = std::move(onEnterUp); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    std::function<void()> onEnterUp_;
};

}  // namespace platform
