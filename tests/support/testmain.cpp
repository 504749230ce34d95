// GoogleTest entry point for engine tests: a QCoreApplication exists for the whole run, so code under
// test can use event loops, timers and posted events.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
