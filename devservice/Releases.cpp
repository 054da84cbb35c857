/*
 * Prepares a signed package in a folder by running the minisign tool, and keeps the public key,
 * package and signature in memory. prepare must succeed before those bytes are usable; each step
 * that fails leaves its reason in the error text and stops the sequence.
 */
#include "Releases.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace nivola::devservice {

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A stand-in package: the ar magic of a .deb and enough bytes to arrive in several chunks.
QByteArray standInPackage()
{
    QByteArray bytes("!<arch>\n");
    bytes.reserve(300 * 1024);
    // The multiplication wraps in 32 bits and depends only on the counter, so each generated
    // package has the same bytes.
    for (int i = 0; bytes.size() < 300 * 1024; ++i)
        bytes += QByteArray::number(i * 2654435761u, 16) + '\n';
    return bytes;
}

} // namespace

Releases::Releases(QString folder) : m_folder(std::move(folder)) {}

// Returns an empty string on success and the failure text otherwise. Relative file names in the
// arguments resolve against the folder.
QString Releases::runMinisign(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_folder);
    process.start(QStringLiteral("minisign"), arguments);
    // With its input closed, a prompt from the tool meets end of file instead of waiting out the
    // 30 seconds.
    process.closeWriteChannel();
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QStringLiteral("minisign %1 failed: %2")
            .arg(arguments.value(0), QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return {};
}

bool Releases::prepare()
{
    m_ready = false;
    if (QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty()) {
        m_error = QStringLiteral("the minisign tool is not installed (scripts/setup installs it)");
        return false;
    }
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("cannot create %1").arg(m_folder);
        return false;
    }
    QDir folder(m_folder);
    // An existing key is reused, so the public key stays the same across restarts. The -W option
    // creates the key without a password, which lets the signing below run unattended.
    if (!folder.exists(QStringLiteral("updater.key"))) {
        m_error = runMinisign({"-G", "-W", "-f", "-p", "updater.pub", "-s", "updater.key"});
        if (!m_error.isEmpty())
            return false;
        QFile::setPermissions(folder.filePath(QStringLiteral("updater.key")),
                              QFile::ReadOwner | QFile::WriteOwner);
    }
    m_publicKeyFile = readFile(folder.filePath(QStringLiteral("updater.pub")));

    const QString packagePath = folder.filePath(QStringLiteral("package.deb"));
    if (!folder.exists(QStringLiteral("package.deb"))) {
        // The file object's scope ends before the package is read back, which flushes and closes
        // it first.
        QFile file(packagePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(standInPackage()) < 0) {
            m_error = QStringLiteral("cannot write %1").arg(packagePath);
            return false;
        }
    }
    m_package = readFile(packagePath);
    // Signs on each call, so a package replaced since the last start gets a matching signature.
    m_error = runMinisign({"-S", "-s", "updater.key", "-m", "package.deb", "-x", "package.deb.minisig", "-t",
                           QStringLiteral("nivola desktop package")});
    if (!m_error.isEmpty())
        return false;
    m_signatureFile = readFile(folder.filePath(QStringLiteral("package.deb.minisig")));
    // readFile returns empty bytes when it cannot open a file, so failed reads are caught here.
    m_ready = !m_publicKeyFile.isEmpty() && !m_package.isEmpty() && !m_signatureFile.isEmpty();
    if (!m_ready)
        m_error = QStringLiteral("the signed package could not be read back");
    return m_ready;
}

} // namespace nivola::devservice
