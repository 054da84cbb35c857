#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace nivola::devservice {

struct LegalDocument
{
    QString slug;
    QString version;
    bool requiredForRegistration = false;
    QJsonObject json;
};

// The published legal documents; registration needs the required ones at their current version.
[[nodiscard]] const QList<LegalDocument>& legalDocuments();

} // namespace nivola::devservice
