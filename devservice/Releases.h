#pragma once

#include <QByteArray>
#include <QString>

namespace nivola::devservice {

// The desktop release the local service offers to the updater: one package, signed with a key
// pair made on first start by the minisign tool and kept in the service's own folder (it never
// enters the repository). A real package placed there as "package.deb" is served instead of the
// generated stand-in.
class Releases
{
public:
    enum class Mode {
        Release,       // the manifest and the package as they are
        NoContent,     // the manifest endpoint answers 204
        Tampered,      // the package is served with one byte changed, so its signature fails
        UnknownLength, // the package is sent without Content-Length
    };

    explicit Releases(QString folder);

    // Makes the key pair and signs the package; false with `error()` when the tool is missing.
    bool prepare();
    [[nodiscard]] bool isReady() const { return m_ready; }
    [[nodiscard]] const QString& error() const { return m_error; }

    [[nodiscard]] QByteArray publicKeyBase64() const { return m_publicKeyFile.toBase64(); }
    [[nodiscard]] const QByteArray& package() const { return m_package; }
    [[nodiscard]] QByteArray signatureBase64() const { return m_signatureFile.toBase64(); }

    QString version = QStringLiteral("0.1.9");
    QString notes = QStringLiteral("Daha hızlı açılış ve hata düzeltmeleri.");
    QString pubDate = QStringLiteral("2026-12-01T09:30:00Z");
    Mode mode = Mode::Release;

private:
    QString runMinisign(const QStringList& arguments);

    QString m_folder;
    bool m_ready = false;
    QString m_error;
    QByteArray m_publicKeyFile;
    QByteArray m_package;
    QByteArray m_signatureFile;
};

} // namespace nivola::devservice
