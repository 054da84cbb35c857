// The yardstick for the startup benchmark: a minimal Qt Quick window with a sign-in form like
// the application's first screen (a title, two labelled fields, a button and a few lines of
// text). Prints the same figures as the application's child run of bench_startup.
#include "StartupFigures.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

namespace {

const char* const kForm = R"(
import QtQuick
import QtQuick.Controls.Basic

Window {
    width: 1280; height: 800
    visible: true
    color: "#1e1f22"
    Rectangle {
        anchors.centerIn: parent
        width: 460; height: form.height + 48
        radius: 18
        color: "#2b2d31"
        Column {
            id: form
            x: 24; y: 24
            width: parent.width - 48
            spacing: 12
            Text { text: "Welcome back"; color: "#5865f2"; font.pixelSize: 12; font.bold: true }
            Text { text: "Sign in"; color: "white"; font.pixelSize: 26; font.bold: true }
            Text { width: parent.width; wrapMode: Text.Wrap; text: "Use your user name or e-mail address."; color: "#949ba4"; font.pixelSize: 14 }
            Text { text: "User name or e-mail"; color: "#b5bac1"; font.pixelSize: 13 }
            TextField { width: parent.width; height: 42; placeholderText: "name@example.com"; focus: true }
            Text { text: "Password"; color: "#b5bac1"; font.pixelSize: 13 }
            TextField { width: parent.width; height: 42; echoMode: TextInput.Password; placeholderText: "Password" }
            Button { width: parent.width; text: "Sign in" }
            Text { text: "No account yet? Register"; color: "#949ba4"; font.pixelSize: 14 }
        }
    }
}
)";

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(kForm);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    bool reported = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [window, &reported] {
        if (reported)
            return;
        reported = true;
        nivola::bench::printStartupFigures(*window);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    });
    QTimer::singleShot(30'000, &app, [] { QCoreApplication::exit(1); });
    return QGuiApplication::exec();
}
