#pragma once

#include "websites.h"

#include <QString>

// One search match as the crawler reports it.
struct TParseData
{
    TWebSite WebSite = TWebSite::GOOGLE; // the site of the run
    QString Title;                       // cleaned with CleanHtmlText
    QString Description;                 // cleaned; empty where the site gives none
    QString PlayURL;                     // the video's page
    QString DownloadURL;                 // the media address; empty when it was not found
};
