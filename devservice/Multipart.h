#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace nivola::devservice {

struct FormPart
{
    QString name;
    QString fileName; // empty for a text field
    QByteArray contentType;
    QByteArray data;
};

// Parses a multipart/form-data body. Anything malformed yields nothing.
[[nodiscard]] std::optional<QList<FormPart>> parseMultipart(const QByteArray& contentTypeHeader,
                                                            const QByteArray& body);

} // namespace nivola::devservice
