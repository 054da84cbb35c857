#pragma once

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtCore/qtestsupport_core.h>

#include <memory>

namespace nivola::test {

// Searches the visual tree by object name: items made by repeaters and loaders need not be
// QObject children of the window's items.
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

inline bool isShown(QQuickWindow& window, const char* name)
{
    QQuickItem* item = findItem(window.contentItem(), QString::fromLatin1(name));
    return item && item->isVisible();
}

// Saves what the window shows as <directory>/<name>.png.
inline bool saveScreenshot(QQuickWindow& window, const QString& directory, const QString& name)
{
    QDir().mkpath(directory);
    const QImage image = window.grabWindow();
    return !image.isNull() && image.save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Waits for a frame the window draws after this call: pending polishes and layouts are done by
// then, and what it shows is what a screenshot grabs.
inline bool frameDrawn(QQuickWindow& window, int timeoutMs = 5000)
{
    // Without QSignalSpy, so that the benchmarks can use it without the test library.
    const auto swapped = std::make_shared<bool>(false);
    const QMetaObject::Connection connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [swapped] { *swapped = true; });
    window.update();
    const bool drawn = QTest::qWaitFor([&swapped] { return *swapped; }, timeoutMs);
    QObject::disconnect(connection);
    return drawn;
}

} // namespace nivola::test
