// CHttpDownload: one HTTP/1.1 GET into a local file, over the client sockets of
// download/client_socket.h. The /add.do handler fetches a story's description into the
// program-info file with DownloadProgramInfo; FetchStoryContent (download/story_content.h)
// fetches each content file into the content tree ./ovt/var/ with DownloadToTree.
//
// One download runs attempts until it ends:
//   1. URL parsed (a URL without a scheme gets "http://" in front and is parsed again);
//   2. per attempt (SendRequest): new connection -> connect -> request sent -> header read
//      and judged. A redirect, or a send that timed out, starts a new attempt at once;
//      a connection or server failure (result 1) is retried under the retry policy;
//   3. header accepted: up-to-date test, destination opened, body written as it arrives;
//      a body that ends early or can't be written starts a new attempt, continuing the
//      partial file with a Range request; a body slower than the rate floor fails;
//   4. complete (0), up to date (1) or failed (3).
// Each of redirects, send time-outs and early-ended bodies is bounded per download
// (constants below); past a bound the result is 3.
//
// Both kinds of file are written to a temporary file beside the destination
// (name + kPartialSuffix) and renamed into place once complete, so a failed download never
// replaces a good file and a file under its final name is always whole.
//
// Not thread-safe: an object belongs to the thread that runs it. It may serve several
// downloads in turn; it owns its connection and closes it when destroyed.
#ifndef TAVREL_DOWNLOAD_HTTP_DOWNLOAD_H_
#define TAVREL_DOWNLOAD_HTTP_DOWNLOAD_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "download/client_socket.h"

namespace tavrel {

// Result codes of DownloadProgramInfo and DownloadToTree (2 is never produced).
inline constexpr int kDownloadComplete = 0;
inline constexpr int kDownloadUpToDate = 1;
inline constexpr int kDownloadFailed = 3;

// Passed as DownloadToTree's base directory, it turns the up-to-date test off: a name
// that ends in '/' is never a regular file, so every file is fetched whole.
inline constexpr char kUpToDateTestOff[] = "C:/";

// Results of SendRequest and ParseResponseHeader.
inline constexpr int kHeaderAccepted = 0;
inline constexpr int kHeaderRetry = 1;  // network or server failure: retry policy applies
inline constexpr int kHeaderRedirect = 2;
inline constexpr int kHeaderFailed = 3;

// The connection's ring buffer, which holds the header and what follows it.
inline constexpr int kDownloadBlockSize = 10240;
// The body goes from the socket to the file in blocks of at most this much: large enough
// that a fast local network costs few system calls per megabyte.
inline constexpr int kBodyBlockSize = 64 * 1024;
// Header lines are read in pieces of at most this many bytes.
inline constexpr int kHeaderLineCapacity = 1024;
// A response header larger than this is not an HTTP server talking (result 3).
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
// The whole header must arrive within this many receive time-outs from the request, so a
// server that trickles header bytes costs bounded time.
inline constexpr int kHeaderDeadlineTimeouts = 2;
// Per download: redirects followed, send time-outs re-sent, bodies ended early re-requested.
// A chain longer than this is a loop; real servers need one or two.
inline constexpr int kMaxRedirects = 10;
inline constexpr int kMaxSendTimeouts = 10;
inline constexpr int kMaxEarlyEnds = 10;
// The up-to-date test accepts this much difference between the local file's modification
// time and Last-Modified (file systems store times coarsely).
inline constexpr int64_t kUpToDateSlackSeconds = 2;
// Default retry limit of mode 1 when 0 is given.
inline constexpr unsigned kDefaultRetryLimit = 10;
// The time-outs the terminal uses for connect, send and every receive.
inline constexpr int kDefaultTimeoutMs = 10000;
// A body that arrives slower than kLowSpeedBytesPerSecond over kLowSpeedPeriodMs ends the
// download (result 3). A server that trickles a byte every few seconds never meets the
// receive time-out and would hold an add for as long as it liked; a body that keeps above
// the floor has no limit in time, however large it is.
inline constexpr int64_t kLowSpeedBytesPerSecond = 1024;
inline constexpr int kLowSpeedPeriodMs = 30000;
// Content files grow under this name beside their destination until complete.
inline constexpr char kPartialSuffix[] = ".tavrel-part";
// True when `object` (a URL's path) names a file inside the content tree: it starts with
// kContentTreePath (config/settings.h) and '/', has a non-empty file name, no "." or ".."
// segment and no NUL. A file whose path leaves the tree is never written (DownloadToTree
// result 3).
bool ObjectInContentTree(std::string_view object);

// Removes the temporary files of downloads a previous run left unfinished (the process
// ended while one was written): every name ending in kPartialSuffix below the content
// root, and the program-info file's. Returns how many were removed; `failures`
// (optional) receives how many could not be. Called once at start-up, before any add.
int RemoveUnfinishedDownloads(int* failures = nullptr);

// True when `text` may go into a request line or a header value as it is: no control
// byte (below 0x20, or 0x7F) and no blank. A CR LF in a story id or a listed path would
// otherwise add header lines of the sender's choosing to the request; a blank would end
// the request line's path. Bytes from 0x80 up (GBK) pass.
bool FitsRequestLine(std::string_view text);

class CHttpDownload {
 public:
  CHttpDownload();
  virtual ~CHttpDownload();
  CHttpDownload(const CHttpDownload&) = delete;
  CHttpDownload& operator=(const CHttpDownload&) = delete;

