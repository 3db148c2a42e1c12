/*
 * Exercises the settings store through its public calls and then checks the files it leaves on
 * disk. Most tests follow one path: set values, let the background write finish, then read the
 * file raw, decode it or open a second store on it. Writes are asynchronous, so a test must call
 * waitForPendingWrites() or destroy the store before it looks at the disk. Error lines are caught
 * from the log, since a failed load or save shows up there and not in the return value of set().
 * Each fixture test has a temporary folder of its own, while the last test uses the one store
 * shared by the whole process.
 */
#include <gtest/gtest.h>

#include "SmallDisk.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"
#include "support/TestHome.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Collects the error lines logged while it lives, so it has to be created before the action whose
// errors a test wants to see. The recorder captures this object's address; the mutex member also
// rules out copies, which would leave that address pointing at the wrong object.
class ErrorLines final {
public:
    ErrorLines() {
        // The body runs after all members are built, so the recorder may be called as soon as it
        // is added, although m_mutex and m_lines are declared after m_id.
        m_id = Log::addRecorder(LogLevel::error, [this](LogLevel, const std::string &line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(QString::fromStdString(line));
        });
    }
    // Unregisters before the members go away, because the recorder writes to them.
    ~ErrorLines() { Log::removeRecorder(m_id); }

    QStringList all() {
        // Flushing comes before locking: the recorder takes the same mutex, so a flush that waits
        // for it while the lock is held here would deadlock.
        Log::flush();
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Searches a copy of the lines, so the lock is not held during the loop. Each call flushes
    // again and therefore sees lines logged since the last one.
    bool mention(const QString &text) {
        for (const QString &line : all()) {
            if (line.contains(text)) return true;
        }
        return false;
    }

private:
    int m_id = 0;
    std::mutex m_mutex;
    QStringList m_lines;
};

// One observer call as a test records it: the key and the value it was told.
struct Seen {
    QString key;
    QVariant value;
    bool operator==(const Seen &other) const {
        // The type is compared on its own because QVariant's == converts between numeric types: an
        // int 1 equals a qlonglong 1, and true equals 1. Without it a call with the wrong type
        // would pass.
        return key == other.key && value.typeId() == other.value.typeId() && value == other.value;
    }
};

// GoogleTest finds this by argument lookup and uses it in failure messages. An invalid variant has
// a null type name, which must not be streamed, so it prints as "absent".
void PrintTo(const Seen &seen, std::ostream *out) {
    *out << seen.key.toStdString() << "=" << seen.value.toString().toStdString() << " ("
         << (seen.value.isValid() ? seen.value.typeName() : "absent") << ")";
}

// A file that cannot be opened and an empty file both give an empty array. Tests that compare a
// file with its earlier bytes should first make sure those were not empty, or two failed reads
// would count as a match.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders as well. The bytes are on disk when this returns, as the QFile closes
// on leaving. A failed ASSERT ends only this helper; the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Names everything in the file's folder, the file itself included, sorted by name. Hidden entries
// are listed too, so a leftover temporary file with a leading dot would show up.
QStringList siblings(const QString &path) {
    return QFileInfo(path).dir().entryList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it. The Quorlin folder does not exist yet:
    // the store has to create it on its first write.
    QString path = dir.filePath("Quorlin/settings.plist");
};

}  // namespace

