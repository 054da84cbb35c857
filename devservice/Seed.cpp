#include "Seed.h"

#include "Crypto.h"
#include "Database.h"
#include "Users.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace nivola::devservice {

namespace {

const QList<DemoAccount> kAccounts{
    {QStringLiteral("ayse"), QStringLiteral("Ayşe Yılmaz"), QStringLiteral("ayse@nivola.test")},
    {QStringLiteral("mert"), QStringLiteral("Mert Demir"), QStringLiteral("mert@nivola.test")},
    {QStringLiteral("deniz"), QStringLiteral("Deniz Kaya"), QStringLiteral("deniz@nivola.test")},
    {QStringLiteral("elif"), QStringLiteral("Elif Şahin"), QStringLiteral("elif@nivola.test")},
    {QStringLiteral("can"), QStringLiteral("Can Öztürk"), QStringLiteral("can@nivola.test")},
};

QString permissions(const QStringList& names)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
}

} // namespace

QList<DemoAccount> seedDemo(Database& db, const QString& password)
{
    if (db.one(QStringLiteral("SELECT 1 FROM users WHERE username = ?"), {kAccounts.first().username}))
        return kAccounts;

    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
    const auto at = [&start](int minutes) {
        return start.addSecs(minutes * 60LL).toString(Qt::ISODateWithMs);
    };
    const QString passwordHash = crypto::hashPassword(password);

    db.begin();
    QStringList userIds;
    for (const DemoAccount& account : kAccounts) {
        const QString id = newId();
        userIds << id;
        db.exec(QStringLiteral("INSERT INTO users (id, username, email, display_name, password_hash, status, "
                               "created_at) VALUES (?, ?, ?, ?, ?, 'online', ?)"),
                {id, account.username, account.email, account.displayName, passwordHash, at(0)});
    }

    const QString serverId = newId();
    db.exec(QStringLiteral("INSERT INTO servers (id, name, owner_id, created_at) VALUES (?, ?, ?, ?)"),
            {serverId, QStringLiteral("Nivola Topluluğu"), userIds[0], at(0)});

    const QString everyone = newId();
    const QString moderator = newId();
    db.exec(
        QStringLiteral("INSERT INTO roles (id, server_id, name, position, permissions, is_system_default) "
                       "VALUES (?, ?, '@everyone', 0, ?, 1)"),
        {everyone, serverId,
         permissions({"CreateInvites", "AddReactions", "UseExternalEmoji", "ViewChannel", "SendMessages",
                      "ReadMessageHistory", "Connect", "Speak", "Stream"})});
    db.exec(QStringLiteral("INSERT INTO roles (id, server_id, name, color_hex, position, permissions, "
                           "display_separately, mentionable) VALUES (?, ?, ?, '#2EE6A0', 1, ?, 1, 1)"),
            {moderator, serverId, QStringLiteral("Moderatör"),
             permissions({"ManageMessages", "KickMembers", "MuteMembers", "MoveMembers", "TimeoutMembers",
                          "ManageInvites"})});

    for (int i = 0; i < userIds.size(); ++i)
        db.exec(QStringLiteral("INSERT INTO members (server_id, user_id, joined_at) VALUES (?, ?, ?)"),
                {serverId, userIds[i], at(i)});
    db.exec(QStringLiteral("INSERT INTO member_roles (server_id, user_id, role_id) VALUES (?, ?, ?)"),
            {serverId, userIds[1], moderator});

    const QString textCategory = newId();
    const QString voiceCategory = newId();
    db.exec(QStringLiteral("INSERT INTO categories (id, server_id, name, position) VALUES (?, ?, ?, 1)"),
            {textCategory, serverId, QStringLiteral("Sohbet")});
    db.exec(QStringLiteral("INSERT INTO categories (id, server_id, name, position) VALUES (?, ?, ?, 2)"),
            {voiceCategory, serverId, QStringLiteral("Ses")});

    const auto channel = [&](const QString& category, const QString& name, const QString& type, int position,
                             const QString& topic) {
        const QString id = newId();
        db.exec(
            QStringLiteral("INSERT INTO channels (id, server_id, category_id, name, type, position, topic) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {id, serverId, category.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(category),
             name, type, position,
             topic.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(topic)});
        return id;
    };
    const QString announcements = channel({}, QStringLiteral("duyurular"), QStringLiteral("text"), 0,
                                          QStringLiteral("Haberler ve sürüm notları"));
    const QString general = channel(textCategory, QStringLiteral("genel"), QStringLiteral("text"), 0,
                                    QStringLiteral("Her şey hakkında"));
    const QString random = channel(textCategory, QStringLiteral("rastgele"), QStringLiteral("text"), 1, {});
    channel(voiceCategory, QStringLiteral("Lobi"), QStringLiteral("voice"), 0, {});
    channel(voiceCategory, QStringLiteral("Oyun"), QStringLiteral("voice"), 1, {});

    const QStringList lines{
        QStringLiteral("Günaydın herkese!"),
        QStringLiteral("Yeni sürümü deneyen var mı?"),
        QStringLiteral("Evet, ses kalitesi gerçekten iyileşmiş."),
        QStringLiteral("Ekran paylaşımı da artık çok akıcı."),
        QStringLiteral("Akşam oyun gecesi yapalım mı? 🎮"),
        QStringLiteral("Ben varım, saat 21:00 uygun."),
        QStringLiteral("<@%1> sen de gelir misin?").arg(userIds[3]),
        QStringLiteral("Gelirim, ama biraz geç katılabilirim."),
        QStringLiteral("Kanal sıralamasını biraz düzenledim, bir bakın."),
        QStringLiteral("Çok daha derli toplu olmuş 👍"),
    };
    int minute = 60;
    for (int i = 0; i < 40; ++i) {
        minute += 7 + (i * 13) % 50;
        db.exec(QStringLiteral("INSERT INTO messages (id, channel_id, author_id, content, created_at) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {newId(), general, userIds[i % userIds.size()], lines[i % lines.size()], at(minute)});
    }
    db.exec(
        QStringLiteral(
            "INSERT INTO messages (id, channel_id, author_id, content, created_at) VALUES (?, ?, ?, ?, ?)"),
        {newId(), announcements, userIds[0],
         QStringLiteral("Nivola Topluluğu'na hoş geldiniz! Kuralları okumayı unutmayın."), at(30)});
    db.exec(
        QStringLiteral(
            "INSERT INTO messages (id, channel_id, author_id, content, created_at) VALUES (?, ?, ?, ?, ?)"),
        {newId(), random, userIds[4], QStringLiteral("Bugün hava çok güzel ☀️"), at(minute + 5)});
    db.commit();
    return kAccounts;
}

} // namespace nivola::devservice
