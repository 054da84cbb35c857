/*
 * Asks the user where to save a file, trying the desktop portal, zenity and kdialog in that order.
 * Each attempt is a coroutine whose empty result means "not available here, try the next", while
 * any Outcome, even Unavailable, ends the search, so a user who has already seen one dialog is not
 * shown another. The portal answers in two stages: a method reply names a request object, and a
 * later D-Bus signal from that object brings the choice. The tools run as child processes and
 * print the chosen path. Paths are kept as raw bytes all the way through.
 */
#include "SaveDialog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <coroutine>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

namespace nivola::host {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";

// Receives the portal's one "Response" signal for a request.
class PortalResponse final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // QtDBus delivers to the slot below by its signature string; re-emitting as a typed signal
    // lets the coroutine in askPortal await the answer.
    void received(uint response, const QVariantMap& results);

public slots:
    void onResponse(uint response, const QVariantMap& results) { emit received(response, results); }
};

// Predicts the object path the portal gives a request, from the caller's unique bus name and its
// token. The name ":1.42" loses its colon and has dots turned into underscores, so token "nivola7"
// gives ".../request/1_42/nivola7".
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// The path limits delivery to one request. The slot string must keep matching onResponse, since it
// is resolved at run time and the compiler does not check it.
bool subscribe(QDBusConnection& bus, const QString& path, PortalResponse* receiver)
{
    return bus.connect(QString::fromLatin1(kPortalService), path,
                       QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), receiver,
                       SLOT(onResponse(uint, QVariantMap)));
}

// "file:///a/b%FF" → "/a/b\xFF": percent-decoding to bytes keeps names that are not UTF-8.
std::optional<QByteArray> pathFromFileUri(const QString& uri)
{
    const QByteArray encoded = uri.toUtf8();
    if (!encoded.startsWith("file://"))
        return std::nullopt;
    const QByteArray rest = encoded.mid(7);
    if (!rest.startsWith('/'))
        return std::nullopt; // a remote host, which a local save cannot use
    const QByteArray path = QByteArray::fromPercentEncoding(rest);
    // "%00" decodes to a NUL byte, which would cut the path short wherever it is used as a C
    // string.
    if (path.isEmpty() || path.contains('\0'))
        return std::nullopt;
    return path;
}

// Awaits the process's next change of state, resuming on a later turn of the event loop.
// qCoro(process, &QProcess::stateChanged) would do the same, but it also hands on the signal's
// private tag, which a queued call passes as a null pointer: undefined behaviour.
struct NextStateChange
{
    QProcess* process;

    // Suspends without looking at the state, so await it only while a change is still to come;
    // otherwise the coroutine would not wake.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) const
    {
        // Single-shot matters because a process changes state more than once, and a coroutine
        // handle must not be resumed again for a wait that is over. With the process as context
        // object, destroying it also drops the connection.
        QObject::connect(
            process, &QProcess::stateChanged, process,
            [awaiting](QProcess::ProcessState) { awaiting.resume(); },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}
};

} // namespace

// The name is taken by value so that the coroutine frame owns it across every suspension.
QCoro::Task<SaveDialog::Outcome> DesktopSaveDialog::askSavePath(QString suggestedName)
{
    if (auto portal = co_await askPortal(suggestedName))
        co_return *portal;
    // zenity takes the option and its value as one argument, and no shell is involved, so spaces
    // or quotes in the name need no escaping.
    const QString zenityName = QStringLiteral("--filename=") + suggestedName;
    const QStringList zenityArguments{QStringLiteral("--file-selection"), QStringLiteral("--save"),
                                      zenityName};
    if (auto zenity = co_await askTool(QStringLiteral("zenity"), zenityArguments))
        co_return *zenity;
    const QStringList kdialogArguments{QStringLiteral("--getsavefilename"), suggestedName};
    if (auto kdialog = co_await askTool(QStringLiteral("kdialog"), kdialogArguments))
        co_return *kdialog;
    qCWarning(lcHost) << "save dialog failed: neither the desktop portal, zenity nor kdialog is available";
    co_return Outcome{Outcome::Kind::Unavailable, {}};
}

