#pragma once

#include "platform/updater/FeedUpdater.h"

class DefaultBrowser;

// Shows what an update check found in a message box; a newer version comes with a button
// that opens its download page in the browser. A failed check shows a plain message; its
// technical reason stays in the log.
class UpdateDialog final : public UpdateAnnouncer {
public:
    explicit UpdateDialog(DefaultBrowser &browser);

    void updateAvailable(const AvailableUpdate &update) override;
    void upToDate(const QString &version) override;
    void checkFailed(const QString &reason) override;

private:
    DefaultBrowser &m_browser;
};
