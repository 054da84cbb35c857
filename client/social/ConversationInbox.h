#pragma once

#include "client/core/records/ConversationSummary.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QQmlEngine>
#include <QVariantMap>

namespace nivola::client {

class ConversationStore;
class Localizer;
class NotificationCenterStore;
class SessionStore;
class WorkspaceStore;

// The inbox of the social workspace: the conversations newest activity first, narrowed by the
// type filter and the search text, each row read as the inbox shows it (title, time, preview,
// the other member's presence). Rows move by id: a change that keeps the order only updates the
// rows concerned.
class ConversationInbox : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // All known conversations, whatever the filter.
    Q_PROPERTY(int totalCount READ totalCount NOTIFY countChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY countChanged)
    // "all", "direct" or "group".
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY filterChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    // The draft contact's entry above the list ({displayName, username, avatarUrl, initial}),
    // empty unless a draft and no conversation is selected.
    Q_PROPERTY(QVariantMap draft READ draft NOTIFY selectionChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        KindRole,
        TimeRole,
        PreviewRole,
        AvatarUrlRole,
        InitialRole,
        PresenceRole,
        SelectedRole,
        UnreadRole,
    };

    struct Dependencies
    {
        ConversationStore& conversations;
        WorkspaceStore& workspace;
        SessionStore& session;
        Localizer& localizer;
        NotificationCenterStore& notifications;
    };

    struct Row
    {
        QString id;
        QString title;
        QString kind;
        QString time;
        QString preview;
        QString avatarUrl;
        QString initial;
        QString presence; // the other member's, for a direct conversation; empty otherwise
        QString searchText;

        bool operator==(const Row&) const = default;
    };

    ConversationInbox(Dependencies dependencies, QObject* parent);
    static ConversationInbox* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int totalCount() const { return m_total; }
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QString filter() const { return m_filter; }
    void setFilter(const QString& filter);
    [[nodiscard]] QString search() const { return m_search; }
    void setSearch(const QString& search);
    [[nodiscard]] QString selectedId() const { return m_selectedId; }
    [[nodiscard]] QVariantMap draft() const;
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }

    Q_INVOKABLE void select(const QString& conversationId);
    // The row of a conversation, or -1.
    Q_INVOKABLE int indexOf(const QString& conversationId) const;

    // How one summary reads in the inbox.
    [[nodiscard]] Row readRow(const ConversationSummary& summary) const;

signals:
    void countChanged();
    void filterChanged();
    void selectionChanged();

private:
    void rebuild();
    // Brings the rows to `rows` when that is the same list, one row moved, or one row inserted;
    // false (nothing changed) otherwise.
    bool applyOneStep(const QList<Row>& rows);
    void updateSelection();
    [[nodiscard]] bool listed(const Row& row, const ConversationSummary& summary) const;

    Dependencies m_deps;
    // The UI language's locale, for times and the search's lower case.
    QLocale m_locale;
    QList<Row> m_rows;
    int m_total = 0;
    QString m_filter = QStringLiteral("all");
    QString m_search;
    QString m_selectedId;
    bool m_hasDraft = false;
};

} // namespace nivola::client
