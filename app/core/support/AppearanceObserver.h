#pragma once

#include "app/core/support/MVConstants.h"

#include <QObject>

// Tells when the desktop's look changes: light to dark and back, or its colours. Qt 6.4 has
// no colour-scheme signal; a change of the desktop's theme reaches the program as
// QEvent::ThemeChange on its windows and, when the colours change, as a new application
// palette (QEvent::ApplicationPaletteChange). Several such events for one change give one
// signal, on the next turn of the main queue.
class AppearanceObserver final : public QObject {
    Q_OBJECT

public:
    // Made on first use, on the main thread, once the application object exists; it lives
    // as long as the application object.
    static AppearanceObserver &shared();

signals:
    // The application palette or theme changed; `appearance` is the one now in force.
    void appearanceChanged(Appearance appearance);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit AppearanceObserver(QObject *application);

    bool m_pending = false;
};
