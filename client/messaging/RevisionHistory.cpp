#include "RevisionHistory.h"

#include "TimelineSource.h"
#include "client/core/i18n/ErrorText.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/records/ChannelMessage.h"

#include <QJsonArray>

namespace nivola::client {

RevisionHistory::RevisionHistory(TimelineSource& source, Localizer& localizer, QObject* parent)
    : QObject(parent), m_source(source), m_localizer(localizer)
{}

RevisionHistory::~RevisionHistory()
{
    *m_alive = false;
}

void RevisionHistory::load(const QString& placeId, const QString& messageId)
{
    loadTask(placeId, messageId);
}

QCoro::Task<> RevisionHistory::loadTask(QString placeId, QString messageId)
{
    const quint64 request = ++m_request;
    m_loading = true;
    m_revisions.clear();
    m_error.clear();
    emit changed();
    const std::shared_ptr<bool> alive = m_alive;
    const ApiResult result = co_await m_source.fetchRevisions(placeId, messageId);
    if (!*alive || request != m_request)
        co_return;
    m_loading = false;
    if (result.ok) {
        for (const QJsonValue& value : result.value.toArray()) {
            const MessageRevision revision = MessageRevision::fromJson(value.toObject());
            m_revisions.append(QVariantMap{{QStringLiteral("id"), revision.id},
                                           {QStringLiteral("content"), revision.content},
                                           {QStringLiteral("capturedAt"), revision.capturedAt}});
        }
    } else if (!result.error.sessionEnded) {
        m_error =
            describeApiError(m_localizer.locale(), result.error, QStringLiteral("chat.revisions.loadFailed"));
    }
    emit changed();
}

} // namespace nivola::client
