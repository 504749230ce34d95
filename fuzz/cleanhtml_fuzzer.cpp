// CleanHtmlText over any text: the result holds no character a file name cannot take, no control
// character (line breaks and tabs included) and no blank at either end, and cleaning it again keeps
// all that.

#include "fuzzsupport.h"
#include "parseurl.h"

namespace {

void checkClean(const QString &in, const QString &out)
{
    const QString detail = QStringLiteral("in: %1\nout: %2")
                               .arg(QString::fromLatin1(in.toUtf8().toPercentEncoding()),
                                    QString::fromLatin1(out.toUtf8().toPercentEncoding()));
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        FUZZ_CHECK_MSG(!QStringView(u"\\/:*?\"<>|").contains(QChar(c)), detail);
        FUZZ_CHECK_MSG(c >= 0x20 && !(c >= 0x7f && c <= 0x9f), detail);
    }
    FUZZ_CHECK_MSG(out.isEmpty() || (out.front() != QLatin1Char(' ') && out.back() != QLatin1Char(' ')),
                   detail);
    FUZZ_CHECK_MSG(out.size() <= in.size(), detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString in = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString out = CleanHtmlText(in);
    checkClean(in, out);
    checkClean(out, CleanHtmlText(out));
    return 0;
}
