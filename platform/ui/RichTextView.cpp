/*
 * Converts RTF to HTML for a text browser without scroll bars, and measures the wrapped text so
 * that a layout can give it enough height.
 */
#include "platform/ui/RichTextView.h"

#include "platform/ui/Rtf.h"

#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform {

RichTextView::RichTextView(const std::string& accessibleName, QWidget* parent) : QTextBrowser(parent)
{
    setAccessibleName(QString::fromStdString(accessibleName));
    setOpenLinks(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RichTextView::SetRtf(const std::string& rtf)
{
    setHtml(QString::fromStdString(RtfToHtml(rtf)));
    // New text changes the needed height, so the layout must ask again.
    updateGeometry();
}

int RichTextView::NeededHeight(int width) const
{
    const int frame = 2 * frameWidth();
    // Measuring on a copy leaves the shown document's own wrap width untouched.
    const std::unique_ptr<QTextDocument> layout(document()->clone());
    layout->setTextWidth(std::max(1, width - frame));
    return static_cast<int>(std::ceil(layout->size().height())) + frame;
}

}  // namespace platform
