/*
 * Builds a named child widget that fills its background and starts hidden.
 */
#include "frames/PlaceholderView.h"

CPlaceholderView::CPlaceholderView(const std::string& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromStdString(name));
    setAutoFillBackground(true);
    hide();
}