QCoro::Task<std::optional<SaveDialog::Outcome>> DesktopSaveDialog::askPortal(QString suggestedName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return std::nullopt;

    // The random token keeps this request's path apart from those of other requests on the same
    // connection.
    const QString token = QStringLiteral("nivola%1").arg(QRandomGenerator::global()->generate());
    // Has no parent, so each way out of this function from here on has to delete it.
    QPointer<PortalResponse> response = new PortalResponse;
    // Listen before asking, so a fast answer is not missed.
    QString path = requestPath(bus, token);
    subscribe(bus, path, response);

    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
        QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("SaveFile"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("current_name"), suggestedName}};
    // The arguments are positional in SaveFile: parent window, title, then options.
    call << QString() << QString() << options;
    // This reply only carries the request's handle and does not wait for the user, so the default
    // D-Bus time limit (-1) does not cut short the choosing.
    QDBusPendingCall pending = bus.asyncCall(call, -1);
    co_await pending;
    const QDBusPendingReply<QDBusObjectPath> reply = pending;
    // An error here means that no dialog was opened, so the caller may go on to the next way.
    if (reply.isError()) {
        qCInfo(lcHost) << "desktop portal file chooser unavailable:" << reply.error().message();
        delete response.data();
        co_return std::nullopt;
    }
    const QString handle = reply.value().path();
    if (handle != path) {
        // Older portals choose the request path themselves.
        bus.disconnect(QString::fromLatin1(kPortalService), path,
                       QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), response,
                       SLOT(onResponse(uint, QVariantMap)));
        // Keep `path` in step with the subscription: the disconnect after the answer must name the
        // path that was actually subscribed.
        path = handle;
        subscribe(bus, path, response);
    }

    // Waits without a time limit, since the user may leave the dialog open as long as they like.
    const auto [code, results] = co_await qCoro(response.data(), &PortalResponse::received);
    bus.disconnect(QString::fromLatin1(kPortalService), path,
                   QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), response,
                   SLOT(onResponse(uint, QVariantMap)));
    delete response.data();

    // The portal's codes are 0 for a choice, 1 for a cancel by the user and other values for a
    // request that ended some other way.
    if (code == 1)
        co_return Outcome{Outcome::Kind::Cancelled, {}};
    if (code != 0) {
        qCWarning(lcHost) << "save dialog failed: the portal ended the request with" << code;
        co_return Outcome{Outcome::Kind::Unavailable, {}};
    }
    // A save has one target, so only the first URI is read.
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    const auto chosen = uris.isEmpty() ? std::nullopt : pathFromFileUri(uris.constFirst());
    if (!chosen) {
        qCWarning(lcHost) << "save dialog failed: the portal answered no local file";
        co_return Outcome{Outcome::Kind::Unavailable, {}};
    }
    co_return Outcome{Outcome::Kind::Chosen, *chosen};
}

// Runs one dialog program and turns its exit code and output into an Outcome. The result is empty
// only when the program could not be started.
QCoro::Task<std::optional<SaveDialog::Outcome>> DesktopSaveDialog::askTool(QString program,
                                                                           QStringList arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    // Keeps warnings the toolkit prints to standard error out of the path read from standard
    // output.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    // A program missing from PATH fails inside start() already; one that cannot be executed
    // fails a little later. Either way the next way is tried.
    while (process->state() == QProcess::Starting) {
        const NextStateChange change{process.get()};
        co_await change;
    }
    if (process->error() == QProcess::FailedToStart)
        co_return std::nullopt;
    // A quick program may have ended before the queued wake-up above ran. Its finished signal is
    // then already past, and waiting for it would never end.
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    if (process->exitStatus() != QProcess::NormalExit) {
        qCWarning(lcHost) << "save dialog failed:" << program << "crashed";
        co_return Outcome{Outcome::Kind::Unavailable, {}};
    }
    QByteArray output = process->readAllStandardOutput();
    // Removes just the newline the tool adds. A file name may itself end in one, so "/a/b\n\n" has
    // to become "/a/b\n", which trimming would spoil.
    if (output.endsWith('\n'))
        output.chop(1);
    // Both tools answer 1 when the user cancels.
    if (process->exitCode() == 1 || (process->exitCode() == 0 && output.isEmpty()))
        co_return Outcome{Outcome::Kind::Cancelled, {}};
    // Only an absolute path counts as a choice; other text on standard output is not taken for a
    // file name.
    if (process->exitCode() != 0 || output.contains('\0') || !output.startsWith('/')) {
        qCWarning(lcHost) << "save dialog failed:" << program << "ended with" << process->exitCode();
        co_return Outcome{Outcome::Kind::Unavailable, {}};
    }
    co_return Outcome{Outcome::Kind::Chosen, output};
}

} // namespace nivola::host

#include "SaveDialog.moc"
