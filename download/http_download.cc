// CHttpDownload: URL parsing, the request, the header judgement, the attempt loop and the
// body writing. Sections: URL and date parsing; header judgement; connection and request;
// the download loop.
#include "download/http_download.h"

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "config/settings.h"
#include "download/download_destination.h"
#include "platform/ascii_text.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/dir_tree.h"
#include "platform/int_read.h"
#include "platform/resolved_path.h"

namespace tavrel {
namespace {

enum class Field { kFound, kMissing, kNoLineEnd };

// Finds the first header line (after the status line) whose name equals `name` without
// regard to case; *value is its trimmed value as received.
Field FindHeaderField(const std::string& header, std::string_view name, std::string* value) {
  size_t pos = header.find("\r\n");
  if (pos == std::string::npos) return Field::kMissing;
  pos += 2;
  while (pos < header.size()) {
    size_t end = header.find("\r\n", pos);
    std::string_view line(header.data() + pos,
                          (end == std::string::npos ? header.size() : end) - pos);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoreCase(line.substr(0, colon), name)) {
      if (end == std::string::npos) return Field::kNoLineEnd;
      *value = std::string(Trim(line.substr(colon + 1)));
      return Field::kFound;
    }
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return Field::kMissing;
}

// The file-system (UTF-8) form of a GBK path; ASCII is the same in both.
std::string FileSystemName(std::string_view gbk) {
  for (char c : gbk) {
    if (static_cast<unsigned char>(c) >= 0x80) return GbkToUtf8(gbk);
  }
  return std::string(gbk);
}

std::string FileNameOf(std::string_view object) {
  size_t slash = object.rfind('/');
  return std::string(slash == std::string_view::npos ? object : object.substr(slash + 1));
}

// The rate floor of one body, judged over consecutive windows of at least `periodMs`: a
// window that carried fewer bytes than the floor asks for means the transfer is too slow.
class RateFloor {
 public:
  RateFloor(int64_t bytesPerSecond, int periodMs)
      : bytesPerSecond_(bytesPerSecond), periodMs_(periodMs), windowStartMs_(MonotonicMs()) {}

  // Counts `bytes` just received; true when a window has ended below the floor.
  bool Below(int64_t bytes) {
    if (periodMs_ <= 0 || bytesPerSecond_ <= 0) return false;
    windowBytes_ += bytes;
    const int64_t now = MonotonicMs();
    const int64_t elapsed = now - windowStartMs_;
    if (elapsed < periodMs_) return false;
    const bool slow = windowBytes_ < bytesPerSecond_ * elapsed / 1000;
    windowStartMs_ = now;
    windowBytes_ = 0;
    return slow;
  }

