#include "base/hostprotocol.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <utility>

namespace tavlo {

namespace {

QByteArray line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject runObject(const RunStatus &run)
{
    QJsonObject object{{u"name"_qs, run.name}};
    if (run.progress) {
        object.insert(u"done"_qs, run.progress->done);
        object.insert(u"total"_qs, run.progress->total);
    }
    return object;
}

QString endKindName(RunEnd::Kind kind)
{
    switch (kind) {
    case RunEnd::Passed:
        return QStringLiteral("passed");
    case RunEnd::Failed:
        return QStringLiteral("failed");
    case RunEnd::Stopped:
        return QStringLiteral("stopped");
    case RunEnd::Ended:
        return QStringLiteral("ended");
    case RunEnd::StudioStopped:
        return QStringLiteral("studioStopped");
    }
    return {};
}

QJsonObject endObject(const RunEnd &end)
{
    QJsonObject object{{u"result"_qs, endKindName(end.kind)}, {u"name"_qs, end.name}};
    if (end.passed)
        object.insert(u"passed"_qs, *end.passed);
    if (end.failed)
        object.insert(u"failed"_qs, *end.failed);
    return object;
}

struct CommandName
{
    const char16_t *name;
    HostCommand::Kind kind;
};
constexpr CommandName kCommands[] = {
    {u"token", HostCommand::Token}, {u"restart", HostCommand::Restart}, {u"usePrevious", HostCommand::UsePrevious},
    {u"check", HostCommand::Check}, {u"start", HostCommand::Start},     {u"stop", HostCommand::Stop},
    {u"quit", HostCommand::Quit},
};

std::optional<RunStatus> runOf(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    RunStatus run{.state = RunState::Active, .name = object.value(u"name").toString()};
    const int done = object.value(u"done").toInt(-1), total = object.value(u"total").toInt(-1);
    if (total > 0 && done >= 0 && done <= total)
        run.progress = RunProgress{done, total};
    return run;
}

RunEnd endOf(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    RunEnd end{.name = object.value(u"name").toString()};
    const QString result = object.value(u"result").toString();
    for (RunEnd::Kind kind : {RunEnd::Passed, RunEnd::Failed, RunEnd::Stopped, RunEnd::Ended, RunEnd::StudioStopped}) {
        if (endKindName(kind) == result)
            end.kind = kind;
    }
    if (object.value(u"passed").isDouble())
        end.passed = object.value(u"passed").toInt();
    if (object.value(u"failed").isDouble())
        end.failed = object.value(u"failed").toInt();
    return end;
}

struct KindName
{
    CheckFound::Kind kind;
    const char16_t *name;
};
constexpr KindName kKinds[] = {
    {CheckFound::Staged, u"staged"},
    {CheckFound::UpToDate, u"upToDate"},
    {CheckFound::Unauthorized, u"unauthorized"},
    {CheckFound::NeedsNewApp, u"needsNewApp"},
    {CheckFound::Rejected, u"rejected"},
    {CheckFound::Error, u"error"},
    {CheckFound::NoToken, u"noToken"},
};

QJsonObject foundObject(const CheckFound &found)
{
    QJsonObject object{{u"kind"_qs, checkKindName(found.kind)}};
    const std::pair<const char16_t *, const QString &> texts[] = {
        {u"version", found.version}, {u"reason", found.reason}, {u"cause", found.cause}, {u"needs", found.needs}};
    for (const auto &[key, text] : texts) {
        if (!text.isEmpty())
            object.insert(QString::fromUtf16(key), text);
    }
    return object;
}

CheckFound foundOf(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    return {checkKindOf(object.value(u"kind").toString()), object.value(u"version").toString(),
            object.value(u"reason").toString(), object.value(u"cause").toString(), object.value(u"needs").toString()};
}

struct FailureName
{
    StudioFailure::Kind kind;
    const char16_t *name;
};
constexpr FailureName kFailures[] = {
    {StudioFailure::EndedWithError, u"endedWithError"}, {StudioFailure::CouldNotStart, u"couldNotStart"},
    {StudioFailure::NodeUnusable, u"nodeUnusable"},     {StudioFailure::NoSimulatorTools, u"noSimulatorTools"},
    {StudioFailure::PoolNotSetUp, u"poolNotSetUp"},     {StudioFailure::NoResources, u"noResources"},
};

constexpr std::pair<HostRefusal, const char16_t *> kRefusals[] = {
    {HostRefusal::NoEarlierVersion, u"noEarlierVersion"},
    {HostRefusal::Ending, u"ending"},
};

} // namespace

QString refusalName(HostRefusal refusal)
{
    for (const auto &[known, name] : kRefusals) {
        if (known == refusal)
            return QString::fromUtf16(name);
    }
    return {};
}

HostRefusal refusalOf(const QString &name)
{
    for (const auto &[known, knownName] : kRefusals) {
        if (name == QStringView(knownName))
            return known;
    }
    return HostRefusal::None;
}

QString checkKindName(CheckFound::Kind kind)
{
    for (const KindName &known : kKinds) {
        if (known.kind == kind)
            return QString::fromUtf16(known.name);
    }
    return {};
}

CheckFound::Kind checkKindOf(const QString &name)
{
    for (const KindName &known : kKinds) {
        if (name == QStringView(known.name))
            return known.kind;
    }
    return CheckFound::None;
}

QString failureKindName(StudioFailure::Kind kind)
{
    for (const FailureName &known : kFailures) {
        if (known.kind == kind)
            return QString::fromUtf16(known.name);
    }
    return {};
}

StudioFailure::Kind failureKindOf(const QString &name)
{
    for (const FailureName &known : kFailures) {
        if (name == QStringView(known.name))
            return known.kind;
    }
    return StudioFailure::None;
}

QString tokenFingerprint(const QString &token)
{
    if (token.isEmpty())
        return {};
    // Enough to tell two tokens apart, far too little to find one by.
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray("tavlo-invite-token\n" + token.toUtf8()), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.left(4).toHex());
}

