/*
 * Checks how log entries are kept in memory: a ring buffer that holds the newest elements, a
 * recorder that turns entries into lines of text, and the setup that sends entries both to a
 * recorder and to files. The buffer is also tested with several writers and a reader at once. Log
 * is shared by the whole process, so an attached recorder is detached before it goes out of scope,
 * and the last test sets the log up anew at its end.
 */
#include <gtest/gtest.h>

#include "app/core/logging/LoggingSetup.h"
#include "app/core/logging/MemoryLogRecorder.h"
#include "app/core/logging/RingBuffer.h"
#include "platform/log/Log.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <thread>
#include <vector>

namespace {
static const Log memoryLogRecorderTestLog("MemoryLogRecorderTest");

// Both ends are included: range(3, 5) gives 3, 4, 5. When from is above to, the result is empty.
std::vector<int> range(int from, int to) {
    std::vector<int> result;
    for (int i = from; i <= to; ++i) result.push_back(i);
    return result;
}
}  // namespace

// The values count up from 1, so each one tells when it was written. With room for 4, the fifth
// write is the first to push an element out, and after 11 writes 8 to 11 are left.
TEST(RingBuffer, KeepsTheMostRecentElementsOldestOrNewestFirst) {
    struct Case {
        std::size_t capacity;
        int writes;
        std::vector<int> oldestFirst;
    };
    const Case cases[] = {
        {4, 0, {}},           {4, 3, {1, 2, 3}},       {4, 4, {1, 2, 3, 4}},
        {4, 5, {2, 3, 4, 5}}, {4, 11, {8, 9, 10, 11}}, {1, 3, {3}},
    };
    for (const Case &c : cases) {
        RingBuffer<int> buffer(c.capacity);
        for (int i = 1; i <= c.writes; ++i) buffer.write(i);
        EXPECT_EQ(buffer.oldestFirst(), c.oldestFirst) << c.capacity << "/" << c.writes;
        // Reversing the expected list ties the two reading orders together: they must hold the
        // same elements.
        const std::vector<int> newest(c.oldestFirst.rbegin(), c.oldestFirst.rend());
        EXPECT_EQ(buffer.newestFirst(), newest) << c.capacity << "/" << c.writes;
        EXPECT_EQ(buffer.count(), c.oldestFirst.size());
        EXPECT_EQ(buffer.isEmpty(), c.oldestFirst.empty());
    }
}

TEST(RingBuffer, ConcurrentWritersLoseNothingRecentAndReadersSeeWholeWrites) {
    constexpr int writers = 8;
    constexpr int perWriter = 20000;
    constexpr std::size_t capacity = 1000;
    RingBuffer<std::pair<int, int>> buffer(capacity);

    // A copy is consistent when each writer's elements appear in the order it wrote them.
    std::atomic<bool> done = false;
    std::atomic<int> inconsistentCopies = 0;
    // Copies are taken while the writers run, and 160000 writes into 1000 places mean that most
    // elements are overwritten meanwhile.
    std::thread reader([&] {
        while (!done) {
            // Starts afresh for each copy, because the next copy may hold elements that this one
            // held too. With -1 as the start, sequence number 0 counts as in order.
            std::vector<int> last(writers, -1);
            for (const auto &[writer, sequence] : buffer.oldestFirst()) {
                if (sequence <= last[writer]) ++inconsistentCopies;
                last[writer] = sequence;
            }
        }
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&buffer, w] {
            for (int i = 0; i < perWriter; ++i) buffer.write({w, i});
        });
    }
    // The writers end before done is set, so the reader keeps copying as long as they write. The
    // reader is joined before its counter is checked.
    for (std::thread &thread : threads) thread.join();
    done = true;
    reader.join();

    EXPECT_EQ(inconsistentCopies, 0);
    const auto held = buffer.oldestFirst();
    ASSERT_EQ(held.size(), capacity);
    // The held elements are the last writes of all: for each writer a gap-free run that ends
    // with its last element.
    std::vector<std::vector<int>> perWriterHeld(writers);
    for (const auto &[writer, sequence] : held) perWriterHeld[writer].push_back(sequence);
    for (int w = 0; w < writers; ++w) {
        const std::vector<int> &sequences = perWriterHeld[w];
        // A writer that finished early may have nothing left among the last 1000 elements.
        if (sequences.empty()) continue;
        // With three elements held, the run must be 19997, 19998, 19999. A gap or a missing end
        // would mean that a recent write was lost.
        EXPECT_EQ(sequences, range(perWriter - static_cast<int>(sequences.size()), perWriter - 1))
            << "writer " << w;
    }
}

