// In a file of its own: a program that prints its version but fetches no page (vireo-cli-media) links
// this without the page fetchers of helpers.cpp, and so without libcurl.
#include "helpers.h"
#include "version.h"

QString ProgramVersionString()
{
    return QStringLiteral(VIREO_VERSION_STRING);
}
