#include <gtest/gtest.h>

#include "platform/log/Log.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <mutex>
#include <vector>

namespace {
static const Log logger("LogTest");

struct Recorded {
    std::mutex mutex;
    std::vector<std::pair<LogLevel, std::string>> lines;
};
}  // namespace

TEST(Log, RecorderReceivesItsLevelAndAboveWithChannelAndCallSite) {
    Recorded recorded;
    const int id = Log::addRecorder(LogLevel::debug, [&](LogLevel level, const std::string &line) {
        std::lock_guard lock(recorded.mutex);
        recorded.lines.emplace_back(level, line);
    });
    logger.verbose("not for the recorder");
    logger.debug("debug line");
    logger.error("error line");
    Log::removeRecorder(id);
    logger.error("after removal");

    ASSERT_EQ(recorded.lines.size(), 2u);
    EXPECT_EQ(recorded.lines[0].first, LogLevel::debug);
    const std::string &line = recorded.lines[0].second;
    EXPECT_NE(line.find("DEBUG [LogTest] debug line"), std::string::npos) << line;
    EXPECT_NE(line.find("LogTest.cpp:"), std::string::npos) << line;
    EXPECT_NE(line.find("TestBody"), std::string::npos) << line;
    EXPECT_EQ(line.back(), ')') << "no line end is handed on";
    EXPECT_EQ(recorded.lines[1].first, LogLevel::error);
}

TEST(Log, TraceLineNamesTheCallingFunction) {
    std::string got;
    const int id =
        Log::addRecorder(LogLevel::verbose, [&](LogLevel, const std::string &line) { got = line; });
    logger.trace();
    Log::removeRecorder(id);
    EXPECT_NE(got.find("VERBOSE [LogTest]"), std::string::npos) << got;
    EXPECT_NE(got.find("TestBody"), std::string::npos) << got;
}

TEST(Log, FilesGoToTheBundleFolderUnderTheStateFolder) {
    TestHome home;
    const QString folder = Log::logFolder("com.example.bundle");
    EXPECT_EQ(folder, home.stateDir() + "/Quorlin/logs/com.example.bundle");
    EXPECT_TRUE(Log::logFolder("").endsWith("/Quorlin/logs/MarrowvaneVPN"));

    EXPECT_EQ(Log::setUp({LogLevel::warning, folder, LogLevel::verbose}), folder);
    logger.verbose("verbose into the file");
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
    QFile blocker(home.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_EQ(Log::setUp({LogLevel::info, home.path() + "/blocker/logs", LogLevel::verbose}), "");
    logger.info("still fine");
    Log::setUp({});
}
