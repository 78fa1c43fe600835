/*
 * Counts the nested waits and touches the cursor just when the count leaves zero or returns to it;
 * without a QGuiApplication the count still runs but no cursor is set.
 */
#include "platform/ui/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform::ui {
namespace {

int& Nesting()
{
    static int depth = 0;  // GUI thread only
    return depth;
}

bool HaveGui()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

WaitCursor::WaitCursor()
{
    if (Nesting()++ == 0 && HaveGui())
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor()
{
    if (--Nesting() == 0 && HaveGui())
        QGuiApplication::restoreOverrideCursor();
}

int WaitCursor::Depth()
{
    return Nesting();
}

}  // namespace platform::ui
