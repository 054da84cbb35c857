/*
 * Runs the updates section against a scripted host and reads the result from three places: the
 * toasts, the section's `available()` map and the commands the host received. A table drives the
 * manual check through its outcomes, and a separate case follows a check with an install that
 * fails. Each case builds its own Fixture, so toasts and recorded commands don't carry over from
 * one to the next.
 */
#include "client/core/HostBridge.h"
#include "client/core/i18n/Formatting.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/shell/AppUpdatesSection.h"
#include "tests/support/TestSupport.h"

#include <QJsonObject>
#include <QTest>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// The desktop host's updater commands, answering as each case needs.
class ScriptedHost final : public HostBridge
{
public:
    [[nodiscard]] bool isPresent() const override { return present; }
    QCoro::Task<HostReply> invoke(QString name, QJsonObject) override
    {
        // Recorded before the answer, so a command that fails is still counted.
        commands.append(name);
        // Any name other than the check gets the install reply; the exact names are verified
        // through `commands`.
        co_return name == QLatin1String("check_for_app_update") ? check : install;
    }
    // The handler is dropped, so no host event reaches the section in these cases.
    Subscription subscribe(const QString&, EventHandler) override { return {}; }

    bool present = true;
    HostReply check = HostReply::success();
    HostReply install = HostReply::success();
    QStringList commands;
};

// Joins type and message, as in "error: Update check failed"; an empty string stands for no toast
// at all, since last() must not be called on an empty list.
QString lastToast(const ToastStore& toasts)
{
    return toasts.toasts().isEmpty()
               ? QString()
               : toasts.toasts().last().type + QStringLiteral(": ") + toasts.toasts().last().message;
}

} // namespace

// Lets a HostReply travel through QVariant, which addColumn and QFETCH need; the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(nivola::client::HostReply)

// The updates section of the settings: what a manual check says, and what installing does.
class TestAppUpdatesSection : public QObject
{
    Q_OBJECT
private slots:
    void checkSaysWhatItFound_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<HostReply>("answer");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("available");
        QTest::addColumn<QString>("summary");
        // The success reply is there only to fill the column: without a host no command is sent.
        QTest::newRow("no host") << false << HostReply::success()
                                 << "info: The updater is not configured yet."
                                 << ""
                                 << "";
        QTest::newRow("up to date") << true << HostReply::success()
                                    << "success: You are already using the latest version."
                                    << ""
                                    << "";
        // The toast's message is the section's own text; the host's wording is not part of what is
        // compared.
        QTest::newRow("host failure")
            << true << HostReply::failure("Güncelleme kontrolü zaman aşımına uğradı.")
            << "error: Update check failed"
            << ""
            << "";
        QTest::newRow("release with notes and a date")
            << true
            << HostReply::success(QJsonObject{{"version", "0.2.0"},
                                              {"notes", "  Hızlı düzeltmeler  "},
                                              {"pubDate", "2026-12-01T09:30:00Z"}})
            << "info: v\u20680.2.0\u2069 is ready. You can download and install it now."
            << "0.2.0"
            << "Published on \u2068" + formatting::dateTime("2026-12-01T09:30:00Z", "en") +
                   "\u2069. Hızlı düzeltmeler";
        // A date that can't be parsed is shown as it came, and without notes the summary ends at
        // the full stop.
        QTest::newRow("date that is not a date, no notes")
            << true << HostReply::success(QJsonObject{{"version", "0.2.1"}, {"pubDate", "yakında"}})
            << "info: v\u20680.2.1\u2069 is ready. You can download and install it now."
            << "0.2.1"
            << "Published on \u2068yakında\u2069.";
        QTest::newRow("nothing to say")
            << true << HostReply::success(QJsonObject{{"version", "0.2.2"}})
            << "info: v\u20680.2.2\u2069 is ready. You can download and install it now."
            << "0.2.2"
            << "This release is ready to install.";
    }
    void checkSaysWhatItFound()
    {
        QFETCH(bool, present);
        QFETCH(HostReply, answer);
        QFETCH(QString, toast);
        QFETCH(QString, available);
        QFETCH(QString, summary);
        Fixture f;
        f.host.present = present;
        f.host.check = answer;
        await(f.section.runCheck());
        QCOMPARE(lastToast(f.toasts), toast);
        QCOMPARE(f.section.available().value("version").toString(), available);
        QCOMPARE(f.section.available().value("summary").toString(), summary);
        // Must hold on every row, the failed and hostless ones included.
        QVERIFY(!f.section.checking());
        QCOMPARE(f.host.commands.size(), present ? 1 : 0);
    }

    // Installing says it starts; a failure gives the button back with its toast.
    void aFailedInstallCanBeTriedAgain()
    {
        Fixture f;
        f.host.check = HostReply::success(QJsonObject{{"version", "0.2.0"}});
        f.host.install = HostReply::failure("İmza doğrulanamadı.");
        // The check has to come first: the install reply carries no version, yet the download
        // toast names 0.2.0.
        await(f.section.runCheck());
        auto install = f.section.runInstall();
        // The scripted host answers at once, so the install may already be over when the call
        // returns; either state is accepted.
        QVERIFY(f.section.installing() || install.isReady());
        await(std::move(install));
        // The failure toast is last and the download toast just before it: with the check's toast
        // in front there are three, and 3 - 2 gives index 1.
        QCOMPARE(f.toasts.toasts().at(f.toasts.toasts().size() - 2).message,
                 QStringLiteral("Downloading v\u20680.2.0\u2069. The app will restart after installation."));
        QCOMPARE(lastToast(f.toasts), QStringLiteral("error: Update installation failed"));
        QVERIFY(!f.section.installing());
        QCOMPARE(f.host.commands, (QStringList{"check_for_app_update", "install_app_update"}));
    }

private:
    struct Fixture
    {
        // The expected texts are English, so the locale is fixed rather than taken from the
        // machine.
        Fixture() { settings.setLocalePreference(QStringLiteral("en")); }
        ScriptedHost host;
        ToastStore toasts{static_cast<QObject*>(nullptr)};
        SettingsStore settings{static_cast<QObject*>(nullptr)};
        Localizer localizer{&settings, nullptr};
        // Declared last because it is given the members above: it is built after them and
        // destroyed before them.
        AppUpdatesSection section{host, toasts, localizer, nullptr};
    };
};

QTEST_GUILESS_MAIN(TestAppUpdatesSection)
#include "tst_app_updates_section.moc"
