#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Small text helpers shared by the settings, the helpers and the site profiles.

// The text without leading and trailing blanks and control characters (every character up to U+0020).
QString trimBlanks(QStringView text);

// What charset conversion does with input it cannot convert.
enum class InvalidInput {
    SkipByte,               // drop one input byte and go on (decoding a page in a foreign charset)
    QuestionMarkPerUtf8Char // write "?" for one UTF-8 character of the input (encoding UTF-8 text)
};

// Converts `in` from charset `from` to charset `to` (iconv names). Returns false and leaves `out`
// alone when the conversion itself is not available.
bool convertCharset(const QByteArray &in, const char *from, const char *to, InvalidInput invalid, QByteArray &out);
