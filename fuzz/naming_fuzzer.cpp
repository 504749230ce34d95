// The naming of download tasks from typed names, titles and addresses: every name is a plain leaf name
// (not empty, ".", "..", no separator, no control character) whose task files (name + ".bkd.Status")
// fit the file system's 255 bytes.

#include "fuzzsupport.h"
#include "helpers.h"
#include "jobnaming.h"
#include "textcodec.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

QString show(const QString &s)
{
    return QString::fromLatin1(s.toUtf8().toPercentEncoding());
}

void checkNaming(const TJobNaming &n, const QString &what)
{
    const QString detail =
        what + QStringLiteral(" -> ") + show(n.FileName) + QLatin1Char(' ') + show(n.FileExt);
    FUZZ_CHECK_MSG(IsSafeLeafName(n.FileName), detail);
    FUZZ_CHECK_MSG(!n.FileName.isEmpty() && n.FileName != QLatin1String(".") &&
                       n.FileName != QLatin1String(".."),
                   detail);
    FUZZ_CHECK_MSG(!n.FileName.contains(QLatin1Char('/')), detail);
    FUZZ_CHECK_MSG(RemoveControlCharacters(n.FileName) == n.FileName, detail);
    FUZZ_CHECK_MSG((n.FileName + QStringLiteral(".bkd.Status")).toUtf8().size() <= 255, detail);
    FUZZ_CHECK_MSG(n.SiteKind >= 0 && n.SiteKind <= 3, detail);
    FUZZ_CHECK_MSG(n.FileExt.isEmpty() || n.FileExt.startsWith(QLatin1Char('.')), detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int maxBytes = in.ConsumeIntegralInRange<int>(1, 300);
    const QString a = QString::fromUtf8(fuzzBytes(in.ConsumeRandomLengthString(400)));
    const QString b = QString::fromUtf8(fuzzBytes(in.ConsumeRandomLengthString(400)));
    const QString c = QString::fromUtf8(fuzzBytes(in.ConsumeRemainingBytesAsString()));

    checkNaming(NameDownJob(a, b), QStringLiteral("NameDownJob(%1, %2)").arg(show(a), show(b)));
    checkNaming(NameResultFromTitle(a, b),
                QStringLiteral("NameResultFromTitle(%1, %2)").arg(show(a), show(b)));
    checkNaming(NameResultJob(a, b, c),
                QStringLiteral("NameResultJob(%1, %2, %3)").arg(show(a), show(b), show(c)));

    // FitFileName cuts whole characters only and keeps a short extension.
    const QString fitted = FitFileName(a, maxBytes);
    if (a.toUtf8().size() <= maxBytes) {
        FUZZ_CHECK(fitted == a);
    } else {
        FUZZ_CHECK_MSG(fitted.toUtf8().size() <= maxBytes, show(a) + QStringLiteral(" -> ") + show(fitted));
        FUZZ_CHECK_MSG(fitted.size() < a.size(), show(a) + QStringLiteral(" -> ") + show(fitted));
        if (a.isValidUtf16())
            FUZZ_CHECK_MSG(fitted.isValidUtf16(), show(a) + QStringLiteral(" -> ") + show(fitted));
    }
    // A cleaned name holds none of the removed characters and no blank at either end.
    const QString cleaned = CleanFileName(a);
    for (const QChar ch : cleaned)
        FUZZ_CHECK_MSG(!QStringView(u"\\/:*?\"<>|-().").contains(ch),
                       show(a) + QStringLiteral(" -> ") + show(cleaned));
    FUZZ_CHECK(cleaned == trimBlanks(cleaned));
    // A name from an address is its last segment: never a separator in it.
    FUZZ_CHECK(!URLToFileName(c).contains(QLatin1Char('/')));
    return 0;
}