TEST_F(UserDefaultsTest, TypedReadsFollowFoundationConventions) {
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    struct Case {
        QVariant stored;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        std::optional<QString> asString;
    };
    // Columns are the stored value, then its reading as bool, integer, double and string. Integers
    // stop at the first character that does not fit, so "3.5e2x" reads as 3, while the double
    // reading takes the exponent and gives 350. Numbers beyond the 64-bit range are clamped to its
    // ends. As a bool the number 0.1 is true, yet the string ".5" is false. Data, arrays and
    // dictionaries read as false, 0, 0 and no string.
    const Case cases[] = {
        {QVariant(), false, 0, 0, std::nullopt},
        {true, true, 1, 1, "1"},
        {false, false, 0, 0, "0"},
        {42, true, 42, 42, "42"},
        {0, false, 0, 0, "0"},
        {-7, true, -7, -7, "-7"},
        {3.75, true, 3, 3.75, "3.75"},
        {-2.5, true, -2, -2.5, "-2.5"},
        {0.1, true, 0, 0.1, "0.1"},
        {1e30, true, max, 1e30, "1e+30"},
        {"42", true, 42, 42, "42"},
        {"  -17abc", true, -17, -17, "  -17abc"},
        {"3.5e2x", true, 3, 350, "3.5e2x"},
        {".5", false, 0, 0.5, ".5"},
        {"YES", true, 0, 0, "YES"},
        {"true", true, 0, 0, "true"},
        {"no", false, 0, 0, "no"},
        {"0", false, 0, 0, "0"},
        {"-007", true, -7, -7, "-007"},
        {"abc", false, 0, 0, "abc"},
        {"99999999999999999999", true, max, 1e20, "99999999999999999999"},
        {"-99999999999999999999", true, min, -1e20, "-99999999999999999999"},
        {QByteArray("1"), false, 0, 0, std::nullopt},
        {QVariantList{1}, false, 0, 0, std::nullopt},
        {QVariantMap{{"a", 1}}, false, 0, 0, std::nullopt},
    };
    UserDefaults defaults(path);
    for (const Case &c : cases) {
        // All cases share one key, so each also replaces a value of another type. The first stores
        // an invalid variant, which stands for no value at all.
        defaults.set(c.stored, "key");
        // An invalid variant's type name is null and adding that to a std::string is undefined,
        // hence the check.
        const std::string label = c.stored.toString().toStdString() + " (" +
                                  (c.stored.isValid() ? c.stored.typeName() : "absent") + ")";
        EXPECT_EQ(defaults.boolForKey("key"), c.asBool) << label;
        EXPECT_EQ(defaults.integerForKey("key"), c.asInteger) << label;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("key"), c.asDouble) << label;
        EXPECT_EQ(defaults.stringForKey("key"), c.asString) << label;
    }
}

TEST_F(UserDefaultsTest, ContainerReadsAnswerOnlyTheirOwnType) {
    UserDefaults defaults(path);
    defaults.set(QByteArray("\x01\x02"), "data");
    defaults.set(QStringList{"a", "b"}, "array");
    defaults.set(QVariantMap{{"n", 1}}, "dictionary");
    defaults.set("text", "text");

    EXPECT_EQ(defaults.dataForKey("data"), QByteArray("\x01\x02"));
    EXPECT_EQ(defaults.arrayForKey("array"), QVariantList({"a", "b"}));
    EXPECT_EQ(defaults.dictionaryForKey("dictionary"), QVariantMap({{"n", qlonglong(1)}}));
    // Each loop asks for one type under keys that hold another type or nothing. The result must be
    // an empty optional, not an empty container, so a caller can tell "not there" from "there but
    // empty".
    for (const char *key : {"text", "absent", "array", "dictionary"}) {
        EXPECT_FALSE(defaults.dataForKey(key)) << key;
    }
    for (const char *key : {"text", "absent", "data", "dictionary"}) {
        EXPECT_FALSE(defaults.arrayForKey(key)) << key;
    }
    for (const char *key : {"text", "absent", "data", "array"}) {
        EXPECT_FALSE(defaults.dictionaryForKey(key)) << key;
    }
    // objectForKey() has no type to check: it hands out whatever is stored, and an invalid variant
    // stands for absence.
    EXPECT_FALSE(defaults.objectForKey("absent").isValid());
    EXPECT_EQ(defaults.objectForKey("text"), QVariant("text"));
}

