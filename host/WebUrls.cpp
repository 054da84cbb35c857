#include "WebUrls.h"

#include <QLoggingCategory>
#include <QProcess>

namespace nivola::host {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

WebUrl parseWebUrl(const QString& text)
{
    // As a browser's address parser does: outer spaces and controls go, tabs and line breaks
    // inside are dropped.
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        if (c != u'\t' && c != u'\n' && c != u'\r')
            cleaned.append(c);
    }
    qsizetype begin = 0, end = cleaned.size();
    while (begin < end && cleaned[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && cleaned[end - 1].unicode() <= 0x20)
        --end;
    cleaned = cleaned.mid(begin, end - begin);

    WebUrl result;
    const QUrl url(cleaned, QUrl::TolerantMode);
    if (cleaned.isEmpty() || !url.isValid() || url.isRelative() || url.scheme().isEmpty())
        return result;
    const QString scheme = url.scheme();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    // A web address without a host is no address at all.
    if (web && url.host().isEmpty())
        return result;
    result.url = url;
    result.check = web ? WebUrl::Check::Valid : WebUrl::Check::NotWeb;
    return result;
}

bool isLocalDevelopmentHost(const QString& hostName)
{
    // QUrl gives IPv6 hosts without brackets.
    return hostName == QLatin1String("localhost") || hostName == QLatin1String("127.0.0.1") ||
           hostName == QLatin1String("::1") || hostName == QLatin1String("host.docker.internal") ||
           hostName == QLatin1String("host.containers.internal");
}

std::optional<QString> openUrlInDefaultBrowser(const QString& url)
{
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({url});
    if (!opener.startDetached()) {
        qCWarning(lcHost) << "open_url_in_default_browser failed:" << opener.errorString();
        return QStringLiteral("Varsayılan tarayıcı başlatılamadı.");
    }
    return std::nullopt;
}

} // namespace nivola::host
