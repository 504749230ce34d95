/*
 * Turns an HTML news page into a small rich text of p, h2 and h3 blocks with b, i, u and links,
 * scanning tags by hand. SimplifyNewsPage walks the markup, skips comments, declarations and
 * elements whose content never shows, and maps each tag it knows to a Writer call. Writer gathers
 * text into runs, opens a block only when text arrives, wraps each run in its style and link tags,
 * and takes no more input once its character or line budget is spent.
 */
#include "newspage.h"

#include "webtextfetch.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Only the HTML blank characters count; other Unicode spaces, such as a no-break space, are kept
// as text.
bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r') || c == QLatin1Char('\f');
}

// Tag names must start with an ASCII letter; "<1" or "< b" is then taken as text.
bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Elements dropped together with everything inside them, up to their end tag.
const QSet<QString> &skippedWithContent()
{
    static const QSet<QString> names = {
        QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("title"),
        QStringLiteral("template"), QStringLiteral("iframe"),   QStringLiteral("object"),
        QStringLiteral("embed"),    QStringLiteral("applet"),   QStringLiteral("svg"),
        QStringLiteral("math"),     QStringLiteral("noembed"),  QStringLiteral("noframes"),
        QStringLiteral("select"),   QStringLiteral("textarea"), QStringLiteral("audio"),
        QStringLiteral("video"),    QStringLiteral("canvas"),   QStringLiteral("map"),
        QStringLiteral("frameset"), QStringLiteral("datalist"),
    };
    return names;
}

// Elements that end the current block and, when opening, start a new one.
const QSet<QString> &blockNames()
{
    static const QSet<QString> names = {
        QStringLiteral("p"),       QStringLiteral("div"),        QStringLiteral("ul"),
        QStringLiteral("ol"),      QStringLiteral("dl"),         QStringLiteral("dt"),
        QStringLiteral("dd"),      QStringLiteral("table"),      QStringLiteral("tr"),
        QStringLiteral("thead"),   QStringLiteral("tbody"),      QStringLiteral("tfoot"),
        QStringLiteral("caption"), QStringLiteral("blockquote"), QStringLiteral("pre"),
        QStringLiteral("hr"),      QStringLiteral("section"),    QStringLiteral("article"),
        QStringLiteral("header"),  QStringLiteral("footer"),     QStringLiteral("nav"),
        QStringLiteral("aside"),   QStringLiteral("main"),       QStringLiteral("center"),
        QStringLiteral("address"), QStringLiteral("figure"),     QStringLiteral("figcaption"),
        QStringLiteral("form"),    QStringLiteral("fieldset"),   QStringLiteral("legend"),
        QStringLiteral("details"), QStringLiteral("summary"),    QStringLiteral("body"),
        QStringLiteral("html"),    QStringLiteral("li"),         QStringLiteral("h1"),
        QStringLiteral("h2"),      QStringLiteral("h3"),         QStringLiteral("h4"),
        QStringLiteral("h5"),      QStringLiteral("h6"),
    };
    return names;
}

