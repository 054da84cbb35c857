#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace nivola::client {

// The answer of a host command: a JSON value, or one short user-facing error text.
class HostReply
{
public:
    HostReply() = default; // a success without a value
    [[nodiscard]] static HostReply success(QJsonValue value = QJsonValue::Null)
    {
        HostReply reply;
        reply.m_value = std::move(value);
        return reply;
    }
    [[nodiscard]] static HostReply failure(QString errorText)
    {
        HostReply reply;
        reply.m_error = std::move(errorText);
        return reply;
    }

    [[nodiscard]] bool isOk() const { return !m_error.has_value(); }
    [[nodiscard]] const QJsonValue& value() const { return m_value; }
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }

private:
    QJsonValue m_value = QJsonValue::Null;
    std::optional<QString> m_error;
};

} // namespace nivola::client
