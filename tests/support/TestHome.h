#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <QTemporaryDir>
#include <functional>
#include <memory>

// A throw-away home folder for one test: sets HOME and the XDG folders to fresh
// subfolders and puts the old values back when it goes out of scope.
class TestHome final {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString configDir() const { return m_dir.path() + "/.config"; }
    QString stateDir() const { return m_dir.path() + "/.local/state"; }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[5];
};

// A home of the test program's own for its whole run, for code that reads the program's
// standard defaults: register it with ::testing::AddGlobalTestEnvironment, so that it is made
// before anything opens them.
class PrivateHomeEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { m_home = std::make_unique<TestHome>(); }

private:
    std::unique_ptr<TestHome> m_home;
};

// Spins the Qt event loop until the predicate holds or the time-out (milliseconds) ends.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 5000);

// How many times as long everything takes here as on an idle machine (1, or
// QUORLIN_TEST_TIME_SCALE under emulation). waitUntil stretches its time-outs by it; a test
// stretches by it the limits it gives the code under test for a peer's answers.
int testTimeScale();
