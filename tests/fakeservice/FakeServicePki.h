#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <optional>

// The certificates of the fake service, made with the openssl tool at test time: a test
// authority that the client is told to trust, and three server identities.
class FakeServicePki final {
public:
    struct Identity {
        QSslCertificate certificate;
        QSslKey key;
    };

    // Issued by the test authority for the API host names (not for any address).
    Identity apiHost;
    // Issued by the test authority for otherHostName() only.
    Identity otherName;
    // For the API host names, but issued by an authority nobody trusts.
    Identity unknownAuthority;

    // The test authority's certificate (PEM): the deployment's extra trusted CA file.
    QString caFile;

    static QStringList apiHostNames() { return {"localhost", "api.quorlin.test"}; }
    static QString otherHostName() { return QStringLiteral("other.quorlin.test"); }

    // Makes the authorities and certificates in `folder` (created when missing).
    static std::optional<FakeServicePki> create(const QString &folder, QString *error = nullptr);
    // One set per process, in a temporary folder removed at exit; aborts the test run when
    // the certificates cannot be made.
    static const FakeServicePki &shared();
};