// A line break is added unless the text ends with one already, and a carriage return counts as
// such an end. A break in the middle is left alone, so that entry takes up two lines.
TEST(MemoryLogRecorder, StoresEachEntryAsOneLine) {
    struct Case {
        const char *text;
        const char *stored;
    };
    const Case cases[] = {
        {"abc", "abc\n"}, {"abc\r", "abc\r"}, {"abc\n", "abc\n"}, {"", "\n"}, {"a\nb", "a\nb\n"}};
    for (const Case &c : cases) {
        MemoryLogRecorder recorder;
        recorder.record(c.text);
        EXPECT_EQ(recorder.text(), QString(c.stored)) << c.text;
    }
}

TEST(MemoryLogRecorder, KeepsTheLatestTenThousandLines) {
    MemoryLogRecorder recorder;
    // One entry more than the recorder holds, so exactly the first one must be gone.
    for (int i = 1; i <= 10001; ++i) recorder.record(std::to_string(i));
    const QString text = recorder.text();
    EXPECT_TRUE(text.startsWith("2\n3\n")) << text.left(20).toStdString();
    EXPECT_TRUE(text.endsWith("\n10000\n10001\n"));
    EXPECT_EQ(text.count('\n'), 10000);
    EXPECT_TRUE(recorder.textNewestFirst().startsWith("10001\n10000\n"));
    EXPECT_TRUE(recorder.textNewestFirst().endsWith("\n3\n2\n"));
}

TEST(MemoryLogRecorder, ReceivesDebugAndAboveOnceAttached) {
    MemoryLogRecorder recorder;
    memoryLogRecorderTestLog.debug("before attaching");
    recorder.attach(LogLevel::debug);
    memoryLogRecorderTestLog.verbose("a trace line");
    memoryLogRecorderTestLog.debug("a debug line");
    memoryLogRecorderTestLog.error("an error line");
    // The text is read right after this without a flush, so both entries must have reached the
    // recorder by the time detach returns.
    recorder.detach();
    memoryLogRecorderTestLog.error("after detaching");

    const QString text = recorder.text();
    // Two lines out of five entries: the verbose one is below the level, and two were logged while
    // the recorder was not attached.
    EXPECT_EQ(text.count('\n'), 2) << text.toStdString();
    EXPECT_TRUE(text.contains("DEBUG [MemoryLogRecorderTest] a debug line"));
    EXPECT_TRUE(text.contains("ERROR [MemoryLogRecorderTest] an error line"));
    EXPECT_TRUE(text.contains("MemoryLogRecorderTest.cpp:")) << "lines carry the call site";
}

TEST(LoggingSetup, SendsEverythingToFilesAndDebugAndAboveToMemory) {
    // The home has to exist before the setup runs, because the log folder is expected inside it.
    TestHome home;
    MemoryLogRecorder memoryLog;
    const QString folder = LoggingSetup::setUp(memoryLog, "com.example.quorlin");
    EXPECT_EQ(folder, home.stateDir() + "/Quorlin/logs/com.example.quorlin");

    memoryLogRecorderTestLog.verbose("verbose for the files only");
    memoryLogRecorderTestLog.info("info for both");
    // The file is read below, so entries still waiting to be written must be out first.
    Log::flush();
    memoryLog.detach();

    EXPECT_FALSE(memoryLog.text().contains("verbose for the files only"));
    EXPECT_TRUE(memoryLog.text().contains("info for both"));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(folder).filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("verbose for the files only"));
    EXPECT_TRUE(written.contains("info for both"));

    MemoryLogRecorder unnamed;
    EXPECT_EQ(LoggingSetup::setUp(unnamed, ""), home.stateDir() + "/Quorlin/logs/MarrowvaneVPN");
    unnamed.detach();
    // The setup outlives this test, so it is replaced while the test home still exists and later
    // tests do not inherit the log folder.
    Log::setUp({LogLevel::info, {}, LogLevel::verbose});
}
