#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace nivola::client {

// The desktop's protected credential store, holding the session's two tokens.
class CredentialStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A stored value is trimmed; an empty or blank one counts as absent.
    [[nodiscard]] QCoro::Task<std::optional<QString>> readToken(QString key);
    [[nodiscard]] virtual QCoro::Task<> writeToken(QString key, QString value) = 0;
    [[nodiscard]] virtual QCoro::Task<> removeToken(QString key) = 0;

signals:
    // The protected store cannot be reached: tokens are kept for this run only.
    void secureStorageUnavailable();

protected:
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> readRaw(QString key) = 0;
};

} // namespace nivola::client
