/*
 * Checks what the log delivers and where: lines to recorders and files, in order and without loss,
 * files and folders only their user can open, and outside text kept to one short line. Set-up and
 * recorders are shared by the whole process, so tests remove their recorder by its id before
 * reading what it got, and put the default set-up back after logging to files. The exit test comes
 * in two parts: one test starts this same program again, with a filter that picks the other.
 */
#include <gtest/gtest.h>

#include "platform/log/Log.h"
#include "platform/log/LogFiles.h"
#include "platform/log/LogText.h"
#include "support/TestHome.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {
static const Log logTestLog("LogTest");

// Recorders are called on the log's background thread, so the lines are added under the mutex.
struct Recorded {
    std::mutex mutex;
    std::vector<std::pair<LogLevel, std::string>> lines;
};

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. `info` starts
// zeroed, so a failed stat gives 0, which matches none of the modes expected below.
mode_t modeOf(const QString &path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

QStringList logFiles(const QString &folder) {
    return QDir(folder).entryList({"quorlin*.log"}, QDir::Files, QDir::Name);
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// At 20 microseconds or more a line, the child's slow recorder needs at least 0.4 seconds for
// these, so plenty is still waiting when exit() is called.
constexpr int kExitLines = 20000;
}  // namespace

TEST(Log, RecorderReceivesItsLevelAndAboveWithChannelAndCallSite) {
    Recorded recorded;
    const int id = Log::addRecorder(LogLevel::debug, [&](LogLevel level, const std::string &line) {
        std::lock_guard lock(recorded.mutex);
        recorded.lines.emplace_back(level, line);
    });
    logTestLog.verbose("not for the recorder");
    logTestLog.debug("debug line");
    logTestLog.error("error line");
    // The checks below read `recorded` without its mutex and expect both lines, so they rely on
    // the removal delivering what was logged before it and calling the recorder no more.
    Log::removeRecorder(id);
    logTestLog.error("after removal");

    ASSERT_EQ(recorded.lines.size(), 2u);
    EXPECT_EQ(recorded.lines[0].first, LogLevel::debug);
    const std::string &line = recorded.lines[0].second;
    EXPECT_NE(line.find("DEBUG [LogTest] debug line"), std::string::npos) << line;
    EXPECT_NE(line.find("LogTest.cpp:"), std::string::npos) << line;
    // TestBody is the method GoogleTest generates to hold the body of a TEST.
    EXPECT_NE(line.find("TestBody"), std::string::npos) << line;
    EXPECT_EQ(line.back(), ')') << "no line end is handed on";
    EXPECT_EQ(recorded.lines[1].first, LogLevel::error);
}

TEST(Log, TraceLineNamesTheCallingFunction) {
    std::string got;
    const int id =
        Log::addRecorder(LogLevel::verbose, [&](LogLevel, const std::string &line) { got = line; });
    logTestLog.trace();
    Log::removeRecorder(id);
    EXPECT_NE(got.find("VERBOSE [LogTest]"), std::string::npos) << got;
    EXPECT_NE(got.find("TestBody"), std::string::npos) << got;
}

TEST(Log, FilesGoToTheBundleFolderUnderTheStateFolder) {
    TestHome home;
    const QString folder = Log::logFolder("com.example.bundle");
    EXPECT_EQ(folder, home.stateDir() + "/Quorlin/logs/com.example.bundle");
    EXPECT_TRUE(Log::logFolder("").endsWith("/Quorlin/logs/MarrowvaneVPN"));

    // The verbose line logged next is below the first level, warning, and still has to reach the
    // file: the last level is the one that counts for files.
    EXPECT_EQ(Log::setUp({LogLevel::warning, folder, LogLevel::verbose}), folder);
    logTestLog.verbose("verbose into the file");
    // Lines are written on a background thread; without the flush the file could be read before
    // the line is in it.
    Log::flush();
    const QStringList files = QDir(folder).entryList({"quorlin*.log"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(folder).filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("VERBOSE [LogTest] verbose into the file"));
    Log::setUp({});
}

TEST(Log, UnwritableFolderMeansNoFiles) {
    TestHome home;
    // A regular file in the middle of the path makes creating the folder fail even for root, whom
    // permission bits wouldn't stop.
    QFile blocker(home.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_EQ(Log::setUp({LogLevel::info, home.path() + "/blocker/logs", LogLevel::verbose}), "");
    logTestLog.info("still fine");
    Log::setUp({});
}

TEST(Log, FilesAndTheirFoldersAreTheUsersOnly) {
    TestHome home;
    const QString folder = Log::logFolder("com.example.bundle");
    // Left from a run before the files were private.
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The name has to match the pattern in logFiles(), or the old file would be missing from the
    // count and the mode check below.
    const QString old = folder + "/quorlin_2001-01-01.log";
    QFile oldFile(old);
    ASSERT_TRUE(oldFile.open(QIODevice::WriteOnly));
    oldFile.close();
    ::chmod(QFile::encodeName(old).constData(), 0644);

    // Under this mask new folders would normally get 0755 and new files 0644, so the private modes
    // must come from the log itself and not from a strict mask of whoever runs the tests. The mask
    // holds for the whole process and is put back before the first ASSERT that could leave the
    // test.
    const mode_t savedMask = ::umask(0022);
    EXPECT_EQ(Log::setUp({LogLevel::warning, folder, LogLevel::verbose}), folder);
    logTestLog.info("into a private file");
    Log::flush();
    ::umask(savedMask);

    EXPECT_EQ(modeOf(folder), 0700u);
    const QStringList files = logFiles(folder);
    // The old file and today's. The old one was 0644, so set-up has to tighten files it finds, not
    // just those it creates.
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    for (const QString &file : files)
        EXPECT_EQ(modeOf(folder + "/" + file), 0600u) << file.toStdString();
    Log::setUp({});

    // Folders the log makes on its way are private too.
    const QString deeper = home.path() + "/made/for/logs";
    ::umask(0022);
    EXPECT_EQ(Log::setUp({LogLevel::warning, deeper, LogLevel::verbose}), deeper);
    ::umask(savedMask);
    Log::setUp({});
    for (const QString &made : {home.path() + "/made", home.path() + "/made/for", deeper}) {
        EXPECT_EQ(modeOf(made), 0700u) << made.toStdString();
    }
}

TEST(Log, RotatedFilesAreTheUsersOnly) {
    TestHome home;
    const mode_t savedMask = ::umask(0022);
    const auto sink = LogFiles::dailySink(home.path() + "/quorlin.log", 7);
    const auto write = [&](std::chrono::system_clock::time_point when) {
        spdlog::details::log_msg message(spdlog::source_loc{}, "test", spdlog::level::info, "line");
        message.time = when;
        sink->log(message);
        sink->flush();
    };
    const auto now = std::chrono::system_clock::now();
    write(now);
    // The message's own time stands in for waiting. 48 hours ahead is a later date at any time of
    // day, even across a day that a clock change makes longer than 24 hours.
    write(now + std::chrono::hours(48));
    ::umask(savedMask);

    const QStringList files = logFiles(home.path());
    ASSERT_EQ(files.size(), 2) << "the second line rotated the file";
    for (const QString &file : files) {
        EXPECT_EQ(modeOf(home.path() + "/" + file), 0600u) << file.toStdString();
    }
}

// The files and the recorders are written on a background thread through a bounded queue;
// far more lines than it holds, from several threads at once, must all arrive, in the order
// each thread logged them.
TEST(Log, EveryLineReachesTheRecordersInOrderEvenWhenTheQueueFills) {
    constexpr int threadCount = 4;
    constexpr int perThread = 10000;
    std::mutex mutex;
    std::map<std::string, std::vector<int>> seen;
    const int id = Log::addRecorder(LogLevel::debug, [&](LogLevel, const std::string &line) {
        const auto at = line.find("burst ");
        if (at == std::string::npos) return;
        // For "burst t2 17 (...", skipping the 6 characters of "burst " gives the thread "t2", and
        // atoi reads 17 and stops at the space after it.
        const auto space = line.find(' ', at + 6);
        const std::string thread = line.substr(at + 6, space - at - 6);
        const int number = std::atoi(line.c_str() + space + 1);
        std::lock_guard lock(mutex);
        seen[thread].push_back(number);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                logTestLog.debug(QStringLiteral("burst t%1 %2").arg(t).arg(i));
            }
        });
    }
    // All 40000 lines are logged before the recorder goes, so a missing one was lost by the log
    // and not cut off by the removal.
    for (std::thread &thread : threads) thread.join();
    Log::removeRecorder(id);

    ASSERT_EQ(seen.size(), std::size_t(threadCount));
    for (const auto &[thread, numbers] : seen) {
        ASSERT_EQ(numbers.size(), std::size_t(perThread)) << thread;
        // Number i at place i rules out loss, repeats and swaps within a thread. How the threads'
        // lines interleave is left open.
        for (int i = 0; i < perThread; ++i) ASSERT_EQ(numbers[i], i) << thread;
    }
}

// Run by the test below in a process of its own, which ends through exit() without flushing.
TEST(LogExit, ChildLogsAndExits) {
    const QString folder = qEnvironmentVariable("QUORLIN_LOG_EXIT_FOLDER");
    // In an ordinary run of all tests this one must skip, since the exit() below would end the
    // whole program.
    if (folder.isEmpty()) GTEST_SKIP() << "only run by NothingLoggedIsLostAtExit";
    Log::setUp({LogLevel::error, folder, LogLevel::verbose});
    // A slow destination keeps the queue full up to the end.
    Log::addRecorder(LogLevel::debug, [](LogLevel, const std::string &) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    });
    for (int i = 0; i < kExitLines; ++i) logTestLog.debug(QStringLiteral("exit line %1").arg(i));
    // exit() runs atexit handlers and static destructors but doesn't unwind this function, so
    // whatever is still queued has to be written from there.
    std::exit(0);
}

