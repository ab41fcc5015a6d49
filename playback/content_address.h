// The content address of a story: where its start page lies in the local content tree,
// as the URI the browser is given.
//
// Thread-safe. Called by the player thread and by the add command (which refuses a story
// whose page lies outside the tree, and shows an immediate story at once). Only
// PageInContentTree touches the file system.
#ifndef TAVREL_PLAYBACK_CONTENT_ADDRESS_H_
#define TAVREL_PLAYBACK_CONTENT_ADDRESS_H_

#include <string>
#include <string_view>

namespace tavrel {

// The page that shows nothing.
inline constexpr char kBlankPage[] = "about:blank";

// The local file path of a story page: `workDir` + kContentTreePath + `url`, with every '\' of
// the whole text turned into '/'. `workDir` is absolute without a trailing '/'; all texts
// are GBK bytes, and so is the result. "/p1/index.htm" under "/srv/term" gives
// "/srv/term/ovt/var/p1/index.htm".
std::string ContentPath(std::string_view workDir, std::string_view url);

// A local GBK path as a file:// URI: the path is converted to UTF-8 (file names are UTF-8
// here, and the web view resolves a page's relative references in UTF-8), then every byte
// outside the unreserved characters and '/' is percent-encoded ("%E4%B8%AD", "%20", "%23").
// Precondition: `gbkPath` is absolute (starts with '/').
std::string FileUriOfPath(std::string_view gbkPath);

// What the browser is given for a story: FileUriOfPath(ContentPath(workDir, url)).
std::string ContentAddress(std::string_view workDir, std::string_view url);

// True when the story page `url` lies inside the content tree of `workDir`, so that the
// browser may be given it; false for a page that would show any other file:
//   - `url` ('\' read as '/') is empty or starts with '/', and holds no NUL byte;
//   - its ".." segments never climb above the tree ("/a/../b.htm" stays inside,
//     "/../x" and "/a/../../x" leave it), judged on the text, also for pages not there;
//   - its resolved path (symbolic links followed) is the resolved tree or lies below it;
//     for a page not there, the same holds for the nearest folder above it that is (a
//     link to a folder elsewhere is refused before anything is fetched into it). A path
//     that cannot be resolved for another reason than a missing part (a link loop, no
//     access) is refused.
// `workDir` and `url` are GBK texts, as for ContentPath. Calls realpath.
bool PageInContentTree(std::string_view workDir, std::string_view url);

}  // namespace tavrel

#endif  // TAVREL_PLAYBACK_CONTENT_ADDRESS_H_
