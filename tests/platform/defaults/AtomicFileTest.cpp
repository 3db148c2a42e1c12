/*
 * Checks that a file is replaced as a whole or not at all. Each test writes through AtomicFile
 * into a temporary folder or a small disk, then looks at the result, the contents, the mode and
 * the folder listing. The listing matters as much as the contents, because it shows whether a
 * temporary file was left next to the target. Failures are provoked at three steps: creating the
 * temporary file, writing it and renaming it.
 */
#include <gtest/gtest.h>

#include "SmallDisk.h"
#include "platform/defaults/AtomicFile.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A file that cannot be opened reads as empty, so a check for empty contents needs a second look
// at the file itself.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat looks at a link itself, not at its target. If it fails, the zeroed structure gives mode 0,
// which matches none of the expected modes.
mode_t modeOf(const QString &path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Hidden and system entries are included so that a leftover temporary file shows up even if its
// name starts with a dot.
QStringList entries(const QString &folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

TEST(AtomicFileTest, ReplacesTheFileWithExactlyTheGivenPermissions) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.plist");
    struct Case {
        QFileDevice::Permissions permissions;
        mode_t mode;
    };
    const Case cases[] = {
        {AtomicFile::ownerOnly, 0600},
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
             QFileDevice::ReadOther,
         0644},
        {QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser, 0700},
    };
    // The umask would otherwise take the group and world bits away.
    const mode_t savedMask = ::umask(0077);
    // The same path is used each round, so the modes 0644 and 0700 also have to replace that of
    // the file before. The checks inside are EXPECT, because an ASSERT would return early and
    // leave the changed umask to later tests.
    for (const Case &c : cases) {
        const QByteArray data = "contents " + QByteArray::number(c.mode, 8);
        const AtomicFileResult result = AtomicFile::write(path, data, c.permissions);
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(readFile(path), data);
        EXPECT_EQ(modeOf(path), c.mode) << std::oct << c.mode;
    }
    ::umask(savedMask);
    EXPECT_EQ(entries(dir.path()), QStringList{"settings.plist"});
}

TEST(AtomicFileTest, WritesEmptyFilesAndReplacesALinkInsteadOfFollowingIt) {
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("outside");
    file.close();
    const QString path = dir.filePath("link");
    // The second argument is the link that is created; it points to the outside file.
    ASSERT_TRUE(QFile::link(outside, path));

    EXPECT_TRUE(AtomicFile::write(path, QByteArray()).ok());
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    // readFile could not tell an empty file from a missing one, so the size is asked for.
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(readFile(outside), "outside");
}

TEST(AtomicFileTest, FailuresNameTheStepAndLeaveNothingBehind) {
    QTemporaryDir dir;
    const AtomicFileResult noFolder = AtomicFile::write(dir.filePath("missing/file"), "x");
    EXPECT_FALSE(noFolder.ok());
    EXPECT_TRUE(noFolder.error.startsWith("cannot create a temporary file: "))
        << noFolder.error.toStdString();

    // A folder in the way of the target: the rename is what fails.
    ASSERT_TRUE(QDir(dir.path()).mkpath("taken/inside"));
    // The temporary file can be created and written here, since the parent folder exists; it must
    // be removed again after the failed rename.
    const AtomicFileResult taken = AtomicFile::write(dir.filePath("taken"), "x");
    EXPECT_FALSE(taken.ok());
    EXPECT_TRUE(taken.error.startsWith("cannot replace the file: ")) << taken.error.toStdString();
    EXPECT_EQ(entries(dir.path()), QStringList{"taken"});
}

TEST(AtomicFileTest, AFullDiskKeepsTheOldFileWhole) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
    const QString path = disk.filePath("settings.plist");
    const QByteArray old(16 * 1024, 'o');
    ASSERT_TRUE(AtomicFile::write(path, old).ok());

    // Room for one more copy of the old file, but not for this one next to it.
    const QByteArray larger(60 * 1024, 'n');
    // Old and new file have to exist side by side until the rename, so 16 KiB and 60 KiB are
    // needed at once.
    const AtomicFileResult result = AtomicFile::write(path, larger);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.startsWith("cannot write: ")) << result.error.toStdString();
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(entries(QFileInfo(path).absolutePath()), QStringList{"settings.plist"});

    // Once there is room again the write goes through.
    const QByteArray smaller(8 * 1024, 's');
    // This also needs the space taken by the failed attempt to have been given back.
    EXPECT_TRUE(AtomicFile::write(path, smaller).ok());
    EXPECT_EQ(readFile(path), smaller);
}

TEST(AtomicFileTest, AFileSizeLimitKeepsTheOldFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.plist");
    ASSERT_TRUE(AtomicFile::write(path, "old settings").ok());
    AtomicFileResult result;
    {
        // The limit lives for this block only, so the checks below run without it. 10000 bytes
        // pass the 4096 allowed, and the write fails partway.
        FileSizeLimit limit(4096);
        result = AtomicFile::write(path, QByteArray(10000, 'n'));
    }
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.startsWith("cannot write: ")) << result.error.toStdString();
    EXPECT_EQ(readFile(path), "old settings");
    EXPECT_EQ(entries(dir.path()), QStringList{"settings.plist"});
}
