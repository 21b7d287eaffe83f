#include <QApplication>
#include <gtest/gtest.h>

// Every test binary gets a QApplication (offscreen under ctest), so event loops, timers,
// coroutines and widgets all work the same way in every suite.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
