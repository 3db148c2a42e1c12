#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include "platform/crash/SignalCrashReporter.h"
#include "platform/runtime/Scheduler.h"
#include "support/LogCapture.h"
#include "support/ManualScheduler.h"

namespace {

const char *const childFolderVariable = "QUORLIN_CRASH_CHILD_FOLDER";

[[gnu::noinline]] void quorlinCrashProbe() {
    // A store through a null pointer is undefined, so the compiler may drop it;
    // the signal is what the handler sees either way.
    std::raise(SIGSEGV);
}

// Runs only in the child the test below starts: start the reporter and crash.
TEST(SignalCrashReporter, ChildCrashes) {
    const QByteArray folder = qgetenv(childFolderVariable);
    if (folder.isEmpty()) GTEST_SKIP() << "runs as the crashing child only";
    SignalCrashReporter reporter(QString::fromLocal8Bit(folder));
    reporter.start();
    quorlinCrashProbe();
}

TEST(SignalCrashReporter, CrashingChildLeavesASymbolizedReportTheNextStartFinds) {
    QTemporaryDir state;
    const QString folder = state.filePath("Quorlin/crashes");
    SignalCrashReporter reporter(folder);
    EXPECT_TRUE(reporter.pendingReports().isEmpty());

    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(childFolderVariable, folder);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SignalCrashReporter.ChildCrashes"});
    ASSERT_TRUE(child.waitForFinished(60000));
    // The signal still ends the process as it would have without a reporter.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const QStringList reports = reporter.pendingReports();
    ASSERT_EQ(reports.size(), 1) << reports.join(", ").toStdString();
    EXPECT_TRUE(reports.front().endsWith(".txt"));
    QFile file(reports.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("signal 11")) << text.toStdString();
    EXPECT_TRUE(text.contains("SignalCrashReporterTest.cpp:")) << text.toStdString();
    EXPECT_EQ(
        QFile(reports.front()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
        QFileDevice::Permissions());
}

// A folder that was never cleared, with names that are not the handler's among
// the reports: the start names the newest reports, counts the rest in one line,
// and no other name reaches the log, where a line break in it would forge a
// line of its own.
TEST(SignalCrashReporter, StartNamesTheNewestReportsCountsTheRestAndLogsNoForeignName) {
    QTemporaryDir state;
    const QString folder = state.filePath("crashes");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-30);
    int age = 0;
    const auto put = [&](const QString &name) {
        QFile file(folder + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write("Quorlin 1.0.0 (1) crashed with signal 11\n");
        file.flush();
        // Each a minute newer than the one before.
        ASSERT_TRUE(file.setFileTime(first.addSecs(60 * ++age), QFileDevice::FileModificationTime));
    };
    for (int i = 0; i < 40; ++i) {
        put(QStringLiteral("crash-%1-%2.dump").arg(1700000000 + i).arg(100 + i));
        put(QStringLiteral("crash-%1-%2.txt").arg(1700000000 + i).arg(100 + i));
    }
    put("crash-1700000100-7.dump");  // its report failed: the dump stands for it
    put("crash-1-2\n[2026-12-17 21:00:00.000] [error] forged line.txt");
    put("crash-notes.txt");

    LogCapture log;
    SignalCrashReporter reporter(folder);
    reporter.start();

    const QStringList reports = reporter.pendingReports();
    ASSERT_EQ(reports.size(), 41);
    EXPECT_TRUE(reports.back().endsWith("/crash-1700000100-7.dump"));
    const QString text = log.text();
    EXPECT_FALSE(text.contains("forged")) << text.toStdString();
    EXPECT_FALSE(text.contains("crash-notes")) << text.toStdString();
    const QStringList told = log.messages("CrashReporter");
    ASSERT_EQ(told.size(), 4) << text.toStdString();
    EXPECT_EQ(told[0], "earlier runs crashed 38 more times; those reports are in " + folder);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(told[1 + i], "an earlier run crashed; its report is at " + reports[38 + i]);
    }
}

// A folder a crash loop filled: the start logs the newest reports and the
// count, and the older reports of the program's own naming go after it, a few
// at a time, down to the ones the folder keeps. Nothing else in the folder is
// touched.
TEST(SignalCrashReporter, AFolderBeyondTheKeptReportsIsTrimmedToTheNewestAfterTheStart) {
    QTemporaryDir state;
    const QString folder = state.filePath("crashes");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto put = [&](const QString &name) {
        QFile file(folder + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write("Quorlin 1.0.0 (1) crashed with signal 11\n");
    };
    constexpr int crashes = 300;
    const auto base = [](int i) {
        return QStringLiteral("crash-%1-%2").arg(1700000000 + i).arg(100 + i);
    };
    int files = 0;
    for (int i = 0; i < crashes; ++i) {
        // Every third crash left its dump only, every other one both.
        if (i % 3 != 1) {
            put(base(i) + ".txt");
            ++files;
        }
        if (i % 2 == 0 || i % 3 == 1) {
            put(base(i) + ".dump");
            ++files;
        }
    }
    const QStringList foreign = {"crash-notes.txt", "crash-01700000000-100.txt", "crash-1-2.log",
                                 "notes.txt"};
    for (const QString &name : foreign) put(name);
    ASSERT_TRUE(QDir(folder).mkdir("crash-1-1.txt"));

    ManualScheduler timers;
    Scheduler::setShared(&timers);
    LogCapture log;
    SignalCrashReporter reporter(folder);
    reporter.start();
    const qsizetype kept = SignalCrashReporter::keptReports;
    const QStringList told = log.messages("CrashReporter");
    ASSERT_GE(told.size(), 4) << log.text().toStdString();
    EXPECT_EQ(told[0], QStringLiteral("earlier runs crashed %1 more times; the newest %2 of those "
                                      "reports are in %3, the other %4 are removed")
                           .arg(crashes - 3)
                           .arg(kept - 3)
                           .arg(folder)
                           .arg(crashes - kept));
    EXPECT_TRUE(told[3].endsWith('/' + base(crashes - 1) + ".txt")) << told[3].toStdString();

    timers.advance(10);
    Scheduler::setShared(nullptr);
    const QStringList reports = reporter.pendingReports();
    ASSERT_EQ(reports.size(), kept);
    // That crash left its dump only.
    EXPECT_TRUE(reports.front().endsWith('/' + base(crashes - kept) + ".dump"))
        << reports.front().toStdString();
    EXPECT_TRUE(reports.back().endsWith('/' + base(crashes - 1) + ".txt"));
    for (const QString &name : foreign) {
        EXPECT_TRUE(QFile::exists(folder + '/' + name)) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(folder + "/crash-1-1.txt").isDir());
    // The kept crashes keep both their files.
    int keptFiles = 0;
    for (int i = crashes - kept; i < crashes; ++i) {
        keptFiles += int(i % 3 != 1) + int(i % 2 == 0 || i % 3 == 1);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), foreign.size() + keptFiles);
    EXPECT_TRUE(
        log.messages("CrashReporter")
            .contains(QStringLiteral("removed %1 older crash reports").arg(files - keptFiles)))
        << log.text().toStdString();
}

TEST(SignalCrashReporter, DefaultFolderFollowsXdgStateHome) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/state");
    EXPECT_EQ(SignalCrashReporter::defaultFolder(), "/state/Quorlin/crashes");
    qputenv("XDG_STATE_HOME", "relative");
    EXPECT_TRUE(SignalCrashReporter::defaultFolder().endsWith("/.local/state/Quorlin/crashes"));
    qputenv("XDG_STATE_HOME", saved);
}

}  // namespace
