/*
 * Expands "%s" and "%%" in a single left-to-right pass. Arguments are appended exactly as they
 * are, so any percent signs inside them stay literal.
 */
#include "messagetext.h"

QString FormatText(const QString &format, const QStringList &args)
{
    QString out;
    out.reserve(format.size() + 64);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A lone '%' at the end, or a '%' followed by any other character, is copied unchanged;
        // for example, "50%d" stays "50%d".
        if (format[i] == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar c = format[i + 1];
            if (c == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (c == QLatin1Char('s')) {
                out += args.value(next++);
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}
