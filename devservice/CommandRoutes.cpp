/*
 * Answers two routes: one lists a server's commands with the bot behind each, the other runs a
 * command typed into a text channel. Running one checks access to the channel first, then the
 * shape of the typed text, the chosen command row and its arguments, and the first failure becomes
 * the response. The row's behaviour column picks dice or echo, and the resulting text is posted
 * under the bot's user id. Nothing is posted until the last check has passed.
 */
#include "Community.h"
#include "Database.h"
#include "Messages.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

// The slash commands bots offer in a server, and running one: the service answers for the bot
// with a message in the channel.
namespace nivola::devservice {

namespace {

// Both ends of these ranges are accepted: 1 to 10 dice of 2 to 1000 sides. They keep the list of
// rolls short and the total at 10000 or less.
constexpr int kMaxDice = 10;
constexpr int kMinSides = 2;
constexpr int kMaxSides = 1000;

Response commandError(int status, const QString& code, const QString& message)
{
    return messageError(status, code, message);
}

// Options are stored as JSON text. Empty or malformed text parses to an empty array, so such a
// command counts as having no required options.
QJsonArray optionsOf(const Row& command)
{
    return QJsonDocument::fromJson(command.value(QStringLiteral("options")).toString().toUtf8()).array();
}

// The two users columns are renamed to keep them apart from the columns of server_commands;
// listCommands reads them by these aliases.
QString commandColumns()
{
    return QStringLiteral("server_commands.*, users.display_name AS bot_display_name, "
                          "users.avatar_url AS bot_avatar_url");
}

Response listCommands(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    QJsonArray commands;
    // Two bots may offer the same name, so the bot's display name and then the id settle the
    // order. Only the fixed column list goes in through arg; the server id is bound.
    for (const Row& row : service.db().all(
             QStringLiteral("SELECT %1 FROM server_commands JOIN users ON users.id = "
                            "server_commands.bot_user_id WHERE server_commands.server_id = ? "
                            "ORDER BY server_commands.name, users.display_name, server_commands.id")
                 .arg(commandColumns()),
             {scope.id}))
        commands.append(QJsonObject{
            {"id", row.value(QStringLiteral("id")).toString()},
            {"name", row.value(QStringLiteral("name")).toString()},
            {"description", row.value(QStringLiteral("description")).toString()},
            {"options", optionsOf(row)},
            {"botDisplayName", row.value(QStringLiteral("bot_display_name")).toString()},
            {"botAvatarUrl", textOrNull(row.value(QStringLiteral("bot_avatar_url")))},
        });
    return Response::json(commands);
}

// What the bot says for a dice roll: "[count] [sides]", each optional unless the command says so.
std::optional<QString> rollDice(const QStringList& words, const QString& userId)
{
    if (words.size() > 2)
        return std::nullopt;
    // ok starts true so that a missing word passes with its default: no words mean 1d6, and "3"
    // means 3d6. toInt clears it for text that is not a number or does not fit an int.
    bool ok = true;
    const int count = words.size() > 0 ? words[0].toInt(&ok) : 1;
    if (!ok || count < 1 || count > kMaxDice)
        return std::nullopt;
    const int sides = words.size() > 1 ? words[1].toInt(&ok) : 6;
    if (!ok || sides < kMinSides || sides > kMaxSides)
        return std::nullopt;
    QStringList rolls;
    int total = 0;
    for (int i = 0; i < count; ++i) {
        // bounded(sides) gives 0 to sides - 1, so adding 1 gives 1 to sides.
        const int roll = int(QRandomGenerator::global()->bounded(sides)) + 1;
        total += roll;
        rolls << QString::number(roll);
    }
    // Each arg call fills the lowest numbered marker left, so the calls must keep this order.
    // Rolls of 4 and 2 on two six-sided dice end in "2d6: 4, 2 (6)".
    return QStringLiteral("🎲 <@%1> %2d%3: %4 (%5)")
        .arg(userId)
        .arg(count)
        .arg(sides)
        .arg(rolls.join(QStringLiteral(", ")))
        .arg(total);
}

Response executeCommand(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openChannel(service, request, scope, Permission::SendMessages))
        return *refused;
    if (scope.channel.value(QStringLiteral("type")).toString() != QLatin1String("text"))
        return commandError(400, QStringLiteral("messages.request_invalid"),
                            QStringLiteral("Only text channels take commands."));
    if (auto refused = sendBlocked(service, scope))
        return *refused;
    const QJsonObject& body = request.json;
    const QJsonValue reply = body.value("replyToMessageId");
    // An explicit null reply counts as no reply. Anything else is refused rather than dropped, so
    // the sender learns that it would not have been posted.
    if (!body.value("attachments").toArray().isEmpty() || (!reply.isUndefined() && !reply.isNull()))
        return commandError(400, QStringLiteral("messages.slash_command_attachment_unsupported"),
                            QStringLiteral("Slash commands cannot carry attachments or replies."));