TEST_F(UserDefaultsTest, ValuesPersistAsABinaryPropertyListAndReadBackAlike) {
    const QVariantMap values{
        {"flag", true},
        {"count", 7},
        {"ratio", 0.5},
        {"name", QStringLiteral("Zürich")},
        {"icon", QByteArray("\x89PNG", 4)},
        {"features", QVariantList{2, 5, 7}},
        {"location", QVariantMap{{"countryCode", "DE"}, {"category", 3}}},
        {"DetachedWindowOrigin", PropertyList::archivePoint({100, 200})},
    };
    {
        // This inner scope matters: nothing waits for the write explicitly, so the file read below
        // is complete only because destroying the store finishes pending writes.
        UserDefaults defaults(path);
        for (auto it = values.begin(); it != values.end(); ++it)
            ASSERT_TRUE(defaults.set(it.value(), it.key()));
    }
    const QByteArray file = readFile(path);
    ASSERT_TRUE(file.startsWith("bplist00"));
    const PropertyListDecoded decoded = PropertyList::decode(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
    // The comparison is with the canonical form, not with the values as given: an int such as 7
    // comes back as a 64-bit integer.
    EXPECT_EQ(decoded.value, PropertyList::canonical(values).value);

    UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.persistentDomain(), PropertyList::canonical(values).value.toMap());
    // Checked by type id, as comparing the values alone would let an int pass for a qlonglong.
    EXPECT_EQ(reloaded.objectForKey("count").typeId(), QMetaType::LongLong);
    // A point is stored as archived bytes, so it is read as data and then unpacked.
    EXPECT_EQ(PropertyList::unarchivePoint(*reloaded.dataForKey("DetachedWindowOrigin")),
              std::optional<QPointF>(QPointF(100, 200)));
    EXPECT_FALSE(QFileInfo(path).permissions().testAnyFlags(QFile::ReadGroup | QFile::ReadOther |
                                                            QFile::WriteOther))
        << "settings are readable by their owner only";
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerUntilSetAndAreNeverWritten) {
    {
        // The scope ends before the file is reloaded, so that the last write is done by then.
        UserDefaults defaults(path);
        defaults.registerDefaults(
            {{"checkForUpdates", true}, {"environment", 2}, {"wifiJoinSecureAction", 1}});
        EXPECT_TRUE(defaults.boolForKey("checkForUpdates"));
        EXPECT_EQ(defaults.integerForKey("environment"), 2);

        defaults.set(3, "environment");
        EXPECT_EQ(defaults.integerForKey("environment"), 3);
        // Only the stored 3 goes away. The registered 2 lies underneath it and answers again.
        defaults.removeObject("environment");
        EXPECT_EQ(defaults.integerForKey("environment"), 2)
            << "a removed key reads its registered value again";

        defaults.set(false, "checkForUpdates");
        // The two keys show both sides of registering again: checkForUpdates has a stored false
        // that hides the new true, while environment has nothing stored since its removal and so
        // moves from 2 to 0.
        defaults.registerDefaults({{"checkForUpdates", true}, {"environment", 0}});
        EXPECT_FALSE(defaults.boolForKey("checkForUpdates"))
            << "the stored value wins over the registered one";
        EXPECT_EQ(defaults.integerForKey("environment"), 0)
            << "a later registration replaces the earlier one";
        // The persistent domain holds stored values only, so neither environment nor
        // wifiJoinSecureAction may appear in it.
        EXPECT_EQ(defaults.persistentDomain(), QVariantMap({{"checkForUpdates", false}}));
    }
    UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.persistentDomain(), QVariantMap({{"checkForUpdates", false}}));
    // Registrations belong to a store object, not to the file. This new store registered nothing,
    // so the key has no answer.
    EXPECT_FALSE(reloaded.objectForKey("environment").isValid());
}

TEST_F(UserDefaultsTest, RemovingThePersistentDomainRemovesItsFileAndKeepsRegisteredValues) {
    UserDefaults defaults(path);
    defaults.registerDefaults({{"environment", 2}});
    defaults.set(0, "environment");
    defaults.set("ABC", "clientIdentifier");
    // The file must exist before the removal, otherwise its absence later on would prove nothing.
    defaults.waitForPendingWrites();
    ASSERT_TRUE(QFileInfo::exists(path));

    defaults.removePersistentDomain();
    // Memory changes at once; the file follows only when the pending work is done, which is why
    // the next check on disk waits first.
    EXPECT_EQ(defaults.integerForKey("environment"), 2);
    EXPECT_FALSE(defaults.stringForKey("clientIdentifier"));
    defaults.waitForPendingWrites();
    EXPECT_FALSE(QFileInfo::exists(path));

    // The store stays usable after the removal: a new value creates the file again, holding just
    // that value and none of the earlier ones.
    defaults.set(true, "trackingConsentStepFinished");
    defaults.waitForPendingWrites();
    EXPECT_EQ(UserDefaults(path).persistentDomain(),
              QVariantMap({{"trackingConsentStepFinished", true}}));
}

