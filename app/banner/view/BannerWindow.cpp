/*
 * Runs one banner from loading to its end. show() prepares the closing handler and the timeout,
 * then loads the page while the window stays hidden. The page drives the rest through the delegate
 * methods: showPopup() stops the timeout and brings the window up, and a size or position that
 * came earlier is stored until then. What the window can't do itself leaves through tell() as a
 * signal. A close command, a failed or flooding page, a timeout and the user's own close all pass
 * through closeEvent(), which reports to m_closing.
 */
#include "app/banner/view/BannerWindow.h"

#include "app/banner/view/BannerViewController.h"
#include "app/core/support/StringHelpers.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/runtime/Scheduler.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

static const Log bannerWindowLog("BannerWindow");

using Tell = BannerChannel::ChildMessage::Type;

namespace {

QString zoneName(BannerZone zone) {
    switch (zone) {
        case BannerZone::startup:
            return QStringLiteral("startup");
        case BannerZone::beforeConnect:
            return QStringLiteral("beforeConnect");
        case BannerZone::afterConnect:
            return QStringLiteral("afterConnect");
        case BannerZone::afterDisconnect:
            return QStringLiteral("afterDisconnect");
    }
    // Reached only by a value outside the enum; the log line then ends without a zone name.
    return {};
}

// A plain widget reads as a pane to a screen reader; the banner is a window of its own.
QAccessibleInterface *accessibleBannerWindow(const QString &className, QObject *object) {
    // Qt asks this for other classes and for plain objects too. A null answer leaves them to the
    // other factories, and the widget test must come before the cast below.
    if (className != QLatin1String("BannerWindow") || !object || !object->isWidgetType()) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}

}  // namespace

BannerWindow::BannerWindow(BannerWindowSetup setup)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      m_setup(std::move(setup)) {
    bannerWindowLog.trace();
    // The factory list belongs to the whole process, so the static makes the first banner install
    // the factory and later ones skip it.
    static const bool accessibleAsWindow = [] {
        QAccessible::installFactory(accessibleBannerWindow);
        return true;
    }();
    Q_UNUSED(accessibleAsWindow);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Bundle::name().isEmpty() ? QStringLiteral("Quorlin") : Bundle::name());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bannerViewController = new BannerViewController(this);
    m_bannerViewController->setBannerWindow(this, this);
    connect(m_bannerViewController, &BannerViewController::externalLinkRequested, this,
            [this](const QUrl &url) { tell(Tell::openLink, url.toString(QUrl::FullyEncoded)); });
    layout->addWidget(m_bannerViewController);
    // Once the banner is shown a failed page no longer ends it; the user may be looking at it and
    // can close it.
    connect(m_bannerViewController, &BannerViewController::pageFailed, this, [this] {
        if (!m_isVisible) giveUp();
    });
    // A page that floods is ended as one that timed out; a shown one closes as its window
    // would.
    connect(m_bannerViewController, &BannerViewController::flooded, this, [this] {
        if (!m_isVisible) {
            giveUp();
            return;
        }
        // The reason has to be given before close(), because closeEvent() reports a plain window
        // close to m_closing.
        if (m_closing) m_closing->timedOut();
        close();
    });
}

BannerWindow::~BannerWindow() {
    bannerWindowLog.trace();
    // The timer's callback holds a bare pointer to this window, so it must not fire after the
    // window is gone.
    stopShowTimeout();
}

void BannerWindow::show(BannerZone zone, const QUrl &url,
                        BannerClosing::CloseCallback onCloseCallback) {
    bannerWindowLog.trace();
    bannerWindowLog.debug("Loading banner for zone: " + zoneName(zone));
    m_zone = zone;
    // Set before the timer and the page start, since either can end in giveUp(), which reports
    // through m_closing.
    m_closing = std::make_unique<BannerClosing>(std::move(onCloseCallback),
                                                [this] { tell(Tell::disconnect); });
    // Hidden until the page asks to be shown: on this desktop a window of no size can't be.
    Scheduler &timers = m_setup.scheduler ? *m_setup.scheduler : Scheduler::shared();
    m_showTimeout =
        timers.scheduledTimer(m_setup.showTimeoutMilliseconds / 1000.0, false, [this](Timer &) {
            bannerWindowLog.warning("The banner page did not ask to be shown in time");
            giveUp();
        });
    m_bannerViewController->initialize(zone, url);
}

QPoint BannerWindow::windowOrigin(const BannerPosition &position, const QSize &size) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return {0, 0};
    return position.topLeft(screen->availableGeometry(), size, screen->virtualGeometry());
}

void BannerWindow::setTitle(const QString &title) {
    bannerWindowLog.trace();
    setWindowTitle(title);
}

void BannerWindow::canClose(bool closeable) {
    bannerWindowLog.trace();
    // This only takes the button away or puts it back; closeEvent() still accepts a close that
    // comes by another way.
    setWindowFlagKeepingVisibility(Qt::WindowCloseButtonHint, closeable);
}

void BannerWindow::forcePopup(bool force) {
    bannerWindowLog.trace();
    setWindowFlagKeepingVisibility(Qt::WindowStaysOnTopHint, force);
    raise();
}

void BannerWindow::setSize(qint64 width, qint64 height) {
    bannerWindowLog.trace();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the page's size is still clamped, against an area of 500 by 500.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 500, 500);
    applySize(clampedBannerSize(width, height, available));
}

