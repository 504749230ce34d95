// GoogleTest entry point for window tests: a QApplication on the offscreen platform (unless another
// is asked for), with the user's runtime and settings folders pointed at a temporary folder so no test
// meets a running copy of the program or the user's own first-run marker.
#include "helpers.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The program's exit path cancels every page fetch of the process for good; a test that runs it must
// not leave the tests after it unable to fetch a page.
class PageFetchesAllowed : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { SetPageFetchesCancelled(false); }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    QDir(sandbox.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(sandbox.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(sandbox.path() + QStringLiteral("/runtime")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.path() + QStringLiteral("/config")));
    QLocale::setDefault(QLocale::c());

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PageFetchesAllowed);
    return RUN_ALL_TESTS();
}
