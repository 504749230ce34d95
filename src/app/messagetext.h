#pragma once

#include <QString>
#include <QStringList>

// A message text with text arguments: each "%s" in turn becomes the next argument (an empty text when
// they run out), "%%" a percent sign. Texts come from language files, so nothing else in them is
// interpreted, and an argument is never read as a directive.
QString FormatText(const QString &format, const QStringList &args);
