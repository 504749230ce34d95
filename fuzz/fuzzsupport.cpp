/*
 * Shared helpers for the fuzz targets: failures abort with a message so libFuzzer keeps the input,
 * one application object is made on demand, one temporary folder serves the whole process, and
 * file writes abort unless complete.
 */
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

void fuzzFail(const char *condition, const char *file, int line, const QString &detail)
{
    std::fprintf(stderr, "\nFUZZ_CHECK failed at %s:%d: %s\n", file, line, condition);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.toUtf8().constData());
    std::fflush(stderr);
    // Abort, not exit, so libFuzzer records a crash artifact.
    std::abort();
}

void fuzzEnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    // Static because QCoreApplication keeps references to argc and argv, which must outlive it.
    static int argc = 1;
    static char name[] = "vireo-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv); // lives for the whole process
    (void)app;
}

QString fuzzFolder()
{
    // Removed with its files when the process ends normally; a crash leaves it in the temporary folder.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vireo-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        std::abort();
    }
    return dir.path() + QLatin1Char('/');
}

void fuzzWriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A short write or a failed flush also aborts, so no target runs on a partly written file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size() || !f.flush()) {
        std::fprintf(stderr, "cannot write %s (a full disk?): the fuzzer's own machinery failed\n",
                     qPrintable(path));
        std::abort();
    }
}
