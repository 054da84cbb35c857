#pragma once

#include <QObject>
#include <QQmlEngine>

namespace nivola::client {

// Tells assistive technologies that a notice (a toast, the connection banner) has just appeared,
// so that a screen reader speaks it without the user going to look for it. Qt Quick reports an
// item's appearance only when its visibility changes while it is in the accessibility tree; a
// notice made in place, or one kept out of the tree while hidden, would pass unheard.
class Announcements : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // `notice` is the item that carries the notice's role (alert) and its text as name.
    Q_INVOKABLE static void shown(QObject* notice);
};

} // namespace nivola::client
