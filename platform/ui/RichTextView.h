#pragma once
// A read-only view of a note written in the program's RTF (see platform/ui/Rtf.h), shown as
// rich text, that tells the height its text needs at a width so that its window can size
// itself to it.

#include <QTextBrowser>

#include <string>

namespace platform {

class RichTextView : public QTextBrowser {
public:
    explicit RichTextView(const std::string& accessibleName, QWidget* parent = nullptr);

    // RTF, or plain text when it does not begin with "{\rtf".
    void SetRtf(const std::string& rtf);

    // The height (frame included) that shows the whole text at `width`, words wrapped.
    int NeededHeight(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return NeededHeight(width); }
};

}  // namespace platform
