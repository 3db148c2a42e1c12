/*
 * Makes one program per user primary by means of a local socket. claim() keeps a fixed order: make
 * and check the folder, take the lock file, ask a running primary, and only when nobody answers
 * remove the old socket file and listen. From then on acceptConnection() turns a caller's line
 * into activationRequested(). Both ends ask the kernel for the other's user id, and trouble with
 * the folder, the lock or the socket is logged and lets the program run rather than stop it.
 */
#include "platform/desktop/SingleInstanceLocalSocket.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static const Log singleInstanceLocalSocketLog("SingleInstance");

namespace {

// The line break is part of the message: the primary waits for a whole line and compares it, break
// included.
const QByteArray activateMessage = QByteArrayLiteral("activate\n");
const QString socketName = QStringLiteral("quorlin-vpn.socket");

// Whatever the socket file's permissions say, only the kernel knows who listens or calls.
bool peerIsThisUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // A failed query counts as another user, so a peer that can't be identified is refused.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == ::geteuid();
}

}  // namespace

SingleInstanceLocalSocket::SingleInstanceLocalSocket(QString socketPath)
    : m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

SingleInstanceLocalSocket::~SingleInstanceLocalSocket() = default;

QString SingleInstanceLocalSocket::defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime)) {
        return runtime + QLatin1Char('/') + socketName;
    }
    // For user id 1000 and a temporary folder of /tmp this gives
    // /tmp/quorlin-vpn-1000/quorlin-vpn.socket; claim() makes that folder and checks it.
    return QDir::tempPath() + QString("/quorlin-vpn-%1/").arg(::geteuid()) + socketName;
}

bool SingleInstanceLocalSocket::isPrivateFolder(const QString &path, QString *why) {
    auto fail = [why](const char *reason) {
        if (why) *why = QString::fromLatin1(reason);
        return false;
    };
    struct stat info {};
    // lstat: a link is not followed, whoever owns what it points to.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return fail("it is missing");
    if (!S_ISDIR(info.st_mode)) return fail("it is not a folder");
    if (info.st_uid != ::geteuid()) return fail("another user owns it");
    // Mode 0750 fails here, since its group bits 050 remain under the mask 077; 0700 leaves 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return fail("other users may use it");
    return true;
}

bool SingleInstanceLocalSocket::askPrimary() {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(1000)) return false;
    if (!peerIsThisUser(socket.socketDescriptor())) {
        singleInstanceLocalSocketLog.warning(
            "the single-instance socket is another user's; not asking it");
        socket.abort();
        return false;
    }
    socket.write(activateMessage);
    // Wait until the line has left, as the socket is destroyed on return and no event loop would
    // send it later.
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstanceLocalSocket::claim() {
    if (m_server) return true;
    const QString folder = QFileInfo(m_socketPath).absolutePath();
    // Made only for this user; an existing one is checked below instead.
    ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU);
    QString why;
    if (!isPrivateFolder(folder, &why)) {
        // Anyone who could write there could fake the running program, or hold up the lock.
        singleInstanceLocalSocketLog.warning(
            QStringLiteral("single-instance folder %1 not used, %2: the program "
                           "runs without finding or being found by another launch")
                .arg(folder, why));
        return true;
    }
    // Held until claim() returns, by whichever path. Without it two launches could both find
    // nobody, and the later one would remove the socket the earlier one had just opened.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    // askPrimary() waits about 2 s at most, so a holder that is still at work stays under this
    // limit of 5 s.
    lock.setStaleLockTime(5000);
    if (!lock.tryLock(5000))
        singleInstanceLocalSocketLog.warning("single-instance lock not taken; going on");
    if (askPrimary()) {
        singleInstanceLocalSocketLog.info("the program runs already; asked it to come forward");
        return false;
    }
    // Nobody answers: whatever socket file is there is left over from a run that ended.
    QLocalServer::removeServer(m_socketPath);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath)) {
        // Without the socket a second launch can't find this one; the program still runs.
        singleInstanceLocalSocketLog.error("single-instance socket failed: " +
                                           server->errorString());
        return true;
    }
    connect(server.get(), &QLocalServer::newConnection, this,
            &SingleInstanceLocalSocket::acceptConnection);
    m_server = std::move(server);
    return true;
}

void SingleInstanceLocalSocket::acceptConnection() {
    // One signal may stand for several waiting callers, so the queue is emptied.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            singleInstanceLocalSocketLog.warning(
                "a caller of another user on the single-instance socket; ignored");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line may arrive in pieces; until its end is there, wait for the next readyRead.
            if (!socket->canReadLine()) return;
            if (socket->readLine() == activateMessage) emit activationRequested();
            socket->disconnectFromServer();
        });
    }
}
