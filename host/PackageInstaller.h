#pragma once

#include "AppUpdater.h"

#include <QStringList>

#include <functional>

namespace nivola::host {

// The kind of package the program at `executablePath` came from; `appImagePath` is the image file
// the AppImage runtime names (its "APPIMAGE" variable), empty outside one.
[[nodiscard]] PackageKind detectPackageKind(const QString& executablePath, const QString& appImagePath = {});

// Installs a verified package the way the program was installed, then restarts it:
// - deb and rpm through the system package tool, with administrator rights asked of the
//   desktop's policy agent (pkexec);
// - an AppImage by putting the new file in place of the running one in a single rename.
class DesktopPackageInstaller final : public PackageInstaller
{
public:
    struct Options
    {
        // Asks for administrator rights; empty when the program already has them.
        QString elevate = defaultElevation();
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

    // Starts `program` (the running one when empty) with this run's arguments, then quits the
    // event loop.
    static void restartApplication(const QString& program = {});
    // "pkexec", or nothing for the administrator, whom the policy agent has nobody to ask for.
    [[nodiscard]] static QString defaultElevation();

private:
    Options m_options;
};

} // namespace nivola::host
