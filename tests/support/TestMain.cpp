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
    return RUN_ALL_TESTS();
}
