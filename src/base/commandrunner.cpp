#include "commandrunner.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace tavlo {

QString decodeStrictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

QByteArray tailAtLineStart(const QByteArray &bytes, qsizetype most)
{
    if (bytes.size() <= most)
        return bytes;
    qsizetype from = bytes.size() - most;
    if (bytes[from - 1] != '\n') {
        const qsizetype lineStart = bytes.indexOf('\n', from);
        if (lineStart >= 0 && lineStart + 1 < bytes.size()) {
            from = lineStart + 1;
        } else {
            // One line longer than the bound: its end, from a character's first byte.
            while (from < bytes.size() && (uchar(bytes[from]) & 0xC0) == 0x80)
                ++from;
        }
    }
    return bytes.sliced(from);
}

void endWithParentFromChild()
{
#ifdef Q_OS_LINUX
    // A child still running when the application dies, even by SIGKILL, is ended with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

void endWithParent(QProcess &process)
{
    process.setChildProcessModifier(endWithParentFromChild);
}

Command::Command(const QString &path, const QStringList &args, const std::optional<QProcessEnvironment> &env,
                 std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_limit(new QTimer(this))
{
    // A file path, never a name to look up along PATH.
    m_process->setProgram(path.contains(u'/') ? path : u"./" + path);
    m_process->setArguments(args);
    if (env)
        m_process->setProcessEnvironment(*env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setInputChannelMode(QProcess::ForwardedInputChannel);
    endWithParent(*m_process);

    connect(m_process, &QProcess::readyRead, this, &Command::readOutput);
    connect(m_process, &QProcess::finished, this, [this] {
        // For a child ended by a signal, exitCode() is the signal's number.
        finish({m_process->exitCode(), output()});
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish({kCannotStartStatus, m_process->program() + u": " + m_process->errorString()});
    });
    m_limit->setSingleShot(true);
    m_limit->setInterval(limit);
    connect(m_limit, &QTimer::timeout, this, [this] { finish({kTimedOutStatus, output(), true}); });
}

Command::~Command()
{
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        // Reaps a child that SIGKILL has already ended; it cannot block for long.
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void Command::start()
{
    if (m_limit->interval() > 0)
        m_limit->start();
    m_process->start(QIODevice::ReadOnly);
}

void Command::readOutput()
{
    m_output += m_process->readAll();
    // Trimmed now and then, not at every read: the cost stays proportional to the output.
    if (m_output.size() > 2 * kKeptOutput)
        m_output = tailAtLineStart(m_output, kKeptOutput);
}

QString Command::output()
{
    readOutput();
    return decodeStrictUtf8(tailAtLineStart(m_output, kKeptOutput));
}

void Command::finish(CommandResult result)
{
    if (m_done)
        return;
    m_done = true;
    m_limit->stop();
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning)
        m_process->kill();
    Q_EMIT finished(result);
}

Command *runCommand(const QString &path, const QStringList &args, const std::optional<QProcessEnvironment> &env,
                    std::chrono::milliseconds limit, QObject *context, std::function<void(const CommandResult &)> done)
{
    auto *command = new Command(path, args, env, limit, context);
    QObject::connect(command, &Command::finished, context, [command, done = std::move(done)](const CommandResult &r) {
        command->deleteLater();
        done(r);
    });
    command->start();
    return command;
}

std::optional<QJsonObject> parseLine(const QString &text)
{
    // Walk back over the pieces between splitting line feeds; a CR LF pair does not split.
    const auto splitsAt = [&text](qsizetype i) { return text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'); };
    qsizetype end = text.size();
    while (end > 0) {
        qsizetype start = end;
        while (start > 0 && !splitsAt(start - 1))
            --start;
        if (start < end) {
            QJsonParseError error;
            const QJsonDocument doc =
                QJsonDocument::fromJson(QStringView(text).sliced(start, end - start).toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                return std::nullopt;
            return doc.object();
        }
        end = start - 1;
    }
    return std::nullopt;
}

} // namespace tavlo
