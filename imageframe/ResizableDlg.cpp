#include "imageframe/ResizableDlg.h"

#include "platform/DialogTemplate.h"

#include <QWidget>

#include <utility>

CResizableDlg::CResizableDlg(platform::DialogTemplate layout, int textId, std::vector<int> moveIds, QWidget* parent,
                             platform::DialogBuildOptions options)
    : platform::ui::Dialog(std::move(layout), parent, std::move(options)), m_nTextId(textId),
      m_moveIds(std::move(moveIds))
{}

int CResizableDlg::GetExtraHeight() const
{
    const QWidget* text = Item(m_nTextId);
    if (text == nullptr)
        return 0;
    // Measured against the whole control as the layout placed it (the measure includes the frame).
    return platform::FitHeightToText(*text) - text->height();
}

void CResizableDlg::AdjustHeight()
{
    const int extra = GetExtraHeight();
    if (extra == 0)
        return;
    QWidget* text = Item(m_nTextId);
    if (text == nullptr)
        return;
    // The template's size is the dialog's minimum; the fitted height replaces it.
    const int height = std::max(1, this->height() + extra);
    setMinimumHeight(std::min(minimumHeight(), height));
    resize(width(), height);
    setMinimumHeight(height);
    text->resize(text->width(), std::max(1, text->height() + extra));
    for (const int id : m_moveIds) {
        if (QWidget* control = Item(id))
            control->move(control->x(), control->y() + extra);
    }
}

bool CResizableDlg::OnInitDialog()
{
    platform::ui::Dialog::OnInitDialog();
    AdjustHeight();
    return true;
}
