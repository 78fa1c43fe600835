/*
 * Derives a control's accessible name by stripping mnemonic marks and then blanks from its
 * caption, falling back to the label and finally to the id, so a widget's name is never set empty.
 * Actions skip that path: only a blank text is replaced.
 */
#include "platform/ui/AccessibleName.h"

#include <QAction>
#include <QString>
#include <QWidget>

namespace platform::ui {
namespace {

std::string TrimBlanks(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // An all-blank text must leave here, since substr would throw with npos as its start.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string FallbackName(int id)
{
    return "control " + std::to_string(id);
}

}  // namespace

std::string StripMnemonic(const std::string& caption)
{
    std::string shown;
    shown.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            // Pairs are taken left to right, so "A&&&B" gives "A&B"; a '&' at the very end is
            // dropped.
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                shown += '&';
                ++i;
            }
            continue;
        }
        shown += caption[i];
    }
    return shown;
}

std::string AccessibleNameFor(const std::string& caption, const std::string& labelBefore, int id)
{
    // Stripping comes first because it can expose blanks: "& Open" becomes " Open", then "Open".
    std::string name = TrimBlanks(StripMnemonic(caption));
    if (name.empty())
        name = TrimBlanks(StripMnemonic(labelBefore));
    return name.empty() ? FallbackName(id) : name;
}

void SetAccessibleName(QWidget& widget, const std::string& caption, const std::string& labelBefore, int id)
{
    widget.setAccessibleName(QString::fromStdString(AccessibleNameFor(caption, labelBefore, id)));
}

void EnsureAccessibleName(QAction& action, int id)
{
    if (action.isSeparator() || !action.text().trimmed().isEmpty())
        return;
    action.setText(QString::fromStdString(FallbackName(id)));
}

}  // namespace platform::ui
