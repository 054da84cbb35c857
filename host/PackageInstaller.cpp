#include "PackageInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <unistd.h>

namespace nivola::host {

DesktopPackageInstaller::DesktopPackageInstaller(Options options) : m_options(std::move(options))
{
    if (m_options.stagingFolder.isEmpty())
        m_options.stagingFolder =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/updates");
    if (!m_options.restart) {
        // An AppImage starts again from its image file: the folder it runs from is unmounted
        // when it quits.
        m_options.restart = [program = m_options.appImagePath] { restartApplication(program); };
    }
}

QStringList DesktopPackageInstaller::packageToolCommand(PackageKind kind, const QString& packageFile) const
{
    // The file name is ours and absolute, so the tool never reads it as an option or a name in
    // its archive.
    QStringList command;
    if (!m_options.elevate.isEmpty())
        command << m_options.elevate;
    if (kind == PackageKind::Rpm)
        return command << m_options.dnf << QStringLiteral("install") << QStringLiteral("-y") << packageFile;
    return command << m_options.aptGet << QStringLiteral("install") << QStringLiteral("-y")
                   << QStringLiteral("--reinstall") << packageFile;
}

QString DesktopPackageInstaller::defaultElevation()
{
    return ::geteuid() == 0 ? QString() : QStringLiteral("pkexec");
}

PackageKind detectPackageKind(const QString& executablePath, const QString& appImagePath)
{
    // An AppImage runs from the folder its runtime mounts the image at.
    if (!appImagePath.isEmpty() || executablePath.contains(QLatin1String("/.mount_")))
        return PackageKind::AppImage;
    const bool hasDpkg = QFile::exists(QStringLiteral("/usr/bin/dpkg"));
    const bool hasRpm = QFile::exists(QStringLiteral("/usr/bin/rpm"));
    return hasRpm && !hasDpkg ? PackageKind::Rpm : PackageKind::Deb;
}

void DesktopPackageInstaller::restartApplication(const QString& program)
{
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (QProcess::startDetached(program.isEmpty() ? QCoreApplication::applicationFilePath() : program, arguments))
        QCoreApplication::exit(0);
}

QCoro::Task<std::optional<QString>> DesktopPackageInstaller::install(QByteArray package, PackageKind kind,
                                                                     QString version)
{
    if (kind == PackageKind::AppImage) {
        const QByteArray target = QFile::encodeName(m_options.appImagePath);
        if (target.isEmpty()) {
            const std::optional<QString> error = QStringLiteral("the running AppImage file is not known");
            co_return error;
        }
        // Beside the running file, renamed over it only once complete and with its permissions.
        const auto replace = [target, package] { return writeFileReplacing(target, package); };
        QFuture<bool> replacing = QtConcurrent::run(replace);
        const bool replaced = co_await replacing;
        if (!replaced) {
            const std::optional<QString> error = QStringLiteral("the AppImage file could not be replaced");
            co_return error;
        }
        m_options.restart();
        co_return std::nullopt;
    }

    // The package waits in a folder only this user can read or change.
    const QString folder = m_options.stagingFolder;
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        const std::optional<QString> error = QStringLiteral("cannot prepare %1").arg(folder);
        co_return error;
    }
    const QString suffix = kind == PackageKind::Rpm ? QStringLiteral(".rpm") : QStringLiteral(".deb");
    const QString file = QDir(folder).absoluteFilePath(QStringLiteral("nivola-") + version + suffix);
    const QByteArray encoded = QFile::encodeName(file);
    const auto stage = [encoded, package] { return writeFileReplacing(encoded, package); };
    QFuture<bool> staging = QtConcurrent::run(stage);
    const bool staged = co_await staging;
    if (!staged) {
        const std::optional<QString> error = QStringLiteral("cannot write %1").arg(file);
        co_return error;
    }

    const QStringList command = packageToolCommand(kind, file);
    const QString tool = m_options.elevate.isEmpty() ? command.first() : command.at(1);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    // Whether the tool could be started is known at once (the child reports its exec), so this
    // short blocking wait does not hold the window up; the coroutine form would wait out its
    // whole limit when the start fails.
    if (!process.waitForStarted(5000)) {
        const std::optional<QString> error = QStringLiteral("%1 could not start").arg(command.first());
        QFile::remove(file);
        co_return error;
    }
    // The user may take a while to answer the policy agent: no time limit here.
    const bool finished = co_await qCoro(process).waitForFinished(-1);
    // Resumed inside the process's finished signal: go on from the next turn of the event loop,
    // so the process object is not destroyed during its own emission.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    QFile::remove(file);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed().right(400);
        const std::optional<QString> error =
            QStringLiteral("%1 ended with %2: %3").arg(tool).arg(process.exitCode()).arg(output);
        co_return error;
    }
    m_options.restart();
    co_return std::nullopt;
}

} // namespace nivola::host