// Escapes the four characters that would end or break a double-quoted attribute value in the
// output.
QString escapeAttribute(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("&quot;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// The few character references an address in a page is likely to hold.
QString decodeAttribute(QString text)
{
    // Numeric references of up to six hex or seven decimal digits; longer ones stay as written.
    static const QRegularExpression numeric(QStringLiteral("&#(x[0-9A-Fa-f]{1,6}|[0-9]{1,7});"));
    QString out;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString digits = m.captured(1);
        bool ok = false;
        const uint code =
            digits.startsWith(QLatin1Char('x')) ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok);
        // Zero, values beyond U+10FFFF and surrogate halves are dropped, so such a reference
        // vanishes from the output.
        if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&apos;"), QLatin1String("'"));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // Done last so that "&amp;lt;" becomes "&lt;" and not "<": each named reference is decoded
    // once.
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

// Builds the output: text gathers in m_run, which flush() writes out wrapped in the current link
// and styles; blocks are opened lazily and closed by endBlock().
class Writer
{
public:
    Writer(const QUrl &base, qsizetype maxChars, qsizetype maxLines)
        : m_base(base), m_maxChars(maxChars), m_maxLines(maxLines)
    {}

    // Either budget spent ends all further input; the line budget counts as full only once a line
    // was refused.
    bool full() const { return m_chars >= m_maxChars || m_linesFull; }

    void text(QStringView text)
    {
        for (QChar c : text) {
            if (full())
                return;
            if (isSpace(c)) {
                // Blanks collapse into one pending space, dropped at the start of a block; it is
                // written only before the next visible character.
                m_pendingSpace = m_blockHasText || !m_run.isEmpty();
                continue;
            }
            put(c);
        }
    }

    // A literal character that would otherwise start markup.
    void lessThan()
    {
        if (full())
            return;
        put(QLatin1Char('<'));
    }

    void block(const QString &name, bool closing)
    {
        endBlock();
        if (closing)
            return;
        // h1 and h2 become h2, h3 to h6 become h3; other blocks keep the default p set by
        // endBlock().
        if (name.size() == 2 && name[0] == QLatin1Char('h') && name[1] >= QLatin1Char('1') &&
            name[1] <= QLatin1Char('6'))
            m_blockTag = name[1] <= QLatin1Char('2') ? QStringLiteral("h2") : QStringLiteral("h3");
        // A list item starts with a bullet and a space, as ordinary text.
        if (name == QLatin1String("li"))
            text(u"\u2022 ");
    }

    void lineBreak()
    {
        flush();
        // Written only inside an open block, where it also takes a line; a break before any text
        // of a block is dropped.
        if (m_blockOpen && takeLine())
            m_out += QLatin1String("<br>");
        m_pendingSpace = false;
    }

    // A table cell acts as a blank between the cells' texts.
    void cell() { m_pendingSpace = m_blockHasText || !m_run.isEmpty(); }

    void style(int &counter, bool closing)
    {
        keepPendingSpace();
        flush();
        // Flushing first keeps earlier text in the old style. The counter is the nesting depth: a
        // stray end tag never drives it below 0, and it stops at 1000.
        counter = closing ? qMax(0, counter - 1) : qMin(counter + 1, 1000);
    }

    void link(const QString &href)
    {
        keepPendingSpace();
        flush();
        m_link.clear();
        // A null href, from an end tag or an <a> without one, only ends the link.
        if (href.isNull())
            return;
        // Relative addresses resolve against the page's base; anything that is then not a web
        // address gives plain text.
        const QUrl target = m_base.resolved(QUrl(decodeAttribute(href).trimmed()));
        if (WebTextFetch::isWebAddress(target.toString()))
            m_link = target.toString(QUrl::FullyEncoded);
    }

    QString finish()
    {
        endBlock();
        return m_out;
    }

    int bold = 0;
    int italic = 0;
    int underline = 0;

private:
    // A blank between two runs stays with the first, outside the next run's style or link.
    void keepPendingSpace()
    {
        if (m_pendingSpace)
            m_run += QLatin1Char(' ');
        m_pendingSpace = false;
    }

    // Counts a line about to start (a block or a line break); false when the page has had its lines.
    bool takeLine()
    {
        // Once refused, m_linesFull stays set and full() ends the page.
        if (m_lines >= m_maxLines) {
            m_linesFull = true;
            return false;
        }
        ++m_lines;
        return true;
    }

    void put(QChar c)
    {
        if (m_pendingSpace)
            m_run += QLatin1Char(' ');
        m_pendingSpace = false;
        // Only "<" is escaped here; references such as "&amp;" in the page's text pass through as
        // written.
        if (c == QLatin1Char('<'))
            m_run += QLatin1String("&lt;");
        else
            m_run += c;
        // Each visible character counts toward maxChars; blanks and markup do not.
        ++m_chars;
    }

    void flush()
    {
        if (m_run.isEmpty())
            return;
        // The block tag is written only when its first run arrives, so empty elements leave no
        // trace.
        if (!m_blockOpen) {
            if (!takeLine()) {
                m_run.clear();
                return;
            }
            m_out += QLatin1Char('<') + m_blockTag + QLatin1Char('>');
            m_blockOpen = true;
        }
        QString open;
        QString close;
        if (!m_link.isEmpty()) {
            open += QLatin1String("<a href=\"") + escapeAttribute(m_link) + QLatin1String("\">");
            close.prepend(QLatin1String("</a>"));
        }
        // The link is outermost and b, i, u nest inside it in that order; the closers are
        // prepended so they come out reversed, e.g. <a href="..."><b><i>x</i></b></a>.
        const struct
        {
            int count;
            const char *tag;
        } styles[] = {{bold, "b"}, {italic, "i"}, {underline, "u"}};
        for (const auto &s : styles) {
            if (s.count > 0) {
                open += QLatin1Char('<') + QLatin1String(s.tag) + QLatin1Char('>');
                close.prepend(QLatin1String("</") + QLatin1String(s.tag) + QLatin1Char('>'));
            }
        }
        m_out += open + m_run + close;
        m_blockHasText = true;
        m_run.clear();
    }

    void endBlock()
    {
        flush();
        if (m_blockOpen)
            m_out += QLatin1String("</") + m_blockTag + QLatin1String(">\n");
        m_blockOpen = false;
        m_blockHasText = false;
        m_pendingSpace = false;
        // Each block starts as p again; block() changes it for headings.
        m_blockTag = QStringLiteral("p");
    }

    QUrl m_base;
    qsizetype m_maxChars;
    qsizetype m_maxLines;
    qsizetype m_chars = 0;
    qsizetype m_lines = 0;
    bool m_linesFull = false;
    QString m_out;
    QString m_run;
    QString m_link;
    QString m_blockTag = QStringLiteral("p");
    bool m_blockOpen = false;
    bool m_blockHasText = false;
    bool m_pendingSpace = false;
};

// Index just past the '>' that ends the tag starting at `from` (quotes respected), or the end.
qsizetype tagEnd(QStringView html, qsizetype from)
{
    QChar quote;
    for (qsizetype i = from; i < html.size(); ++i) {
        const QChar c = html[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Only a quote that opens an attribute value counts.
            qsizetype j = i - 1;
            // Looks back past blanks: a quote counts only after "=", so the apostrophe in <a
            // title=x don't> does not swallow the closing ">".
            while (j > from && isSpace(html[j]))
                --j;
            if (html[j] == QLatin1Char('='))
                quote = c;
        } else if (c == QLatin1Char('>')) {
            return i + 1;
        }
    }
    return html.size();
}

QString hrefOf(QStringView attributes)
{
    // href as a whole attribute name, with a double-quoted, single-quoted or bare value.
    static const QRegularExpression href(
        QStringLiteral("(?:^|\\s)href\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = href.match(attributes);
    if (!m.hasMatch())
        return QString();
    for (int i = 1; i <= 3; ++i)
        if (m.capturedStart(i) >= 0)
            return m.captured(i).isNull() ? QStringLiteral("") : m.captured(i);
    return QString();
}

} // namespace

QString SimplifyNewsPage(const QString &html, const QUrl &base, qsizetype maxChars, qsizetype maxLines)
{
    Writer out(base, maxChars, maxLines);
    const QStringView page(html);
    qsizetype i = 0;
    // Stops as soon as the writer's budget is spent; the rest of the page is not scanned.
    while (i < page.size() && !out.full()) {
        const qsizetype lt = page.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            out.text(page.mid(i));
            break;
        }
        out.text(page.mid(i, lt - i));
        i = lt + 1;
        // A "<" at the very end of the page is text.
        if (i >= page.size()) {
            out.lessThan();
            break;
        }
        if (page.mid(i).startsWith(QLatin1String("!--"))) {
            const qsizetype end = page.indexOf(QLatin1String("-->"), i + 3);
            i = end < 0 ? page.size() : end + 3;
            continue;
        }
        // Declarations such as <!DOCTYPE> and processing instructions end at the first ">".
        if (page[i] == QLatin1Char('!') || page[i] == QLatin1Char('?')) {
            const qsizetype end = page.indexOf(QLatin1Char('>'), i);
            i = end < 0 ? page.size() : end + 1;
            continue;
        }
        const bool closing = page[i] == QLatin1Char('/');
        qsizetype nameStart = closing ? i + 1 : i;
        if (nameStart >= page.size() || !isNameStart(page[nameStart])) {
            out.lessThan(); // "a < b": text
            continue;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < page.size() && isNameChar(page[nameEnd]))
            ++nameEnd;
        const QString name = page.mid(nameStart, nameEnd - nameStart).toString().toLower();
        const qsizetype end = tagEnd(page, nameEnd);
        // The attributes exclude the name and the final ">".
        const QStringView attributes = page.mid(nameEnd, qMax<qsizetype>(0, end - 1 - nameEnd));
        i = end;

        if (!closing && skippedWithContent().contains(name)) {
            // Everything up to the matching end tag goes (raw text for scripts and styles).
            const QString endTag = QLatin1String("</") + name;
            // Example: after <script> the text up to "</SCRIPT>" is skipped, whatever it holds;
            // with no end tag the rest of the page goes.
            const qsizetype close = page.indexOf(endTag, i, Qt::CaseInsensitive);
            i = close < 0 ? page.size() : tagEnd(page, close + endTag.size());
            continue;
        }
        if (name == QLatin1String("br")) {
            out.lineBreak();
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            out.cell();
        } else if (blockNames().contains(name)) {
            out.block(name, closing);
        } else if (name == QLatin1String("b") || name == QLatin1String("strong")) {
            out.style(out.bold, closing);
        } else if (name == QLatin1String("i") || name == QLatin1String("em") ||
                   name == QLatin1String("cite")) {
            out.style(out.italic, closing);
        } else if (name == QLatin1String("u") || name == QLatin1String("ins")) {
            out.style(out.underline, closing);
        } else if (name == QLatin1String("a")) {
            out.link(closing ? QString() : hrefOf(attributes));
        }
        // Any other element (img, link, meta, input, span, font ...) is left out; its text stays.
    }
    // Flushes the last run and closes the block still open.
    return out.finish();
}