  // Each non-zero argument (ms) replaces that time-out; 0 leaves it.
  void SetTimeouts(int sendMs, int receiveMs, int connectMs);
  // mode 0: no retry; 1: at most `limit` retries (0 gives kDefaultRetryLimit); 2: no limit.
  // `delayMs` pauses before each retry when above 0.
  void SetRetryPolicy(int mode, int delayMs, unsigned limit);
  // The body's rate floor (kLowSpeedBytesPerSecond over kLowSpeedPeriodMs unless set);
  // a period of 0 turns it off. Tests shorten the period.
  void SetLowSpeedLimit(int64_t bytesPerSecond, int periodMs);

  // Downloads `url` into the program-info file (Values().programInfoFile, relative to the
  // current directory), through its temporary file. Returns kDownloadComplete,
  // kDownloadUpToDate or kDownloadFailed. `force` non-zero: no up-to-date test, no Range.
  int DownloadProgramInfo(const std::string& url, int force);
  // Downloads `url` into the current directory + the URL's path ("/ovt/var/a/b.jpg" ->
  // "./ovt/var/a/b.jpg"), creating missing directories. The final path (after redirects)
  // must lie in the content tree. The up-to-date test looks at the file `baseDirectory`
  // names (the terminal passes kUpToDateTestOff, so every file is fetched whole). An empty
  // base directory fails.
  int DownloadToTree(const std::string& url, const std::string& baseDirectory, int force);

  // Splits an "http://host[:port]/object" URL (scheme compared without regard to case).
  // False for another scheme, no scheme, or nothing after the host; host and object are
  // then empty and port 0. A non-numeric port gives 0.
  static bool ParseUrl(const std::string& url, std::string* host, std::string* object, int* port);
  // The local time of an RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT" read as that
  // local wall-clock time). -1 when the text is not in that form (no comma, such as the
  // asctime form) or a field is out of range.
  static int64_t ParseHttpDate(std::string_view text);
  // Judges a response header (lines separated by CR LF). 0 accepted (a status below 300
  // with Content-Length: *contentLength, *lastModified from Last-Modified or now),
  // 1 server error (5xx), 2 redirect applied to this object's URL, host, object, port and
  // referer, 3 failed. Header names match without regard to case; values are taken as
  // received.
  int ParseResponseHeader(const std::string& header, int64_t* contentLength, int* status,
                          int64_t* lastModified);

  // The state a test may look at.
  const std::string& url() const { return url_; }
  const std::string& host() const { return host_; }
  const std::string& object() const { return object_; }
  int port() const { return port_; }
  const std::string& referer() const { return referer_; }
  const std::string& headerText() const { return header_; }
  int64_t lastModified() const { return lastModified_; }
  unsigned retryCount() const { return retryCount_; }

 private:
  enum class Target { kProgramInfo, kTree };

  int Download(const std::string& url, int force, Target target, const std::string& base);
  // What OpenDestination did.
  enum class Opened {
    kReady,    // the file is open: the body goes into it
    kRestart,  // the partial file is not what the Range assumed: start the download over
    kFailed,   // no file can be written there: the download fails
  };
  // Opens the destination for the accepted response; sets *path to the file written and
  // *finalPath to the name it gets once complete.
  Opened OpenDestination(Target target, class DownloadDestination* file, std::string* path,
                         std::string* finalPath);
  bool OpenConnection();
  void CloseConnection();
  int SendRequest();
  // False (nothing composed) when the object, the host or the referer does not fit a
  // request (FitsRequestLine).
  bool BuildRequest(bool* rangeSent, std::string* request);
  int ReadHeader();
  bool UpToDate() const;

  Target target_ = Target::kProgramInfo;
  std::string url_;
  std::string localPath_;   // file of the up-to-date test
  std::string resumePath_;  // file whose size gives the Range offset: the one being written
  int force_ = 0;
  bool append_ = false;
  int64_t totalSize_ = 0;
  int64_t done_ = 0;
  int64_t contentLength_ = 0;
  int64_t passBytes_ = 0;
  std::string header_;
  int64_t lastModified_ = 0;
  std::string referer_;
  std::string userAgent_ = "HttpDownload/2.0";
  int connectTimeoutMs_ = kDefaultTimeoutMs;
  int receiveTimeoutMs_ = kDefaultTimeoutMs;
  int sendTimeoutMs_ = kDefaultTimeoutMs;
  int64_t lowSpeedBytesPerSecond_ = kLowSpeedBytesPerSecond;
  int lowSpeedPeriodMs_ = kLowSpeedPeriodMs;
  int retryMode_ = 0;
  unsigned retryCount_ = 0;
  int retryDelayMs_ = 0;
  unsigned retryLimit_ = 0;
  int redirects_ = 0;
  int sendTimeouts_ = 0;
  std::string host_;
  std::string object_;
  int port_ = 80;
  ClientSocket socket_;
  std::unique_ptr<SocketReader> reader_;
  std::unique_ptr<char[]> block_;  // the body block, allocated at the first body
};

}  // namespace tavrel

#endif  // TAVREL_DOWNLOAD_HTTP_DOWNLOAD_H_
