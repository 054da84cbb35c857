#pragma once

#include <QJsonObject>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace nivola::client {

class ConversationCentre;
class ConversationService;
class Localizer;

// The member picker: friends to make a group with, or to add to the shown conversation (a
// direct one then becomes a new group). The selection keeps the order of the clicks.
class MemberPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    // "create", "upgrade" (a direct conversation) or "add" (a group).
    Q_PROPERTY(QString purpose READ purpose NOTIFY openChanged)
    Q_PROPERTY(QString title READ title NOTIFY openChanged)
    Q_PROPERTY(QString description READ description NOTIFY openChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY stateChanged)
    // [{userId, displayName, username, avatarUrl, sharedServerLabel, initial, selected}], sorted by
    // display name in the language's collation.
    Q_PROPERTY(QVariantList contacts READ contacts NOTIFY stateChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY stateChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
public:
    static constexpr int kMaxNameLength = 64;

    struct Dependencies
    {
        ConversationService& service;
        ConversationCentre& centre;
        Localizer& localizer;
    };

    MemberPicker(Dependencies dependencies, QObject* parent);
    ~MemberPicker() override;
    static MemberPicker* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] bool isOpen() const { return m_open; }
    [[nodiscard]] QString purpose() const { return m_purpose; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString description() const;
    [[nodiscard]] QString confirmLabel() const;
    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] QVariantList contacts() const;
    [[nodiscard]] QString countText() const;
    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] bool canSubmit() const { return !m_submitting && !m_selected.isEmpty(); }
    [[nodiscard]] QStringList selectedIds() const { return m_selected; }

    // A new group from any friends.
    Q_INVOKABLE void openForCreate();
    // People for the shown conversation: its friends who are not members yet.
    Q_INVOKABLE void openForConversation();
    Q_INVOKABLE void toggle(const QString& userId);
    // The backdrop and "Cancel": ignored while a submit runs.
    Q_INVOKABLE void close();
    QCoro::Task<bool> submit();
    Q_INVOKABLE void confirm() { submit(); }

signals:
    void openChanged();
    void stateChanged();

private:
    void begin(const QString& purpose, QList<QJsonObject> contacts, const QString& name);

    Dependencies m_deps;
    bool m_open = false;
    bool m_submitting = false;
    QString m_purpose;
    QString m_conversationId;
    QString m_name;
    QList<QJsonObject> m_contacts;
    QStringList m_selected;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
