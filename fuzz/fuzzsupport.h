#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

// Shared pieces of the fuzz targets (see fuzz/README section in the project README).
//
// Every target is one executable with LLVMFuzzerTestOneInput; FUZZ_CHECK states an invariant of the
// code under test and aborts with a message (libFuzzer then keeps the input as a crash artifact).

[[noreturn]] void fuzzFail(const char *condition, const char *file, int line, const QString &detail);

#define FUZZ_CHECK(cond) FUZZ_CHECK_MSG(cond, QString())
#define FUZZ_CHECK_MSG(cond, detail)                                                                         \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            fuzzFail(#cond, __FILE__, __LINE__, (detail));                                                   \
    } while (0)

// A QCoreApplication for the targets whose code uses timers or objects; made once per process.
void fuzzEnsureApplication();

// A private folder for the process's files (removed at exit), with a trailing "/".
QString fuzzFolder();

// Writes `data` to `path` whole (aborting when it cannot: the fuzzer's own machinery failed).
void fuzzWriteFile(const QString &path, const QByteArray &data);

inline QByteArray fuzzBytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}
