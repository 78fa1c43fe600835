#pragma once
// An up-down control: two arrow buttons beside a buddy line edit that holds the number. The
// number stays the edit's text, so what the user typed (valid or not) still reaches the
// dialog's data exchange and its validation; the arrows, the Up and Down keys and the wheel
// in the edit step the number within the range.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QToolButton;

namespace platform {

class UpDown : public QWidget {
public:
    explicit UpDown(const std::string& accessibleName, QWidget* parent = nullptr);

    // The edit that shows the number (not owned; it may live anywhere in the dialog).
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const { return buddy_; }

    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }

    // Writes the number, kept in the range, into the buddy.
    void SetPos(int value);
    // The buddy's number when its text is one within the range, else none.
    std::optional<int> Pos() const;

    // One step up (positive) or down; from the last good number when the text is none.
    void Step(int steps);

    // Called after a step changed the number.
    void SetOnChanged(std::function<void(int)> onChanged) { onChanged_ = std::move(onChanged); }

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* buddy_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
    int minimum_ = 0;
    int maximum_ = 100;
    int last_ = 0;
    std::function<void(int)> onChanged_;
};

}  // namespace platform
