/*
 * Filters the events of the whole application and turns palette and theme changes into one
 * appearanceChanged signal. eventFilter sets m_pending at the first such event and queues a zero
 * timer; later events find the flag set and add nothing until the timer clears it, reads the
 * palette and emits.
 */
#include "app/core/support/AppearanceObserver.h"

#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

static const Log appearanceObserverLog("AppearanceObserver");

AppearanceObserver &AppearanceObserver::shared() {
    static QPointer<AppearanceObserver> observer;
    if (!observer) observer = new AppearanceObserver(QCoreApplication::instance());
    return *observer;
}

AppearanceObserver::AppearanceObserver(QObject *application) : QObject(application) {
    // The application's own events carry the palette change; theme changes go to each window.
    application->installEventFilter(this);
}

bool AppearanceObserver::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    const bool changed = (type == QEvent::ApplicationPaletteChange && watched == parent()) ||
                         type == QEvent::ThemeChange;
    if (changed && !m_pending) {
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the signal goes out, so that a change raised by a receiver queues
            // another round.
            m_pending = false;
            const Appearance now = MVConstants::appearance();
            appearanceObserverLog.debug(
                QStringLiteral("appearance changed: ") +
                (now == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light")));
            emit appearanceChanged(now);
        });
    }
    return QObject::eventFilter(watched, event);
}