// Two ways of giving set() something it cannot store: an unsupported type is refused and changes
// nothing, while an invalid variant is a request to remove the key and succeeds.
TEST_F(UserDefaultsTest, RefusesValuesThatAreNoPropertyListAndRemovesOnAnInvalidValue) {
    ErrorLines errors;
    UserDefaults defaults(path);
    defaults.set("kept", "key");
    int calls = 0;
    // Added after the first set(), so the count starts at zero and covers only the calls below.
    defaults.addObserver("key", [&](const QString &, const QVariant &) { ++calls; });

    // A QUrl is a valid variant but not a property list type. The refusal has to leave the old
    // value, tell no observer and log the key's name.
    EXPECT_FALSE(defaults.set(QUrl("https://example.com"), "key"));
    EXPECT_EQ(defaults.stringForKey("key"), QStringLiteral("kept"));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(errors.mention("Not storing the setting \"key\""))
        << errors.all().join('\n').toStdString();

    EXPECT_TRUE(defaults.set(QVariant(), "key"));
    EXPECT_FALSE(defaults.objectForKey("key").isValid());
    EXPECT_EQ(calls, 1);
}

// A hard link keeps the old file's inode: an in-place rewrite would change what it shows,
// a rename of a new file leaves it alone.
TEST_F(UserDefaultsTest, WritesReplaceTheFileByRenameAndLeaveNoTemporaryFiles) {
    UserDefaults defaults(path);
    defaults.set("first", "value");
    // Without this wait the file might not exist yet and could not be linked.
    defaults.waitForPendingWrites();
    const QByteArray firstBytes = readFile(path);
    const QString link = dir.filePath("Quorlin/old-link");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    defaults.set("second", "value");
    defaults.waitForPendingWrites();
    // The link still shows the first bytes, so the second save went to a new inode.
    EXPECT_EQ(readFile(link), firstBytes);
    EXPECT_EQ(PropertyList::decode(readFile(path)).value,
              QVariant(QVariantMap{{"value", "second"}}));
    // The full listing shows that no temporary file stayed behind, hidden ones included.
    EXPECT_EQ(siblings(path), QStringList({"old-link", "settings.plist"}));
}

TEST_F(UserDefaultsTest, ManyQuickChangesEndInTheLastState) {
    {
        UserDefaults defaults(path);
        // The keys counter0 to counter9 each get 200 values. The last round runs from 1990 to
        // 1999, so counter1 ends at 1991 and counter9 at 1999; counter0 is then removed, which
        // leaves nine keys. A write that overtook a later one would show as an older number or a
        // tenth key.
        for (int i = 0; i < 2000; ++i) defaults.set(i, QStringLiteral("counter%1").arg(i % 10));
        defaults.removeObject("counter0");
    }
    const QVariantMap stored = UserDefaults(path).persistentDomain();
    EXPECT_EQ(stored.size(), 9);
    EXPECT_EQ(stored.value("counter9"), QVariant(qlonglong(1999)));
    EXPECT_EQ(stored.value("counter1"), QVariant(qlonglong(1991)));
}

TEST_F(UserDefaultsTest, FileThatDoesNotParseIsMovedAsideLoggedAndNeverOverwritten) {
    const QByteArray valid = PropertyList::encode(QVariantMap{{"environment", 3}}).data;
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // Each case is refused for another reason. A binary property list ends in a 32-byte trailer,
    // so cutting off five bytes damages it. The XML form is a property list too, but this store
    // does not read it. The array decodes well and is still no use, as settings need a dictionary
    // at the top.
    const Case cases[] = {
        {"garbage", QByteArray("this is not a property list")},
        {"empty", QByteArray()},
        {"truncated", valid.left(valid.size() - 5)},
        {"xml", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>")},
        {"array at the top", PropertyList::encode(QVariantList{1, 2}).data},
    };
    for (const Case &c : cases) {
        // A new folder per case, so that the listing below holds this case's files only.
        QTemporaryDir caseDir;
        const QString file = caseDir.filePath("Quorlin/settings.plist");
        writeFile(file, c.bytes);
        // Must be listening before the store is built, because loading and its log lines happen in
        // the constructor.
        ErrorLines errors;

        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.persistentDomain().isEmpty()) << c.name;
        // The bad file is moved, not copied: its old name is free and its bytes live on under the
        // new one.
        EXPECT_FALSE(QFileInfo::exists(file)) << c.name;
        const QStringList aside = siblings(file);
        ASSERT_EQ(aside.size(), 1) << c.name;
        EXPECT_TRUE(aside[0].startsWith("settings.plist.corrupt-")) << aside[0].toStdString();
        const QString asidePath = QFileInfo(file).dir().filePath(aside[0]);
        EXPECT_EQ(readFile(asidePath), c.bytes) << c.name;
        EXPECT_EQ(defaults.setAsideFilePath(), asidePath) << c.name;
        // The line has to name both paths, so that a user can find the settings that were put
        // aside.
        EXPECT_TRUE(errors.mention(file) && errors.mention(asidePath))
            << c.name << ": " << errors.all().join('\n').toStdString();

        // Saving afterwards must create a new file at the old name and leave the one put aside
        // untouched.
        defaults.set(1, "environment");
        defaults.waitForPendingWrites();
        EXPECT_EQ(readFile(asidePath), c.bytes) << c.name;
        const UserDefaults again(file);
        EXPECT_EQ(again.integerForKey("environment"), 1) << c.name;
        // This store loaded a good file, so it has nothing to report as set aside.
        EXPECT_TRUE(again.setAsideFilePath().isEmpty()) << c.name;
    }
}

