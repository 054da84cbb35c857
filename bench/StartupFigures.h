#pragma once

// What a startup child reports when its first frame is on screen: the lines bench_startup reads.
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTextStream>

#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace nivola::bench {

// Seconds since boot at which this process started, from /proc/self/stat (field 22).
inline double processStartSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toDouble() / static_cast<double>(sysconf(_SC_CLK_TCK)) : 0;
}

inline double secondsSinceBoot()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline QByteArray statusField(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed();
    }
    return {};
}

inline int itemCount(const QQuickItem* item)
{
    int count = 1;
    for (const QQuickItem* child : item->childItems())
        count += itemCount(child);
    return count;
}

// Shared libraries mapped into the process.
inline int libraryCount()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    QSet<QByteArray> libraries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int path = line.indexOf('/');
        if (path >= 0 && line.contains(".so"))
            libraries.insert(line.mid(path));
    }
    return int(libraries.size());
}

// Also what explains the difference: the items in the window and the libraries loaded.
inline void printStartupFigures(const QQuickWindow& window)
{
    const double elapsed = secondsSinceBoot() - processStartSeconds();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    QTextStream out(stdout);
    out << "first frame: " << QString::number(elapsed * 1000, 'f', 0) << " ms\n";
    out << "cpu: " << QString::number(cpuMs, 'f', 0) << " ms\n";
    // "NNN kB"
    out << "peak rss: " << statusField("VmHWM:") << '\n';
    out << "items: " << itemCount(window.contentItem()) << '\n';
    out << "libraries: " << libraryCount() << '\n';
    out.flush();
}

} // namespace nivola::bench
