#pragma once

#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// The strongSwan lab of `vpnlab` for one test program: started once, torn down when the
// object goes (or, should the test crash, when the script sees its standard input close).
class Lab final {
public:
    struct Responder {
        QString address;
        QString protectedAddress;
        QString dir;
    };

    // Responder settings as the script takes them ("secret=x,domain=y"); none: one default.
    // Answers the lab, or null with `skipReason` (the lab cannot run here) or `error` set.
    static std::unique_ptr<Lab> start(const QStringList &responders, QString *skipReason,
                                      QString *error);
    ~Lab();
    Lab(const Lab &) = delete;
    Lab &operator=(const Lab &) = delete;

    QString dir() const { return m_dir.path(); }
    QString value(const QString &key) const { return m_env.value(key); }
    QString domain() const { return value("LAB_DOMAIN"); }
    QString caFile() const { return value("LAB_CA"); }
    QString viciSocket() const { return value("LAB_VICI"); }
    QString clientDir() const { return value("LAB_CLIENT_DIR"); }
    qint64 clientPid() const { return value("LAB_CLIENT_PID").toLongLong(); }
    QString silentAddress() const { return value("LAB_SILENT_ADDRESS"); }
    QString clientNamespace() const { return value("LAB_CLIENT_NS"); }
    QString resolvConf() const { return value("LAB_RESOLV_CONF"); }
    QString dnsName() const { return value("LAB_DNS_NAME"); }
    QString outsideAddress6() const { return value("LAB_OUTSIDE6"); }
    // "kernel" (kernel ESP, the block as xfrm policies) or "userspace" (kernel-libipsec).
    QString ipsec() const { return value("LAB_IPSEC"); }
    const std::vector<Responder> &responders() const { return m_responders; }

    // swanctl against the client charon, or against responder `index`; answers the exit
    // code and fills `output` with both streams.
    int clientSwanctl(const QStringList &arguments, QString *output = nullptr) const;
    // Stops the client charon and starts a new one in its place (same socket, nothing
    // loaded); true once the new one answers. clientPid() is the new one's then.
    bool restartClientCharon();
    // Kills the client charon as a crash would (its socket file stays), and starts a new one
    // in its place later; true once done (the new one answers).
    bool stopClientCharon();
    // Stops the client charon as `systemctl stop` does (it runs its shut-down steps and takes
    // its policies out); true once it has ended. startClientCharon() starts the next one.
    bool endClientCharon();
    bool startClientCharon();
    int responderSwanctl(int index, const QStringList &arguments, QString *output = nullptr) const;

    // A command in the client's network namespace; answers its exit code, -1 when it didn't
    // end in time, and fills `output` with both streams.
    int clientRun(const QStringList &command, QString *output = nullptr,
                  int timeoutMs = 30000) const;
    // Whether a TCP connection from the client to a responder's listener comes about.
    bool clientReaches(const QString &address) const;
    // The first IPv4 address the client's system resolver finds for `name`, through the
    // resolv.conf the client charon maintains; empty when none.
    QString clientLookUp(const QString &name) const;

    // What the client side holds now, for a failure's report: the client charon's log from
    // byte `logFrom` on (its last lines), its SAs and policies, and the kernel's xfrm policies
    // and states and charon's routing table in the client's namespace.
    QString clientState(qint64 logFrom) const;
    qint64 clientLogSize() const;

    // The EAP user name and secret the default responder accepts.
    static QString defaultUser() { return QStringLiteral("lab-token"); }
    static QString defaultSecret() { return QStringLiteral("lab-secret"); }

    // A packet capture on the client's side of responder links (the wire below the tunnel),
    // of what the client sends there that matches a pcap filter. What comes in is left out:
    // with kernel ESP the kernel hands each packet a tunnel brought in to the capture once
    // more, decrypted, on the link it came by, where it looks like one in the clear.
    class Capture final {
    public:
        Capture(const Lab &lab, const QStringList &links, const QString &filter);
        ~Capture();
        // False when a capture didn't start.
        bool started() const { return m_started; }
        // Ends the capture and answers its packets, one line each.
        QStringList stop();

    private:
        std::vector<std::unique_ptr<QProcess>> m_processes;
        QStringList m_files;
        bool m_started = true;
    };

private:
    Lab() = default;
    int swanctl(const QString &dir, const QStringList &arguments, QString *output) const;
    // A line to the script; answers its one-line reply.
    QByteArray command(const QByteArray &line);
    // Takes the new charon's pid from a reply "WORD PID".
    bool clientCharonAnswered(const QByteArray &answer, const QByteArray &word);

    QTemporaryDir m_dir;
    QProcess m_process;
    QMap<QString, QString> m_env;
    std::vector<Responder> m_responders;
    // Prints clientState() after each test that failed while the lab runs.
    ::testing::TestEventListener *m_failureReport = nullptr;
};

// A test suite whose tests share one lab. Start it from SetUpTestSuite with startLab(); each
// test then skips with the lab's reason where the lab can't run here, and fails where it
// should have started and didn't. A derived SetUp calls this one first and returns when it
// skipped or failed.
class LabSuite : public ::testing::Test {
protected:
    static void startLab(const QStringList &responders) {
        QString skip, error;
        s_lab = Lab::start(responders, &skip, &error).release();
        s_skip = skip;
        s_error = error;
    }
    static void TearDownTestSuite() {
        delete s_lab;
        s_lab = nullptr;
    }
    void SetUp() override {
        if (!s_skip.isEmpty()) GTEST_SKIP() << s_skip.toStdString();
        ASSERT_TRUE(s_lab) << s_error.toStdString();
    }
    bool setUpFailedOrSkipped() const { return IsSkipped() || HasFatalFailure(); }

    static inline Lab *s_lab = nullptr;
    static inline QString s_skip;
    static inline QString s_error;
};
