#include "support/sshhost.h"

#include "support/studiofixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace tavlo::test {

namespace {

bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return !permissions || file.setPermissions(permissions);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20'000) && process.exitCode() == 0;
}

bool makeKey(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + u".pub");
    return run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", "tavlo-test", "-f", path});
}

// The sanitizer build's host program runs with the options the tests run with.
QByteArray sanitizerOptions()
{
    QByteArray options;
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name))
            options += QByteArray(" ") + name + '=' + qgetenv(name);
    }
    return options;
}

} // namespace

QString SshHost::hostBinary()
{
    const QString named = qEnvironmentVariable("TAVLO_TEST_HOST_BINARY");
    return named.isEmpty() ? QStringLiteral(TAVLO_HOST_BINARY) : named;
}

SshHost::SshHost()
    : m_res(std::make_unique<FixtureResources>())
{
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
    QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    makeKey(path(QStringLiteral("host_ed25519")));
    makeKey(path(QStringLiteral("other_host_ed25519")));
    makeKey(path(QStringLiteral("client_ed25519")));
    QFile::copy(path(QStringLiteral("client_ed25519.pub")), path(QStringLiteral("authorized_keys")));
    // The host program, found on the host's PATH by its plain name.
    QFile::link(hostBinary(), path(QStringLiteral("bin/tavlo-studio-host")));
    m_port = freePort();
    const QByteArray user = qgetenv("USER").isEmpty() ? QByteArray(getlogin() ? getlogin() : "root") : qgetenv("USER");
    const QString sshd = QStandardPaths::findExecutable(QStringLiteral("sshd"), {"/usr/sbin", "/usr/local/sbin"});
    const QByteArray hostPath = (path(QStringLiteral("bin")) + u":/usr/local/bin:/usr/bin:/bin").toUtf8();
    const auto file = [this](const char *name) { return path(QString::fromLatin1(name)).toUtf8(); };
    m_user = user;
    m_hostKeyName = "[127.0.0.1]:" + QByteArray::number(m_port);
    const QByteArrayList sshdConfig{
        "Port " + QByteArray::number(m_port),
        "ListenAddress 127.0.0.1",
        "HostKey " + file("host_ed25519"),
        "PidFile " + file("sshd.pid"),
        "AuthorizedKeysFile " + file("authorized_keys"),
        "StrictModes no",
        "UsePAM no",
        "PasswordAuthentication no",
        "KbdInteractiveAuthentication no",
        "PubkeyAuthentication yes",
        "PermitRootLogin prohibit-password",
        "AllowTcpForwarding yes",
        "X11Forwarding yes",
        "PrintMotd no",
        "LogLevel INFO",
        "SetEnv PATH=" + hostPath + " HOME=" + QFile::encodeName(QDir::homePath())
            + " XDG_RUNTIME_DIR=" + file("runtime") + " TMPDIR=" + file("runtime")
            + " TAVLO_RESOURCES=" + m_res->res().toUtf8() + " FIXTURE_SERVER_FILE=" + file("studio.json")
            + " TAVLO_TEST_HOME=" + QFile::encodeName(QDir::homePath()) + sanitizerOptions(),
    };
    writeFile(path(QStringLiteral("sshd_config")), sshdConfig.join('\n') + '\n');
    m_sshConfig = {
        "Host testhost",
        "  HostName 127.0.0.1",
        "  Port " + QByteArray::number(m_port),
        "  User " + user,
        "  IdentityFile " + file("client_ed25519"),
        "  IdentitiesOnly yes",
        "  UserKnownHostsFile " + knownHostsFile().toUtf8(),
        "  GlobalKnownHostsFile /dev/null",
        "  LogLevel ERROR",
    };
    writeSshConfig();
    writeFile(path(QStringLiteral("bin/ssh")),
              "#!/bin/sh\nexec /usr/bin/ssh -F " + path(QStringLiteral("ssh_config")).toUtf8() + " \"$@\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_sshd.setProgram(sshd);
    m_sshd.setArguments({"-D", "-E", path(QStringLiteral("sshd.log")), "-f", path(QStringLiteral("sshd_config"))});
    m_sshd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    knowHostKey(KnownKey::Right);
    setStudioBehaviour({});
    // The window's ssh is the wrapper.
    m_oldPath = qEnvironmentVariable("PATH");
    setEnv("PATH", path(QStringLiteral("bin")) + u':' + m_oldPath);
}

SshHost::~SshHost()
{
    stop();
    if (m_jumpSshd.state() != QProcess::NotRunning) {
        m_jumpSshd.terminate();
        if (!m_jumpSshd.waitForFinished(5'000))
            m_jumpSshd.kill();
        m_jumpSshd.waitForFinished(2'000);
    }
    setEnv("PATH", m_oldPath);
}

bool SshHost::start()
{
    // sshd run as root wants its privilege separation folder, which only its package's service makes.
    if (geteuid() == 0)
        QDir().mkpath(QStringLiteral("/run/sshd"));
    m_sshd.start();
    if (!m_sshd.waitForStarted(10'000))
        return false;
    return QTest::qWaitFor(
               [this] {
                   QTcpSocket probe;
                   probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
                   return probe.waitForConnected(200) || m_sshd.state() == QProcess::NotRunning;
               },
               10'000)
        && m_sshd.state() == QProcess::Running;
}

void SshHost::stop()
{
    if (m_sshd.state() == QProcess::NotRunning)
        return;
    m_sshd.terminate();
    if (!m_sshd.waitForFinished(5'000))
        m_sshd.kill();
    m_sshd.waitForFinished(2'000);
}

void SshHost::setSshdOption(const QByteArray &keyword, const QByteArray &value)
{
    const QString config = path(QStringLiteral("sshd_config"));
    QFile file(config);
    QByteArrayList lines = file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QByteArrayList();
    file.close();
    // sshd takes an option's first value: the line is replaced where it is.
    lines.removeIf([&](const QByteArray &line) { return line.startsWith(QByteArray(keyword + ' ')); });
    lines.prepend(keyword + ' ' + value);
    writeFile(config, lines.join('\n'));
}

void SshHost::writeSshConfig()
{
    writeFile(path(QStringLiteral("ssh_config")), m_sshConfig.join('\n') + '\n');
}

void SshHost::addSshConfig(const QByteArray &lines)
{
    // ssh takes the first value it reads for an option: the added lines come first.
    qsizetype at = 1;
    for (const QByteArray &line : lines.split('\n'))
        m_sshConfig.insert(at++, "  " + line.trimmed());
    writeSshConfig();
}

bool SshHost::startJumpHost(Road road)
{
    makeKey(path(QStringLiteral("jump_ed25519")));
    m_jumpPort = freePort();
    const QByteArrayList config{
        "Port " + QByteArray::number(m_jumpPort),
        "ListenAddress 127.0.0.1",
        "HostKey " + path(QStringLiteral("jump_ed25519")).toUtf8(),
        "PidFile " + path(QStringLiteral("jump.pid")).toUtf8(),
        "AuthorizedKeysFile " + path(QStringLiteral("authorized_keys")).toUtf8(),
        "StrictModes no",
        "UsePAM no",
        "PasswordAuthentication no",
        "KbdInteractiveAuthentication no",
        "PermitRootLogin prohibit-password",
        "AllowTcpForwarding yes",
        "LogLevel INFO",
    };
    writeFile(path(QStringLiteral("jump_config")), config.join('\n') + '\n');
    if (road == Road::ProxyJump) {
        // ssh runs its own `ssh -W` to the jump host, which connects to the host's address.
        addSshConfig("ProxyJump jumphost");
    } else {
        // The host is named as only the jump host can reach it; its key is known under that name.
        m_hostKeyName = "[inner.test]:" + QByteArray::number(m_port);
        addSshConfig("HostName inner.test\nProxyCommand ssh -W 127.0.0.1:%p jumphost");
    }
    m_sshConfig << "Host jumphost"
                << "  HostName 127.0.0.1"
                << "  Port " + QByteArray::number(m_jumpPort) << "  User " + m_user
                << "  IdentityFile " + path(QStringLiteral("client_ed25519")).toUtf8() << "  IdentitiesOnly yes"
                << "  UserKnownHostsFile " + knownHostsFile().toUtf8() << "  GlobalKnownHostsFile /dev/null"
                << "  LogLevel ERROR";
    writeSshConfig();
    knowHostKey(KnownKey::Right);
    m_jumpSshd.setProgram(m_sshd.program());
    m_jumpSshd.setArguments({"-D", "-E", path(QStringLiteral("jump.log")), "-f", path(QStringLiteral("jump_config"))});
    m_jumpSshd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_jumpSshd.start();
    return m_jumpSshd.waitForStarted(10'000)
        && QTest::qWaitFor(
               [this] {
                   QTcpSocket probe;
                   probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_jumpPort));
                   return probe.waitForConnected(200);
               },
               10'000);
}

QByteArray SshHost::sshdLog(bool jump) const
{
    return readFile(path(jump ? QStringLiteral("jump.log") : QStringLiteral("sshd.log")));
}

bool SshHost::protectKey(const QByteArray &passphrase)
{
    return run(
        QStringLiteral("ssh-keygen"),
        {"-q", "-p", "-P", "", "-N", QString::fromUtf8(passphrase), "-f", path(QStringLiteral("client_ed25519"))});
}

QByteArray SshHost::fingerprint(const QString &publicKey) const
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), {"-l", "-f", path(publicKey)});
    keygen.waitForFinished(20'000);
    return keygen.readAllStandardOutput().split(' ').value(1);
}

DelayProxy &SshHost::throughProxy(std::chrono::milliseconds roundTrip)
{
    if (!m_proxy) {
        m_proxy = std::make_unique<DelayProxy>(m_port);
        m_proxy->listen();
        // testhost is reached through the proxy; ssh still knows its key under sshd's own port.
        const qsizetype at = m_sshConfig.indexOf("  Port " + QByteArray::number(m_port));
        Q_ASSERT(at > 0);
        m_sshConfig[at] = "  Port " + QByteArray::number(m_proxy->port());
        m_sshConfig.insert(at + 1, "  HostKeyAlias [127.0.0.1]:" + QByteArray::number(m_port));
        writeSshConfig();
    }
    m_proxy->setRoundTrip(roundTrip);
    return *m_proxy;
}

void SshHost::knowHostKey(KnownKey known)
{
    const QString key =
        known == KnownKey::Changed ? QStringLiteral("other_host_ed25519.pub") : QStringLiteral("host_ed25519.pub");
    const QList<QByteArray> fields = readFile(path(key)).trimmed().split(' ');
    QByteArray lines = known == KnownKey::Unknown
        ? QByteArray()
        : m_hostKeyName + ' ' + fields.value(0) + ' ' + fields.value(1) + '\n';
    if (m_jumpPort) {
        const QList<QByteArray> jump = readFile(path(QStringLiteral("jump_ed25519.pub"))).trimmed().split(' ');
        lines += "[127.0.0.1]:" + QByteArray::number(m_jumpPort) + ' ' + jump.value(0) + ' ' + jump.value(1) + '\n';
    }
    writeFile(knownHostsFile(), lines);
}

void SshHost::setStudioBehaviour(QJsonObject behaviour)
{
    behaviour.insert(QStringLiteral("listen"), true);
    behaviour.insert(QStringLiteral("pidFile"), path(QStringLiteral("studio.pid")));
    behaviour.insert(QStringLiteral("record"), path(QStringLiteral("studio-record.json")));
    writeFile(path(QStringLiteral("studio.json")), QJsonDocument(behaviour).toJson(QJsonDocument::Compact));
}

qint64 SshHost::studioPid() const
{
    return readFile(path(QStringLiteral("studio.pid"))).trimmed().toLongLong();
}

QByteArray SshHost::hostCommand(const QString &verb) const
{
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("runtime"))); // a Mac's form's base
    env.insert(QStringLiteral("TAVLO_RESOURCES"), m_res->res());
    env.insert(QStringLiteral("FIXTURE_SERVER_FILE"), path(QStringLiteral("studio.json")));
    host.setProcessEnvironment(env);
    host.start(hostBinary(), {verb});
    host.waitForFinished(20'000);
    return host.readAllStandardOutput();
}

void SshHost::endHostProgram()
{
    hostCommand(QStringLiteral("stop"));
    for (qint64 pid : processesWith("supervise", true))
        ::kill(pid_t(pid), SIGKILL);
    for (qint64 pid : processesWith(m_res->res().toUtf8()))
        ::kill(pid_t(pid), SIGKILL);
}

QList<qint64> SshHost::processesWith(const QByteArray &text, bool thisHomeOnly)
{
    // Tests beside this one run their own in homes of their own.
    const QByteArray home = "HOME=" + QFile::encodeName(QDir::homePath()) + '\0';
    QList<qint64> found;
    const qint64 self = QCoreApplication::applicationPid();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        QByteArray command = readFile(u"/proc/"_qs + entry + u"/cmdline");
        command.replace('\0', ' ');
        if (command.contains(text) && (!thisHomeOnly || readFile(u"/proc/"_qs + entry + u"/environ").contains(home)))
            found << pid;
    }
    return found;
}

QList<qint64> SshHost::sshProcesses()
{
    QList<qint64> found;
    for (qint64 pid : processesWith("testhost", true)) {
        if (readFile(u"/proc/"_qs + QString::number(pid) + u"/comm").trimmed() == "ssh")
            found << pid;
    }
    return found;
}

} // namespace tavlo::test
