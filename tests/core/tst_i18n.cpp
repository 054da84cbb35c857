/*
 * Runs the localisation layer through Qt Test: catalogue lookup, bidirectional isolation, API
 * error wording, collation, dates and relative times, then live language switching in QML. Where a
 * slot ending in _data exists, it fills a table and the slot of the same name runs once per row,
 * fetching its columns by name. Turkish is the base dictionary: unrecognised system languages and
 * keys absent from English both end there. The last two tests compare the dictionaries with each
 * other and with keys quoted in the client's source tree, so a new key can fail them without a
 * change here.
 */
#include "client/core/ApiError.h"
#include "client/core/EngineServices.h"
#include "client/core/MemoryStorage.h"
#include "client/core/i18n/BidiText.h"
#include "client/core/i18n/Catalogue.h"
#include "client/core/i18n/ErrorText.h"
#include "client/core/i18n/Formatting.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/SettingsStore.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <ctime>

// The QML module is linked in statically, so its plugin has to be imported by name; otherwise the
// import of Nivola.Core in viewsFollowTheLanguageLive would not resolve.
Q_IMPORT_QML_PLUGIN(Nivola_CorePlugin)
Q_DECLARE_METATYPE(nivola::client::ApiError)

using namespace nivola::client;

class TestI18n : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Dates are formatted in local time; pin it.
        qputenv("TZ", "UTC");
        // Changing the environment does not by itself update the C library's idea of the zone;
        // tzset() makes it read TZ again before a test converts a date.
        tzset();
    }

    // The preference "system" hands the decision to the system locale, while "en" or "tr" decides
    // alone. Under "system" an English locale gives "en" and the other inputs tried here, German
    // and empty, give "tr".
    void localeResolution_data()
    {
        // Plain string literals streamed into a row are stored as QString, so they match these
        // columns. Other types must match exactly, which is why later tables spell out
        // QVariantMap{} and qint64(...).
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("system German") << "system"
                                       << "de-DE"
                                       << "tr";
        QTest::newRow("system British") << "system"
                                        << "en-GB"
                                        << "en";
        // Surrounding blanks, letter case and the region must not matter: "  EN-us " still counts
        // as English.
        QTest::newRow("system padded upper case") << "system"
                                                  << "  EN-us "
                                                  << "en";
        QTest::newRow("system unknown") << "system"
                                        << ""
                                        << "tr";
        // With the preference "system", de-DE would give "tr"; the explicit choice has to win over
        // it.
        QTest::newRow("chosen English") << "en"
                                        << "de-DE"
                                        << "en";
        QTest::newRow("chosen Turkish") << "tr"
                                        << "en-US"
                                        << "tr";
    }
    void localeResolution()
    {
        QFETCH(QString, preference);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        QCOMPARE(Catalogue::resolveLocale(preference, system), expected);
    }

    // The rows pin the order of fallback: the requested language, then Turkish, then the key
    // itself. They also pin how parameters are filled in: numbers go in bare, text goes in wrapped
    // in an isolate.
    void lookup_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantMap>("parameters");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English") << "en"
                                 << "common.cancel" << QVariantMap{} << "Cancel";
        // An unknown key comes back unchanged rather than as an empty string, so a gap in the
        // dictionaries stays visible on screen.
        QTest::newRow("missing key is the key")
            << "en"
            << "serverSettings.noSuchKey" << QVariantMap{} << "serverSettings.noSuchKey";
        QTest::newRow("Turkish-only key in English")
            << "en"
            << "channelSidebar.modal.slowmodeOff" << QVariantMap{} << QStringLiteral("Kapalı");
        QTest::newRow("placeholder filled")
            << "en"
            << "errors.api.messages.rate_limited" << QVariantMap{{"retryAfterSeconds", 12}}
            << "You are sending messages too fast. Try again in 12 seconds.";
        // A name keeps its direction, and an override in it, inside its own run.
        QTest::newRow("text parameter isolated")
            << "en"
            << "typing.one" << QVariantMap{{"name", QStringLiteral("\u202Eabc")}}
            << QStringLiteral("\u2068abc\u2069 is typing...");
        // The placeholder is replaced by nothing and the blanks on both sides of it remain, hence
        // the two spaces before "seconds".
        QTest::newRow("missing placeholder is empty")
            << "en"
            << "errors.api.messages.rate_limited" << QVariantMap{}
            << "You are sending messages too fast. Try again in  seconds.";
        // A computed entry must cope without its parameter: an absent count is taken as 0, which
        // also selects the plural "members".
        QTest::newRow("computed default count") << "en"
                                                << "common.membersCount" << QVariantMap{} << "0 members";
        // The version is passed as text, so it is isolated like a name; the "v" belongs to the
        // message and stays outside the run.
        QTest::newRow("computed with version")
            << "en"
            << "app.updater.installingTitle" << QVariantMap{{"version", "0.2.0"}}
            << QStringLiteral("Updating Nivola · v\u20680.2.0\u2069");
        // Without a version the separator and the "v" go too, which filling a placeholder with
        // nothing could not achieve.
        QTest::newRow("computed without version")
            << "en"
            << "app.updater.installingTitle" << QVariantMap{} << "Updating Nivola";
    }
    void lookup()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QVariantMap, parameters);
        QFETCH(QString, expected);
        QCOMPARE(Catalogue::instance().lookup(locale, key, parameters), expected);
    }

    // FSI … PDI around the text; controls that do not pair up inside it are dropped so that
    // nothing reaches past the run or ends it early.
    void bidiIsolated_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Decodes the literal's bytes as UTF-8 and yields a QString, the type of both columns.
        const auto u = [](const char* escaped) { return QString::fromUtf8(escaped); };
        // Empty text gets no FSI and PDI, so an empty label remains empty; the second comparison
        // in bidiIsolated() makes the same exception.
        QTest::newRow("empty stays empty") << QString() << QString();
        QTest::newRow("plain") << u("Ayşe") << u("\u2068Ayşe\u2069");
        QTest::newRow("right-to-left letters") << u("שלום") << u("\u2068שלום\u2069");
        QTest::newRow("open override dropped") << u("\u202Eevil") << u("\u2068evil\u2069");
        QTest::newRow("closed override kept") << u("a\u202Eb\u202Cc") << u("\u2068a\u202Eb\u202Cc\u2069");
        // LRE, RLE, LRO and RLO each need a PDF. None follows here, so all four go and only the
        // letters stay.
        QTest::newRow("every embedding kind open")
            << u("\u202Aa\u202Bb\u202Dc\u202Ed") << u("\u2068abcd\u2069");
        QTest::newRow("stray PDF dropped") << u("x\u202Cy") << u("\u2068xy\u2069");
        // Left in place, the PDI would close the surrounding FSI after "x", and the override
        // behind it would then act on text outside the run. Both are dropped.
        QTest::newRow("stray PDI would end the run early") << u("x\u2069\u202Ey") << u("\u2068xy\u2069");
        QTest::newRow("open isolates dropped") << u("\u2066a\u2067b\u2068c") << u("\u2068abc\u2069");
        QTest::newRow("closed isolate kept") << u("\u2067a\u2069b") << u("\u2068\u2067a\u2069b\u2069");
        // The PDF lies inside the isolate that U+2066 opens, so it cannot match the override
        // opened before it. Override and PDF are both dropped, while the isolate and its PDI pair
        // up and stay.
        QTest::newRow("PDF cannot close across an isolate")
            << u("\u202Ea\u2066b\u202Cc\u2069") << u("\u2068a\u2066bc\u2069\u2069");
        // The PDI closes the isolate while the override in it is still open, so just the override
        // is dropped. Of the two final PDIs, one belongs to the isolate and one to the added run.
        QTest::newRow("embedding left open inside a closed isolate")
            << u("\u2067\u202Ea\u2069") << u("\u2068\u2067a\u2069\u2069");
        QTest::newRow("nested and balanced") << u("\u202Ba\u2066b\u202Dc\u202Cd\u2069e\u202C")
                                             << u("\u2068\u202Ba\u2066b\u202Dc\u202Cd\u2069e\u202C\u2069");
        // RLM and LRM open nothing that would need closing, so they pass through untouched.
        QTest::newRow("marks are not controls") << u("\u200Fa\u200E") << u("\u2068\u200Fa\u200E\u2069");
        // Isolation does not escape markup; a caller that shows the result as rich text has to
        // deal with that separately.
        QTest::newRow("markup is only text") << u("<b>x</b>") << u("\u2068<b>x</b>\u2069");
    }
    void bidiIsolated()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(bidi::isolated(text), expected);
        // Isolating twice adds a run, never opens one that does not close.
        QCOMPARE(bidi::isolated(bidi::isolated(text)),
                 text.isEmpty() ? text : QChar(0x2068) + expected + QChar(0x2069));
    }

    void describeApiError_data()
    {
        // A table column of this type depends on the Q_DECLARE_METATYPE for ApiError near the top.
        QTest::addColumn<ApiError>("error");
        QTest::addColumn<QString>("fallbackKey");
        QTest::addColumn<QString>("expected");
        const auto answer = [](int status, const QJsonObject& body) {
            return ApiError::answered(status, body);
        };
        // The code is looked up below "errors.api." with the metadata as parameters:
        // "messages.rate_limited" with retryAfterSeconds 12 gives the same sentence as the
        // placeholder row in lookup_data().
        QTest::newRow("code with metadata wins over fallback")
            << answer(429, {{"code", "messages.rate_limited"},
                            {"metadata", QJsonObject{{"retryAfterSeconds", 12}}}})
            << "chat.sendFailed"
            << "You are sending messages too fast. Try again in 12 seconds.";
        QTest::newRow("unknown code falls to the fallback, not the network text")
            << answer(400, {{"code", "nothing.like.this"}}) << "chat.sendFailed"
            << Catalogue::instance().lookup("en", "chat.sendFailed");
        // With no answer at all the network text takes precedence, even though the caller supplied
        // a more specific fallback key.
        QTest::newRow("no answer is the network text")
            << ApiError::transportFailure() << "chat.sendFailed"
            << Catalogue::instance().lookup("en", "errors.common.network");
        // The service's own "boom" is not shown; without a code the text comes from the fallback
        // key.
        QTest::newRow("answer without code, default fallback")
            << answer(500, {{"message", "boom"}}) << "errors.common.unexpected"
            << "An unexpected error occurred.";
        // A body that is not JSON is still an answer, so this must give the fallback and not the
        // network text.
        QTest::newRow("non-JSON answer")
            << ApiError::answered(502, QJsonValue()) << "errors.common.unexpected"
            << "An unexpected error occurred.";
    }
    void describeApiError()
    {
        QFETCH(ApiError, error);
        QFETCH(QString, fallbackKey);
        QFETCH(QString, expected);
        // The qualified name is required: inside the class the plain name would find this test
        // slot instead of the function under test.
        QCOMPARE(nivola::client::describeApiError("en", error, fallbackKey), expected);
    }

    // The order column holds exactly -1, 0 or 1 and is compared for equality, so compare() must
    // normalise its result and not merely return the right sign.
    void collation_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Character by character "item10" would come first, since "1" sorts before "2"; comparing
        // the digit runs as 2 and 10 reverses that.
        QTest::newRow("digits as numbers") << "en"
                                           << "item2"
                                           << "item10" << -1;
        QTest::newRow("digits as numbers tr") << "tr"
                                              << "kanal 9"
                                              << "kanal 10" << -1;
        QTest::newRow("case ignored") << "en"
                                      << "Genel"
                                      << "genel" << 0;
        QTest::newRow("accents ignored in English") << "en" << QStringLiteral("café") << "cafe" << 0;
        // Turkish places ı before i as separate letters, so "ılık" precedes "İstanbul". The next
        // row has the same two words in the opposite order under English.
        QTest::newRow("dotless i first in Turkish")
            << "tr" << QStringLiteral("ılık") << QStringLiteral("İstanbul") << -1;
        QTest::newRow("dotted i first in English")
            << "en" << QStringLiteral("ılık") << QStringLiteral("İstanbul") << 1;
        // In Turkish ç follows every word starting with c, so "çay" comes after "czz". In English
        // it compares as "cay", and "a" before "z" decides the other way.
        QTest::newRow("ç is its own letter in Turkish") << "tr" << QStringLiteral("çay") << "czz" << 1;
        QTest::newRow("ç is c in English") << "en" << QStringLiteral("çay") << "czz" << -1;
    }
    void collation()
    {
        QFETCH(QString, locale);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(formatting::compare(a, b, locale), order);
        // Swapping the arguments must flip the sign, since a sort needs a consistent order; for
        // equal texts -0 is still 0.
        QCOMPARE(formatting::compare(b, a, locale), -order);
    }

    void lowerCaseFollowsTheLocale()
    {
        QCOMPARE(formatting::toLower(QStringLiteral("İSTANBUL IRMAK"), "tr"),
                 QStringLiteral("istanbul ırmak"));
        QCOMPARE(formatting::toLower(QStringLiteral("ISTANBUL"), "en"), QStringLiteral("istanbul"));
    }

    // The expected texts all describe 21:05 UTC on 5 December 2026. Day and hour are padded in the
    // separate date and time, as in "05" and "09:05 PM", but not in the combined English form.
    void dates_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("dateTime");
        QTest::newRow("en") << "en"
                            << "December 05, 2026"
                            << "09:05 PM"
                            << "Dec 5, 2026, 9:05 PM";
        QTest::newRow("tr") << "tr" << QStringLiteral("05 Aralık 2026") << "21:05"
                            << QStringLiteral("5 Ara 2026 21:05");
    }
    void dates()
    {
        QFETCH(QString, locale);
        const QString iso = QStringLiteral("2026-12-05T21:05:00.000Z");
        // QTEST fetches the expected value itself from the column named in its second argument, so
        // no QFETCH is needed for these three.
        QTEST(formatting::date(iso, locale), "date");
        QTEST(formatting::time(iso, locale), "time");
        QTEST(formatting::dateTime(iso, locale), "dateTime");
        // Text that does not parse as a date is handed back as it came, so callers need no check
        // of their own.
        QCOMPARE(formatting::date(QStringLiteral("not a date"), locale), QStringLiteral("not a date"));
        QCOMPARE(formatting::dateTime(QString(), locale), QString());
    }

    // Ages are in seconds before a fixed moment; a negative one lies in the future.
    void relativeTime_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::newRow("seconds") << qint64(30) << "Just now" << QStringLiteral("Az önce");
        // Forty seconds ahead, as when two clocks differ slightly, must not produce a negative
        // age.
        QTest::newRow("just ahead") << qint64(-40) << "Just now" << QStringLiteral("Az önce");
        QTest::newRow("minutes") << qint64(5 * 60) << "5 minutes ago" << QStringLiteral("5 dakika önce");
        // 61 seconds is cut down to one whole minute, and the English text then needs the
        // singular.
        QTest::newRow("one minute") << qint64(61) << "1 minute ago" << QStringLiteral("1 dakika önce");
        QTest::newRow("hours") << qint64(3 * 3600) << "3 hours ago" << QStringLiteral("3 saat önce");
        QTest::newRow("yesterday") << qint64(26 * 3600) << "yesterday" << QStringLiteral("dün");
        QTest::newRow("days") << qint64(3 * 86400) << "3 days ago" << QStringLiteral("3 gün önce");
        // Ten days before 15 December is 5 December; at that age the text switches from a distance
        // to a short date.
        QTest::newRow("beyond a week") << qint64(10 * 86400) << "Dec 05" << QStringLiteral("05 Ara");
    }
    void relativeTime()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        // The current moment is passed in rather than read from the clock, so the results do not
        // depend on when the test runs.
        const QDateTime now = QDateTime::fromString("2026-12-15T12:00:00Z", Qt::ISODate);
        const QString iso = now.addSecs(-secondsAgo).toString(Qt::ISODateWithMs);
        QCOMPARE(formatting::relativeTime(iso, now, "en"), english);
        QCOMPARE(formatting::relativeTime(iso, now, "tr"), turkish);
        // Unparseable input gives the "Just now" text here, unlike formatting::date(), which
        // returns the input.
        QCOMPARE(formatting::relativeTime(QStringLiteral("garbage"), now, "en"), QStringLiteral("Just now"));
    }

    void viewsFollowTheLanguageLive()
    {
        // Declaration order matters: locals are destroyed in reverse, so the QML object and the
        // engine go before the localizer, settings and storage they use.
        MemoryStorage storage;
        SettingsStore settings(&storage);
        settings.setLocalePreference("en");
        Localizer localizer(&settings, nullptr);
        QQmlEngine engine;
        // Both services are registered before create(), which evaluates the bindings at once.
        registerEngineService(&engine, &settings);
        registerEngineService(&engine, &localizer);
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml\nimport Nivola.Core\nQtObject { property string label: I18n.t(\"common.cancel\")\n"
            "property string count: I18n.t(\"common.membersCount\", {count: 3})\n"
            "property string isolated: Bidi.isolate(\"\u202Ex\") }",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("label").toString(), QStringLiteral("Cancel"));
        QCOMPARE(object->property("count").toString(), QStringLiteral("3 members"));
        QCOMPARE(object->property("isolated").toString(), QStringLiteral("\u2068x\u2069"));

        // The QML object is not created again, so its label can change only if the binding on
        // I18n.t() is evaluated anew when the language changes.
        settings.setLocalePreference("tr");
        QCOMPARE(localizer.locale(), QStringLiteral("tr"));
        QCOMPARE(object->property("label").toString(), Catalogue::instance().lookup("tr", "common.cancel"));
        // Makes sure the two languages really differ for this key; otherwise the comparison above
        // could pass with a label that never changed.
        QVERIFY(object->property("label").toString() != QStringLiteral("Cancel"));
    }

    void dictionariesAreConsistent()
    {
        const Catalogue& catalogue = Catalogue::instance();
        const QStringList english = catalogue.keys("en");
        // A lower bound, so that a dictionary that failed to load cannot pass by leaving the loop
        // nothing to check.
        QVERIFY(english.size() > 300);
        static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
        const auto placeholders = [](const QString& text) {
            QStringList names;
            for (auto it = placeholder.globalMatch(text); it.hasNext();)
                names << it.next().captured(1);
            names.sort();
            return names;
        };
        for (const QString& key : english) {
            // Checked in one direction only: Turkish may hold keys that English lacks, as the
            // "Turkish-only key" row in lookup_data() relies on.
            QVERIFY2(catalogue.contains("tr", key), qPrintable("Turkish lacks " + key));
            QCOMPARE(placeholders(catalogue.lookup("tr", key)), placeholders(catalogue.lookup("en", key)));
        }
    }

    // Every key the client's code asks for exists in Turkish, the fallback dictionary.
    void everyKeyUsedInTheCodeIsInTurkish()
    {
        // Plain literals: moc does not read raw strings with delimiters.
        // Every quoted text shaped like a key of a catalogue namespace counts: keys are passed
        // around before they are looked up (models, validation results, fallbacks).
        static const QRegularExpression keyLiteral(
            QStringLiteral("\"([a-z][A-Za-z]*(?:\\.[A-Za-z0-9_]+)+)\""));
        // The first segments of the Turkish keys, for example "common" from "common.cancel". They
        // separate keys from other dotted literals such as file names.
        QSet<QString> namespaces;
        for (const QString& key : Catalogue::instance().keys("tr"))
            namespaces.insert(key.section('.', 0, 0));
        QStringList missing;
        int uses = 0;
        // NIVOLA_SOURCE_DIR must be defined by the build as a string literal, because it is joined
        // to "/client" at compile time.
        QDirIterator files(QStringLiteral(NIVOLA_SOURCE_DIR "/client"), {"*.qml", "*.cpp", "*.h"},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto it = keyLiteral.globalMatch(text); it.hasNext();) {
                const QString key = it.next().captured(1);
                if (!namespaces.contains(key.section('.', 0, 0)))
                    continue;
                ++uses;
                // Gaps are collected with their file names instead of failing at the first, so one
                // run lists them all.
                if (!Catalogue::instance().contains("tr", key))
                    missing << QFileInfo(file).fileName() + ": " + key;
            }
        }
        // Guards against a wrong directory or pattern, with which nothing would be found and
        // nothing reported missing.
        QVERIFY(uses > 0);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
    }
};

QTEST_MAIN(TestI18n)
#include "tst_i18n.moc"
