#pragma once

#include <QObject>
#include <QQmlEngine>
#include <qcoro/qcorotask.h>

#include <memory>

namespace nivola::client {

class ConversationCentre;
class ConversationService;
class Localizer;

// The rename dialog of the shown group, for its owner.
class GroupRename : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY stateChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY stateChanged)
public:
    static constexpr int kMaxNameLength = 64;

    struct Dependencies
    {
        ConversationService& service;
        ConversationCentre& centre;
        Localizer& localizer;
    };

    GroupRename(Dependencies dependencies, QObject* parent);
    ~GroupRename() override;
    static GroupRename* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] bool isOpen() const { return m_open; }
    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] bool canSubmit() const { return !m_submitting && !m_name.trimmed().isEmpty(); }
    [[nodiscard]] QString confirmLabel() const;

    // Only for the owner of the shown group; starts with its present name.
    Q_INVOKABLE void openForShown();
    Q_INVOKABLE void close();
    QCoro::Task<bool> submit();
    Q_INVOKABLE void confirm() { submit(); }

signals:
    void stateChanged();

private:
    Dependencies m_deps;
    bool m_open = false;
    bool m_submitting = false;
    QString m_conversationId;
    QString m_name;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