QString studioStateName(StudioState state)
{
    switch (state) {
    case StudioState::Starting:
        return QStringLiteral("starting");
    case StudioState::Running:
        return QStringLiteral("running");
    case StudioState::Failed:
        return QStringLiteral("failed");
    case StudioState::Stopped:
        return QStringLiteral("stopped");
    }
    return {};
}

QByteArray stateLine(const HostState &state)
{
    QJsonObject object{
        {u"type"_qs, u"state"_qs},
        {u"protocol"_qs, kHostProtocol},
        {u"hostVersion"_qs, QStringLiteral(TAVLO_VERSION)},
        {u"state"_qs, studioStateName(state.state)},
        {u"version"_qs, state.version},
        {u"builtin"_qs, state.builtin},
    };
    if (state.state == StudioState::Running) {
        object.insert(u"port"_qs, state.port);
        object.insert(u"pid"_qs, state.pid);
    }
    if (!state.why.isEmpty())
        object.insert(u"why"_qs, state.why);
    if (state.failure.kind != StudioFailure::None) {
        QJsonObject failure{{u"kind"_qs, failureKindName(state.failure.kind)}};
        if (!state.failure.detail.isEmpty())
            failure.insert(u"detail"_qs, state.failure.detail);
        object.insert(u"failure"_qs, failure);
    }
    if (state.run)
        object.insert(u"run"_qs, runObject(*state.run));
    if (state.lastRun)
        object.insert(u"lastRun"_qs, endObject(*state.lastRun));
    if (!state.lastSupervisor.isEmpty())
        object.insert(u"lastSupervisor"_qs, state.lastSupervisor);
    if (state.supervisorPid)
        object.insert(u"supervisorPid"_qs, state.supervisorPid);
    QJsonObject update{{u"ready"_qs, state.updateReady}, {u"note"_qs, state.updateNote}};
    if (state.updateFound.kind != CheckFound::None)
        update.insert(u"found"_qs, foundObject(state.updateFound));
    object.insert(u"update"_qs, update);
    if (state.lastCheck.kind != CheckFound::None)
        object.insert(u"lastCheck"_qs, foundObject(state.lastCheck));
    object.insert(u"token"_qs, QJsonObject{{u"studio"_qs, state.studioToken}});
    if (!state.system.isEmpty())
        object.insert(u"system"_qs, state.system);
    return line(object);
}

