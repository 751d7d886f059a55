#include "commandrunner.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStringDecoder>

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

void prepareCommand(QProcess &process, const QString &path, const QStringList &args,
                    const std::optional<QProcessEnvironment> &env)
{
    // A file path, never a name to look up along PATH.
    process.setProgram(path.contains(u'/') ? path : u"./" + path);
    process.setArguments(args);
    if (env)
        process.setProcessEnvironment(*env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    endWithParent(process);
}

void endWithParent(QProcess &process)
{
#ifdef Q_OS_LINUX
    // A command still running when the application dies, even by SIGKILL, is ended with it.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#else
    Q_UNUSED(process);
#endif
}

CommandResult cannotStart(const QString &path, const QString &reason)
{
    return {kCannotStartStatus, path + u": " + reason};
}

CommandResult commandResult(QProcess &process)
{
    if (process.error() == QProcess::FailedToStart)
        return cannotStart(process.program(), process.errorString());
    // For a child ended by a signal, exitCode() is the signal's number.
    return {process.exitCode(), decodeStrictUtf8(process.readAll())};
}

CommandResult run(const QString &path, const QStringList &args, const std::optional<QProcessEnvironment> &env)
{
    QProcess process;
    prepareCommand(process, path, args, env);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return commandResult(process);
    process.waitForFinished(-1);
    return commandResult(process);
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
