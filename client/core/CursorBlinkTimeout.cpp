#include "CursorBlinkTimeout.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace nivola::client {

CursorBlinkTimeout::CursorBlinkTimeout(Scheduler& scheduler, int timeoutMs, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_timeoutMs(timeoutMs),
      m_flashTime(QGuiApplication::styleHints()->cursorFlashTime())
{
    QCoreApplication::instance()->installEventFilter(this);
    wake();
}

CursorBlinkTimeout::~CursorBlinkTimeout()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    if (m_stopped)
        setFlashTime(m_flashTime);
}

bool CursorBlinkTimeout::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::FocusIn:
    case QEvent::InputMethod:
        wake();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorBlinkTimeout::wake()
{
    // Called for every key and click (several times, as an event travels from the window to the
    // item): only the time is noted; one check at a time is pending.
    m_lastInput = m_scheduler.now();
    if (m_stopped) {
        m_stopped = false;
        setFlashTime(m_flashTime);
    }
    if (!m_pending) {
        m_pending = true;
        m_scheduler.runAfter(m_timeoutMs, this, [this] { check(); });
    }
}

void CursorBlinkTimeout::check()
{
    m_pending = false;
    const qint64 quiet = m_lastInput.msecsTo(m_scheduler.now());
    if (quiet < m_timeoutMs) {
        m_pending = true;
        m_scheduler.runAfter(int(m_timeoutMs - quiet), this, [this] { check(); });
        return;
    }
    m_stopped = true;
    setFlashTime(0);
}

void CursorBlinkTimeout::setFlashTime(int ms)
{
    // Text fields read the flash time when their cursor is shown and follow its change signal.
    QGuiApplication::styleHints()->setCursorFlashTime(ms);
}

} // namespace nivola::client
