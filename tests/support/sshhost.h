#pragma once

#include "support/delayproxy.h"
#include "support/fixtureresources.h"

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tavlo::test {

// A host reached through a real OpenSSH server of the test's own: `sshd -D -f <config>` on a
// free loopback port, with a host key and an authorized key made for it. Its sessions run the
// host program built here, with the fixture studio as the studio (SetEnv gives them their
// folders, PATH and resources). An `ssh` wrapper that adds `-F <the test's ssh_config>` is put
// first on this process's PATH, so the window's ssh reaches "testhost" with the test's key,
// and knows (or does not know) the host's key as the test says.
class SshHost
{
public:
    SshHost();
    ~SshHost();

    static QString destination() { return QStringLiteral("testhost"); }
    // Starts sshd and waits until it takes connections; fails the test when it cannot.
    bool start();
    // Ends sshd (sessions it started end with their connections).
    void stop();
    int port() const { return m_port; }
    // From now on the window's ssh reaches sshd through a link with this round trip (its
    // blackhole, too), made on the first call.
    DelayProxy &throughProxy(std::chrono::milliseconds roundTrip);

    // A second server, the jump host, and ssh knows its key. Through a ProxyCommand, "testhost"
    // is named as only the jump host can reach it (inner.test); through ProxyJump, ssh's own
    // road to it is taken.
    enum class Road { ProxyCommand, ProxyJump };
    bool startJumpHost(Road road = Road::ProxyCommand);
    // What sshd logged (at INFO: each login, each disconnection), or the jump host's.
    QByteArray sshdLog(bool jump = false) const;
    // The name ssh looks the host's key up by: "[127.0.0.1]:port", or "[inner.test]:port".
    const QByteArray &hostKeyName() const { return m_hostKeyName; }
    // "SHA256:…" of a public key file of the fixture's ("host_ed25519.pub").
    QByteArray fingerprint(const QString &publicKey) const;
    // The user's key asks for `passphrase` (and is in no agent).
    bool protectKey(const QByteArray &passphrase);
    // What ssh on this computer knows of the host's key.
    enum class KnownKey { Right, Unknown, Changed };
    void knowHostKey(KnownKey known);
    QString knownHostsFile() const { return m_dir.filePath(QStringLiteral("known_hosts")); }

    // Adds lines to the ssh configuration of "testhost", as a user's ~/.ssh/config would have them,
    // before the test's own (ssh takes an option's first value).
    void addSshConfig(const QByteArray &lines);
    // An option of sshd's, as a locked-down host's configuration has it (AllowTcpForwarding no);
    // taken at the next start().
    void setSshdOption(const QByteArray &keyword, const QByteArray &value);
    // The fixture studio's next start on the host (fixtures/server.mjs).
    void setStudioBehaviour(QJsonObject behaviour);
    QString path(const QString &name) const { return m_dir.filePath(name); }
    const FixtureResources &resources() const { return *m_res; }
    // The host program's studio: its process id as the fixture wrote it (0 when none).
    qint64 studioPid() const;
    // The host program the host runs: TAVLO_TEST_HOST_BINARY's (the portable build's, say), else
    // this build's.
    static QString hostBinary();
    // Runs the host program with the host's environment (for `status`, `stop`).
    QByteArray hostCommand(const QString &verb) const;
    // Ends the host's supervisor and studio, as a test's end must.
    void endHostProgram();
    // The processes whose command line holds `text` (`thisHomeOnly`: of this test's home).
    static QList<qint64> processesWith(const QByteArray &text, bool thisHomeOnly = false);
    // The ssh processes this computer runs to the host (the window's).
    static QList<qint64> sshProcesses();

private:
    void writeSshConfig();

    QTemporaryDir m_dir;
    QByteArrayList m_sshConfig;
    std::unique_ptr<DelayProxy> m_proxy;
    std::unique_ptr<FixtureResources> m_res;
    QProcess m_sshd;
    QProcess m_jumpSshd;
    int m_port = 0;
    int m_jumpPort = 0;
    QByteArray m_user;
    QByteArray m_hostKeyName;
    QString m_oldPath;
};

} // namespace tavlo::test
