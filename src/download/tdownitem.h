#pragma once

#include <QString>

// What a download task fetches and where it goes.
struct TDownItemInfo
{
    qint64 Size = 0;  // content length in bytes as last reported; task.cfg "Size"
    QString URL;      // the media address; task.cfg "Download"
    QString SaveDir;  // the save folder with a trailing separator; task.cfg "SaveDir"
    QString FileName; // with its extension; task.cfg "FileName"
    QString FileExt;  // the extension with its dot, possibly empty
};

// A task's own server authentication and proxy (not the settings' proxy block).
struct TJobProxyInfo
{
    quint8 AuthType = 0; // a THttpAuthType
    QString UserName;
    QString Password;
    QString ProxyPort;
    QString ProxyHost;
    quint8 ProxyKind = 0; // 0 none, 1 HTTP proxy, other: SOCKS 5
};