void BannerWindow::applySize(const QSize &size) {
    m_size = size;
    // Before the banner is shown the size is only remembered; showPopup() applies it.
    if (!m_isVisible) return;
    resize(size);
    // The page's size is the content's; the frame around it is placed by the position.
    move(windowOrigin(m_position, size + (frameGeometry().size() - geometry().size())));
}

void BannerWindow::getSetting(const QString &setting, const QString &callbackName) {
    bannerWindowLog.trace();
    // An unknown name gives an empty text, and the page is answered all the same.
    const QString value = m_setup.settings.value(setting);
    m_bannerViewController->answerPage(callbackName, value);
    bannerWindowLog.debug("get setting for " + StringHelpers::forLog(setting) + " with callback " +
                          StringHelpers::forLog(callbackName));
}

void BannerWindow::setSetting(const QString &name, const QString &value) {
    bannerWindowLog.trace();
    // The tray program keeps the settings under the same bounds; this copy only answers the
    // page, so it takes no more than the tray would.
    const bool fits =
        m_setup.settings.contains(name) || m_setup.settings.size() < BannerSettings::maxCount;
    if (!BannerSettings::withinBounds(name, value) || !fits) {
        bannerWindowLog.warning(
            QStringLiteral("Refused a banner setting with a name of %1 and a value of "
                           "%2 characters")
                .arg(name.size())
                .arg(value.size()));
        return;
    }
    // The copy is changed first, so a getSetting() that follows reads the new value without
    // waiting for the tray.
    m_setup.settings.insert(name, value);
    tell(Tell::storeSetting, name, value);
}

void BannerWindow::showPopup(const QString &bannerName) {
    bannerWindowLog.trace();
    m_bannerName = bannerName;
    // Stopped first, so that the timeout can't give up a banner that is being shown.
    stopShowTimeout();
    tell(Tell::shown);
    tell(Tell::keepPopoverOpenOnce);
    // Must be set before applySize(), which otherwise only stores the size.
    m_isVisible = true;
    // Named with its class because the show() that takes a zone hides the one without arguments.
    QWidget::show();
    applySize(m_size);
    raise();
    activateWindow();
}

void BannerWindow::goUpgrade(const QString &) {
    bannerWindowLog.trace();
    // The page's reason is not passed on. The banner's name goes instead, cut to the channel's
    // limit, and it is empty until showPopup() has set it.
    tell(Tell::openUpgrade, m_bannerName.left(BannerChannel::maxBannerNameLength));
}

void BannerWindow::closePopup(BannerCloseReason result) {
    bannerWindowLog.trace();
    finish(result);
}

void BannerWindow::openMyAccount() {
    bannerWindowLog.trace();
    tell(Tell::openAccount);
}

void BannerWindow::goLoginScreen() {
    bannerWindowLog.trace();
}

void BannerWindow::openUrl(const QString &url, bool auth) {
    bannerWindowLog.trace();
    if (url.size() > BannerChannel::maxAddressLength) {
        bannerWindowLog.warning(
            QStringLiteral("Refused an address of %1 characters").arg(url.size()));
        return;
    }
    tell(Tell::openLink, url, {}, auth);
}

void BannerWindow::setWindowPosition(const BannerPosition &position) {
    bannerWindowLog.trace();
    m_position = position;
    if (!m_isVisible) return;
    // The frame counts here, as in applySize(): content of 500 by 400 in a frame adding 2 and 30
    // is placed as 502 by 430.
    const QPoint origin = windowOrigin(position, frameGeometry().size());
    bannerWindowLog.debug(QStringLiteral("top left: (%1, %2)").arg(origin.x()).arg(origin.y()));
    move(origin);
}

void BannerWindow::disconnect() {
    bannerWindowLog.trace();
    tell(Tell::disconnect);
}

void BannerWindow::closeEvent(QCloseEvent *event) {
    bannerWindowLog.trace();
    // Never refused: the program's quit closes every window.
    event->accept();
    stopShowTimeout();
    // A banner that was given up doesn't send this; a startup banner closed in any other way does,
    // even one closed for flooding after it was shown.
    if (m_zone == BannerZone::startup && !m_givenUp) tell(Tell::startupBannerClosed);
    if (m_closing) m_closing->windowClosed();
}

void BannerWindow::setWindowFlagKeepingVisibility(Qt::WindowType flag, bool on) {
    // Leaving early when nothing changes spares a shown window from being hidden and shown again.
    if (windowFlags().testFlag(flag) == on) return;
    const bool wasShown = isVisible();
    setWindowFlag(flag, on);
    // Changing a flag hides a shown window.
    if (wasShown) QWidget::show();
}

void BannerWindow::stopShowTimeout() {
    if (m_showTimeout) m_showTimeout->invalidate();
    m_showTimeout.reset();
}

void BannerWindow::giveUp() {
    if (m_givenUp) return;
    // Set before close(), because closeEvent() reads it. It also lets a page failure and a timeout
    // end the banner only once.
    m_givenUp = true;
    if (m_closing) m_closing->timedOut();
    close();
}

void BannerWindow::finish(BannerCloseReason reason) {
    // The page's reason goes in before the window closes, ahead of the plain close that
    // closeEvent() reports.
    if (m_closing) m_closing->closePopup(reason);
    close();
}

void BannerWindow::tell(BannerChannel::ChildMessage::Type type, const QString &text,
                        const QString &value, bool auth) {
    BannerChannel::ChildMessage message;
    message.type = type;
    message.text = text;
    message.value = value;
    message.auth = auth;
    emit trayProgramTold(message);
}
