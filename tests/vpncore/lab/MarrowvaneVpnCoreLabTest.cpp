// The facade end to end: the real keyring, our strongSwan layer, charons in namespaces.
#include "VpnCoreLab.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/mount.h>

namespace {

using V = VpnConnectionStatus;

// Responders: 0 and 1 accept the token item, 2 shows a certificate for another domain,
// 3 expects another EAP secret.
class Tunnel : public VpnCoreLab {
protected:
    static void SetUpTestSuite() {
        // A responder's position in this list is the number server() takes, so an entry put in
        // front would shift the responders that the tests below name by number.
        startLab({QString(), QString(), QStringLiteral("domain=other.test"),
                  QStringLiteral("secret=another-secret")});
    }
};

TEST_F(Tunnel, ConnectsAndDisconnects) {
    m_delegate.statuses.clear();
    connect(server(0));
    ASSERT_TRUE(waitForStatus(V::connected));
    // The leading disconnected comes from storing the first profile, as the status is invalid
    // until then; the start itself adds the other two.
    EXPECT_EQ(m_delegate.statuses, (std::vector<V>{V::disconnected, V::connecting, V::connected}));
    EXPECT_EQ(m_core->connectedServer(), server(0));
    // The date is dereferenced in the next check, so a missing one has to end the test here.
    ASSERT_TRUE(m_delegate.dates.back());
    EXPECT_LE(m_delegate.dates.back()->secsTo(QDateTime::currentDateTimeUtc()), 5);
    EXPECT_TRUE(m_core->isAutoReconnecting());
    // The completion reports failures only, so it must not have run for a connect that reached
    // connected.
    EXPECT_FALSE(*m_completionRan);

    m_delegate.statuses.clear();
    bool done = false;
    m_core->disconnect([&](std::optional<VpnError> error) {
        EXPECT_FALSE(error);
        done = true;
    });
    ASSERT_TRUE(waitForStatus(V::disconnected));
    // This needs no wait of its own: the completion runs once the stop was handed over, before the
    // tunnel reports the disconnected awaited above.
    EXPECT_TRUE(done);
    EXPECT_EQ(m_delegate.statuses, (std::vector<V>{V::disconnecting, V::disconnected}));
    EXPECT_FALSE(m_core->connectedServer());
    EXPECT_FALSE(m_core->isAutoReconnecting());
}

TEST_F(Tunnel, ConnectingToASecondServerWhileConnected) {
    connect(server(0));
    ASSERT_TRUE(waitForStatus(V::connected));
    m_delegate.statuses.clear();
    connect(server(1));
    // The count takes in the whole switch, two statuses for the old tunnel going down and two for
    // the new one coming up. A wait for connected alone wouldn't tell which of the tunnels it
    // belongs to.
    ASSERT_TRUE(waitUntil([&] { return m_delegate.statuses.size() >= 4; }, 15000));
    EXPECT_EQ(m_delegate.statuses,
              (std::vector<V>{V::disconnecting, V::disconnected, V::connecting, V::connected}));
    EXPECT_EQ(m_core->connectedServer(), server(1));
    QString sas;
    s_lab->clientSwanctl({"--list-sas"}, &sas);
    EXPECT_TRUE(sas.contains(server(1).ip)) << sas.toStdString();
    // swanctl prints the port in brackets right after the address. The bracket in the search ends
    // the address, so that one ending in .1 isn't found inside one ending in .12.
    EXPECT_FALSE(sas.contains(server(0).ip + "[")) << sas.toStdString();
}

TEST_F(Tunnel, RepeatedConnectsToOneServerLeaveTheProfileFileAlone) {
    const QString path = m_system->options().profilePath;
    // The change time moves even when a rewrite leaves the same bytes, which the size alone would
    // miss. The QFileInfo is built anew on each call because it caches what it has read.
    auto identity = [&] {
        const QFileInfo info(path);
        return std::make_pair(info.fileTime(QFile::FileMetadataChangeTime), info.size());
    };
    connect(server(0));
    ASSERT_TRUE(waitForStatus(V::connected));
    // The write doesn't hold up the connect: it may land just after it.
    ASSERT_TRUE(waitUntil([&] { return identity().second > 0; }));
    const auto written = identity();
    waitUntil([] { return false; }, 20);  // a rewrite now would show in the change time

    // A connect to the server already in use still takes the tunnel down and up again, but it
    // leads to an equal profile, so the file must keep both its change time and its size.
    for (int round = 0; round < 2; ++round) {
        m_delegate.statuses.clear();
        connect(server(0));
        ASSERT_TRUE(waitUntil([&] { return m_delegate.statuses.size() >= 4; }, 15000));
        EXPECT_EQ(m_delegate.statuses,
                  (std::vector<V>{V::disconnecting, V::disconnected, V::connecting, V::connected}));
        EXPECT_EQ(identity(), written) << "round " << round;
    }

    // Another server is a change of the profile.
    connect(server(1));
    ASSERT_TRUE(waitUntil([&] { return m_core->connectedServer() == server(1); }, 15000));
    EXPECT_NE(identity(), written);
}

TEST_F(Tunnel, RefusesFailedAuthentications) {
    struct Case {
        const char *what;
        int responder;
    };
    const Case cases[] = {{"certificate for another domain", 2}, {"wrong password", 3}};
    for (const Case &c : cases) {
        m_delegate.statuses.clear();
        connect(server(c.responder));
        // Both conditions are needed. In a first run the statuses are disconnected, connecting,
        // disconnected: the last one matches after one entry already, and only the count keeps the
        // wait going to the third. With a profile stored before, connecting and disconnected end
        // it at two.
        ASSERT_TRUE(waitUntil(
            [&] { return m_delegate.statuses.size() >= 2 && m_delegate.last() == V::disconnected; },
            15000))
            << c.what;
        // The first profile ever stored turns the status from invalid to disconnected first.
        std::vector<V> seen = m_delegate.statuses;
        // Dropping that entry lets both cases be compared with the same list, whichever of them
        // stores the first profile.
        if (seen.front() == V::disconnected) seen.erase(seen.begin());
        EXPECT_EQ(seen, (std::vector<V>{V::connecting, V::disconnected})) << c.what;
        EXPECT_FALSE(m_core->connectedServer()) << c.what;
        EXPECT_FALSE(*m_completionRan) << c.what;  // the start itself succeeded
    }
}

TEST_F(Tunnel, CreatesAndRemovesTheProfile) {
    struct Case {
        const char *what;
        bool tokenItem;
        QString expectedUser;
    };
    const Case cases[] = {{"with a token item", true, Lab::defaultUser()},
                          {"without a token item", false, QStringLiteral("quux")}};
    for (const Case &c : cases) {
        // The first case uses the item SetUp stored. This one deletes it and so has to come last;
        // createProfile must then store an item of its own, which the checks below read back.
        if (!c.tokenItem) Keychain::deleteItem(kService);
        bool done = false;
        m_core->createProfile([&](std::optional<VpnError> error) {
            EXPECT_FALSE(error) << c.what;
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; })) << c.what;
        EXPECT_TRUE(m_core->isProfileInstalled()) << c.what;
        // Storing a profile is enough to leave invalid; no connect has been made in this test.
        EXPECT_EQ(m_delegate.last(), V::disconnected) << c.what;
        const auto token = Keychain::getTokenData(kService);
        ASSERT_TRUE(token) << c.what;
        EXPECT_EQ(token->username, c.expectedUser) << c.what;
        const auto &p = *m_system->profile().protocolConfiguration;
        EXPECT_EQ(p.username, c.expectedUser) << c.what;
        EXPECT_EQ(p.passwordReference, token->passwordReference) << c.what;
        // createProfile is given no server, so the profile holds the unspecified address and not
        // that of a responder.
        EXPECT_EQ(p.serverAddress, "0.0.0.0") << c.what;
        EXPECT_TRUE(QFile::exists(m_system->options().profilePath)) << c.what;

        m_core->removeProfile();
        // removeProfile takes no completion, so its end can only be seen by polling the status and
        // the installed flag.
        ASSERT_TRUE(waitForStatus(V::invalid)) << c.what;
        ASSERT_TRUE(waitUntil([&] { return !m_core->isProfileInstalled(); })) << c.what;
        EXPECT_FALSE(QFile::exists(m_system->options().profilePath)) << c.what;
    }
}

