#pragma once

// The web addresses of the program's maker, in one place: the help commands, the version check, the
// news and the About box use these.
namespace MakerSite {
inline constexpr const char *HomePage = "https://kelvane.example/vireo/";
inline constexpr const char *SupportPage = "https://kelvane.example/vireo/support.html";
inline constexpr const char *DownloadPage = "https://kelvane.example/vireo/download.html";
inline constexpr const char *NewsPage = "https://kelvane.example/vireo/news.html";
inline constexpr const char *VersionFile = "https://kelvane.example/vireo/version.ini";
inline constexpr const char *NewsFile = "https://kelvane.example/vireo/news.ini";
// The video tutorial, a page on YouTube.
inline constexpr const char *VideoTutorial =
    "https://www.youtube.com/results?search_query=Vireo+Video+Download+tutorial";
} // namespace MakerSite
