/*
 * Runs the openssl tool to make two test authorities and three server certificates in one folder,
 * then loads the results into Qt objects. The steps pass data through files there: a name such as
 * "api" stands for api.key, api.csr, api.ext and api.pem. The configuration must therefore come
 * first, and an authority before the servers it signs. The first step that fails ends the chain,
 * and its message becomes the caller's error.
 */
#include "FakeServicePki.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

// The empty [dn] section is needed although the subject comes from -subj, because "openssl req"
// refuses a configuration without distinguished_name. The key identifier set here is what the
// servers' "authorityKeyIdentifier = keyid" refers to.
constexpr const char *kMinimalConfig = R"([req]
distinguished_name = dn
[dn]
[authority]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
)";

// Methods that fail leave their reason in m_error, so calls can be chained with && and the error
// read once at the end.
class Maker {
public:
    explicit Maker(QString folder) : m_dir(std::move(folder)) {}

    bool run(const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), arguments);
        // Blocks for at most 30 seconds. The wait also fails when openssl cannot be started; there
        // is no output then, so the message includes errorString() too.
        if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            m_error = "openssl " + arguments.join(' ') +
                      " failed: " + QString::fromLocal8Bit(process.readAll()) +
                      process.errorString();
            return false;
        }
        return true;
    }

    bool write(const QString &name, const QByteArray &bytes) {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            m_error = "cannot write " + file.fileName();
            return false;
        }
        return true;
    }

    // A missing file reads as empty bytes, which give a null certificate or key that identity()
    // reports.
    QByteArray read(const QString &name) {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool authority(const QString &name, const QString &commonName) {
        // With -nodes the key is stored unencrypted, so openssl asks for no passphrase and QSslKey
        // loads the file without one.
        return run({"req", "-x509", "-config", "openssl.cnf", "-extensions", "authority", "-newkey",
                    "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    name + ".key", "-out", name + ".pem", "-days", "30", "-subj",
                    "/CN=" + commonName});
    }

    // The names {"localhost", "api.quorlin.test"} become "DNS:localhost,DNS:api.quorlin.test",
    // with localhost as the common name. dnsNames must not be empty, because first() is taken from
    // it.
    bool server(const QString &name, const QString &issuer, const QStringList &dnsNames) {
        QStringList alternatives;
        for (const QString &dns : dnsNames) alternatives.append("DNS:" + dns);
        const QByteArray extensions =
            "[server]\n"
            "basicConstraints = CA:FALSE\n"
            "keyUsage = critical,digitalSignature\n"
            "extendedKeyUsage = serverAuth\n"
            "authorityKeyIdentifier = keyid\n"
            "subjectAltName = " +
            alternatives.join(',').toUtf8() + "\n";
        // The extensions are given at signing, through -extfile, since the request doesn't carry
        // them. Serials start at 1001 and differ between certificates, as an issuer may not use
        // one twice.
        return write(name + ".ext", extensions) &&
               run({"req", "-new", "-config", "openssl.cnf", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key", "-out",
                    name + ".csr", "-subj", "/CN=" + dnsNames.first()}) &&
               run({"x509", "-req", "-in", name + ".csr", "-CA", issuer + ".pem", "-CAkey",
                    issuer + ".key", "-set_serial", QString::number(++m_serial), "-days", "30",
                    "-extfile", name + ".ext", "-extensions", "server", "-out", name + ".pem"});
    }

    std::optional<FakeServicePki::Identity> identity(const QString &name) {
        // The key type must match the "ec" keys requested above; another algorithm here would give
        // a null key.
        FakeServicePki::Identity identity{QSslCertificate(read(name + ".pem")),
                                          QSslKey(read(name + ".key"), QSsl::Ec)};
        if (identity.certificate.isNull() || identity.key.isNull()) {
            m_error = "cannot load " + name;
            return std::nullopt;
        }
        return identity;
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    const QString &error() const { return m_error; }

private:
    QDir m_dir;
    QString m_error;
    int m_serial = 1000;
};

}  // namespace

// A second run in the same folder overwrites the files with a new authority, so a client that
// loaded the earlier ca.pem won't trust the new certificates.
std::optional<FakeServicePki> FakeServicePki::create(const QString &folder, QString *error) {
    QDir().mkpath(folder);
    Maker maker(folder);
    const bool made = maker.write("openssl.cnf", kMinimalConfig) &&
                      maker.authority("ca", "Quorlin Test CA") &&
                      maker.authority("stranger-ca", "Untrusted Test CA") &&
                      maker.server("api", "ca", apiHostNames()) &&
                      maker.server("other", "ca", {otherHostName()}) &&
                      maker.server("stranger", "stranger-ca", apiHostNames());
    // Reads the maker's error when called, so it serves both a failed openssl step and a failed
    // load.
    auto fail = [&]() -> std::optional<FakeServicePki> {
        if (error) *error = maker.error();
        return std::nullopt;
    };
    if (!made) return fail();

    FakeServicePki pki;
    const auto api = maker.identity("api");
    const auto other = maker.identity("other");
    const auto stranger = maker.identity("stranger");
    if (!api || !other || !stranger) return fail();
    pki.apiHost = *api;
    pki.otherName = *other;
    pki.unknownAuthority = *stranger;
    // Only the path is kept, so the folder must last as long as a client may still read the file.
    pki.caFile = maker.path("ca.pem");
    return pki;
}

const FakeServicePki &FakeServicePki::shared() {
    // Declared before the certificates, so it exists when they are made and is removed only after
    // them at exit.
    static QTemporaryDir folder;
    static const FakeServicePki pki = [] {
        QString error;
        auto made = create(folder.path(), &error);
        if (!made) {
            std::fprintf(stderr, "fake service certificates: %s\n", qPrintable(error));
            std::abort();
        }
        return *made;
    }();
    return pki;
}