TEST_F(Tunnel, NoSecretInAnyFileTheLayerOrCharonWrote) {
    connect(server(0));
    ASSERT_TRUE(waitForStatus(V::connected));
    m_core->disconnect();
    ASSERT_TRUE(waitForStatus(V::disconnected));
    m_delegate.statuses.clear();
    connect(server(3));  // a failed authentication too
    ASSERT_TRUE(waitUntil(
        [&] { return m_delegate.statuses.size() >= 2 && m_delegate.last() == V::disconnected; },
        15000));
    bool created = false;
    // After a good connect and a refused one, this is the third way a profile gets written, so the
    // scan below covers what each of them left behind.
    m_core->createProfile([&](std::optional<VpnError>) { created = true; });
    ASSERT_TRUE(waitUntil([&] { return created; }));

    const QByteArray secret = Lab::defaultSecret().toUtf8();
    int scanned = 0;
    for (const QString &root : {m_home.path(), s_lab->clientDir()}) {
        // Without the Hidden flag the iterator would leave out names that begin with a dot, and
        // with them the usual places for configuration in a home folder.
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly)) continue;
            // Only files that could be read are counted. The check after the loops then fails if
            // the folders were empty or unreadable, where the search alone would pass without
            // having looked at anything.
            ++scanned;
            EXPECT_FALSE(file.readAll().contains(secret)) << file.fileName().toStdString();
        }
    }
    EXPECT_GT(scanned, 3);  // the profile, charon's log and configuration at least
    QString secrets;
    // The files are only half of it: this asks the running charon what it shows of its loaded
    // connections.
    s_lab->clientSwanctl({"--list-conns"}, &secrets);
    EXPECT_FALSE(secrets.contains(QString::fromUtf8(secret)));
}

