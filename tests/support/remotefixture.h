#pragma once

#include "support/sshhost.h"
#include "support/studiofixture.h"

#include <memory>

namespace tavlo::test {

// A file's whole text ("" when it cannot be read), and a file written anew (failing the test
// when it cannot be).
QByteArray readAll(const QString &path);
void writeStatus(const QString &path, const QByteArray &status);

// A Studio and a host of the test's own (SshHost) whose studio answers its status from
// status.json there, with no run going: made anew for each test function, and ended with
// everything either ran.
class RemoteFixture : protected StudioFixture
{
protected:
    // Starts the host's sshd; fails the test when it cannot.
    void setUpHost();
    void tearDownHost();

    std::unique_ptr<SshHost> m_ssh;
};

} // namespace tavlo::test
