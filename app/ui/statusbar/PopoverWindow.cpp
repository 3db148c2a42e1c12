/*
 * Shows one reusable top-level widget either as a frameless window near the tray item or as a
 * normal window. Both show methods let prepare() set the window flags before they place the
 * window, and finish in present(). The widget's events arrive through eventFilter(): losing the
 * focus and Escape go to performClose(), which asks shouldClose, while a Close event goes straight
 * to close(). A close caused by losing the focus starts a timer that closedByDeactivationJustNow()
 * reads.
 */
#include "app/ui/statusbar/PopoverWindow.h"

#include "app/core/support/MVConstants.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>

namespace {

// A tray click that closed the popover by taking the focus arrives this soon after.
constexpr qint64 deactivationClickWindowMs = 400;
constexpr int gap = 4;

// "first-paint <ns>" with CLOCK_MONOTONIC nanoseconds, the clock the benchmark reads.
void printFirstPaint() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened before the multiplication: 12 s and 5 ns print as 12000000005.
    std::fprintf(stderr, "first-paint %lld\n",
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stderr);
}

}  // namespace

QRect popoverFrame(const QSize &popover, const QRect &anchor, const QPoint &pointer,
                   const QRect &available) {
    const bool known = anchor.isValid() && !anchor.isEmpty();
    // The true middle: QRect::center() rounds down by one for even widths.
    const QPoint centre =
        known ? QPoint(anchor.x() + anchor.width() / 2, anchor.y() + anchor.height() / 2) : pointer;
    // On an area of 1920x1080 at the origin the middle is y 539. A 24x24 anchor at (1000, 0) has
    // its centre at (1012, 12), so a 300x400 popover goes below it, at x 1012 - 150 = 862 and y 23
    // + 1 + 4 = 28.
    const bool below = centre.y() < available.center().y();
    int x = centre.x() - popover.width() / 2;
    int y;
    if (known) {
        // QRect::bottom() is the last row inside the rectangle, so one is added to get past it.
        y = below ? anchor.bottom() + 1 + gap : anchor.top() - gap - popover.height();
    } else {
        y = below ? pointer.y() + gap : pointer.y() - gap - popover.height();
    }
    // The inner qMax keeps the upper bound from falling below the lower one. A popover wider than
    // the area is aligned to the left edge and runs over on the right.
    x = qBound(available.left(), x,
               qMax(available.left(), available.right() + 1 - popover.width()));
    y = qBound(available.top(), y,
               qMax(available.top(), available.bottom() + 1 - popover.height()));
    return {QPoint(x, y), popover};
}

PopoverWindow::PopoverWindow(QObject *parent)
    : Popover(parent),
      m_window(new QWidget()),
      m_traceFirstPaint(qEnvironmentVariableIsSet("QUORLIN_TRACE_FIRST_PAINT")) {
    m_window->setWindowTitle(MVConstants::appName());
    m_window->setObjectName(QStringLiteral("PopoverWindow"));
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is a plain QWidget, so its paint, focus, key and close events are handled here
    // through the filter.
    m_window->installEventFilter(this);
}

PopoverWindow::~PopoverWindow() {
    // The window has no parent, so it is deleted here, and the content goes with it as its child.
    delete m_window.data();
}

void PopoverWindow::setContent(QWidget *content) {
    delete m_content.data();
    m_content = content;
    if (content) {
        m_window->layout()->addWidget(content);
        // Takes the larger value in each direction: a hint of 300x200 with a minimum of 250x240
        // gives 300x240. The size is fixed now and does not follow later changes of the hint.
        m_window->setFixedSize(content->sizeHint().expandedTo(content->minimumSize()));
    }
}

bool PopoverWindow::isShown() const {
    return m_window && m_window->isVisible();
}

void PopoverWindow::prepare(bool asWindow) {
    const Qt::WindowFlags flags =
        asWindow ? Qt::WindowFlags(Qt::Window)
                 : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // setWindowFlags() hides a visible widget, so it is called only for a real change of mode and
    // the window is shown again afterwards.
    if (m_window->windowFlags() != flags || m_asWindow != asWindow) {
        const bool visible = m_window->isVisible();
        m_window->setWindowFlags(flags);
        if (visible) {
            m_window->show();
        }
    }
    m_asWindow = asWindow;
}

void PopoverWindow::present() {
    // Read before show(), so shown() is emitted only when the popover opens and not when an open
    // one is raised.
    const bool wasShown = m_window->isVisible();
    // Once the popover is open again, an earlier close by focus loss no longer counts.
    m_deactivationClose.invalidate();
    m_firstPaintPending = m_traceFirstPaint && !wasShown;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (!wasShown) {
        emit shown();
    }
}

void PopoverWindow::showAnchored(const QRect &anchor) {
    prepare(false);
    const QPoint pointer = QCursor::pos();
    // screenAt() gives null for a point on no screen; the primary screen is used then, and a fixed
    // area if there is no screen at all.
    QScreen *screen = QGuiApplication::screenAt(anchor.isEmpty() ? pointer : anchor.center());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    m_window->setGeometry(popoverFrame(m_window->size(), anchor, pointer, available));
    present();
}

void PopoverWindow::showAsWindow() {
    // Must be read before prepare() sets m_asWindow. A normal window that is already open is not
    // centred again, so it stays where the user moved it.
    const bool first = !m_window->isVisible() || !m_asWindow;
    prepare(true);
    if (first) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), m_window->size());
            frame.moveCenter(screen->availableGeometry().center());
            m_window->setGeometry(frame);
        }
    }
    present();
}

void PopoverWindow::performClose() {
    if (!isShown()) {
        return;
    }
    // Without a shouldClose function the close is granted.
    if (shouldClose && !shouldClose()) {
        return;
    }
    close();
}

void PopoverWindow::close() {
    // Hiding takes the focus away, and the deactivation asks to close again.
    if (!isShown() || m_closing) {
        return;
    }
    m_closing = true;
    m_window->hide();
    m_closing = false;
    // Emitted after the flag is cleared, so a slot that shows the popover again can also close it
    // again.
    emit closed();
}

bool PopoverWindow::closedByDeactivationJustNow() const {
    // The timer is invalid until a close by focus loss starts it. A click 150 ms after that close
    // gives true, one after 400 ms gives false.
    return m_deactivationClose.isValid() &&
           m_deactivationClose.elapsed() < deactivationClickWindowMs;
}

bool PopoverWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_window) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Paint:
            if (m_firstPaintPending) {
                m_firstPaintPending = false;
                // Queued: the children paint and the frame is flushed before it runs.
                QMetaObject::invokeMethod(this, &printFirstPaint, Qt::QueuedConnection);
            }
            break;
        case QEvent::WindowDeactivate:
            // A click elsewhere; the popover's own menu taking the focus is no reason to
            // close.
            if (!m_asWindow && isShown() && !QApplication::activePopupWidget()) {
                const bool wasShown = isShown();
                performClose();
                // shouldClose may have refused, or a slot of closed() may have reopened the
                // popover; the timer starts only if it is hidden now.
                if (wasShown && !isShown()) {
                    m_deactivationClose.start();
                }
            }
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_asWindow) {
                performClose();
                // Escape is consumed even when shouldClose refused; in a normal window the key
                // passes on.
                return true;
            }
            break;
        case QEvent::Close:
            // The window's own close button (as a normal window), or the application closing
            // its windows to quit: hidden, and the close is granted so that quitting is never
            // refused.
            if (!m_closing) {
                close();
            }
            break;
        default:
            break;
    }
    // The widget still handles the event itself, which for Close means accepting it.
    return false;
}
