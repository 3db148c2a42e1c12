#pragma once

#include "platform/desktop/SingleInstance.h"

#include <QString>
#include <memory>

class QLocalServer;

// The primary instance listens on a local socket only the user may open, in
// $XDG_RUNTIME_DIR (else the temporary folder, named with the user's id). A lock file around
// the claim keeps two launches at the same moment from both becoming primary, and a socket a
// crashed run left behind from blocking the next one.
class SingleInstanceLocalSocket final : public SingleInstance {
    Q_OBJECT

public:
    // An empty path means the default one.
    explicit SingleInstanceLocalSocket(QString socketPath = {});
    ~SingleInstanceLocalSocket() override;

    bool claim() override;

    const QString &socketPath() const { return m_socketPath; }
    static QString defaultSocketPath();

private:
    bool askPrimary();
    void acceptConnection();

    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
};
