/*
 * Runs the service as a child process: start() launches it and reads its standard output until a
 * line gives the origin, which the URL helpers build on. stop() ends the process and clears the
 * origin but not the port, which the next launch passes on. Both start() and the destructor go
 * through stop() first, so one object never owns two processes.
 */
#include "DevService.h"

#include "Waits.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

namespace nivola::test {

DevService::DevService() : DevService(Options{}) {}

DevService::DevService(Options options) : m_options(std::move(options)) {}

DevService::~DevService()
{
    stop();
}

bool DevService::start()
{
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // A restart keeps the port, so clients that knew the service find it again.
    QStringList arguments{QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--data"),
                          m_options.data, QStringLiteral("--test-hooks")};
    if (m_options.seedDemo)
        arguments << QStringLiteral("--seed") << QStringLiteral("demo");
    arguments << m_options.extraArguments;
    m_process->start(QStringLiteral(NIVOLA_DEVSERVICE_PATH), arguments);

    static const QRegularExpression listening(QStringLiteral("^listening (http://\\S+)$"),
                                              QRegularExpression::MultilineOption);
    QByteArray output;
    // A loaded machine or a sanitizer build starts it slowly; the factor stretches the wait.
    QDeadlineTimer deadline(scaledTimeout(15000));
    // Ends early when the process exits, so a failed launch does not use up the whole wait.
    while (!deadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
        m_process->waitForReadyRead(100);
        output += m_process->readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_origin = match.captured(1);
            m_port = QUrl(m_origin).port();
            return true;
        }
    }
    qWarning("devservice did not start: %s %s", output.constData(),
             m_process->readAllStandardError().constData());
    // The process object is kept here; the next stop() ends and frees it.
    return false;
}

int DevService::stop()
{
    if (!m_process)
        return -1;
    // Stays -1 when the process crashed or had to be killed, as there is no exit code of its own
    // then.
    int code = -1;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(scaledTimeout(10000))) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }
    if (m_process->exitStatus() == QProcess::NormalExit)
        code = m_process->exitCode();
    m_process.reset();
    m_origin.clear();
    return code;
}

} // namespace nivola::test
