#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include "platform/crash/SignalCrashReporter.h"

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

TEST(SignalCrashReporter, DefaultFolderFollowsXdgStateHome) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/state");
    EXPECT_EQ(SignalCrashReporter::defaultFolder(), "/state/Quorlin/crashes");
    qputenv("XDG_STATE_HOME", "relative");
    EXPECT_TRUE(SignalCrashReporter::defaultFolder().endsWith("/.local/state/Quorlin/crashes"));
    qputenv("XDG_STATE_HOME", saved);
}

}  // namespace