TEST_F(UserDefaultsTest, SecondCorruptFileInOneSecondGetsItsOwnName) {
    writeFile(path, "broken once");
    // The first store moves the file away while loading, which frees the path for the second
    // broken file. Both moves usually fall into the same second, so a name made from the time
    // alone would clash and one content would be lost.
    UserDefaults first(path);
    writeFile(path, "broken twice");
    UserDefaults second(path);
    QStringList aside = siblings(path);
    ASSERT_EQ(aside.size(), 2) << aside.join(", ").toStdString();
    QStringList contents;
    for (const QString &name : aside) contents << readFile(QFileInfo(path).dir().filePath(name));
    // Which of the two names sorts first is left open, so the contents are sorted before they are
    // compared.
    contents.sort();
    EXPECT_EQ(contents, QStringList({"broken once", "broken twice"}));
}

TEST_F(UserDefaultsTest, FileThatCannotBeReadIsLeftAloneAndSettingsLiveInMemory) {
    // A folder at the settings path cannot be read as a file, not even by root, whom file
    // permissions would not stop. The file inside shows later whether anything was moved or
    // deleted.
    ASSERT_TRUE(QDir().mkpath(path));
    writeFile(path + "/inside", "keep me");
    ErrorLines errors;

    UserDefaults defaults(path);
    EXPECT_TRUE(errors.mention(path)) << errors.all().join('\n').toStdString();
    // Setting and reading work in memory; only synchronize() tells that nothing reaches the disk.
    EXPECT_TRUE(defaults.set(2, "environment"));
    EXPECT_EQ(defaults.integerForKey("environment"), 2);
    EXPECT_FALSE(defaults.synchronize());
    // Normally this deletes the settings file. Here it must not touch what it could not read.
    defaults.removePersistentDomain();
    defaults.waitForPendingWrites();
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(readFile(path + "/inside"), QByteArray("keep me"));
}

TEST_F(UserDefaultsTest, FailedWriteIsLoggedAndSynchronizeTriesAgain) {
    const QString blocker = dir.filePath("blocked");
    writeFile(blocker, "a file where the settings folder should be");
    // The settings folder would have to be where a plain file already is, so it cannot be created
    // and every write fails until that file is gone.
    const QString blockedPath = blocker + "/settings.plist";
    ErrorLines errors;

    UserDefaults defaults(blockedPath);
    // No write has failed yet, so this is true. From here on the order of calls matters, as
    // synchronize() reports the writes before it and not the one it starts.
    EXPECT_TRUE(defaults.synchronize());
    defaults.set(1, "environment");
    defaults.waitForPendingWrites();
    EXPECT_TRUE(errors.mention(blocker)) << errors.all().join('\n').toStdString();
    // Returns false for the failed write and queues another try, which fails too because the
    // blocker is still there.
    EXPECT_FALSE(defaults.synchronize()) << "the failed write is reported and retried";
    defaults.waitForPendingWrites();

    ASSERT_TRUE(QFile::remove(blocker));
    // Still false although the way is now clear: it reports the last retry. The retry it starts
    // itself succeeds, and the next call returns true.
    EXPECT_FALSE(defaults.synchronize()) << "the retry failed as well";
    defaults.waitForPendingWrites();
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(blockedPath).integerForKey("environment"), 1);
}

