/*
 * Carries hub records over plain HTTP: outgoing ones by POST, incoming ones either from one long
 * event stream or from a chain of polls. An opening coroutine stores address and token, waits for
 * the first answer and marks the transport open; sending and polling do nothing before that. The
 * open flag and the guarded reply pointers are the shared state: clearing them before a reply is
 * aborted keeps late handlers from acting on a transport that has ended.
 */
#include "HttpTransport.h"

#include "HttpStatus.h"
#include "Latch.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

namespace nivola::signalr {

namespace {

constexpr int kOpenTimeoutMs = 15000;
// Longer than any poll the hub holds open.
constexpr int kPollTimeoutMs = 100000;

// Waits until the reply has its headers, has data, or has ended; or until the time-out.
QCoro::Task<> waitForResponseStart(QNetworkReply* reply)
{
    // Whichever signal comes first releases the latch, so the caller must inspect the reply
    // afterwards. After a time-out without headers the status is still 0, which callers treat as a
    // failure.
    Latch latch;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &latch, &Latch::release);
    QObject::connect(reply, &QNetworkReply::readyRead, &latch, &Latch::release);
    QObject::connect(reply, &QNetworkReply::finished, &latch, &Latch::release);
    QTimer::singleShot(kOpenTimeoutMs, &latch, &Latch::release);
    // A reply that ended before the connections were made will not signal again.
    if (reply->isFinished())
        latch.release();
    co_await latch.wait();
}

// Ends a reply the transport no longer wants. Only the transport's own handlers are cut off: a
// start waiting for the reply still hears it end.
void discard(QPointer<QNetworkReply>& reply, const QObject* owner)
{
    if (!reply)
        return;
    QNetworkReply* taken = reply;
    // Cleared before abort(), because aborting emits finished at once and code run from there must
    // not find this reply still in use.
    reply = nullptr;
    taken->disconnect(owner);
    taken->abort();
    taken->deleteLater();
}

} // namespace

HttpTransport::HttpTransport(QNetworkAccessManager& network, QObject* parent)
    : Transport(parent), m_network(network)
{}

HttpTransport::~HttpTransport()
{
    discard(m_sending, this);
}

