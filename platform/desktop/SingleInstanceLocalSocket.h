#pragma once

#include "platform/desktop/SingleInstance.h"

#include <QString>
#include <memory>

class QLocalServer;

// The primary instance listens on a local socket in a folder no other user can write:
// $XDG_RUNTIME_DIR, else a folder of the user's own in the temporary folder (made 0700 and
// named with the user's id). Where that folder is not the user's own (another owner, a
// symbolic link, open to others), the program runs without the socket rather than trust
// what another user put there. A peer counts only when the kernel says it runs as the same
// user. A lock file around the claim keeps two launches at the same moment from both becoming
// primary, and a socket a crashed run left behind from blocking the next one.
class SingleInstanceLocalSocket final : public SingleInstance {
    Q_OBJECT

public:
    // An empty path means the default one.
    explicit SingleInstanceLocalSocket(QString socketPath = {});
    ~SingleInstanceLocalSocket() override;

    bool claim() override;

    const QString &socketPath() const { return m_socketPath; }
    static QString defaultSocketPath();
    // A folder (not a link) owned by this user that no one else may enter or write; `why`
    // says what is wrong otherwise.
    static bool isPrivateFolder(const QString &path, QString *why = nullptr);

private:
    bool askPrimary();
    void acceptConnection();

    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
};
