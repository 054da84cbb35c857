#include "ComputedEntries.h"

#include "BidiText.h"

namespace nivola::client {

namespace {

// A computed entry that only supplies defaults for missing parameters.
Catalogue::Computed withDefaults(QVariantMap defaults)
{
    return [defaults](const QString& text, const QVariantMap& parameters) {
        QVariantMap merged = defaults;
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
            merged.insert(it.key(), it.value());
        return Catalogue::fill(text, merged);
    };
}

} // namespace

QHash<QString, Catalogue::Computed> computedEntries()
{
    QHash<QString, Catalogue::Computed> entries;
    entries.insert(QStringLiteral("common.membersCount"), withDefaults({{"count", 0}}));
    entries.insert(QStringLiteral("common.peopleCount"), withDefaults({{"count", 0}}));
    // "Updating Nivola", and " · v<version>" only when a version is known.
    entries.insert(
        QStringLiteral("app.updater.installingTitle"), [](const QString& text, const QVariantMap& p) {
            const QString version = p.value(QStringLiteral("version")).toString().trimmed();
            return version.isEmpty() ? text : text + QStringLiteral(" · v") + bidi::isolated(version);
        });
    return entries;
}

} // namespace nivola::client