// A buffered writer can report success after its last flush failed and leave an empty or
// cut-short file in place of the settings.
TEST_F(UserDefaultsTest, ASaveThatDoesNotFitKeepsTheOldFileWholeAndIsReported) {
    // `fileSizeLimit` zero: the disk itself fills up.
    const auto saveTooMuch = [](const QString &file, rlim_t fileSizeLimit, const char *label) {
        {
            UserDefaults defaults(file);
            defaults.set("kept", "environment");
            defaults.set(QByteArray(1024, 'k'), "blob");
        }
        // The reference copy of a small save that did fit. It must not be empty, or a failed read
        // later would equal it.
        const QByteArray saved = readFile(file);
        ASSERT_FALSE(saved.isEmpty()) << label;
        ErrorLines errors;
        UserDefaults defaults(file);
        {
            // The cap covers the whole process, so it is lifted at the end of this block, before
            // anything else is checked. The wait has to stay inside, or the write could run after
            // the cap is gone.
            std::optional<FileSizeLimit> limit;
            if (fileSizeLimit > 0) limit.emplace(fileSizeLimit);
            // 80 KiB is more than both the 16 KiB cap and the 64 KiB disk, while the first save
            // with its 1 KiB blob fits into either.
            defaults.set(QByteArray(80 * 1024, 'n'), "blob");
            defaults.waitForPendingWrites();
        }
        EXPECT_TRUE(errors.mention(file)) << label << ": " << errors.all().join('\n').toStdString();
        EXPECT_EQ(readFile(file), saved) << label;
        EXPECT_EQ(siblings(file), QStringList{QFileInfo(file).fileName()}) << label;
        EXPECT_EQ(UserDefaults(file).stringForKey("environment"), "kept") << label;
        // Comes after the file checks because it starts another save. With the cap lifted that one
        // can go through and replace the old file.
        EXPECT_FALSE(defaults.synchronize()) << label;
        defaults.waitForPendingWrites();
    };

    saveTooMuch(path, 16 * 1024, "file size limit");
    SmallDisk disk;
    // The first half has already run by now, so the skip only drops the full disk.
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
    saveTooMuch(disk.filePath("Quorlin/settings.plist"), 0, "full disk");
}

// Values that pass one by one but not together would make a file that loading refuses.
TEST_F(UserDefaultsTest, ADomainTooLargeToLoadIsNotWrittenAndTheOldFileStays) {
    // One list stays below the limit, but two of them hold at least maxNodeCount + 19 numbers even
    // when the halving rounds down.
    const QVariantList half(PropertyList::maxNodeCount / 2 + 10, QVariant(qlonglong(7)));
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.set(half, "first"));
    defaults.waitForPendingWrites();
    const QByteArray saved = readFile(path);
    ASSERT_FALSE(saved.isEmpty());
    ErrorLines errors;
    // True although the file cannot be written: set() judges the single value, and the total is
    // checked only when the whole domain is saved.
    EXPECT_TRUE(defaults.set(half, "second"));
    defaults.waitForPendingWrites();
    EXPECT_TRUE(errors.mention(path) && errors.mention("more than"))
        << errors.all().join('\n').toStdString();
    EXPECT_FALSE(defaults.synchronize());
    defaults.waitForPendingWrites();
    // Checked after the retry as well, which must fail in the same way and keep the first save.
    EXPECT_EQ(readFile(path), saved);
}

