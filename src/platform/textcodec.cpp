/*
 * Trims blank and control characters from text, and converts byte strings between charsets with
 * iconv, either skipping or marking the input it cannot convert.
 */
#include "textcodec.h"

#include <cerrno>
#include <iconv.h>

QString trimBlanks(QStringView text)
{
    qsizetype b = 0, e = text.size();
    // Every code unit up to U+0020 counts as blank, so tabs, newlines and other C0 controls go
    // too; an all-blank text gives an empty string.
    while (b < e && text[b].unicode() <= ' ')
        ++b;
    while (e > b && text[e - 1].unicode() <= ' ')
        --e;
    return text.mid(b, e - b).toString();
}

namespace {

// Bytes of the UTF-8 character that starts with `lead`.
size_t utf8Length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

bool convertCharset(const QByteArray &in, const char *from, const char *to, InvalidInput invalid, QByteArray &out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return false;
    QByteArray buffer(in.size() * 4 + 16, Qt::Uninitialized);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = buffer.data();
    size_t dstLeft = size_t(buffer.size());
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            break;
        // Any other error, such as a full buffer, ends the conversion with what was written so
        // far; requiring dstLeft > 0 here also leaves room for the '?' below.
        if ((errno != EILSEQ && errno != EINVAL) || dstLeft == 0)
            break;
        size_t skip = 1;
        if (invalid == InvalidInput::QuestionMarkPerUtf8Char) {
            // Skips the whole character the lead byte starts, never past the end: lead 0xE4 with 2
            // bytes left skips 2, not 3.
            skip = qMin(utf8Length(static_cast<unsigned char>(*src)), srcLeft);
            *dst++ = '?';
            --dstLeft;
        }
        src += skip;
        srcLeft -= skip;
    }
    iconv_close(cd);
    buffer.truncate(buffer.size() - qsizetype(dstLeft));
    out = buffer;
    return true;
}
