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

#include <sys/stat.h>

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
