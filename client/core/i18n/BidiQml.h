#pragma once

#include "BidiText.h"

#include <QObject>
#include <QQmlEngine>

namespace nivola::client {

// `Bidi.isolate(name)` for QML: a name placed inside a longer text keeps its direction to itself.
class BidiText : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Bidi)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString isolate(const QString& text) const { return bidi::isolated(text); }
};

} // namespace nivola::client
