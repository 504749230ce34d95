#pragma once

#include <QString>
#include <QUrl>

// The news page as the news window shows it: its text with headings, paragraphs, list items, line
// breaks, bold, italic and underlined runs and its web links, and nothing else.
//
// The page is rewritten into a flat document (blocks of runs, no element nested in another beyond a
// link around bold/italic/underline), because the text viewer's layout grows steeply with nesting: a
// few hundred nested tables, lists or boxes in a page would hold the window for minutes. Tables become
// lines of cells, list items lines of their own. Scripts, style sheets, frames, objects, forms, images
// and every other element that loads or runs something are dropped with their content. Links keep
// only http and https addresses, made absolute against `base`; other links become plain text.
// Character references are kept as written (the viewer decodes them). At most `maxChars` characters
// of text and `maxLines` lines (blocks and line breaks) are kept: the viewer's layout takes about as
// long per line as per hundred characters, so a page of nothing but line breaks or one-letter
// paragraphs would otherwise hold the window for many seconds. Linear in the size of the page.
QString SimplifyNewsPage(const QString &html, const QUrl &base, qsizetype maxChars = 200000,
                         qsizetype maxLines = 25000);
