#pragma once

#include <QString>

namespace nivola::devservice {

class Database;

struct DemoAccount
{
    QString username;
    QString displayName;
    QString email;
};

// Fills an empty store with demo accounts, one community server with categories, text and voice
// channels, roles, members and some history. A store that already has them is left alone.
// Answers the demo accounts.
QList<DemoAccount> seedDemo(Database& db, const QString& password);

} // namespace nivola::devservice