TEST_F(UserDefaultsTest, ObserversHearEveryChangeOfWhatTheirKeyReads) {
    UserDefaults defaults(path);
    std::vector<Seen> seen;
    defaults.addObserver("environment", [&](const QString &key, const QVariant &value) {
        EXPECT_TRUE(MainQueue::isMainThread());
        seen.push_back({key, value});
    });
    // Records into the same vector, so a call for the wrong key would turn up as an extra entry.
    defaults.addObserver("other", [&](const QString &key, const QVariant &value) {
        seen.push_back({key, value});
    });

    defaults.set(3, "environment");
    defaults.set(3, "environment");                   // unchanged: no call
    defaults.set(true, "environment");                // another type is a change
    defaults.registerDefaults({{"environment", 2}});  // hidden by the stored value
    defaults.removeObject("environment");             // now reads the registered value
    defaults.removeObject("environment");             // nothing stored: no call
    defaults.registerDefaults({{"environment", 1}});
    defaults.set(1, "environment");  // reads the same as registered
    defaults.set(0, "environment");
    defaults.removePersistentDomain();

    // Ten changes give six calls: 3, true, 2 once the stored value is removed, 1 from the new
    // registration, 0, and 1 again when the domain goes.
    const std::vector<Seen> expected{
        {"environment", qlonglong(3)}, {"environment", true},         {"environment", qlonglong(2)},
        {"environment", qlonglong(1)}, {"environment", qlonglong(0)}, {"environment", qlonglong(1)},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(UserDefaultsTest, RemovingTheDomainTellsEachKeyWhatItReadsNow) {
    UserDefaults defaults(path);
    defaults.registerDefaults({{"checkForUpdates", true}, {"same", 5}});
    defaults.set(false, "checkForUpdates");
    defaults.set("x", "favorites");
    defaults.set(5, "same");
    std::vector<Seen> seen;
    // The observers are added after the setup, so only the removal is recorded.
    for (const char *key : {"checkForUpdates", "favorites", "same"}) {
        defaults.addObserver(key, [&](const QString &k, const QVariant &v) {
            seen.push_back({k, v});
        });
    }
    defaults.removePersistentDomain();
    // checkForUpdates falls back to its registered true and favorites to nothing. The third key is
    // stored and registered as 5, so it reads the same as before and gets no call.
    const std::vector<Seen> expected{{"checkForUpdates", true}, {"favorites", QVariant()}};
    EXPECT_EQ(seen, expected);
}

TEST_F(UserDefaultsTest, ObserversCanBeRemovedEvenDuringADeliveryAndMayChangeSettings) {
    UserDefaults defaults(path);
    int second = 0;
    // Captured by reference because the first observer exists before the second has its id.
    UserDefaults::ObserverId secondId = 0;
    defaults.addObserver("k", [&](const QString &, const QVariant &value) {
        // The first observer removes the second while the same change is being delivered, and the
        // second must not hear even that one. On the next change it removes the same id again,
        // which has to be harmless.
        defaults.removeObserver(secondId);
        // Changing a setting from inside a call must not deadlock. Only the value 1 does so, which
        // is why mirror is still 2 after k has become 2.
        if (value == QVariant(qlonglong(1))) defaults.set(value.toLongLong() + 1, "mirror");
    });
    secondId = defaults.addObserver("k", [&](const QString &, const QVariant &) { ++second; });
    int third = 0;
    const UserDefaults::ObserverId thirdId =
        defaults.addObserver("k", [&](const QString &, const QVariant &) { ++third; });

    defaults.set(1, "k");
    defaults.removeObserver(thirdId);
    defaults.set(2, "k");
    EXPECT_EQ(second, 0);
    // The third observer heard the 1 and was removed before the 2.
    EXPECT_EQ(third, 1);
    EXPECT_EQ(defaults.integerForKey("mirror"), 2);
}

TEST_F(UserDefaultsTest, ChangesFromAnotherThreadReachObserversOnTheMainThread) {
    UserDefaults defaults(path);
    std::vector<Seen> seen;
    bool onMain = true;
    defaults.addObserver("k", [&](const QString &key, const QVariant &value) {
        onMain = onMain && MainQueue::isMainThread();
        seen.push_back({key, value});
    });
    std::thread worker([&] {
        defaults.set(7, "k");
        // The new value can be read on the worker at once; only the observer call is put off.
        EXPECT_EQ(defaults.integerForKey("k"), 7);
    });
    worker.join();
    // The main thread has only waited in join() so far and has not run its queue, so nothing can
    // have arrived.
    EXPECT_TRUE(seen.empty()) << "delivered through the main queue, not on the worker";
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(seen, std::vector<Seen>({{"k", qlonglong(7)}}));
}

TEST(UserDefaultsStandard, IsOnePerProcessInTheConfigFolderNamedAfterTheBundle) {
    // Has to come before the calls below, as they work out the path from the home folder in force.
    TestHome home;
    const QString expected = home.configDir() + "/Quorlin/" + Bundle::identifier() + ".plist";
    EXPECT_EQ(UserDefaults::standardFilePath().toStdString(), expected.toStdString());
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());
    EXPECT_EQ(UserDefaults::standard().filePath().toStdString(), expected.toStdString());

    UserDefaults::standard().set(1, "appLaunches");
    UserDefaults::standard().waitForPendingWrites();
    EXPECT_EQ(UserDefaults(expected).integerForKey("appLaunches"), 1);
    // The shared store outlives this test, so its value is taken out again for whatever runs later
    // in the process.
    UserDefaults::standard().removePersistentDomain();
    UserDefaults::standard().waitForPendingWrites();
}
