#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace nivola::test {

// The local service in a child process on a free port of 127.0.0.1, with the test surface on.
class DevService
{
public:
    struct Options
    {
        // Written in part as often as in full ({file}, {":memory:", true}), so not an aggregate.
        Options(QString data = QStringLiteral(":memory:"), bool seedDemo = false,
                QStringList extraArguments = {})
            : data(std::move(data)), seedDemo(seedDemo), extraArguments(std::move(extraArguments))
        {}
        QString data; // or a file that outlives a restart
        bool seedDemo;
        QStringList extraArguments;
    };

    DevService();
    explicit DevService(Options options);
    ~DevService();

    // Starts (again, on the same port) and waits for the listening line; false with a warning
    // when it does not come.
    bool start();
    // SIGTERM, as a desktop session or a script would stop it. Answers the exit code.
    int stop();

    [[nodiscard]] const QString& origin() const { return m_origin; }
    [[nodiscard]] QString api(const QString& path) const { return m_origin + QStringLiteral("/api") + path; }
    [[nodiscard]] QString url(const QString& path) const { return m_origin + path; }

private:
    Options m_options;
    std::unique_ptr<QProcess> m_process;
    QString m_origin;
    int m_port = 0;
};

} // namespace nivola::test
