/*
 * Watches the window's key events and turns Enter on a focused button into Space, after offering
 * the button Enter first.
 */
#include "ButtonKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace nivola::client {

ButtonKeys::ButtonKeys(QQuickWindow* window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift+Enter and Ctrl+Enter pass untouched; the keypad's Enter carries `KeypadModifier`, so
    // that one is masked out.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        key->modifiers() & ~Qt::KeypadModifier)
        return false;
    QQuickItem* focused = m_window->activeFocusItem();
    if (!focused || !focused->inherits("QQuickAbstractButton"))
        return false;
    // Handled by the item itself when it takes Enter (a row that opens on Enter, say).
    QKeyEvent enter(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat());
    // A new event starts out accepted; cleared so that acceptance can only come from the button's
    // handling.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(focused, &enter);
    if (enter.isAccepted())
        return true;
    // Presses and releases are both translated, so the button sees a complete click.
    QKeyEvent space(key->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
    QCoreApplication::sendEvent(focused, &space);
    return true;
}

} // namespace nivola::client
