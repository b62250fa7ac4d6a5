// The file:// URL that opens a written page in the browser.
#pragma once

#include <string>
#include <string_view>

namespace gts_cli {

// How an absolute path is spelled: "/home/..." or "C:\Users\..." and "\\server\share\...".
enum class PathStyle { posix, windows };
#ifdef _WIN32
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::windows;
#else
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::posix;
#endif

// A file URL for an absolute path in UTF-8: a drive letter becomes "file:///C:/",
// a Windows share "file://server/share/", backslashes of Windows paths become
// slashes, and every other byte outside the unreserved set is percent-encoded, so
// blanks, '#' and '%' survive. Korean names are percent-encoded UTF-8 bytes in a
// POSIX path's URL, and stay as they are in a Windows path's, the form Windows'
// shell reads back.
std::string file_url(std::string_view absolute_path, PathStyle style = NATIVE_PATH_STYLE);

}  // namespace gts_cli
