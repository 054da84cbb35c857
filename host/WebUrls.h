#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace nivola::host {

// A text from the client checked as an absolute web address.
struct WebUrl
{
    enum class Check { Valid, Invalid, NotWeb };
    Check check = Check::Invalid;
    QUrl url; // set when the text parsed, whatever its scheme

    // The address in the one form that is handed on (to the opener or the network).
    [[nodiscard]] QString serialized() const { return QString::fromLatin1(url.toEncoded()); }
};

[[nodiscard]] WebUrl parseWebUrl(const QString& text);

// True for the hosts under which a developer's own machine is reached: the loopback names and
// addresses, and the names container runtimes give the machine that hosts them.
[[nodiscard]] bool isLocalDevelopmentHost(const QString& hostName);

// Starts "xdg-open" with the address as its one argument (no shell) and returns once it has
// started; the opener's outcome is not awaited. Blocks briefly (fork and exec): call it off the
// GUI thread. Answers an error text when the opener could not be started.
[[nodiscard]] std::optional<QString> openUrlInDefaultBrowser(const QString& url);

} // namespace nivola::host
