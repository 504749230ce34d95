#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The video sites the program knows, in their fixed order (stored as one byte).
enum class TWebSite : std::uint8_t { GOOGLE = 0, YOUTUBE, METACAFE, TUDOU, YOUKU, VBREAK, MYVIDEO };

// Site addresses: scheme and host, no trailing slash. All per-site hosts are named here and nowhere
// else.
namespace Sites {
inline const QString GoogleVideoBase = QStringLiteral("http://video.google.com");
inline const QString YouTubeBase = QStringLiteral("http://www.youtube.com");
inline const QString MetacafeBase = QStringLiteral("http://www.metacafe.com");
inline const QString MyVideoBase = QStringLiteral("http://www.myvideo.de");
inline const QString TudouSearchBase = QStringLiteral("http://so.tudou.com");
inline const QString FlvcdBase = QStringLiteral("http://www.flvcd.com");
inline const QString BreakMediaBase = QStringLiteral("http://media1.break.com");

inline const QString GoogleVideoHost = QStringLiteral("video.google.com");
inline const QString FlvcdHost = QStringLiteral("www.flvcd.com");
inline const QString BreakDomain = QStringLiteral("break.com");
inline const QString MyVideoDomain = QStringLiteral("myvideo.de");
} // namespace Sites

// Whether `url` begins with the site address `base` (one of Sites::...Base), letter case ignored, with
// its "http://" or with "https://" in its place.
bool StartsWithSiteBase(const QString &url, const QString &base);

// The site of a video page address: the address is lowercased and searched for "google", "youtube",
// "metacafe", Sites::BreakDomain and Sites::MyVideoDomain in that order; the first word found anywhere
// in it decides. Empty when none occurs (Tudou and Youku pages are not recognised).
std::optional<TWebSite> DetectWebSite(const QString &url);