// The program quits and starts again: what it finds comes from the profile file alone.
TEST_F(Tunnel, ARestartFindsOnDemandAsTheLastConnectOrDisconnectLeftIt) {
    connect(server(0));
    ASSERT_TRUE(waitForStatus(V::connected));
    ASSERT_TRUE(restartProgram());
    // The restart left charon running with its tunnel, so the new facade has to report connected
    // without any connect call.
    EXPECT_EQ(m_delegate.last(), V::connected);
    EXPECT_TRUE(m_core->isAutoReconnecting());

    bool done = false;
    m_core->disconnect([&](std::optional<VpnError>) { done = true; });
    // Both are awaited because restartProgram destroys the facade and the manager, and the rest of
    // a disconnect still under way could go with them.
    ASSERT_TRUE(waitUntil([&] { return done && m_delegate.last() == V::disconnected; }));
    ASSERT_TRUE(restartProgram());
    EXPECT_EQ(m_delegate.last(), V::disconnected);
    EXPECT_FALSE(m_core->isAutoReconnecting());
}

// The start doesn't wait for the disk; when the write then fails, the start is taken back.
TEST_F(Tunnel, AFailedProfileWriteEndsTheConnectWithItsError) {
    const QString path = m_system->options().profilePath;
    // mkpath needs the name to be free, so a profile file has to go first. If there is none,
    // remove fails and that changes nothing.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path + "/in-the-way"));  // a folder can't be replaced by a file
    m_delegate.statuses.clear();
    connect(server(0));
    ASSERT_TRUE(waitUntil([&] { return *m_completionRan; }));
    ASSERT_TRUE(*m_completionError);
    EXPECT_EQ((*m_completionError)->systemError()->code,
              SystemVpnErrorCode::configurationReadWriteFailed);
    // Either status will do here, since what matters is that the tunnel doesn't stay up.
    ASSERT_TRUE(waitUntil(
        [&] { return m_delegate.last() == V::disconnected || m_delegate.last() == V::invalid; }));
    EXPECT_NE(m_delegate.statuses.back(), V::connected);
    QString sas;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The list is polled and not read once, as charon may still show the connection for a
            // moment after the status has settled. The text is kept outside the lambda for the
            // failure message.
            s_lab->clientSwanctl({"--list-sas"}, &sas);
            return !sas.contains(StrongSwanVpnManager::defaultConnectionName());
        },
        5000))
        << sas.toStdString();
    // The folder goes before TearDown, whose disconnect works with the same profile path.
    QDir(path).removeRecursively();
}