QNetworkRequest HttpTransport::request(const QUrl& url) const
{
    QNetworkRequest request(url);
    if (!m_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    return request;
}

void HttpTransport::remember(QUrl url, QString accessToken)
{
    m_url = std::move(url);
    m_token = std::move(accessToken);
}

void HttpTransport::fail(const QString& error)
{
    // Closing first makes later send() and flush() calls do nothing, and the queued records are
    // dropped, not sent by another route.
    m_open = false;
    m_pending.clear();
    discard(m_sending, this);
    finish(error);
}

void HttpTransport::send(const QByteArray& data)
{
    if (!m_open)
        return;
    // While a POST runs, records pile up here. If A is being posted when B and C arrive, the next
    // POST carries B and C in one body.
    m_pending.append(data);
    if (!m_sending)
        flush();
}

void HttpTransport::flush()
{
    if (m_pending.isEmpty() || !m_open)
        return;
    QNetworkRequest post = request(m_url);
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain;charset=UTF-8"));
    m_sending = m_network.post(post, std::exchange(m_pending, QByteArray()));
    connect(m_sending, &QNetworkReply::finished, this, [this, reply = m_sending.data()] {
        reply->deleteLater();
        // Forgotten before the checks, so that fail() does not abort a reply that has already
        // finished and flush() can start the next one.
        m_sending = nullptr;
        // Integer division accepts 200 to 299; a 302 gives 3 and ends the transport.
        if (reply->error() != QNetworkReply::NoError || httpStatus(*reply) / 100 != 2) {
            fail(QStringLiteral("Sending to the hub failed: ") + describeHttpFailure(*reply));
            return;
        }
        flush();
    });
}

// --- Server-Sent Events

ServerSentEventsTransport::~ServerSentEventsTransport()
{
    discard(m_stream, this);
}

QCoro::Task<std::optional<QString>> ServerSentEventsTransport::open(QUrl url, QString accessToken)
{
    remember(url, std::move(accessToken));
    QNetworkRequest get = request(url);
    get.setRawHeader("Accept", "text/event-stream");
    get.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_stream = m_network.get(get);
    QPointer<ServerSentEventsTransport> self(this);
    QPointer<QNetworkReply> stream = m_stream;
    co_await waitForResponseStart(stream);
    if (!self)
        co_return QStringLiteral("The transport was destroyed while connecting.");
    // A stream that has already finished is a failure even with status 200, since no events could
    // follow.
    if (!stream || stream->isFinished() || stream->error() != QNetworkReply::NoError ||
        httpStatus(*stream) != 200) {
        const QString error = stream ? describeHttpFailure(*stream) : QStringLiteral("Error: no answer");
        discard(m_stream, this);
        co_return QStringLiteral("EventSource failed to connect: ") + error;
    }
    setOpen(true);
    connect(stream, &QNetworkReply::readyRead, this, &ServerSentEventsTransport::readEvents);
    connect(stream, &QNetworkReply::finished, this, [this] {
        // The last bytes may arrive together with the end, so they are read before the end is
        // reported. If a receiver stops the transport meanwhile, isOpen() is false and nothing
        // more is reported.
        readEvents();
        if (isOpen()) {
            discard(m_stream, this);
            fail(QStringLiteral("The event stream ended."));
        }
    });
    // Bytes that arrived before readyRead was connected would otherwise lie unread until more
    // came.
    readEvents();
    co_return std::nullopt;
}

void ServerSentEventsTransport::readEvents()
{
    if (!m_stream)
        return;
    for (QByteArray& event : m_events.feed(m_stream->readAll())) {
        emit received(std::move(event));
        // A receiver may have stopped the transport; the rest of the stream is not ours then.
        if (!m_stream)
            return;
    }
}

void ServerSentEventsTransport::stop()
{
    setOpen(false);
    // If open() is still waiting, the abort releases its latch; it then sees a missing or finished
    // stream and returns an error.
    discard(m_stream, this);
    fail({});
}

// --- Long polling

LongPollingTransport::~LongPollingTransport()
{
    discard(m_poll, this);
}

// Builds on a copy of the stored address, so time stamps do not accumulate from poll to poll. The
// caller stores the reply and handles its end.
QNetworkReply* LongPollingTransport::poll()
{
    QUrl pollUrl = url();
    QUrlQuery query(pollUrl);
    // Keeps caches out of the way between polls.
    query.addQueryItem(QStringLiteral("_"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    pollUrl.setQuery(query);
    QNetworkRequest get = request(pollUrl);
    get.setTransferTimeout(kPollTimeoutMs);
    get.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return m_network.get(get);
}

QCoro::Task<std::optional<QString>> LongPollingTransport::open(QUrl url, QString accessToken)
{
    remember(std::move(url), std::move(accessToken));
    m_poll = poll();
    QPointer<LongPollingTransport> self(this);
    QPointer<QNetworkReply> first = m_poll;
    co_await waitForResponseStart(first);
    // The first poll has to complete, not just begin, because its status decides whether the
    // connection was accepted.
    if (first && !first->isFinished())
        co_await qCoro(first.data(), &QNetworkReply::finished);
    if (!self)
        co_return QStringLiteral("The transport was destroyed while connecting.");
    if (!first || first->error() != QNetworkReply::NoError || httpStatus(*first) != 200) {
        const QString error = first ? describeHttpFailure(*first) : QStringLiteral("Error: no answer");
        discard(m_poll, this);
        co_return QStringLiteral("Long polling failed to connect: ") + error;
    }
    const QByteArray data = first->readAll();
    discard(m_poll, this);
    setOpen(true);
    if (!data.isEmpty())
        emit received(data);
    pollLoop();
    co_return std::nullopt;
}

void LongPollingTransport::pollLoop()
{
    if (!isOpen())
        return;
    m_poll = poll();
    // Each poll starts from the end of the one before, so at most one is open. A receiver that
    // stops the transport ends the chain through the isOpen() check at the top of pollLoop().
    connect(m_poll, &QNetworkReply::finished, this, [this, reply = m_poll.data()] {
        reply->deleteLater();
        m_poll = nullptr;
        if (!isOpen())
            return;
        const int status = httpStatus(*reply);
        // An answer of 204 means the hub has ended the connection, so the transport closes without
        // an error.
        if (status == 204) {
            fail({});
            return;
        }
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            fail(QStringLiteral("Long polling failed: ") + describeHttpFailure(*reply));
            return;
        }
        const QByteArray data = reply->readAll();
        if (!data.isEmpty())
            emit received(data);
        pollLoop();
    });
}

void LongPollingTransport::stop()
{
    // Must come before the open flag is cleared. The reply deletes itself, so it does not depend
    // on this transport still existing.
    if (isOpen()) {
        // Tells the hub this connection is over; the answer does not matter.
        QNetworkReply* remove = m_network.sendCustomRequest(request(url()), QByteArrayLiteral("DELETE"));
        connect(remove, &QNetworkReply::finished, remove, &QObject::deleteLater);
    }
    setOpen(false);
    discard(m_poll, this);
    fail({});
}

} // namespace nivola::signalr
