#pragma once

#include "app/studio.h"
#include "support/fakes.h"
#include "support/fixtureresources.h"

#include <memory>

namespace tavlo::test {

// The log file's whole text.
QString logText();
// Whether a process is running (one that ended but is not yet reaped is not).
bool processRuns(qint64 pid);
// The process id a fixture server wrote to `path`, or 0.
qint64 readPid(const QString &path);

// A Studio on fresh fixture resources, with fakes for all the desktop answers, made anew for
// each test function with an empty log. The fixture updater records its runs.
class StudioFixture
{
protected:
    void setUpStudio();
    void tearDownStudio();

    Studio &studio() { return *m_studio; }
    QString updaterRecord() const { return m_res->path("updater.jsonl"); }
    // The verbs of the updater's runs so far, in order.
    QStringList verbsRun() const;

    std::unique_ptr<FixtureResources> m_res;
    std::unique_ptr<FakePlatform> m_fakes;
    std::unique_ptr<Studio> m_studio;
};

} // namespace tavlo::test
