/*
 * Checks the steps of an update without a network: whether a signature is genuine, which version
 * is newer, what a manifest response means, and how dates, platform keys and endpoint addresses
 * are formed. The minisign tool makes real signatures at run time; initTestCase stores them with
 * their keys in members, and the verification table derives its damaged variants from those. The
 * other tests need no key material and feed literals straight into the functions. Where a test has
 * a table, the function ending in _data fills the rows and its namesake runs once per row.
 */
#include "host/Minisign.h"
#include "host/UpdateManifest.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using nivola::host::evaluateManifest;
using nivola::host::expandUpdateEndpoint;
using nivola::host::ManifestFailure;
using nivola::host::NoUpdate;
using nivola::host::OfferedUpdate;
using nivola::host::PackageKind;
using nivola::host::platformTargets;
using nivola::host::renderPublicationDate;
using nivola::host::SemVer;
using nivola::host::verifyMinisign;

// Lets the enum be the type of a test column. The macro specialises a Qt template, so it stands at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(PackageKind)

namespace {

// Only the version and the platform key vary. The address and its file name stay at 0.1.9 even for
// a manifest that announces 0.2.0, so rows must not expect them to follow.
QByteArray manifestWith(const QByteArray& version, const QByteArray& platformKey)
{
    // The raw pieces carry the quotes around the inserted values: the first ends with an opening
    // quote and the next begins with the closing one. Inserted text is not escaped.
    return R"({"version":")" + version +
           R"(","notes":"Hata düzeltmeleri","pub_date":"2025-03-01T09:30:00Z",)" + R"("platforms":{")" +
           platformKey +
           R"(":{"url":"https://updates.example.test/nivola_0.1.9_amd64.deb","signature":"dW50cnVzdGVk"}}})";
}

// Flips one bit of the binary field on `line` (0-based) of a signature file.
QByteArray flipSignatureByte(const QByteArray& signatureFile, int line, int index)
{
    QList<QByteArray> lines = signatureFile.split('\n');
    // The change is made on the decoded bytes and encoded again, so the line stays valid base64 of
    // the same length. A rejection then comes from the checks on the content, not from decoding.
    QByteArray raw = QByteArray::fromBase64(lines[line]);
    raw[index] = char(raw[index] ^ 0x01);
    lines[line] = raw.toBase64();
    return lines.join('\n');
}

QByteArray algorithmOf(const QByteArray& signatureFile)
{
    // value(1) gives an empty array when the line is missing, so a failed signing run shows up as
    // a failed comparison instead of an index out of range.
    return QByteArray::fromBase64(signatureFile.split('\n').value(1)).left(2);
}

// Exchanges the two algorithm letters and leaves the key id and the signature bytes as they were.
QByteArray withAlgorithm(const QByteArray& signatureFile, const QByteArray& algorithm)
{
    QList<QByteArray> lines = signatureFile.split('\n');
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    raw.replace(0, 2, algorithm);
    lines[1] = raw.toBase64();
    return lines.join('\n');
}

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

