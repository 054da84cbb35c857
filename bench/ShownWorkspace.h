// For the benchmarks that drive the workspace on screen: a signed-in client in its window, and
// what they measure of the GUI thread (how long it was busy at a stretch, frame gaps while a list
// scrolls).
#pragma once

#include "client/core/MemoryStorage.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/shell/ClientRuntime.h"
#include "tests/support/DevService.h"
#include "tests/support/Views.h"

#include <QUuid>

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace nivola::bench {

// A client of the local service drawing into a 1280×800 window; sign it in with
// `await(client.runtime.session()->setAuth(auth))`.
struct ShownWorkspace
{
    explicit ShownWorkspace(const nivola::test::DevService& service)
        : credentials(QStringLiteral("com.brennic.nivola.bench.") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces)),
          runtime(nivola::client::ClientEnvironment{nivola::client::ClientConfig(service.origin(),
                                                                                 service.origin()),
                                                    nullptr, &local, nullptr, &credentials},
                  &window)
    {
        window.resize(1280, 800);
        window.show();
    }

    QQuickWindow window;
    nivola::client::MemoryStorage local;
    nivola::client::SecretServiceCredentialStore credentials;
    nivola::client::ClientRuntime runtime;
};

// The longest gap between ticks of a 2 ms timer: how long the GUI thread was busy at a stretch.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Scrolls a list from top to bottom, one step per rendered frame; answers the longest frame gap.
inline qint64 scrollThrough(QQuickWindow& window, QQuickItem* list, qreal step)
{
    QElapsedTimer gap;
    qint64 longest = 0;
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, list, [&] {
        if (frames++ > 0)
            longest = std::max(longest, gap.restart());
        else
            gap.start();
    });
    list->setProperty("contentY", 0);
    nivola::test::frameDrawn(window);
    for (;;) {
        const qreal bottom = list->property("contentHeight").toReal() - list->height();
        const qreal y = list->property("contentY").toReal();
        if (y >= bottom - 1)
            break;
        list->setProperty("contentY", std::min(bottom, y + step));
        window.requestUpdate();
        const int before = frames;
        if (!QTest::qWaitFor([&] { return frames > before; }, 1000))
            break; // nothing renders any more
    }
    QObject::disconnect(&window, &QQuickWindow::frameSwapped, list, nullptr);
    return longest;
}

} // namespace nivola::bench
