#pragma once

#include "KeyValueStorage.h"

#include <QHash>

namespace nivola::client {

// Storage held in memory. The host keeps one as the client's session storage, so it outlives
// a reload of the client but not the process.
class MemoryStorage final : public KeyValueStorage
{
public:
    [[nodiscard]] std::optional<QString> value(const QString& key) const override;
    void setValue(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

private:
    QHash<QString, QString> m_entries;
};

} // namespace nivola::client
