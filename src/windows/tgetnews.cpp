/*
 * Turns the text of a fetched news file into a TNewsFile and posts it to the receiver as a
 * GetNewsDoneEvent, so the receiver handles the result later in its own event loop.
 */
#include "tgetnews.h"

#include "inifile.h"
#include "webtextfetch.h"

#include <QCoreApplication>

TNewsFile ParseNewsFile(const QString &text, qint64 lastMsgID, const QString &defaultNewsPage)
{
    const IniDocument ini = IniDocument::fromText(text);
    const QString section = QStringLiteral("Msg");
    TNewsFile file;
    file.MsgID = ini.readInteger(section, QStringLiteral("MsgID"), int(lastMsgID));
    file.MsgType = ini.readInteger(section, QStringLiteral("MsgType"), 0);
    file.Url = ini.readString(section, QStringLiteral("Url"), defaultNewsPage);
    if (!WebTextFetch::isWebAddress(file.Url))
        file.Url = defaultNewsPage;
    return file;
}

TGetNews::TGetNews(QObject *receiver, QObject *parent) : MakerFileCheck(receiver, parent) {}

bool TGetNews::postResult(const QString &text, QObject *receiver)
{
    // Text without a [Msg] section yields MsgID = LastMsgID, MsgType 0 and the default news page,
    // so the receiver gets back the number it already had.
    const TNewsFile file = ParseNewsFile(text, LastMsgID, DefaultNewsPage);
    QCoreApplication::postEvent(receiver, new GetNewsDoneEvent(file.MsgID, file.MsgType, file.Url));
    return true;
}
