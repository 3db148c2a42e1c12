/*
 * Hands work to the application object's thread as queued calls; without an application, work is
 * dropped and no thread counts as main.
 */
#include "platform/runtime/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

void MainQueue::async(std::function<void()> work) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool MainQueue::isMainThread() {
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
