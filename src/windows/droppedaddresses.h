#pragma once

#include <QStringList>

// The web addresses in a dropped text: the text is cut at blanks and line breaks, and of the pieces
// those that are http or https addresses with a host are kept, in order, each once. A piece enclosed
// in angle brackets ("<http://...>", as mail and plain-text pages write addresses) counts without
// them. At most `limit` addresses are taken, from the first 4 Mi characters of the text; the rest of
// the text is not looked at.
QStringList DroppedAddresses(const QString &text, int limit);
