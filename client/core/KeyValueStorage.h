#pragma once

#include <QString>

#include <optional>

namespace nivola::client {

// A key-value store of text, the client's local and session storage.
class KeyValueStorage
{
public:
    virtual ~KeyValueStorage() = default;

    [[nodiscard]] virtual std::optional<QString> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

} // namespace nivola::client
