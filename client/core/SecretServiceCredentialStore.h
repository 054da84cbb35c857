#pragma once

#include "CredentialStore.h"

#include <QHash>

namespace nivola::client {

// Tokens in the freedesktop Secret Service. When no Secret Service answers, the tokens live in
// memory for this run only; they are never written anywhere in the clear.
class SecretServiceCredentialStore final : public CredentialStore
{
    Q_OBJECT
public:
    explicit SecretServiceCredentialStore(QString serviceName, QObject* parent = nullptr);

    [[nodiscard]] bool isMemoryOnly() const { return m_memoryOnly; }

protected:
    [[nodiscard]] QCoro::Task<std::optional<QString>> readRaw(QString key) override;
    [[nodiscard]] QCoro::Task<> writeRaw(QString key, QString value) override;
    [[nodiscard]] QCoro::Task<> removeRaw(QString key) override;

private:
    void fallBackToMemory(const QString& reason);

    QString m_service;
    bool m_memoryOnly = false;
    QHash<QString, QString> m_memory;
};

} // namespace nivola::client
