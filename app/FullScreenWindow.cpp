#include "app/FullScreenWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>

CFullScreenWindow::CFullScreenWindow(QWidget* owner, const std::string& className)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), m_pOwner(owner)
{
    setObjectName(QString::fromStdString(className));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CFullScreenWindow::~CFullScreenWindow() = default;

void CFullScreenWindow::CoverMonitor(const QRect& monitorRect)
{
    setGeometry(monitorRect);
}

void CFullScreenWindow::closeEvent(QCloseEvent* event)
{
    // The window itself stays; the owner frame gets the request once the current event is done.
    event->ignore();
    if (m_pOwner != nullptr)
        QCoreApplication::postEvent(m_pOwner, new QCloseEvent);
}
