#pragma once

#include "app/studio.h"
#include "support/corefixture.h"
#include "support/fakes.h"
#include "support/fixtureresources.h"

#include <QAction>
#include <QApplication>
#include <QMap>
#include <QProcess>
#include <QWidget>

#include <memory>

class QTranslator;

namespace tavlo::test {

// Starts the application binary with `resources`, a preflight that passes and `extra` in its
// environment; fails the test when it cannot. The caller sets its channels first.
void startAppBinary(QProcess &app, const QString &resources, const QMap<QString, QString> &extra = {});

// The application's main window, found as a user finds it: the top-level window.
QWidget *mainWindow();
// A widget or action of the main window, by its object name; fails the test when missing.
template<class T> T *find(const QString &name)
{
    QWidget *window = mainWindow();
    T *found = window ? window->findChild<T *>(name) : nullptr;
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}
// Whether the widget would be seen were its window shown (a widget not made yet is not).
bool seen(const QString &name);

// The application's texts in `languages` (as loadTranslations loads them) while it lives.
class Speaking
{
public:
    explicit Speaking(const QStringList &languages);
    ~Speaking();
    Q_DISABLE_COPY_MOVE(Speaking)

private:
    const QList<QTranslator *> m_before;
};

// A Studio on fresh fixture resources, with fakes for all the desktop answers, made anew for
// each test function with an empty log. The fixture updater records its runs.
class StudioFixture
{
protected:
    // `tokens`, when given, keeps the token in place of the fake store (a real keyring).
    void setUpStudio(Limits limits = testLimits(), TokenStore *tokens = nullptr);
    void tearDownStudio();

    Studio &studio() { return *m_studio; }
    // Launches as the application does, and waits for the window.
    void launch();
    // Launches and waits for the studio page to be loaded.
    void launchAndWaitForPage();
    // Waits for the page of the studio at `studio` to be loaded in the view.
    void waitForPageOf(const QUrl &studio);
    // Triggers a menu command by its action's object name, as a user does.
    void trigger(const QString &action);
    // What the window shows.
    QString overlayText();
    QString barText();
    bool pageShown() { return seen(QStringLiteral("webView")); }
    // The address the running server printed, if any.
    std::optional<QUrl> serverAddress();
    // The web view's current document, once loaded ("" while none).
    QVariant js(const QString &script);
    QString updaterRecord() const { return m_res->path("updater.jsonl"); }
    // The verbs of the updater's runs so far, in order.
    QStringList verbsRun() const;
    // The process id of the studio server that runs now, or 0.
    qint64 serverPid();

    std::unique_ptr<FixtureResources> m_res;
    std::unique_ptr<FakePlatform> m_fakes;
    std::unique_ptr<Studio> m_studio;
};

} // namespace tavlo::test
