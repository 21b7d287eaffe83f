#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test binary gets a QApplication (offscreen under ctest), so event loops, timers,
// coroutines and widgets all work the same way in every suite. Unless a run names its own,
// the per-user data folder is a scratch folder, so no test touches the real one.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataFolder;
    if (qEnvironmentVariableIsEmpty("SAPOR_DATA_DIR") && dataFolder.isValid())
        qputenv("SAPOR_DATA_DIR", dataFolder.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
