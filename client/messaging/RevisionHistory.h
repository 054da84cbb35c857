#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <memory>

namespace nivola::client {

class Localizer;
class TimelineSource;

// A message's earlier texts for the history dialog: one request at a time (a newer one makes the
// answer of an older one stale).
class RevisionHistory : public QObject
{
    Q_OBJECT
public:
    RevisionHistory(TimelineSource& source, Localizer& localizer, QObject* parent);
    ~RevisionHistory() override;

    [[nodiscard]] bool loading() const { return m_loading; }
    // {id, content, capturedAt}, newest first.
    [[nodiscard]] QVariantList revisions() const { return m_revisions; }
    [[nodiscard]] QString error() const { return m_error; }

    void load(const QString& placeId, const QString& messageId);

signals:
    void changed();

private:
    QCoro::Task<> loadTask(QString placeId, QString messageId);

    TimelineSource& m_source;
    Localizer& m_localizer;
    quint64 m_request = 0;
    bool m_loading = false;
    QVariantList m_revisions;
    QString m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
