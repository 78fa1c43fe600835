#pragma once
// CVostInfoWindow: the small yellow note that shows a rich text next to a point, sized to its
// text and kept inside the owner (a child note) or the screen that holds the point (a popup
// note). A click on the text closes it; a drag across the text only selects.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>
#include <string>

namespace platform {
class RichTextView;
}

class CVostInfoWindow {
public:
    CVostInfoWindow() = default;
    ~CVostInfoWindow();
    CVostInfoWindow(const CVostInfoWindow&) = delete;
    CVostInfoWindow& operator=(const CVostInfoWindow&) = delete;

    // Shows a new note at `point` (owner client co-ordinates for a child note, screen ones for
    // a popup); a note this object already shows is destroyed first.
    void Show(QWidget* owner, const QPoint& point, const std::string& text, bool child);
    // Replaces the text of the shown note and fits its size where it stands.
    void UpdateText(const std::string& text);
    void Destroy();

    // Null when no note is shown (also after a click closed it).
    QWidget* Window() const { return window_; }
    platform::RichTextView* TextControl() const { return text_; }
    QSize NeededSize() const { return {neededWidth_, neededHeight_}; }

    static const QColor& Background();

private:
    void SetInfoText(const std::string& text, const std::optional<QPoint>& point);
    int AskNeededHeight(int width);

    QPointer<QWidget> owner_;
    QPointer<QWidget> window_;
    platform::RichTextView* text_ = nullptr;  // owned by window_
    bool child_ = true;
    QPoint point_;
    int neededWidth_ = 0;
    int neededHeight_ = 0;
};