TEST(Log, NothingLoggedIsLostAtExit) {
    TestHome home;
    const QString folder = home.path() + "/logs";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORLIN_LOG_EXIT_FOLDER", folder);
    child.setProcessEnvironment(environment);
    // The filter matches the LogExit suite alone; if it took in this test too, each child would
    // start another.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LogExit.*"});
    ASSERT_TRUE(child.waitForFinished(60000));
    // A child that skipped would also end with 0, so the real proof is the count of lines in the
    // file below.
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();

    const QStringList files = logFiles(folder);
    ASSERT_EQ(files.size(), 1);
    const QByteArray written = readAll(folder + "/" + files.first());
    EXPECT_EQ(written.count("exit line "), kExitLines);
    EXPECT_TRUE(written.contains("exit line " + QByteArray::number(kExitLines - 1) + " ("));
}

TEST(LogText, OutsideTextStaysOnOneShortLine) {
    const QString family =
        QString::fromUtf8("👨‍👩‍👧");  // one character, eight UTF-16 units
    struct Case {
        QString text;
        qsizetype limit;
        QString expected;
    };
    // The limit counts visible characters of the text before escaping: "two\nlines\r" has 10 and
    // passes whole, though it comes out as 12. The number in the notice counts UTF-16 units
    // instead: with the family it is 2 + 8 + 2 = 12, while the cut at 4 keeps a, b, the whole
    // family and c.
    const Case cases[] = {
        {"short", 10, "short"},
        {"two\nlines\r", 10, "two\\nlines\\r"},
        {"0123456789", 10, "0123456789"},
        {"0123456789a", 10, QString::fromUtf8("0123456789… (11 characters)")},
        {"ab" + family + "cd", 4, "ab" + family + "c" + QString::fromUtf8("… (12 characters)")},
        {"a\nb" + QString(1000, 'x'), 3, QString::fromUtf8("a\\nb… (1003 characters)")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LogText::outside(c.text, c.limit), c.expected) << c.text.left(20).toStdString();
    }
}
