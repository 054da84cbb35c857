#pragma once

#include "AppUpdater.h"

#include <QStringList>

#include <functional>

namespace nivola::host {

// The kind of package the program at `executablePath` came from.
[[nodiscard]] PackageKind detectPackageKind(const QString& executablePath);

// Installs a verified package the way the program was installed, then restarts it:
// - deb and rpm through the system package tool, with administrator rights asked of the
//   desktop's policy agent (pkexec);
// - an AppImage by putting the new file in place of the running one in a single rename.
class DesktopPackageInstaller final : public PackageInstaller
{
public:
    struct Options
    {
        QString elevate = QStringLiteral("pkexec");
        QString aptGet = QStringLiteral("/usr/bin/apt-get");
        QString dnf = QStringLiteral("/usr/bin/dnf");
        // The AppImage file the program runs from; empty when it does not run from one.
        QString appImagePath;
        // Where the downloaded package waits for the package tool; by default the user's cache.
        QString stagingFolder;
        // Starts the program again with the same arguments and ends this process.
        std::function<void()> restart;
    };

    explicit DesktopPackageInstaller(Options options);

    [[nodiscard]] QCoro::Task<std::optional<QString>> install(QByteArray package, PackageKind kind,
                                                              QString version) override;

    // The command that installs a staged package file.
    [[nodiscard]] QStringList packageToolCommand(PackageKind kind, const QString& packageFile) const;

    // Starts the running program again with its arguments, then quits the event loop.
    static void restartApplication();

private:
    Options m_options;
};

} // namespace nivola::host
