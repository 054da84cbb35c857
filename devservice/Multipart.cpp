/*
 * Splits a multipart/form-data body, already held in memory, into its named parts. The boundary
 * comes from the Content-Type header through the same parameter lookup that later reads each
 * part's name and file name. One forward pass then steps from delimiter to delimiter, and the list
 * is handed out only once the closing one is reached.
 */
#include "Multipart.h"

namespace nivola::devservice {

namespace {

constexpr int kMaxParts = 64;

// The value of `name=` in a header's parameters, quoted or bare.
QByteArray parameter(const QByteArray& header, const QByteArray& name)
{
    for (QByteArray item : header.split(';')) {
        item = item.trimmed();
        const qsizetype equals = item.indexOf('=');
        // Skips items without a key, such as the leading "form-data"; `name` must be given in
        // lower case to match.
        if (equals <= 0 || item.left(equals).trimmed().toLower() != name)
            continue;
        QByteArray value = item.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace

std::optional<QList<FormPart>> parseMultipart(const QByteArray& contentTypeHeader, const QByteArray& body)
{
    if (!contentTypeHeader.trimmed().toLower().startsWith("multipart/form-data"))
        return std::nullopt;
    const QByteArray boundary = parameter(contentTypeHeader, "boundary");
    if (boundary.isEmpty() || boundary.size() > 200)
        return std::nullopt;

    const QByteArray delimiter = "--" + boundary;
    qsizetype position = body.indexOf(delimiter);
    if (position < 0)
        return std::nullopt;

    QList<FormPart> parts;
    while (true) {
        // Here `position` is always at the "--" of a delimiter; the two bytes after it tell
        // whether a part or the end follows.
        position += delimiter.size();
        if (body.mid(position, 2) == "--")
            return parts; // closing delimiter
        if (body.mid(position, 2) != "\r\n")
            return std::nullopt;
        position += 2;

        const qsizetype headersEnd = body.indexOf("\r\n\r\n", position);
        if (headersEnd < 0)
            return std::nullopt;
        const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (next < 0)
            return std::nullopt;

        FormPart part;
        for (const QByteArray& line : body.mid(position, headersEnd - position).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray key = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                if (!value.toLower().startsWith("form-data"))
                    return std::nullopt;
                part.name = QString::fromUtf8(parameter(value, "name"));
                part.fileName = QString::fromUtf8(parameter(value, "filename"));
            } else if (key == "content-type") {
                part.contentType = value;
            }
        }
        if (part.name.isEmpty())
            return std::nullopt;
        // The line break before the next delimiter belongs to the delimiter: with headersEnd 100
        // and next 150, the data is the 46 bytes from 104 to 149.
        part.data = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.append(std::move(part));
        // The check follows the append, so 64 parts pass and the 65th refuses the whole body.
        if (parts.size() > kMaxParts)
            return std::nullopt;
        position = next + 2;
    }
}

} // namespace nivola::devservice
