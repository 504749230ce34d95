#pragma once

#include <QChar>
#include <QString>

// Text from outside (a title, an address, a server's reason phrase) made safe to print on a terminal:
// tabs and line breaks become blanks, so a line keeps its columns, and every other character that is
// not printable (control and format characters: ESC, BEL, NUL, the C1 controls, direction overrides) is
// written as an escape, \xHH or \uHHHH, so nothing in it can steer the terminal.
inline QString TerminalText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c == '\t' || c == '\n' || c == '\r')
            out += QLatin1Char(' ');
        else if (QChar::isPrint(c))
            out += QString::fromUcs4(&c, 1);
        else if (c < 0x100)
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (c < 0x10000)
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
    }
    return out;
}