 private:
  const int64_t bytesPerSecond_;
  const int periodMs_;
  int64_t windowStartMs_;
  int64_t windowBytes_ = 0;
};

}  // namespace

bool ObjectInContentTree(std::string_view object) {
  const std::string_view tree = kContentTreePath;
  if (object.size() <= tree.size() || object.substr(0, tree.size()) != tree ||
      object[tree.size()] != '/') {
    return false;
  }
  if (object.find('\0') != std::string_view::npos || object.back() == '/') return false;
  size_t pos = 0;
  while (pos <= object.size()) {
    size_t end = object.find('/', pos);
    if (end == std::string_view::npos) end = object.size();
    std::string_view segment = object.substr(pos, end - pos);
    if (segment == "." || segment == "..") return false;
    pos = end + 1;
  }
  return true;
}

int RemoveUnfinishedDownloads(int* failures) {
  const ProcessValues& v = Values();
  int failed = 0;
  int removed = RemoveFilesEndingWith(FileSystemName(v.contentRoot), kPartialSuffix, &failed);
  const std::string infoPartial = FileSystemName(v.programInfoFile) + kPartialSuffix;
  FileFacts facts;
  if (StatRegularFile(infoPartial, &facts)) {
    RemoveFile(infoPartial);
    ++removed;
  }
  if (failures) *failures = failed;
  return removed;
}

bool FitsRequestLine(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// ---- URL and date parsing ----

bool CHttpDownload::ParseUrl(const std::string& url, std::string* host, std::string* object,
                             int* port) {
  host->clear();
  object->clear();
  *port = 0;
  std::string_view u = Trim(url);
  size_t sep = u.find("://");
  if (sep == std::string_view::npos) return false;
  if (ToLower(u.substr(0, sep + 3)) != "http://") return false;
  std::string_view rest = u.substr(sep + 3);
  size_t slash = rest.find('/');
  if (rest.empty() || slash == std::string_view::npos) return false;
  *object = std::string(rest.substr(slash));
  std::string_view hostPart = rest.substr(0, slash);
  size_t colon = hostPart.find(':');
  if (colon != std::string_view::npos) {
    *host = std::string(hostPart.substr(0, colon));
    *port = LeadingInt32(hostPart.substr(colon + 1));
  } else {
    *host = std::string(hostPart);
    *port = 80;
  }
  return true;
}

int64_t CHttpDownload::ParseHttpDate(std::string_view text) {
  // Oldest and latest years the time conversion takes.
  constexpr int kMinYear = 1900;
  constexpr int kMaxYear = 3000;
  static constexpr std::string_view kMonths = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";

  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return -1;  // the asctime form has no comma
  std::string_view t = TrimLeft(text.substr(comma + 1));
  auto piece = [](std::string_view s, size_t at, size_t n) {
    return at < s.size() ? s.substr(at, n) : std::string_view();
  };
  int day = LeadingInt32(piece(t, 0, 2));
  std::string mon = ToLower(piece(t, 3, 3));
  size_t found = mon.size() == 3 ? kMonths.find(mon) : std::string_view::npos;
  int month = found == std::string_view::npos ? 1 : static_cast<int>(found / 4) + 1;
  std::string_view rest = TrimLeft(t.size() > 6 ? t.substr(6) : std::string_view());
  size_t blank = rest.find_first_of(" \t");
  int year = 2000;
  std::string_view clock = rest;
  if (blank != std::string_view::npos) {
    year = LeadingInt32(rest.substr(0, blank));
    clock = rest.substr(blank + 1);
  }
  int hour = LeadingInt32(piece(clock, 0, 2));
  int minute = LeadingInt32(piece(clock, 3, 2));
  int second = LeadingInt32(piece(clock, 6, 2));
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return -1;
  }
  return Clock::FromLocalFields(year, month, day, hour, minute, second);
}

// ---- header judgement ----

int CHttpDownload::ParseResponseHeader(const std::string& header, int64_t* contentLength,
                                       int* status, int64_t* lastModified) {
  *contentLength = 0;
  *status = 0;
  *lastModified = GetClock().Now();

  size_t eol = header.find("\r\n");
  if (eol == std::string::npos) return kHeaderFailed;
  std::string_view statusLine = Trim(std::string_view(header).substr(0, eol));
  size_t sp1 = statusLine.find(' ');
  if (sp1 == std::string_view::npos) return kHeaderFailed;
  std::string_view rest = statusLine.substr(sp1 + 1);
  size_t sp2 = rest.find(' ');
  if (sp2 == std::string_view::npos) return kHeaderFailed;  // no reason phrase
  *status = LeadingInt32(rest.substr(0, sp2));

  if (*status >= 300 && *status <= 399) {
    std::string location;
    if (FindHeaderField(header, "Location", &location) != Field::kFound || location.empty()) {
      return kHeaderFailed;
    }
    referer_ = url_;
    if (ToLower(location).find("http://") == std::string::npos) {
      std::replace(location.begin(), location.end(), '\\', '/');
      if (location.front() == '/') {
        object_ = location;
        return kHeaderRedirect;
      }
      // Relative: each "../" climbs one level more. The climb stops at the server's root,
      // so a relative Location never reaches into the scheme or the host.
      int climbs = 1;
      for (size_t up; (up = location.find("../")) != std::string::npos; ++climbs) {
        location.erase(0, up + 3);
      }
      size_t scheme = url_.find("://");
      size_t root = url_.find('/', scheme == std::string::npos ? 0 : scheme + 3);
      for (int i = 0; i < climbs; ++i) {
        size_t slash = url_.rfind('/');
        if (slash == std::string::npos || root == std::string::npos || slash < root) break;
        url_.erase(slash);
      }
      url_ += "/" + location;
    } else {
      url_ = location;
    }
    return ParseUrl(url_, &host_, &object_, &port_) ? kHeaderRedirect : kHeaderFailed;
  }
  if (*status >= 500) return kHeaderRetry;
  if (*status >= 400) return kHeaderFailed;

  std::string value;
  if (FindHeaderField(header, "Content-Length", &value) != Field::kFound) return kHeaderFailed;
  *contentLength = std::max<int64_t>(LeadingInt64(value), 0);
  if (FindHeaderField(header, "Last-Modified", &value) == Field::kFound) {
    int64_t t = ParseHttpDate(value);
    if (t >= 0) *lastModified = t;  // a form not read keeps the current time
  }
  return kHeaderAccepted;
}

// ---- connection and request ----

CHttpDownload::CHttpDownload() = default;

CHttpDownload::~CHttpDownload() {
  CloseConnection();
}

void CHttpDownload::SetTimeouts(int sendMs, int receiveMs, int connectMs) {
  if (sendMs != 0) sendTimeoutMs_ = sendMs;
  if (receiveMs != 0) receiveTimeoutMs_ = receiveMs;
  if (connectMs != 0) connectTimeoutMs_ = connectMs;
}

void CHttpDownload::SetLowSpeedLimit(int64_t bytesPerSecond, int periodMs) {
  lowSpeedBytesPerSecond_ = bytesPerSecond;
  lowSpeedPeriodMs_ = periodMs;
}

void CHttpDownload::SetRetryPolicy(int mode, int delayMs, unsigned limit) {
  retryMode_ = mode;
  retryDelayMs_ = delayMs;
  retryLimit_ = (mode == 1 && limit == 0) ? kDefaultRetryLimit : limit;
}

bool CHttpDownload::OpenConnection() {
  CloseConnection();
  socket_ = ClientSocket(CreateClientSocket(kFamilyIPv4, kStreamSocket, 0));
  if (!socket_.valid()) return false;
  reader_ = SocketReader::Create(socket_.get(), kDownloadBlockSize);
  return reader_ != nullptr;
}

void CHttpDownload::CloseConnection() {
  SocketReader::Destroy(std::move(reader_), false);
  socket_.Close(true);
}

bool CHttpDownload::BuildRequest(bool* rangeSent, std::string* request) {
  *rangeSent = false;
  if (!FitsRequestLine(object_) || !FitsRequestLine(host_) || !FitsRequestLine(referer_)) {
    return false;
  }
  std::string& r = *request;
  r.clear();
  r.reserve(object_.size() + host_.size() + referer_.size() + 256);
  r += "GET " + object_ + " HTTP/1.1\r\n";
  r += "Host: " + host_ + "\r\n";  // the host alone, never the port
  r += "Accept: */*\r\n";
  r += "Pragma: no-cache\r\n";
  r += "Cache-Control: no-cache\r\n";
  r += "User-Agent: " + userAgent_ + "\r\n";
  if (!referer_.empty()) r += "Referer: " + referer_ + "\r\n";
  r += "Connection: close\r\n";
  FileFacts facts;
  if (!force_ && StatRegularFile(resumePath_, &facts)) {
    done_ = static_cast<int64_t>(facts.size);
    if (done_ > 0) {
      r += "Range: bytes=" + std::to_string(done_) + "-\r\n";
      *rangeSent = true;
    }
  }
  r += "\r\n";
  return true;
}

int CHttpDownload::ReadHeader() {
  reader_->SetDeadline(MonotonicMs() +
                       static_cast<int64_t>(receiveTimeoutMs_) * kHeaderDeadlineTimeouts);
  char line[kHeaderLineCapacity + 1];
  bool continued = false;  // the previous piece filled the buffer: this one goes on
  int result = kHeaderAccepted;
  for (;;) {
    int status = 0;
    std::memset(line, 0, sizeof line);
    if (reader_->ReaderReadLine(line, kHeaderLineCapacity, &status, receiveTimeoutMs_) != 0) {
      result = kHeaderRetry;
      break;
    }
    size_t length = std::strlen(line);
    if (status == 0 && length == 0 && !continued) break;  // the blank line ends the header
    header_.append(line, length);
    if (status == 0) header_ += "\r\n";
    continued = status == 1;
    if (header_.size() > kMaxHeaderBytes) {
      result = kHeaderFailed;
      break;
    }
  }
  reader_->SetDeadline(0);
  return result;
}

int CHttpDownload::SendRequest() {
  for (;;) {
    done_ = 0;
    contentLength_ = 0;
    header_.clear();
    // The request is ready before the connection opens: the server never waits on it.
    bool rangeSent = false;
    std::string request;
    if (!BuildRequest(&rangeSent, &request)) return kHeaderFailed;
    if (!OpenConnection()) return kHeaderFailed;
    if (ConnectToHost(socket_.get(), host_, port_, connectTimeoutMs_) != 0) return kHeaderRetry;

    int length = static_cast<int>(std::min<size_t>(request.size(), INT_MAX));
    if (SendAll(socket_.get(), request.data(), length, sendTimeoutMs_) < length) {
      if (SocketLastError() != ETIMEDOUT) return kHeaderRetry;
      if (++sendTimeouts_ > kMaxSendTimeouts) return kHeaderFailed;
      continue;  // a new connection and the same request
    }

    int read = ReadHeader();
    if (read != kHeaderAccepted) return read;

    int64_t length64 = 0;
    int status = 0;
    int judged = ParseResponseHeader(header_, &length64, &status, &lastModified_);
    if (judged == kHeaderRedirect) {
      if (++redirects_ > kMaxRedirects) return kHeaderFailed;
      // A Location that would put a content file outside the tree is refused at once.
      if (target_ == Target::kTree && !ObjectInContentTree(object_)) return kHeaderFailed;
      resumePath_.clear();  // the bytes may go to another file now: no Range from the old one
      continue;
    }
    if (judged != kHeaderAccepted) return judged;
    contentLength_ = length64;
    if (rangeSent && status == 206) {
      totalSize_ = done_ + contentLength_;
      append_ = true;
    } else {
      done_ = 0;
      totalSize_ = contentLength_;
      append_ = false;
    }
    return kHeaderAccepted;
  }
}

// ---- the download loop ----

bool CHttpDownload::UpToDate() const {
  FileFacts facts;
  if (!StatRegularFile(FileSystemName(localPath_), &facts)) return false;
  int64_t diff = facts.modified - lastModified_;
  return diff <= kUpToDateSlackSeconds && diff >= -kUpToDateSlackSeconds &&
         static_cast<int64_t>(facts.size) == totalSize_;
}

CHttpDownload::Opened CHttpDownload::OpenDestination(Target target, DownloadDestination* file,
                                                     std::string* path, std::string* finalPath) {
  if (target == Target::kProgramInfo) {
    *finalPath = FileSystemName(Values().programInfoFile);
    *path = *finalPath + kPartialSuffix;
  } else {
    if (!ObjectInContentTree(object_)) return Opened::kFailed;
    std::string name = FileNameOf(object_);
    std::string dir = FileSystemName("." + object_.substr(0, object_.size() - name.size()));
    // A link in the tree to a folder elsewhere would take the file (and its folders) out.
    if (!ResolvesInside(dir, FileSystemName(std::string(".") + kContentTreePath))) {
      return Opened::kFailed;
    }
    if (!MakeDirectories(dir)) return Opened::kFailed;
    *finalPath = dir + FileSystemName(name);
    *path = *finalPath + kPartialSuffix;
  }
  // A continuation only goes on in the very file its Range offset came from.
  bool append = append_ && *path == resumePath_;
  if (!file->Open(*path, append)) return Opened::kFailed;
  if (append_ && (!append || file->Size() != done_)) {
    file->Close();
    return Opened::kRestart;  // the partial file is not what the Range assumed: start over
  }
  resumePath_ = *path;
  return Opened::kReady;
}

int CHttpDownload::Download(const std::string& url, int force, Target target,
                            const std::string& base) {
  target_ = target;
  force_ = force;
  retryCount_ = 0;
  redirects_ = 0;
  sendTimeouts_ = 0;
  int earlyEnds = 0;
  resumePath_.clear();
  referer_.clear();

  url_ = std::string(Trim(url));
  if (url_.empty()) return kDownloadFailed;
  if (!ParseUrl(url_, &host_, &object_, &port_)) {
    url_ = "http://" + url_;
    if (!ParseUrl(url_, &host_, &object_, &port_)) return kDownloadFailed;
  }
  if (target == Target::kTree) {
    localPath_ = std::string(Trim(base));
    if (localPath_.empty() || !ObjectInContentTree(object_)) return kDownloadFailed;
  }
  totalSize_ = done_ = contentLength_ = passBytes_ = 0;

  std::string partial;  // a temporary file this download may leave behind
  auto finish = [&](int result) {
    if (!partial.empty()) RemoveFile(partial);
    CloseConnection();
    return result;
  };

  for (;;) {
    int sent = SendRequest();
    if (sent == kHeaderRetry) {
      if (retryMode_ == 1) {
        if (retryCount_ > retryLimit_) return finish(kDownloadFailed);
        ++retryCount_;
      } else if (retryMode_ != 2) {
        return finish(kDownloadFailed);
      }
      if (retryDelayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(retryDelayMs_));
      continue;
    }
    if (sent != kHeaderAccepted) return finish(kDownloadFailed);

    if (contentLength_ == 0) return finish(kDownloadFailed);
    if (!force_ && UpToDate()) return finish(kDownloadUpToDate);

    DownloadDestination file;
    std::string path, finalPath;
    const Opened opened = OpenDestination(target, &file, &path, &finalPath);
    if (opened == Opened::kRestart) {
      resumePath_.clear();
      if (++earlyEnds > kMaxEarlyEnds) return finish(kDownloadFailed);
      continue;
    }
    if (opened == Opened::kFailed) return finish(kDownloadFailed);
    partial = path;

    // Never more than the content length still expected: bytes a server sends beyond it
    // are not part of the file.
    if (!block_) block_ = std::make_unique<char[]>(kBodyBlockSize);
    passBytes_ = 0;
    RateFloor floor(lowSpeedBytesPerSecond_, lowSpeedPeriodMs_);
    bool tooSlow = false;
    while (passBytes_ < contentLength_) {
      int want = static_cast<int>(std::min<int64_t>(kBodyBlockSize, contentLength_ - passBytes_));
      int n = reader_->ReaderRead(block_.get(), want, receiveTimeoutMs_);
      if (n < 1 || !file.Write(block_.get(), static_cast<size_t>(n))) break;
      passBytes_ += n;
      done_ += n;
      if (passBytes_ < contentLength_ && floor.Below(n)) {
        tooSlow = true;
        break;
      }
    }
    bool closed = file.Close();
    // A server that trickles is not asked again: it would trickle again.
    if (tooSlow) return finish(kDownloadFailed);
    if (passBytes_ == contentLength_ && closed) {
      if (!RenameFile(path, finalPath)) return finish(kDownloadFailed);
      partial.clear();
      return finish(kDownloadComplete);
    }
    // Ended early or not written: ask again; the next request continues the partial file.
    if (++earlyEnds > kMaxEarlyEnds) return finish(kDownloadFailed);
  }
}

int CHttpDownload::DownloadProgramInfo(const std::string& url, int force) {
  return Download(url, force, Target::kProgramInfo, std::string());
}

int CHttpDownload::DownloadToTree(const std::string& url, const std::string& baseDirectory,
                                  int force) {
  return Download(url, force, Target::kTree, baseDirectory);
}

}  // namespace tavrel
