/*
 * Asks the session bus once for the animation setting, then follows its changes. Both paths unwrap
 * the value and emit it inverted, because the setting tells whether animations are on and the
 * signal whether motion is reduced. Without a session bus, on an error reply or for a value that
 * is not a boolean, nothing is emitted.
 */
#include "ReducedMotionProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace nivola::client {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

ReducedMotionProbe::ReducedMotionProbe(QObject* parent) : QObject(parent)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Connected before the read, so a change made while the read is under way is not missed. The
    // slot is found by its text signature at run time, so renaming it breaks this without a
    // compile error.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read();
}

void ReducedMotionProbe::read()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    // The call does not block and gives up after 2000 ms. The watcher is a child of the probe and
    // goes with it.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // The watcher is the sender of this signal, so it must not be deleted directly here.
        finished->deleteLater();
        const QDBusPendingReply<QVariant> reply = *finished;
        if (reply.isError())
            return;
        const QVariant value = unwrap(reply.value());
        if (value.typeId() == QMetaType::Bool)
            emit reducedMotionChanged(!value.toBool());
    });
}

void ReducedMotionProbe::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The signal reports changes to other settings as well.
    if (group != kGroup || key != kKey)
        return;
    const QVariant unwrapped = unwrap(value.variant());
    if (unwrapped.typeId() == QMetaType::Bool)
        emit reducedMotionChanged(!unwrapped.toBool());
}

} // namespace nivola::client
