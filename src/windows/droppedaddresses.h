#pragma once

#include <QStringList>

// Characters of a dropped text that DroppedAddresses looks at, unless told otherwise.
constexpr qsizetype kMaxDroppedTextLength = 4 * 1024 * 1024;

// The web addresses in a dropped text: the text is cut at blanks and line breaks, and of the pieces
// those that are http or https addresses with a host are kept, in order, each once. A piece enclosed
// in angle brackets ("<http://...>", as mail and plain-text pages write addresses) counts without
// them. At most `limit` addresses are taken, from the first `maxLength` characters of the text; the
// rest of the text is not looked at, and a piece that runs on beyond them is not taken (half an
// address is another address).
QStringList DroppedAddresses(const QString &text, int limit, qsizetype maxLength = kMaxDroppedTextLength);
