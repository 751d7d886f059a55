// The main window, its status chrome, the page's policies and the small user commands.
#include "app/log.h"
#include "app/studio.h"
#include "ui/chrome.h"
#include "ui/navigation.h"
#include "ui/studiowindow.h"
#include "ui/webpage.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace tavlo {

namespace {

constexpr auto kPageLoadLimit = std::chrono::seconds(60);

// The platform's secondary-label colour: the text colour at half strength.
void useSecondaryColour(QWidget *widget)
{
    QPalette palette = widget->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.55f);
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QFont systemFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

QPushButton *barButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFont(systemFont(12));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

void Studio::buildWindow()
{
    m_window = new StudioWindow;
    m_window->setWindowTitle(QStringLiteral("Tavlo Studio"));
    if (m_menuBar)
        m_window->setMenuBar(m_menuBar);
    m_window->setMinimumSize(900, 600);

    auto *content = new QWidget;
    // A profile kept in memory, as it starts fastest; the studio keeps its state in the server.
    // It outlives the page, which the window owns (~Studio deletes the window first).
    auto *profile = new QWebEngineProfile(this);
    profile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_webView = new QWebEngineView(content);
    m_webView->setPage(new StudioPage(*this, profile, m_webView));
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    // Start the web engine's page process now, while the server starts, not once its
    // address is known.
    m_webView->setUrl(QUrl(QStringLiteral("about:blank")));

    m_overlay = new StatusOverlay(QStringLiteral("Starting…"), content);
    m_overlay->setWordWrap(true);
    m_overlay->setAlignment(Qt::AlignCenter);
    m_overlay->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_overlay->setMaximumWidth(520);
    m_overlay->setFont(systemFont(15));
    useSecondaryColour(m_overlay);

    m_bar = new QWidget(content);
    m_barLabel = new ElidedLabel(m_bar);
    m_barLabel->setFont(systemFont(12));
    useSecondaryColour(m_barLabel);
    m_tokenButton = barButton(QStringLiteral("Invite Token…"), m_bar);
    m_updateButton = barButton(QStringLiteral("Restart to Update"), m_bar);
    connect(m_tokenButton, &QPushButton::clicked, this, &Studio::setToken);
    connect(m_updateButton, &QPushButton::clicked, this, &Studio::restartForUpdate);
    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setSpacing(8);
    barLayout->setContentsMargins(12, 5, 12, 5);
    barLayout->addWidget(m_barLabel, 1);
    barLayout->addWidget(m_tokenButton);
    barLayout->addWidget(m_updateButton);

    // The page above the bar; the overlay centred over both, as wide as its text up to 520.
    auto *layout = new QGridLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_webView, 0, 0);
    layout->addWidget(m_bar, 1, 0);
    layout->addWidget(m_overlay, 0, 0, 2, 1, Qt::AlignCenter);
    layout->setRowStretch(0, 1);
    m_window->setCentralWidget(content);

    // 1280 by 860 of content below the menu bar.
    const int menuHeight = m_menuBar ? m_menuBar->sizeHint().height() : 0;
    m_window->resize(1280, 860 + menuHeight);
    m_window->restoreFrame();

    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    m_loadTimer->setInterval(kPageLoadLimit);
    connect(m_loadTimer, &QTimer::timeout, this, &Studio::onLoadTimeout);

    updateChrome();
}

void Studio::updateChrome()
{
    // The token store is asked only when there is a token button to show or hide.
    applyChrome(m_tokenButton && m_platform.tokens.readKey().has_value());
}

void Studio::applyChrome(bool hasToken)
{
    const ChromeFace face = chromeFace(m_url.has_value(), m_updateReady, hasToken);
    if (m_webView)
        m_webView->setHidden(face.webViewHidden);
    if (m_overlay) {
        m_overlay->setHidden(face.overlayHidden);
        m_overlay->setText(m_statusText); // also while hidden, so it shows the latest status
    }
    if (m_bar)
        m_bar->setHidden(face.barHidden);
    if (m_updateButton)
        m_updateButton->setHidden(face.updateButtonHidden);
    if (m_tokenButton)
        m_tokenButton->setHidden(face.tokenButtonHidden);
}

void Studio::setStatus(const QString &text)
{
    m_statusText = text;
    updateChrome();
}

void Studio::refreshStatus()
{
    // One answer from the token store serves the label and the token button alike.
    const bool hasToken = m_platform.tokens.readKey().has_value();
    if (m_barLabel)
        m_barLabel->setText(barText(m_homeVersion, hasToken, m_updateNote));
    applyChrome(hasToken);
}

void Studio::loadPage(const QUrl &url)
{
    if (!m_webView)
        return;
    m_webView->load(url);
    if (m_loadTimer)
        m_loadTimer->start();
}

void Studio::onLoadTimeout()
{
    if (!m_webView)
        return;
    m_webView->stop();
    log(QStringLiteral("page failed to load: The request timed out.\n"));
    m_url.reset();
    setStatus(pageFailedStatus(QStringLiteral("The request timed out.")));
}

void Studio::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return;
    if (m_loadTimer)
        m_loadTimer->stop();
    // A refused or replaced navigation stops with ERR_ABORTED, and an HTTP error status means
    // an answer arrived: neither is a load that failed before any content.
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus
        || info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return;
    log(u"page failed to load: " + info.errorString() + u"\n");
    m_url.reset();
    setStatus(pageFailedStatus(info.errorString()));
}

bool Studio::acceptNavigation(const QUrl &request)
{
    if (decideNavigation(request, m_url) == Navigation::Allow)
        return true;
    m_platform.desktop.openUrl(request);
    return false;
}

void Studio::openNewWindow(const QUrl &request)
{
    if (!request.isEmpty())
        m_platform.desktop.openUrl(request);
}

std::optional<QStringList> Studio::chooseFiles(Dialogs::FileChoice choice)
{
    return m_platform.dialogs.chooseFiles(choice);
}

void Studio::pageAlert(const QString &message)
{
    alert(QStringLiteral("Tavlo Studio"), message);
}

bool Studio::pageConfirm(const QString &message)
{
    return alert(QStringLiteral("Tavlo Studio"), message, {QStringLiteral("OK"), QStringLiteral("Cancel")});
}

void Studio::openInBrowser()
{
    if (m_url)
        m_platform.desktop.openUrl(*m_url);
}

void Studio::reloadPage()
{
    if (m_webView)
        m_webView->reload();
}

void Studio::showTests()
{
    const QString folder = m_where.testsFolder();
    QDir().mkpath(folder);
    m_platform.desktop.openUrl(QUrl::fromLocalFile(folder));
}

} // namespace tavlo
