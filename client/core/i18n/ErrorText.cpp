/*
 * Picks the sentence for a failed request from the most specific source to the least. The
 * service's code becomes a catalogue key under "errors.api.", with the metadata as its parameters.
 */
#include "ErrorText.h"

#include "Catalogue.h"

namespace nivola::client {

QString describeApiError(const QString& locale, const ApiError& error, const QString& fallbackKey,
                         const QVariantMap& parameters)
{
    const Catalogue& catalogue = Catalogue::instance();
    const QJsonObject body = error.body.toObject();
    const QJsonValue code = body.value(QLatin1StringView("code"));
    if (code.isString() && !code.toString().isEmpty()) {
        QVariantMap metadata;
        const QJsonObject object = body.value(QLatin1StringView("metadata")).toObject();
        // Numbers stay doubles so that the catalogue prints whole ones without a decimal part;
        // other values become text.
        for (auto it = object.begin(); it != object.end(); ++it)
            metadata.insert(it.key(), it.value().isDouble() ? QVariant(it.value().toDouble())
                                                            : QVariant(it.value().toVariant().toString()));
        const QString key = QStringLiteral("errors.api.") + code.toString();
        const QString text = catalogue.lookup(locale, key, metadata);
        // The catalogue returns the key itself when it has no text, so equality means an unknown
        // code and the next source is tried.
        if (text != key)
            return text;
    }
    if (error.noAnswer)
        return catalogue.lookup(locale, QStringLiteral("errors.common.network"));
    return catalogue.lookup(locale, fallbackKey, parameters);
}

} // namespace nivola::client
