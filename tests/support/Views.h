#pragma once

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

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
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.update();
    return QTest::qWaitFor([&swapped] { return !swapped.isEmpty(); }, timeoutMs);
}

} // namespace nivola::test
