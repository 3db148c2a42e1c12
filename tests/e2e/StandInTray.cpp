// A throw-away tray program shaped like the client from the outside (a tray icon whose click
// opens a popover with a "Connect" switch and a status line, and a tray menu with "Quit"), so
// that the end-to-end harness can prove itself where the client isn't built.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter(&pixmap).fillRect(3, 3, 16, 16, Qt::darkBlue);

    QWidget popover(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto *layout = new QVBoxLayout(&popover);
    auto *connect = new QCheckBox(&popover);
    connect->setAccessibleName(QStringLiteral("Connect"));
    auto *status = new QLabel(QStringLiteral("VPN not connected!"), &popover);
    status->setAccessibleDescription(QStringLiteral("Status"));
    layout->addWidget(connect);
    layout->addWidget(status);
    popover.resize(320, 200);
    QObject::connect(connect, &QCheckBox::toggled, [status](bool on) {
        status->setText(on ? QStringLiteral("Connecting...")
                           : QStringLiteral("VPN not connected!"));
        QTimer::singleShot(200, status, [status, on] {
            status->setText(on ? QStringLiteral("VPN connected!")
                               : QStringLiteral("VPN not connected!"));
        });
    });

    QMenu menu;
    QObject::connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered, &app,
                     &QApplication::quit);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setContextMenu(&menu);
    QObject::connect(&tray, &QSystemTrayIcon::activated, [&](QSystemTrayIcon::ActivationReason r) {
        if (r != QSystemTrayIcon::Trigger) return;
        const QRect icon = tray.geometry();
        popover.move(icon.center().x() - popover.width() / 2, icon.bottom() + 4);
        popover.show();
        popover.activateWindow();
    });
    tray.show();
    return app.exec();
}
