/*
 * Asks where each download of the profile should go, then cancels it or accepts it with the chosen
 * folder and name, and reports the end through notice().
 */
#include "downloads.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace tavlo {

Downloads::Downloads(Dialogs &dialogs, QWebEngineProfile *profile, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
{
    connect(profile, &QWebEngineProfile::downloadRequested, this, &Downloads::onRequested);
}

void Downloads::onRequested(QWebEngineDownloadRequest *download)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const std::optional<QStringList> chosen =
        m_dialogs.chooseFiles(Dialogs::FileChoice::SaveFile, QDir(folder).filePath(download->suggestedFileName()));
    if (!chosen || chosen->isEmpty()) {
        download->cancel();
        return;
    }
    const QFileInfo target(chosen->first());
    // The engine takes a folder and a name only until the download is accepted, so both are set
    // before accept().
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    // Connected before accept(), so that even a download that ends at once is reported. One that
    // is cancelled later matches neither state and gives no notice.
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download] {
        if (download->state() == QWebEngineDownloadRequest::DownloadCompleted)
            Q_EMIT notice(tr("Saved %1.").arg(download->downloadFileName()));
        else if (download->state() == QWebEngineDownloadRequest::DownloadInterrupted)
            Q_EMIT notice(
                tr("Could not save %1: %2").arg(download->downloadFileName(), download->interruptReasonString()));
    });
    download->accept();
}

} // namespace tavlo
