// The profile's file: read again only when something else changed it, written only when the
// profile changed (off the caller's thread), and a failed write reported.
#include "platform/vpn/VpnProfileStore.h"
#include "support/TestHome.h"
#include "tests/platform/vpn/TestProfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <future>

namespace {

using Loaded = VpnResult<std::optional<SystemVpnProfile>>;

// Saves and waits for the write's outcome.
bool save(VpnProfileStore &store, const SystemVpnProfile &p, QString *error) {
    std::optional<VpnResult<>> outcome;
    store.save(p, [&](VpnResult<> result) { outcome = result; });
    if (!waitUntil([&] { return outcome.has_value(); })) return false;
    if (*outcome) return true;
    EXPECT_EQ(outcome->error().code, SystemVpnErrorCode::configurationReadWriteFailed);
    *error = outcome->error().detail;
    return false;
}

// The file's identity and change time: a rewrite changes one of them.
std::pair<ino_t, long long> identity(const QString &path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return {info.st_ino, info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
}

TEST(VpnProfileStore, WritesOnlyAChangedProfile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/vpn-profile.json");
    VpnProfileStore store(path);
    QString error;
    EXPECT_EQ(store.load(), Loaded(std::nullopt));

    ASSERT_TRUE(save(store, ikev2TestProfile("10.0.0.1", true), &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    const auto written = identity(path);
    ASSERT_TRUE(save(store, ikev2TestProfile("10.0.0.1", true), &error));
    EXPECT_EQ(store.load(), Loaded(ikev2TestProfile("10.0.0.1", true)));
    EXPECT_EQ(identity(path), written);

    ASSERT_TRUE(save(store, ikev2TestProfile("10.0.0.2", true), &error));
    EXPECT_NE(identity(path), written);
    VpnProfileStore fresh(path);
    EXPECT_EQ(fresh.load(), Loaded(ikev2TestProfile("10.0.0.2", true)));
}

TEST(VpnProfileStore, SeesChangesMadeByOthers) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vpn-profile.json");
    VpnProfileStore store(path), other(path);
    QString error;
    ASSERT_TRUE(save(store, ikev2TestProfile("10.0.0.1"), &error));
    ASSERT_TRUE(save(other, ikev2TestProfile("10.0.0.9"), &error));
    EXPECT_EQ(store.load(), Loaded(ikev2TestProfile("10.0.0.9")));
    // A save of what this store last held must still reach the file.
    ASSERT_TRUE(save(store, ikev2TestProfile("10.0.0.1"), &error));
    EXPECT_EQ(other.load(), Loaded(ikev2TestProfile("10.0.0.1")));

    QFile::remove(path);
    EXPECT_EQ(store.load(), Loaded(std::nullopt));
}

TEST(VpnProfileStore, DamagedFileReadsAsNoneAndTheNextSaveReplacesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vpn-profile.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"isEnabled\": tru");
    file.close();
    VpnProfileStore store(path);
    QString error;
    const Loaded damaged = store.load();
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().code, SystemVpnErrorCode::configurationInvalid);
    ASSERT_TRUE(save(store, ikev2TestProfile("10.0.0.1"), &error)) << error.toStdString();
    EXPECT_EQ(VpnProfileStore(path).load(), Loaded(ikev2TestProfile("10.0.0.1")));
}

// Loads on a thread of its own, so that a load that waits fails the test instead of hanging
// it: after the deadline a writer opens the path and goes, which lets a waiting open of a
// FIFO go on.
Loaded loadWithinDeadline(VpnProfileStore &store, const QString &path) {
    auto loading = std::async(std::launch::async, [&] { return store.load(); });
    if (loading.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "the load waited on " << path.toStdString();
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    return loading.get();
}

// Something that is no profile in the file's place: the load answers at once with an error
// instead of waiting or reading it whole, and the next save puts a profile there.
TEST(VpnProfileStore, ANonFileOrAHugeFileIsRefusedAtOnceAndTheNextSaveReplacesIt) {
    struct Case {
        const char *name;
        std::function<bool(const QString &path)> make;
        const char *says;
    };
    const Case cases[] = {
        {"a FIFO without a writer",
         [](const QString &path) { return ::mkfifo(QFile::encodeName(path), 0600) == 0; },
         "not a regular file"},
        // Valid JSON holding a profile, only padded past what a profile can be.
        {"a profile past the size cap",
         [](const QString &path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) &&
                    file.write(QByteArray(1024 * 1024, ' ') +
                               ikev2TestProfile("10.0.0.5").toJson()) > 0;
         },
         "larger than"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("vpn-profile.json");
        ASSERT_TRUE(c.make(path));
        VpnProfileStore store(path);
        const Loaded loaded = loadWithinDeadline(store, path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().code, SystemVpnErrorCode::configurationInvalid);
        EXPECT_TRUE(loaded.error().detail.contains(c.says)) << loaded.error().detail.toStdString();

        QString error;
        ASSERT_TRUE(save(store, ikev2TestProfile("10.0.0.1"), &error)) << error.toStdString();
        EXPECT_EQ(VpnProfileStore(path).load(), Loaded(ikev2TestProfile("10.0.0.1")));
    }
}

TEST(VpnProfileStore, AFailedWriteIsReportedAndKeepsTheStoredProfile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vpn-profile.json");
    VpnProfileStore store(path);
    QString error;
    ASSERT_TRUE(save(store, ikev2TestProfile("10.0.0.1"), &error));
    // A folder in the file's place: the new profile can't replace it.
    QFile::remove(path);
    ASSERT_TRUE(QDir(dir.path()).mkdir("vpn-profile.json"));
    EXPECT_FALSE(save(store, ikev2TestProfile("10.0.0.2"), &error));
    EXPECT_FALSE(error.isEmpty());
    QDir(dir.path()).rmdir("vpn-profile.json");
    // Nothing is assumed about the file after a failure: an equal save writes again.
    error.clear();
    ASSERT_TRUE(save(store, ikev2TestProfile("10.0.0.1"), &error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(path));
}

// Writes run behind the caller's back, in order: until one is done a load answers the profile
// being written, and a store that goes away first still leaves it on the disk.
TEST(VpnProfileStore, WritesInOrderBehindTheCallerAndLoadsAnswerTheLatest) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vpn-profile.json");
    QString error;
    {
        VpnProfileStore store(path);
        ASSERT_TRUE(save(store, ikev2TestProfile("10.0.0.1"), &error));
        store.save(ikev2TestProfile("10.0.0.1", true), [](VpnResult<>) {});
        EXPECT_EQ(store.load(), Loaded(ikev2TestProfile("10.0.0.1", true)));
        store.save(ikev2TestProfile("10.0.0.2", true), [](VpnResult<>) {});
        EXPECT_EQ(store.load(), Loaded(ikev2TestProfile("10.0.0.2", true)));
    }
    EXPECT_EQ(VpnProfileStore(path).load(), Loaded(ikev2TestProfile("10.0.0.2", true)));

    // A removal right behind a save isn't undone by it.
    VpnProfileStore store(path);
    store.save(ikev2TestProfile("10.0.0.3"), [](VpnResult<>) {});
    std::optional<VpnResult<>> removed;
    store.remove([&](VpnResult<> result) { removed = result; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    EXPECT_TRUE(*removed) << removed->error().detail.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(store.load(), Loaded(std::nullopt));
}

}  // namespace
