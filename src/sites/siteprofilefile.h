#pragma once

#include "siteprofile.h"
#include "siteprofileset.h"

#include <QString>

#include <variant>

// One site file, "<Name>.ini" (keys in docs/formats.md). The name, the part before ".ini", holds only
// letters, digits, '-' and '_' (at most 32). A file is taken whole or not at all: it is refused when it
// is not a regular file (a symbolic link, a folder, a pipe), cannot be read, is larger than
// kMaxSiteFileBytes or not UTF-8 text, lacks a required key, or holds a pattern that does not compile,
// a group number its pattern does not have, an unknown rule or keyword form, a number that is not one,
// or an address template without its placeholder. The refusal names the file and the key; its
// `message` is left for the caller, who knows what stays in force.
//
// Patterns are matched like the built-in ones (PerlRegex::SitePattern: bounded work per search).
// Returns the profile (name from the file name, origin = `path`) or the refusal. Blocks on the file
// only: a pipe or device named ".ini" is not waited for.
std::variant<TSiteProfile, TSiteProfileRefusal> ReadSiteProfileFile(const QString &path);

inline constexpr qint64 kMaxSiteFileBytes = 256 * 1024;