QByteArray runLine(const std::optional<RunStatus> &run)
{
    QJsonObject object{{u"type"_qs, u"run"_qs}};
    if (run)
        object.insert(u"run"_qs, runObject(*run));
    return line(object);
}

QByteArray runEndedLine(const RunEnd &end)
{
    return line({{u"type"_qs, u"runEnded"_qs}, {u"end"_qs, endObject(end)}});
}

QByteArray updateLine(bool ready, const QString &note, const CheckFound &found)
{
    QJsonObject object{{u"type"_qs, u"update"_qs}, {u"ready"_qs, ready}, {u"note"_qs, note}};
    if (found.kind != CheckFound::None)
        object.insert(u"found"_qs, foundObject(found));
    return line(object);
}

QByteArray checkedLine(const CheckFound &found)
{
    return line({{u"type"_qs, u"checked"_qs}, {u"found"_qs, foundObject(found)}});
}

QByteArray beatLine()
{
    return line({{u"type"_qs, u"beat"_qs}});
}

QByteArray tokenLine(bool kept, const QString &where)
{
    return line({{u"type"_qs, u"token"_qs}, {u"kept"_qs, kept}, {u"where"_qs, where}});
}

QByteArray errorLine(const QString &message, HostRefusal refusal)
{
    QJsonObject object{{u"type"_qs, u"error"_qs}, {u"error"_qs, message}};
    if (refusal != HostRefusal::None)
        object.insert(u"kind"_qs, refusalName(refusal));
    return line(object);
}

QByteArray endingLine(const QString &why)
{
    return line({{u"type"_qs, u"ending"_qs}, {u"why"_qs, why}});
}

std::variant<HostCommand, QString> parseHostCommand(QByteArrayView text)
{
    if (text.size() > kMaxHostLine)
        return u"the line is longer than "_qs + QString::number(kMaxHostLine / 1024) + u" KiB"_qs;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("not a JSON object");
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(u"cmd");
    if (!name.isString())
        return QStringLiteral("no \"cmd\"");
    for (const CommandName &known : kCommands) {
        if (name.toString() != QStringView(known.name))
            continue;
        HostCommand command{known.kind};
        if (known.kind == HostCommand::Token) {
            const QJsonValue token = object.value(u"token");
            if (!token.isString())
                return QStringLiteral("\"token\" needs a \"token\" text");
            command.token = token.toString().trimmed();
            // One line of printable text: nothing that could change what the studio's
            // environment or the keyring holds beside it.
            for (QChar c : command.token) {
                if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                    return QStringLiteral("the token holds a control character");
            }
            command.now = object.value(u"now").toBool();
        }
        return command;
    }
    // The name is not echoed: a mistyped line may hold a secret.
    return QStringLiteral("unknown command");
}

QByteArray commandLine(const HostCommand &command)
{
    for (const CommandName &known : kCommands) {
        if (known.kind != command.kind)
            continue;
        QJsonObject object{{u"cmd"_qs, QString::fromUtf16(known.name)}};
        if (command.kind == HostCommand::Token) {
            object.insert(u"token"_qs, command.token);
            if (command.now)
                object.insert(u"now"_qs, true);
        }
        return line(object);
    }
    return {};
}

