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

// Fills an empty store with the demo accounts, over two hundred generated members (who share the
// demo password) and four servers with categories, text and voice channels, roles, channel and
// category permission rules, members with spread presences, and message history with replies and
// edits (the channel "arşiv" holds 10,000 messages), and bot commands ("zar" and "yankı" in the
// first server, "roll" and "echo" in "Code Club"). The first server is "Nivola Topluluğu". A store that
// already has them is left alone. Answers the demo accounts.
QList<DemoAccount> seedDemo(Database& db, const QString& password);

} // namespace nivola::devservice
