#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

namespace nivola::client {

class HubStatusStore;
class Localizer;

// The line under a message list naming who is typing there. Entries expire in the store
// 3 s after each user's latest signal; the line follows them.
class TypingLine : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    TypingLine(HubStatusStore& store, Localizer& localizer, QObject* parent = nullptr);

    // A text channel id, or a conversation id.
    [[nodiscard]] QString key() const { return m_key; }
    void setKey(const QString& key);
    // Empty with nobody typing (the line keeps its place).
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] int count() const { return int(m_names.size()); }
    [[nodiscard]] QStringList names() const { return m_names; }

    // The line's text for these names, in the order of their signals.
    [[nodiscard]] static QString describe(const QStringList& names, const Localizer& localizer);

signals:
    void keyChanged();
    void changed();

private:
    void refresh();

    HubStatusStore& m_store;
    Localizer& m_localizer;
    QString m_key;
    QStringList m_names;
    QString m_text;
};

} // namespace nivola::client
