#pragma once

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtCore/qtestsupport_core.h>
#include <QtTest/qtestcase.h>
#include <QtTest/qtestmouse.h>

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

inline QQuickItem* item(QQuickWindow& window, const QString& name)
{
    return findItem(window.contentItem(), name);
}

inline bool shown(QQuickWindow& window, const QString& name)
{
    QQuickItem* found = item(window, name);
    return found && found->isVisible();
}

// A click in the middle of the item, as the pointer gives it.
inline void click(QQuickWindow& window, QQuickItem* target, Qt::MouseButton button = Qt::LeftButton)
{
    QVERIFY(target);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window, button, {}, centre.toPoint());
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