    // "/roll 2 20" gives the name "roll" and the arguments "2 20"; "/ roll" does not match,
    // because the name must follow the slash directly. The dot also matches line breaks, so
    // arguments may span lines.
    static const QRegularExpression shape(QStringLiteral("^/(\\S+)(?:\\s+(.*))?$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QString rawInput = body.value("rawInput").toString().trimmed();
    const auto match = shape.match(rawInput);
    if (!body.value("rawInput").isString() || !match.hasMatch())
        return commandError(400, QStringLiteral("messages.command_format_invalid"),
                            QStringLiteral("A command starts with / and its name."));
    const QString name = match.captured(1).toLower();
    const QString arguments = match.captured(2).trimmed();

    Database& db = service.db();
    const QString commandId = body.value("commandId").toString();
    // Without an id the request is refused even when just one command has that name. The count
    // only decides which of the two errors the caller gets.
    if (commandId.isEmpty()) {
        const auto same = db.one(
            QStringLiteral("SELECT COUNT(*) AS n FROM server_commands WHERE server_id = ? AND name = ?"),
            {scope.server.id, name});
        if (same && same->value(QStringLiteral("n")).toInt() > 1)
            return commandError(400, QStringLiteral("messages.slash_command_ambiguous"),
                                QStringLiteral("More than one bot offers this command."));
        return commandError(400, QStringLiteral("messages.command_selection_required"),
                            QStringLiteral("Choose the command to run."));
    }
    // The bot must still be a member for its command to run.
    const auto command = db.one(
        QStringLiteral("SELECT server_commands.* FROM server_commands JOIN members ON members.server_id "
                       "= server_commands.server_id AND members.user_id = server_commands.bot_user_id "
                       "WHERE server_commands.id = ? AND server_commands.server_id = ?"),
        {commandId, scope.server.id});
    if (!command)
        return commandError(404, QStringLiteral("messages.command_target_not_found"),
                            QStringLiteral("The command was not found."));
    // The typed name was lowercased above and this comparison is exact, so a command stored with
    // capitals could not be run.
    if (command->value(QStringLiteral("name")).toString() != name)
        return commandError(400, QStringLiteral("messages.command_name_mismatch"),
                            QStringLiteral("The typed name is not the chosen command's."));

    // Only the number of words is held against the required options, not their names or types.
    // With two required options, "/roll 4" has one word and is refused.
    int required = 0;
    for (const QJsonValue& option : optionsOf(*command))
        required += option.toObject().value("required").toBool() ? 1 : 0;
    const QStringList words = arguments.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const auto invalid = [] {
        return commandError(400, QStringLiteral("messages.command_validation_failed"),
                            QStringLiteral("The command's arguments are not valid."));
    };
    if (words.size() < required)
        return invalid();

    QString answer;
    const QString behaviour = command->value(QStringLiteral("behaviour")).toString();
    if (behaviour == QLatin1String("dice")) {
        const auto rolled = rollDice(words, request.userId);
        if (!rolled)
            return invalid();
        answer = *rolled;
    } else if (behaviour == QLatin1String("echo")) {
        // The bot repeats the text under the same rules as any message.
        if (arguments.isEmpty() || takeContent(arguments, answer))
            return invalid();
    } else {
        return invalid();
    }
    // The message is posted as the bot, while the permission and sending checks above were made
    // for the caller.
    postMessage(service, MessageLine::channel(scope.id),
                command->value(QStringLiteral("bot_user_id")).toString(), answer);
    return Response::noContent();
}

} // namespace

// The placeholder names must stay as they are: openServer and openChannel look up "serverId" and
// "channelId" by name. The second route has no serverId, so openChannel finds the server through
// the channel and answers outsiders with channel not found.
void registerCommandRoutes(Router& router, Service& service)
{
    router.add("GET", QStringLiteral("/api/servers/{serverId}/commands"), Access::User,
               bound(service, listCommands));
    router.add("POST", QStringLiteral("/api/channels/{channelId}/interactions/commands"), Access::User,
               bound(service, executeCommand));
}

} // namespace nivola::devservice
