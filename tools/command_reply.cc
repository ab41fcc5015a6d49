// Reply judgement, list ids and snapshot pictures for tavrelctl.
#include "tools/command_reply.h"

#include "platform/codepage.h"
#include "platform/int_read.h"

namespace tavrel::tools {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

std::string_view StatusLine(std::string_view reply) {
  // Without any CRLF the whole reply counts as the status line.
  return reply.substr(0, reply.find("\r\n"));
}

std::string_view Body(std::string_view reply) {
  size_t end = reply.find(kHeaderEnd);
  // A reply without a blank line is taken as all body.
  return end == std::string_view::npos ? reply : reply.substr(end + kHeaderEnd.size());
}

// The first line of the body, as UTF-8, for messages.
std::string FirstBodyLine(std::string_view reply) {
  std::string text = ReplyBodyText(reply);
  // Up to the first newline, or the whole text when there is none.
  return text.substr(0, text.find('\n'));
}

bool Contains(std::string_view text, const std::string& part) {
  return text.find(part) != std::string_view::npos;
}

bool Fail(std::string* problem, const std::string& reason) {
  *problem = reason;
  return false;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

std::string ReplyBodyText(std::string_view reply) {
  // GBK is converted first, then each CR directly before an LF is dropped and trailing line ends
  // are trimmed, so "a\r\nb\r\n" becomes "a\nb".
  std::string text = GbkToUtf8(Body(reply));
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool JudgeReply(CtlCommand command, std::string_view reply, std::string* problem) {
  if (reply.empty()) {
    return Fail(problem, "the terminal closed the connection without a reply");
  }
  std::string_view status = StatusLine(reply);
  // Checked before the HTTP form test, because this answer is not an HTTP status line.
  if (status == "HTTP Error!") {
    return Fail(problem, "the terminal answered \"HTTP Error!\": " + FirstBodyLine(reply));
  }
  // Needs at least "HTTP/1.x NNN": 12 characters, with a space at position 8 and the code at
  // positions 9 to 11.
  if (status.substr(0, 7) != "HTTP/1." || status.size() < 12 || status[8] != ' ') {
    return Fail(problem, "not an HTTP reply: \"" + GbkToUtf8(status.substr(0, 60)) + "\"");
  }
  int64_t code = 0;
  if (!ReadDecimal(status.substr(9, 3), 100, 999, &code)) {
    return Fail(problem, "not an HTTP reply: \"" + GbkToUtf8(status.substr(0, 60)) + "\"");
  }
  // Any code but 200 fails, and 404 gets its own message.
  if (code == 404) return Fail(problem, "the terminal answered 404 not found");
  if (code != 200) return Fail(problem, "the terminal answered \"" + GbkToUtf8(status) + "\"");

  std::string_view body = Body(reply);
  switch (command) {
    case CtlCommand::kAdd:
      // The failure word is checked first, so a body that holds both words counts as a failure.
      if (Contains(body, Gbk("失败"))) {
        return Fail(problem, "the terminal reports that the add failed: " + FirstBodyLine(reply));
      }
      if (!Contains(body, Gbk("成功"))) {
        return Fail(problem, "the add reply does not report success: \"" +
                                 ReplyBodyText(reply).substr(0, 80) + "\"");
      }
      return true;
    case CtlCommand::kClear:
      // Only this English word counts as failure; any other 200 body passes.
      if (Contains(body, "Failure")) {
        return Fail(problem, "the terminal could not clear its schedule: " + FirstBodyLine(reply));
      }
      return true;
    case CtlCommand::kList: {
      std::vector<std::string> ids;
      // Judges only completeness; the ids themselves are discarded.
      if (!ParseListIds(reply, &ids)) return Fail(problem, "the list reply is incomplete");
      return true;
    }
    case CtlCommand::kSnapshot: {
      std::string jpeg;
      return ExtractSnapshot(reply, &jpeg, problem);
    }
    case CtlCommand::kRestart:
    case CtlCommand::kShutdown:
      // Any 200 reply is enough for these two commands.
      return true;
  }
  return true;
}

bool ParseListIds(std::string_view reply, std::vector<std::string>* ids) {
  std::string_view body = Body(reply);
  size_t open = body.find("<list>");
  size_t close = body.find("</list>");
  // Both tags must be present and in order; anything outside them is ignored.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return false;
  }
  // 6 is the length of "<list>".
  std::string_view items = body.substr(open + 6, close - open - 6);
  constexpr std::string_view kItemStart = "<item id=\"";
  std::vector<std::string> found;
  while (!items.empty()) {
    size_t eol = items.find('\n');
    std::string_view line = items.substr(0, eol);
    // Example: the line <item id="a1">Title</item> yields a1, the id ending at the last
    // quote-and-bracket in the line; lines without this opening are skipped, so a list with no
    // items gives an empty vector and true.
    if (line.substr(0, kItemStart.size()) == kItemStart) {
      size_t quote = line.rfind("\">");
      if (quote != std::string_view::npos && quote >= kItemStart.size()) {
        found.push_back(GbkToUtf8(line.substr(kItemStart.size(), quote - kItemStart.size())));
      }
    }
    if (eol == std::string_view::npos) break;
    items.remove_prefix(eol + 1);
  }
  *ids = std::move(found);
  return true;
}

bool ExtractSnapshot(std::string_view reply, std::string* jpeg, std::string* problem) {
  size_t end = reply.find(kHeaderEnd);
  if (end == std::string_view::npos) return Fail(problem, "the snapshot reply has no header");
  // Lowercased through the CRLF ending the last field, so the search can require a preceding CRLF
  // and every value ends at a CRLF; the status line ensures a CRLF comes before any field.
  std::string header = Lower(reply.substr(0, end + 2));
  constexpr std::string_view kField = "\r\ncontent-length:";
  size_t at = header.find(kField);
  if (at == std::string::npos) return Fail(problem, "the snapshot reply has no Content-Length");
  size_t valueStart = at + kField.size();
  std::string value = header.substr(valueStart, header.find("\r\n", valueStart) - valueStart);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  int64_t length = 0;
  // Accepts lengths from 0 up to 2^40 after the surrounding spaces are trimmed.
  if (!ReadDecimal(value, 0, 1LL << 40, &length)) {
    return Fail(problem, "the snapshot reply's Content-Length is \"" + value + "\"");
  }
  std::string_view body = reply.substr(end + kHeaderEnd.size());
  // The body must be exactly Content-Length bytes long; example: 900 received of 1000 announced
  // fails as "900 of 1000 bytes".
  if (static_cast<int64_t>(body.size()) != length) {
    return Fail(problem, "the picture is incomplete (" + std::to_string(body.size()) + " of " +
                             std::to_string(length) + " bytes)");
  }
  // The body must open with the three signature bytes shown before it is accepted as a picture.
  if (body.size() < 3 || body.substr(0, 3) != "\xFF\xD8\xFF") {
    return Fail(problem, "the snapshot reply is not a JPEG picture");
  }
  jpeg->assign(body);
  return true;
}

}  // namespace tavrel::tools