// Turning the VPN off when its profile can't be written (or is gone) still ends the tunnel
// and the kill switch in charon, and says why the profile wasn't saved; the next start
// believes charon, not the stale file.
TEST_F(Tunnel, SwitchingOffEndsTunnelAndBlockWhenTheProfileCantBeWritten) {
    const QString path = m_system->options().profilePath;
    const QString folder = QFileInfo(path).absolutePath();
    // True only for a command that started, ended within 10 seconds and returned 0; one that can't
    // be started makes waitForFinished return false.
    const auto run = [](const QStringList &command) {
        QProcess process;
        process.start(command.first(), command.mid(1));
        return process.waitForFinished(10000) && process.exitCode() == 0;
    };
    // The folder on a file system of its own, so that it can be made read-only or full even
    // for root.
    const auto ownFileSystem = [&](const QString &size) {
        // The profile is read before the mount, which hides the files already in the folder, and
        // is written back onto the new file system. The manager thus finds the same profile as
        // before, only in a place that can be broken.
        const QByteArray profile = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        if (!run({"mount", "-t", "tmpfs", "-o", "size=" + size, "quorlin-test", folder}))
            return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(profile) == profile.size();
    };
    struct Case {
        const char *what;
        std::function<bool()> breakProfile;
        bool errorExpected;
    };
    const Case cases[] = {
        {"a read-only config folder",
         [&] {
             // The remount has to come second, because ownFileSystem still writes the profile.
             return ownFileSystem("1m") && run({"mount", "-o", "remount,ro", folder});
         },
         true},
        {"a full disk",
         [&] {
             // dd has no count and writes zeros until the space runs out, so its failure is what
             // shows that the disk is full; hence the negation.
             return ownFileSystem("64k") &&
                    !run({"dd", "if=/dev/zero", "of=" + folder + "/filler", "bs=4k"});
         },
         true},
        {"the profile deleted", [&] { return QFile::remove(path); }, false},
    };
    for (const Case &c : cases) {
        connect(server(0));
        ASSERT_TRUE(waitForStatus(V::connected)) << c.what;
        // The block is awaited apart from the status, so that the checks after the disconnect
        // prove it was lifted and not that it never existed.
        ASSERT_TRUE(waitUntil([&] { return m_core->isBlockingTraffic(); })) << c.what;
        ASSERT_TRUE(c.breakProfile()) << c.what;

        // The outer optional tells whether the completion ran, the inner one holds its error.
        // Unset means still waiting; set but holding none means the disconnect succeeded, as
        // expected for the deleted profile.
        std::optional<std::optional<VpnError>> result;
        m_core->disconnect([&](std::optional<VpnError> error) { result = error; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); })) << c.what;
        EXPECT_EQ(result->has_value(), c.errorExpected) << c.what;
        if (c.errorExpected && *result) {
            EXPECT_EQ((*result)->systemError()->code,
                      SystemVpnErrorCode::configurationReadWriteFailed)
                << c.what;
        }
        ASSERT_TRUE(waitUntil([&] {
            return !m_core->isBlockingTraffic() &&
                   (m_delegate.last() == V::disconnected || m_delegate.last() == V::invalid);
        })) << c.what;
        // The facade's answers are the layer's own view. Charon's lists of tunnels and policies,
        // and then real traffic to an outside address, show whether that view holds.
        QString sas, policies;
        s_lab->clientSwanctl({"--list-sas"}, &sas);
        s_lab->clientSwanctl({"--list-pols"}, &policies);
        EXPECT_FALSE(sas.contains(StrongSwanVpnManager::defaultConnectionName()))
            << c.what << sas.toStdString();
        EXPECT_FALSE(policies.contains("kill-switch")) << c.what << policies.toStdString();
        EXPECT_TRUE(s_lab->clientReaches(s_lab->outsideAddress6())) << c.what;

        // The restart comes while the folder is still broken, so the new manager meets the profile
        // as the failed write left it, or none at all in the last case. Unmounting first would
        // bring back the files hidden below.
        ASSERT_TRUE(restartProgram()) << c.what;
        EXPECT_NE(m_delegate.last(), V::connected) << c.what;
        EXPECT_FALSE(m_core->isBlockingTraffic()) << c.what;
        s_lab->clientSwanctl({"--list-pols"}, &policies);
        EXPECT_FALSE(policies.contains("kill-switch")) << c.what << policies.toStdString();

        ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }
}

}  // namespace