std::variant<HostEvent, QString> parseHostEvent(QByteArrayView text)
{
    if (text.size() > kMaxHostLine)
        return QStringLiteral("the line is too long");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("not a JSON object");
    const QJsonObject object = document.object();
    const QString type = object.value(u"type").toString();
    HostEvent event;
    if (type == u"state") {
        event.kind = HostEvent::State;
        event.protocol = object.value(u"protocol").toInt();
        event.hostVersion = object.value(u"hostVersion").toString();
        const QString name = object.value(u"state").toString();
        bool known = false;
        for (StudioState state :
             {StudioState::Starting, StudioState::Running, StudioState::Failed, StudioState::Stopped}) {
            if (studioStateName(state) == name) {
                event.state.state = state;
                known = true;
            }
        }
        if (!known)
            return QStringLiteral("an unknown studio state");
        event.state.version = object.value(u"version").toString();
        event.state.builtin = object.value(u"builtin").toBool();
        event.state.port = object.value(u"port").toInt();
        event.state.pid = object.value(u"pid").toInteger();
        if (event.state.state == StudioState::Running && (event.state.port <= 0 || event.state.port > 65535))
            return QStringLiteral("a running studio without a port");
        event.state.why = object.value(u"why").toString();
        const QJsonObject failure = object.value(u"failure").toObject();
        event.state.failure = {failureKindOf(failure.value(u"kind").toString()), failure.value(u"detail").toString()};
        if (event.state.failure.kind == StudioFailure::None)
            event.state.failure.detail.clear();
        event.state.run = runOf(object.value(u"run"));
        if (object.value(u"lastRun").isObject())
            event.state.lastRun = endOf(object.value(u"lastRun"));
        event.state.lastSupervisor = object.value(u"lastSupervisor").toString();
        event.state.supervisorPid = object.value(u"supervisorPid").toInteger();
        const QJsonObject update = object.value(u"update").toObject();
        event.state.updateReady = update.value(u"ready").toBool();
        event.state.updateNote = update.value(u"note").toString();
        event.state.updateFound = foundOf(update.value(u"found"));
        event.state.lastCheck = foundOf(object.value(u"lastCheck"));
        event.state.studioToken = object.value(u"token").toObject().value(u"studio").toString();
        event.state.system = object.value(u"system").toString();
    } else if (type == u"run") {
        event.kind = HostEvent::Run;
        event.run = runOf(object.value(u"run"));
    } else if (type == u"runEnded") {
        event.kind = HostEvent::RunEnded;
        event.end = endOf(object.value(u"end"));
    } else if (type == u"update") {
        event.kind = HostEvent::Update;
        event.ready = object.value(u"ready").toBool();
        event.text = object.value(u"note").toString();
        event.found = foundOf(object.value(u"found"));
    } else if (type == u"checked") {
        event.kind = HostEvent::Checked;
        event.found = foundOf(object.value(u"found"));
    } else if (type == u"token") {
        event.kind = HostEvent::Token;
        event.ready = object.value(u"kept").toBool();
        event.text = object.value(u"where").toString();
    } else if (type == u"error") {
        event.kind = HostEvent::Error;
        event.text = object.value(u"error").toString();
        event.refusal = refusalOf(object.value(u"kind").toString());
    } else if (type == u"ending") {
        event.kind = HostEvent::Ending;
        event.text = object.value(u"why").toString();
    } else if (type == u"beat") {
        event.kind = HostEvent::Beat;
    }
    return event;
}

QList<LineSplitter::Line> LineSplitter::feed(QByteArrayView bytes)
{
    QList<Line> lines;
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView piece = end < 0 ? bytes : bytes.first(end);
        if (!m_discarding) {
            if (m_partial.size() + piece.size() > m_max) {
                m_discarding = true;
                m_partial.clear();
                m_partial.squeeze();
            } else {
                m_partial.append(piece);
            }
        }
        if (end < 0)
            break;
        if (m_discarding)
            lines.append({{}, true});
        else
            lines.append({std::exchange(m_partial, {}), false});
        m_discarding = false;
        bytes = bytes.sliced(end + 1);
    }
    return lines;
}

} // namespace tavlo
