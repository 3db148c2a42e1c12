#include "app/delegate/UpdateDialog.h"

#include "app/core/support/LocalizedString.h"
#include "app/links/DefaultBrowser.h"

#include <QMessageBox>
#include <QPushButton>

UpdateDialog::UpdateDialog(DefaultBrowser &browser) : m_browser(browser) {}

void UpdateDialog::updateAvailable(const AvailableUpdate &update) {
    QMessageBox box(
        QMessageBox::Information, QStringLiteral("Quorlin"),
        localizedString("UpdaterNewVersion", "Quorlin %1 is available.").arg(update.version));
    QPushButton *download =
        box.addButton(localizedString("UpdaterDownload", "Download"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Close);
    box.setDefaultButton(download);
    box.exec();
    if (box.clickedButton() == download) m_browser.openUrl(update.downloadPage);
}

void UpdateDialog::upToDate(const QString &version) {
    QMessageBox::information(
        nullptr, QStringLiteral("Quorlin"),
        localizedString("UpdaterUpToDate", "Quorlin %1 is the newest version.").arg(version));
}

void UpdateDialog::checkFailed(const QString &) {
    // The reason ("HTTP status 404", a TLS error, a parse error) is for the log, where the
    // updater has written it; the user can only wait and try again.
    QMessageBox::warning(nullptr, QStringLiteral("Quorlin"),
                         localizedString("UpdaterServerUnreachable",
                                         "The update server could not be reached. Please try "
                                         "again later."));
}
