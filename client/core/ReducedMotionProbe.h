#pragma once

#include <QDBusVariant>
#include <QObject>

namespace nivola::client {

// Whether the desktop asks applications to reduce motion, read from the XDG desktop portal's
// settings ("enable-animations" of the desktop interface) and followed as it changes. Without
// a portal the answer stays "no".
class ReducedMotionProbe : public QObject
{
    Q_OBJECT
public:
    explicit ReducedMotionProbe(QObject* parent = nullptr);

signals:
    void reducedMotionChanged(bool reduced);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read();
};

} // namespace nivola::client
