/*
 * Holds two static tables that map key combinations to command ids, one for the whole frame and
 * one for the image frame, and finds a command's key by searching them in that order. The event
 * filter at the end serves the image frame's table: it first checks the event type and where the
 * focus lies, then looks the key up and hands the id to the command router. Both tables are built
 * on first use and live until the program ends, so references to them stay valid.
 */
#include "frames/FrameKeys.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

#include "platform/ui/CommandRouter.h"

using platform::ui::Accelerator;

namespace {

Accelerator VqkeysKey(Qt::KeyboardModifiers modifiers, Qt::Key key, platform::UINT id)
{
    return Accelerator{QKeyCombination(modifiers, key), id};
}

}  // namespace

const std::vector<Accelerator>& FrameKeyTable()
{
    // The conventions of the desktop's image viewers: Ctrl+0 fits, Ctrl+<n> zooms by n,
    // F11 full screen, Ctrl+Q closes.
    static const std::vector<Accelerator> table = {
        VqkeysKey(Qt::NoModifier, Qt::Key_F11, 34122),
        VqkeysKey(Qt::NoModifier, Qt::Key_F9, 34096),
        VqkeysKey(Qt::ControlModifier, Qt::Key_L, 32855),
        VqkeysKey(Qt::NoModifier, Qt::Key_F5, 35074),
        VqkeysKey(Qt::ControlModifier, Qt::Key_R, 11),
        VqkeysKey(Qt::ControlModifier, Qt::Key_F, 32832),
        VqkeysKey(Qt::ControlModifier, Qt::Key_Q, 33887),
        VqkeysKey(Qt::ControlModifier, Qt::Key_W, 32826),
        VqkeysKey(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_W, 34123),
        VqkeysKey(Qt::ControlModifier, Qt::Key_C, 32853),
        VqkeysKey(Qt::ControlModifier, Qt::Key_P, 32833),
        VqkeysKey(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_P, 32834),
        VqkeysKey(Qt::ControlModifier, Qt::Key_0, 32795),
        VqkeysKey(Qt::ControlModifier, Qt::Key_1, 32797),
        VqkeysKey(Qt::ControlModifier, Qt::Key_2, 32798),
        VqkeysKey(Qt::ControlModifier, Qt::Key_3, 34200),
        VqkeysKey(Qt::ControlModifier, Qt::Key_4, 32799),
        VqkeysKey(Qt::ControlModifier, Qt::Key_I, 32800),
        VqkeysKey(Qt::ControlModifier, Qt::Key_Right, 32803),
        VqkeysKey(Qt::ControlModifier, Qt::Key_Left, 32804),
        VqkeysKey(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_H, 32802),
        VqkeysKey(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V, 32801),
    };
    return table;
}

const std::vector<Accelerator>& ImageFrameKeyTable()
{
    static const std::vector<Accelerator> table = {
        VqkeysKey(Qt::NoModifier, Qt::Key_PageUp, 34202), VqkeysKey(Qt::NoModifier, Qt::Key_PageDown, 34203),
        VqkeysKey(Qt::NoModifier, Qt::Key_Space, 34093),  VqkeysKey(Qt::NoModifier, Qt::Key_A, 34168),
        VqkeysKey(Qt::NoModifier, Qt::Key_R, 33885),      VqkeysKey(Qt::NoModifier, Qt::Key_S, 35617),
        VqkeysKey(Qt::ShiftModifier, Qt::Key_S, 35618),
    };
    return table;
}

QKeyCombination FrameKeyFor(platform::UINT id)
{
    // The frame's table comes first, so a command listed in both tables would report its
    // frame-wide key. Id 32797 is found there as Ctrl+1; id 34093 is not, and the second pass
    // finds Space.
    for (const auto* table : {&FrameKeyTable(), &ImageFrameKeyTable()})
        for (const Accelerator& entry : *table)
            if (entry.id == id)
                return entry.key;
    return QKeyCombination();
}

// The router is kept here as well as passed to the base, because eventFilter runs the commands
// itself; it is held by reference and must outlive this object. The QPointer turns null when the
// area widget is destroyed.
CImageFrameKeyTable::CImageFrameKeyTable(QWidget* frame, QWidget* area, platform::ui::CommandRouter& router)
    : AcceleratorTable(frame, router, ImageFrameKeyTable()), router_(router), area_(area)
{}

bool CImageFrameKeyTable::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Qt asks with ShortcutOverride before it delivers the KeyPress. Both types carry a QKeyEvent,
    // which the cast below relies on.
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    const QWidget* focus = QApplication::focusWidget();
    // isAncestorOf is false for the widget itself, so the area holding the focus directly needs
    // its own comparison.
    if (area_ == nullptr || focus == nullptr || (focus != area_ && !area_->isAncestorOf(focus)))
        return false;
    // The image frame's window may stand in a window of its own (full screen), so the focus
    // decides here rather than the frame's window.
    static_cast<void>(watched);
    // The parents are checked too, since the focus may sit on an inner part of a widget that takes
    // text. One such widget anywhere up the chain leaves the key to it.
    for (const QWidget* w = focus; w != nullptr; w = w->parentWidget())
        if (TakesTyping(w))
            return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keys of the numeric pad carry an extra modifier that no table entry has; without the mask
    // its PageUp would not match. Shift stays, so S gives 35617 and Shift+S gives 35618.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const platform::UINT id = CommandFor(QKeyCombination(modifiers, static_cast<Qt::Key>(key->key())));
    // Zero stands for no command, so no table entry may use it as its id.
    if (id == 0)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as a KeyPress instead of triggering a
        // shortcut. The command runs only on that second event; running it here too would execute
        // it twice.
        event->accept();
        return false;
    }
    router_.Execute(id, platform::ui::CommandSource::Keyboard);
    // Ends the key press here, so that the focused widget does not act on it as well.
    return true;
}
