// One main for every test executable: the Qt application object the platform layer needs
// (its main queue is the Qt event loop), then GoogleTest.
#include <gtest/gtest.h>

#include <QCoreApplication>
#ifdef QUORLIN_TEST_WIDGETS
#include <QApplication>
#endif

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef QUORLIN_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    const int result = RUN_ALL_TESTS();
    // A program whose every test was skipped (no lab or keyring here) must show as skipped.
    const auto *unit = ::testing::UnitTest::GetInstance();
    if (result == 0 && unit->test_to_run_count() > 0 &&
        unit->skipped_test_count() == unit->test_to_run_count()) {
        return 77;
    }
    return result;
}
