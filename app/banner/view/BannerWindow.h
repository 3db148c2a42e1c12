#pragma once

#include "app/banner/BannerChannel.h"
#include "app/banner/BannerPage.h"
#include "app/banner/BannerVocabulary.h"
#include "app/banner/JavascriptCall.h"

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/banner/view/BannerViewController.h"

class Scheduler;
class Timer;

// What a banner window starts from.
struct BannerWindowSetup {
    // The stored banner settings, which the page reads back and adds to.
    QMap<QString, QString> settings;
    // How long a page may take to load and ask to be shown before the banner is given up
    // with "timeout", so that a connect behind it goes on.
    int showTimeoutMilliseconds = 15000;
    // Whose clock that time is counted on; null: the process's.
    Scheduler *scheduler = nullptr;
};

// One banner: the zone's page in a window of its own that stays hidden until the page asks
// to be shown, and the page's commands carried out on it. The caller hears once how the
// banner ended. A closed banner deletes itself with its page; nothing else keeps it.
class BannerWindow final : public QWidget, public JSCallDelegate {
    Q_OBJECT

public:
    explicit BannerWindow(BannerWindowSetup setup);
    ~BannerWindow() override;
    BannerWindow(const BannerWindow &) = delete;
    BannerWindow &operator=(const BannerWindow &) = delete;

    // Loads the page at `url`; the window shows once the page asks for it.
    void show(BannerZone zone, const QUrl &url, BannerClosing::CloseCallback onCloseCallback);

    bool isBannerVisible() const { return m_isVisible; }
    const QString &bannerName() const { return m_bannerName; }
    QSize bannerSize() const { return m_size; }
    const BannerPosition &position() const { return m_position; }
    std::optional<BannerZone> zone() const { return m_zone; }
    BannerViewController *bannerViewController() const { return m_bannerViewController; }

    // The window's top-left corner for a window of `size` at `position` on the primary
    // screen; (0, 0) without a screen.
    static QPoint windowOrigin(const BannerPosition &position, const QSize &size);

    // JSCallDelegate
    void setTitle(const QString &title) override;
    void canClose(bool closeable) override;
    void forcePopup(bool force) override;
    void setSize(qint64 width, qint64 height) override;
    void getSetting(const QString &setting, const QString &callbackName) override;
    void setSetting(const QString &name, const QString &value) override;
    void showPopup(const QString &bannerName) override;
    void goUpgrade(const QString &reason) override;
    void closePopup(BannerCloseReason result) override;
    void openMyAccount() override;
    void goLoginScreen() override;
    void openUrl(const QString &url, bool auth) override;
    void setWindowPosition(const BannerPosition &position) override;
    void disconnect() override;

signals:
    // What the page asks beyond this window, for the tray program to do.
    void trayProgramTold(const BannerChannel::ChildMessage &message);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void applySize(const QSize &size);
    void setWindowFlagKeepingVisibility(Qt::WindowType flag, bool on);
    // The page failed or took too long: ends the banner with "timeout".
    void giveUp();
    void stopShowTimeout();
    void finish(BannerCloseReason reason);
    void tell(BannerChannel::ChildMessage::Type type, const QString &text = {},
              const QString &value = {}, bool auth = false);

    BannerWindowSetup m_setup;
    QPointer<BannerViewController> m_bannerViewController;
    QString m_bannerName;
    bool m_isVisible = false;
    QSize m_size{500, 400};
    BannerPosition m_position;
    std::optional<BannerZone> m_zone;
    std::unique_ptr<BannerClosing> m_closing;
    std::shared_ptr<Timer> m_showTimeout;
    bool m_givenUp = false;
};
