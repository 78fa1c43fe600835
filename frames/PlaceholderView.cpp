#include "frames/PlaceholderView.h"

#include <QLineEdit>

CPlaceholderView::CPlaceholderView(const std::string& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromStdString(name));
    setAutoFillBackground(true);
    hide();
}

CPlaceholderSearchToolBar::CPlaceholderSearchToolBar(QWidget* parent) : CPlaceholderView("search_toolbar", parent)
{
    m_pNameEdit = new QLineEdit(this);
    m_pNameEdit->setObjectName("search_patient_name");
    m_pNameEdit->setGeometry(4, 2, 160, 22);
}
