#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include "platform/crash/SignalCrashReporter.h"
#include "support/LogCapture.h"

namespace {

const char *const childFolderVariable = "QUORLIN_CRASH_CHILD_FOLDER";

[[gnu::noinline]] void quorlinCrashProbe() {
    // A store through a null pointer is undefined, so the compiler may drop it; the signal
    // is what the handler sees either way.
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

// A folder that was never cleared, with names that are not the handler's among the reports:
// the start names the newest reports, counts the rest in one line, and no other name reaches
// the log, where a line break in it would forge a line of its own.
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

TEST(SignalCrashReporter, DefaultFolderFollowsXdgStateHome) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/state");
    EXPECT_EQ(SignalCrashReporter::defaultFolder(), "/state/Quorlin/crashes");
    qputenv("XDG_STATE_HOME", "relative");
    EXPECT_TRUE(SignalCrashReporter::defaultFolder().endsWith("/.local/state/Quorlin/crashes"));
    qputenv("XDG_STATE_HOME", saved);
}

}  // namespace
