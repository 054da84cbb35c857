/*
 * Reduces a client's file name to a short ASCII form.
 */
#include "ObjectKeys.h"

#include <QRegularExpression>

namespace nivola::devservice {

QString keySafeName(const QString& fileName)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    QString name = fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    name.replace(unsafe, QStringLiteral("_"));
    // Runs after the replacement; ".." ends up empty and so becomes "file".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.left(100).isEmpty() ? QStringLiteral("file") : name.left(100);
}

} // namespace nivola::devservice