private:
    // Working directory of each minisign run, which is why the arguments use bare file names. It
    // is removed together with the test object.
    QTemporaryDir m_dir;
    QByteArray m_package;
    QByteArray m_publicKey;      // the two-line file
    QByteArray m_otherPublicKey; // a second key pair's file
    QByteArray m_prehashed;      // signature files
    QByteArray m_legacy;
    QByteArray m_byOtherKey;

    // Runs the tool and returns the content of the file it wrote. A failed start, a timeout, a
    // non-zero exit code and an unreadable file all give an empty array, so callers have to check
    // for that.
    QByteArray runMinisign(const QStringList& arguments, const QString& outputFile)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral("minisign"), arguments);
        // With its input closed, the tool reads end of file if it asks for something, instead of
        // waiting for an answer until the timeout.
        process.closeWriteChannel();
        if (!process.waitForFinished(10'000) || process.exitCode() != 0) {
            qWarning() << "minisign failed:" << arguments << process.readAllStandardError();
            return {};
        }
        QFile file(m_dir.filePath(outputFile));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // When a check fails here, Qt Test does not run the test functions, so the tables below can
    // rely on the members being filled.
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty(),
                 "the minisign tool (Debian package minisign) is needed to make test signatures");
        QVERIFY(m_dir.isValid());
        // Private keys exist only in this temporary directory, for this run.
        m_publicKey = runMinisign({"-G", "-W", "-p", "a.pub", "-s", "a.key"}, "a.pub");
        // -W makes a key without a password, so neither key generation nor signing prompts. The
        // second pair exists to sign the same package with a key that the verifier is not given.
        m_otherPublicKey = runMinisign({"-G", "-W", "-p", "b.pub", "-s", "b.key"}, "b.pub");
        QVERIFY(!m_publicKey.isEmpty() && !m_otherPublicKey.isEmpty());

        // 70021 bytes: 8 of header, 70000 of filler and 13 at the end. The verification table
        // changes the byte at 4242, so the package must stay longer than that.
        m_package = QByteArray("!<arch>\n") + QByteArray(70'000, 'x') + QByteArray("debian-binary");
        QFile package(m_dir.filePath(QStringLiteral("package.deb")));
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(m_package);
        package.close();
        // -t sets the trusted comment. The table later replaces this very text, so both places
        // have to agree.
        m_prehashed = runMinisign(
            {"-S", "-s", "a.key", "-m", "package.deb", "-x", "hashed.minisig", "-t", "nivola 0.1.9"},
            "hashed.minisig");
        // -l asks for the legacy form, which signs the file itself rather than its hash.
        m_legacy = runMinisign({"-S", "-l", "-s", "a.key", "-m", "package.deb", "-x", "legacy.minisig"},
                               "legacy.minisig");
        m_byOtherKey =
            runMinisign({"-S", "-s", "b.key", "-m", "package.deb", "-x", "other.minisig"}, "other.minisig");
        // Makes sure that the tool produced both forms. Otherwise the legacy and prehashed rows
        // could test the same thing twice.
        QCOMPARE(algorithmOf(m_prehashed), QByteArray("ED")); // prehashed
        QCOMPARE(algorithmOf(m_legacy), QByteArray("Ed"));    // legacy
        QVERIFY(!m_byOtherKey.isEmpty());
    }

    // Each damaged row changes one thing and keeps the rest valid, so a wrong acceptance points to
    // the check that let it through.
    void verification_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<bool>("authentic");

        QByteArray tampered = m_package;
        // Offset 4242 lies in the filler, so this turns an 'x' into an 'X' and keeps the length.
        tampered[4242] = char(tampered[4242] ^ 0x20);
        const QByteArray configuredKey = m_publicKey.toBase64(); // the build setting's form

        QTest::newRow("valid prehashed") << m_package << m_prehashed << configuredKey << true;
        QTest::newRow("valid legacy") << m_package << m_legacy << configuredKey << true;
        // The reverse of the rows above: here the signature has the extra base64 layer and the key
        // has none. Both forms must be accepted for both inputs.
        QTest::newRow("signature as base64 of its file, key as its file")
            << m_package << m_prehashed.toBase64() << m_publicKey << true;
        QTest::newRow("flipped byte in the file") << tampered << m_prehashed << configuredKey << false;
        QTest::newRow("flipped byte in the legacy file") << tampered << m_legacy << configuredKey << false;
        QTest::newRow("flipped byte in the signature")
            << m_package << flipSignatureByte(m_prehashed, 1, 40) << configuredKey << false;
        // Byte 3 falls in the key id, at bytes 2 to 9. The signature itself still fits the key, so
        // the mismatch of the ids has to be enough to refuse it.
        QTest::newRow("flipped byte in the key id")
            << m_package << flipSignatureByte(m_prehashed, 1, 3) << configuredKey << false;
        QTest::newRow("signed by another key") << m_package << m_byOtherKey << configuredKey << false;
        // The letters say whether the signature covers the file or its hash. With the wrong ones
        // an intact signature is checked against the wrong input and must fail.
        QTest::newRow("algorithm switched to legacy")
            << m_package << withAlgorithm(m_prehashed, "Ed") << configuredKey << false;
        QTest::newRow("algorithm switched to prehashed")
            << m_package << withAlgorithm(m_legacy, "ED") << configuredKey << false;
        // The signature over the package remains valid here. What breaks is the global signature,
        // which covers the trusted comment as well, so this row fails only if that one is checked
        // too.
        QByteArray comment = m_prehashed;
        comment.replace("nivola 0.1.9", "nivola 9.9.9");
        QTest::newRow("trusted comment changed") << m_package << comment << configuredKey << false;
        QTest::newRow("flipped byte in the global signature")
            << m_package << flipSignatureByte(m_prehashed, 3, 10) << configuredKey << false;
        QTest::newRow("garbage key") << m_package << m_prehashed << QByteArray("bm90IGEga2V5") << false;
        QTest::newRow("empty key") << m_package << m_prehashed << QByteArray() << false;
        QTest::newRow("garbage signature")
            << m_package << QByteArray("dW50cnVzdGVk") << configuredKey << false;
        QTest::newRow("truncated signature")
            << m_package << m_prehashed.left(m_prehashed.indexOf("trusted comment: ")) << configuredKey
            << false;
    }

    void verification()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, publicKey);
        QFETCH(bool, authentic);
        // The function returns an error, or nothing when the signature is good. Only its presence
        // is compared, so the wording of the errors is free to change.
        const auto error = verifyMinisign(data, signature, publicKey);
        QCOMPARE(!error.has_value(), authentic);
    }

    void semanticVersionOrder_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("patch") << "0.1.8"
                               << "0.1.9";
        // Compared as text, "0.1.10" would sort before "0.1.9".
        QTest::newRow("numbers, not text") << "0.1.9"
                                           << "0.1.10";
        QTest::newRow("minor over patch") << "0.1.99"
                                          << "0.2.0";
        QTest::newRow("major") << "0.9.9"
                               << "1.0.0";
        // A pre-release sorts below the release with the same three numbers.
        QTest::newRow("pre-release before release") << "1.0.0-rc.1"
                                                    << "1.0.0";
        // When all shared identifiers are equal, the version with more of them is higher.
        QTest::newRow("alpha before alpha.1") << "1.0.0-alpha"
                                              << "1.0.0-alpha.1";
        // A numeric identifier sorts below one with letters, so "1" comes before "beta".
        QTest::newRow("numeric before text") << "1.0.0-alpha.1"
                                             << "1.0.0-alpha.beta";
        QTest::newRow("text order") << "1.0.0-alpha.beta"
                                    << "1.0.0-beta";
        // 2 is below 11 as a number, although "11" would come first as text.
        QTest::newRow("numeric identifiers as numbers") << "1.0.0-beta.2"
                                                        << "1.0.0-beta.11";
        QTest::newRow("rc after beta") << "1.0.0-beta.11"
                                       << "1.0.0-rc.1";
        // The three numbers decide first; the pre-release part counts only when they are equal.
        QTest::newRow("pre-release of a later patch") << "0.1.8"
                                                      << "0.1.9-beta.1";
    }

    void semanticVersionOrder()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        const auto a = SemVer::parse(lower);
        const auto b = SemVer::parse(higher);
        // Both have to parse before they are dereferenced below, so a parser that refuses a valid
        // row fails here.
        QVERIFY(a && b);
        // Checked in both directions, so that an operator that answers true for any pair cannot
        // pass.
        QVERIFY(*a < *b);
        QVERIFY(*b > *a);
        QVERIFY(*a == *a);
    }

    void semanticVersionParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("release") << "0.1.8" << true;
        QTest::newRow("pre-release and build") << "1.2.3-rc.1+build.5" << true;
        // All three numbers are required; a missing patch is not read as 0.
        QTest::newRow("two parts") << "1.2" << false;
        QTest::newRow("leading zero") << "1.02.3" << false;
        // The ban on leading zeros also covers purely numeric pre-release identifiers, here "01".
        QTest::newRow("numeric pre-release with leading zero") << "1.2.3-01" << false;
        QTest::newRow("empty pre-release identifier") << "1.2.3-rc..1" << false;
        QTest::newRow("text") << "latest" << false;
        QTest::newRow("empty") << "" << false;
    }

    void semanticVersionParsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(SemVer::parse(text).has_value(), valid);
    }

    void buildMetadataIsIgnored()
    {
        // Neither version may count as newer, or a rebuild with other metadata would be offered as
        // an update.
        QVERIFY(*SemVer::parse(QStringLiteral("0.1.9+a")) == *SemVer::parse(QStringLiteral("0.1.9+b")));
    }

    void manifest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<PackageKind>("kind");
        // For an offer this column holds the version itself, so no version may be called "none" or
        // "failure".
        QTest::addColumn<QString>("outcome"); // "none", "failure" or the offered version

        // A complete, newer manifest. Rows that reuse it and expect a failure show that the
        // status, the package kind or the one edited field is the cause.
        const QByteArray newer = manifestWith("0.1.9", "linux-x86_64-deb");
        QTest::newRow("newer release for this kind") << 200 << newer << PackageKind::Deb << "0.1.9";
        // There is no AppImage key in this manifest, so the plain "linux-x86_64" entry has to
        // serve.
        QTest::newRow("bare target when kinds are not told apart")
            << 200 << manifestWith("0.2.0", "linux-x86_64") << PackageKind::AppImage << "0.2.0";
        QTest::newRow("204") << 204 << QByteArray() << PackageKind::Deb << "none";
        // The body would be a valid offer; the status alone must turn it into a failure.
        QTest::newRow("404") << 404 << newer << PackageKind::Deb << "failure";
        QTest::newRow("500") << 500 << QByteArray() << PackageKind::Deb << "failure";
        QTest::newRow("302 left unfollowed") << 302 << QByteArray() << PackageKind::Deb << "failure";
        QTest::newRow("malformed JSON")
            << 200 << QByteArray(R"({"version":"0.1.9",)") << PackageKind::Deb << "failure";
        QTest::newRow("JSON array") << 200 << QByteArray("[]") << PackageKind::Deb << "failure";
        // The manifest lists just the deb key, while an rpm install looks for "linux-x86_64-rpm"
        // or "linux-x86_64". A newer version without a matching package is a failure, not "no
        // update".
        QTest::newRow("missing platform entry") << 200 << newer << PackageKind::Rpm << "failure";
        QTest::newRow("other architecture only")
            << 200 << manifestWith("0.1.9", "linux-aarch64") << PackageKind::Deb << "failure";
        QTest::newRow("same version")
            << 200 << manifestWith("0.1.8", "linux-x86_64-deb") << PackageKind::Deb << "none";
        QTest::newRow("older version")
            << 200 << manifestWith("0.1.7", "linux-x86_64-deb") << PackageKind::Deb << "none";
        // 0.1.8-rc.9 sorts below the running 0.1.8, so it is treated like an older version.
        QTest::newRow("pre-release of the running version")
            << 200 << manifestWith("0.1.8-rc.9", "linux-x86_64-deb") << PackageKind::Deb << "none";
        QTest::newRow("same version with other build metadata")
            << 200 << manifestWith("0.1.8+hotfix", "linux-x86_64-deb") << PackageKind::Deb << "none";
        // "99" has no minor and patch number. It must be reported as a failure and not be taken
        // for a very high version.
        QTest::newRow("version that is no semantic version")
            << 200 << manifestWith("99", "linux-x86_64-deb") << PackageKind::Deb << "failure";
        // The edit turns the quoted version into a JSON number, which must not be converted to
        // text.
        QTest::newRow("version as a number") << 200
                                             << QByteArray(manifestWith("0.1.9", "linux-x86_64-deb"))
                                                    .replace(R"("version":"0.1.9")", R"("version":1)")
                                             << PackageKind::Deb << "failure";
        QTest::newRow("package address not on the web")
            << 200
            << QByteArray(newer).replace("https://updates.example.test/nivola_0.1.9_amd64.deb",
                                         "file:///etc/passwd")
            << PackageKind::Deb << "failure";
        // The field is there but empty, which has to count as having no signature.
        QTest::newRow("entry without signature")
            << 200 << QByteArray(newer).replace(R"("signature":"dW50cnVzdGVk")", R"("signature":"")")
            << PackageKind::Deb << "failure";
    }

    void manifest()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(PackageKind, kind);
        QFETCH(QString, outcome);
        // The running version is 0.1.8 for all rows; "newer", "same" and "older" in their names
        // refer to it.
        const auto result = evaluateManifest(status, body, QStringLiteral("0.1.8"), kind);
        if (outcome == QLatin1String("none")) {
            QVERIFY(std::holds_alternative<NoUpdate>(result));
        } else if (outcome == QLatin1String("failure")) {
            QVERIFY(std::holds_alternative<ManifestFailure>(result));
            // A failure has to say something, so an empty error text fails the row as well.
            QVERIFY(!std::get<ManifestFailure>(result).error.isEmpty());
        } else {
            QVERIFY(std::holds_alternative<OfferedUpdate>(result));
            const auto& update = std::get<OfferedUpdate>(result);
            QCOMPARE(update.version, outcome);
            QCOMPARE(update.notes, std::optional<QString>(QStringLiteral("Hata düzeltmeleri")));
            // The date arrives already rendered, not as the RFC 3339 text of the manifest.
            QCOMPARE(update.pubDate,
                     std::optional<QString>(QStringLiteral("2025-03-01 9:30:00.0 +00:00:00")));
            QCOMPARE(update.url, QUrl(QStringLiteral("https://updates.example.test/nivola_0.1.9_amd64.deb")));
            // The signature is passed on exactly as it stood in the JSON, without being decoded.
            QCOMPARE(update.signature, QByteArray("dW50cnVzdGVk"));
        }
    }

    void optionalManifestFields()
    {
        // Leaves out "notes" and "pub_date", and uses a plain http address on the loopback
        // interface, which must be accepted.
        const QByteArray body =
            R"({"version":"0.1.9","platforms":{"linux-x86_64-deb":{"url":"http://127.0.0.1:5080/p.deb","signature":"x"}}})";
        const auto result = evaluateManifest(200, body, QStringLiteral("0.1.8"), PackageKind::Deb);
        QVERIFY(std::holds_alternative<OfferedUpdate>(result));
        // An absent field has to come back as no value, which is different from an empty string.
        QCOMPARE(std::get<OfferedUpdate>(result).notes, std::nullopt);
        QCOMPARE(std::get<OfferedUpdate>(result).pubDate, std::nullopt);
    }

    // The rendered form has no leading zero on the hour, at least one digit of fraction and
    // seconds in the offset.
    void publicationDate_data()
    {
        QTest::addColumn<QString>("rfc3339");
        QTest::addColumn<QString>("rendered"); // empty: not a date-time
        QTest::newRow("UTC") << "2025-03-01T09:30:00Z"
                             << "2025-03-01 9:30:00.0 +00:00:00";
        // Hour 00 becomes a single 0, while minutes and seconds keep two digits: 0:05:07.0.
        QTest::newRow("midnight") << "2025-12-31T00:05:07Z"
                                  << "2025-12-31 0:05:07.0 +00:00:00";
        // The trailing zero of .250 is dropped, and the time stays in its own offset instead of
        // being converted to UTC.
        QTest::newRow("offset and fraction") << "2025-03-01T21:04:09.250+03:00"
                                             << "2025-03-01 21:04:09.25 +03:00:00";
        // All nine digits of the fraction must survive, which a type with millisecond precision
        // would lose. The date is a real leap day.
        QTest::newRow("negative offset") << "2024-02-29T12:00:00.000000001-05:30"
                                         << "2024-02-29 12:00:00.000000001 -05:30:00";
        QTest::newRow("lower-case separators") << "2025-03-01t09:30:00z"
                                               << "2025-03-01 9:30:00.0 +00:00:00";
        // Without an offset the text does not name a moment, so it is refused rather than read as
        // local time or UTC.
        QTest::newRow("no offset") << "2025-03-01T09:30:00"
                                   << "";
        QTest::newRow("impossible day") << "2025-02-30T09:30:00Z"
                                        << "";
        QTest::newRow("text") << "yesterday"
                              << "";
    }

    void publicationDate()
    {
        QFETCH(QString, rfc3339);
        QFETCH(QString, rendered);
        // No value is mapped to an empty string, which is how the table marks text that must be
        // refused.
        QCOMPARE(renderPublicationDate(rfc3339).value_or(QString()), rendered);
    }

    void platformTarget()
    {
        // The key for the package kind comes first and the plain target last, so the list goes
        // from specific to general.
        QCOMPARE(platformTargets(PackageKind::Deb), QStringList({"linux-x86_64-deb", "linux-x86_64"}));
        QCOMPARE(platformTargets(PackageKind::Rpm).first(), QStringLiteral("linux-x86_64-rpm"));
        QCOMPARE(platformTargets(PackageKind::AppImage).first(), QStringLiteral("linux-x86_64-appimage"));
    }

    void endpointPlaceholders()
    {
        // An address without placeholders must come back unchanged.
        QCOMPARE(expandUpdateEndpoint(QStringLiteral("https://nivola.example/downloads/desktop/latest.json"),
                                      QStringLiteral("0.1.8"), PackageKind::Deb),
                 QUrl(QStringLiteral("https://nivola.example/downloads/desktop/latest.json")));
        // Placeholders are recognised in the path and in the query, also when their braces are
        // percent-encoded with hex digits in either case, as in %7B and %7d.
        QCOMPARE(
            expandUpdateEndpoint(
                QStringLiteral(
                    "https://u.example/{{target}}/{{arch}}/%7B%7Bcurrent_version%7d%7D?k={{bundle_type}}"),
                QStringLiteral("0.1.8"), PackageKind::AppImage),
            QUrl(QStringLiteral("https://u.example/linux/x86_64/0.1.8?k=appimage")));
    }
};

// Runs on a QCoreApplication, so unlike the tray test it needs no display.
QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
