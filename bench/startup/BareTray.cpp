// The baseline of the start-up benchmark: the least a Qt tray program does. A tray icon with
// a one-item menu, and a small popover window that a click on the icon shows or hides. With
// QUORLIN_TRACE_FIRST_PAINT set it prints "first-paint <ns>" (CLOCK_MONOTONIC) on standard
// error when the popover paints for the first time after being shown.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

class Popover final : public QWidget {
public:
    Popover() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Tray"), this));
        resize(320, 400);
    }

protected:
    void showEvent(QShowEvent *event) override {
        m_painted = false;
        QWidget::showEvent(event);
    }
    void paintEvent(QPaintEvent *event) override {
        QWidget::paintEvent(event);
        if (m_painted || !m_trace) return;
        m_painted = true;
        // Queued, as the client does: after the children have painted and the frame is out.
        QMetaObject::invokeMethod(this, &Popover::printFirstPaint, Qt::QueuedConnection);
    }

private:
    static void printFirstPaint() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "first-paint %lld\n",
                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stderr);
    }

    bool m_painted = false;
    const bool m_trace = qEnvironmentVariableIsSet("QUORLIN_TRACE_FIRST_PAINT");
};

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter(&pixmap).fillRect(3, 3, 16, 16, Qt::darkCyan);

    Popover popover;
    QMenu menu;
    QObject::connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered, &app,
                     &QApplication::quit);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setContextMenu(&menu);
    QObject::connect(&tray, &QSystemTrayIcon::activated, [&](QSystemTrayIcon::ActivationReason r) {
        if (r != QSystemTrayIcon::Trigger) return;
        if (popover.isVisible()) {
            popover.hide();
            return;
        }
        const QRect icon = tray.geometry();
        popover.move(icon.center().x() - popover.width() / 2, icon.bottom() + 4);
        popover.show();
        popover.activateWindow();
    });
    tray.show();
    return app.exec();
}
