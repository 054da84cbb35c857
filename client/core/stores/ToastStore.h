/*
 * Offers short messages to C++ callers through add and its three shorthands, and to QML through a
 * list model. Each add returns the new toast's id, which remove takes to dismiss it early.
 */
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QQmlEngine>

#include "client/core/Scheduler.h"

namespace nivola::client {

class KeyedListModel;

struct Toast
{
    QString id;
    QString message;
    // An unknown type given to add is stored as "info".
    QString type; // "success", "error" or "info"

    bool operator==(const Toast&) const = default;
};

// Transient messages; each disappears 4000 ms after it was added, whatever came after it.
class ToastStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QAbstractItemModel* model READ model CONSTANT)
public:
    static constexpr int kLifetimeMs = 4000;

    explicit ToastStore(QObject* parent);
    ToastStore(Scheduler* scheduler, QObject* parent);
    static ToastStore* create(QQmlEngine* engine, QJSEngine*);

    // Oldest first, as add appends.
    [[nodiscard]] const QList<Toast>& toasts() const { return m_toasts; }
    [[nodiscard]] QAbstractItemModel* model() const;

    QString add(const QString& message, const QString& type = QStringLiteral("info"));
    QString success(const QString& message) { return add(message, QStringLiteral("success")); }
    QString error(const QString& message) { return add(message, QStringLiteral("error")); }
    QString info(const QString& message) { return add(message, QStringLiteral("info")); }
    Q_INVOKABLE void remove(const QString& id);
    void reset();

signals:
    void toastsChanged();

private:
    void publish();

    // The scheduler in use: either the caller's, which must outlive the store, or the one held by
    // m_ownScheduler.
    Scheduler* m_scheduler = nullptr;
    std::unique_ptr<Scheduler> m_ownScheduler;
    QList<Toast> m_toasts;
    // Child of this object, which deletes it.
    KeyedListModel* m_model = nullptr;
};

} // namespace nivola::client
