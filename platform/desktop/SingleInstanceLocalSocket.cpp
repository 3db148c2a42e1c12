#include "platform/desktop/SingleInstanceLocalSocket.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

static const Log logger("SingleInstance");

namespace {

const QByteArray activateMessage = QByteArrayLiteral("activate\n");

}  // namespace

SingleInstanceLocalSocket::SingleInstanceLocalSocket(QString socketPath)
    : m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

SingleInstanceLocalSocket::~SingleInstanceLocalSocket() = default;

QString SingleInstanceLocalSocket::defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists()) {
        return runtime + QStringLiteral("/quorlin-vpn.socket");
    }
    return QDir::tempPath() + QString("/quorlin-vpn-%1.socket").arg(::getuid());
}

bool SingleInstanceLocalSocket::askPrimary() {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(1000)) return false;
    socket.write(activateMessage);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstanceLocalSocket::claim() {
    if (m_server) return true;
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(5000);
    if (!lock.tryLock(5000)) logger.warning("single-instance lock not taken; going on");
    if (askPrimary()) {
        logger.info("the program runs already; asked it to come forward");
        return false;
    }
    // Nobody answers: whatever socket file is there is left over from a run that ended.
    QLocalServer::removeServer(m_socketPath);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath)) {
        // Without the socket a second launch can't find this one; the program still runs.
        logger.error("single-instance socket failed: " + server->errorString());
        return true;
    }
    connect(server.get(), &QLocalServer::newConnection, this,
            &SingleInstanceLocalSocket::acceptConnection);
    m_server = std::move(server);
    return true;
}

void SingleInstanceLocalSocket::acceptConnection() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) return;
            if (socket->readLine() == activateMessage) emit activationRequested();
            socket->disconnectFromServer();
        });
    }
}
