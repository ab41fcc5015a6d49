// The play-control document model. Each function reads its document with a CXmlDoc of
// its own and follows a fixed sequence of cursor steps, the one the central server's
// documents are written for; those steps fix the order constraints described in
// play_control.h.
#include "markup/play_control.h"

#include <cstring>

#include "markup/markup_limits.h"
#include "markup/xml_doc.h"
#include "platform/codepage.h"
#include "platform/markup_files.h"

namespace tavrel {
namespace {

constexpr char kDefaultStart[] = "00:00:00";
constexpr char kDefaultStop[] = "23:59:59";
constexpr char kDefaultCycleMode[] = "0";
constexpr char kLineEnd[] = "\r\n";

std::string_view UpToNul(std::string_view s) {
  const void* nul = s.empty() ? nullptr : std::memchr(s.data(), '\0', s.size());
  if (nul == nullptr) return s;
  return s.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - s.data()));
}

// Reads a text file line by line and joins the lines with nothing between them: each
// "\n" (with a "\r" right before it) is dropped, not turned into a space.
bool ReadJoinedLines(const std::string& path, std::string* joined) {
  std::string bytes;
  if (ReadMarkupFile(path, markup::kMaxDocumentBytes, &bytes) != 0) return false;
  joined->clear();
  joined->reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t lf = bytes.find('\n', i);
    if (lf == std::string::npos) lf = bytes.size();
    size_t end = lf;
    if (end > i && lf < bytes.size() && bytes[end - 1] == '\r') --end;
    joined->append(bytes, i, end - i);
    i = lf + 1;
  }
  return true;
}

// A quoted value of the VALUES list: single quotes doubled, so the row holds the value
// as it was sent and a quote can never end the SQL literal early.
std::string Quoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

// An unquoted value of the VALUES list goes into the statement as it is, so only a plain
// integer (blanks around it allowed) may stand there; anything else becomes empty and the
// insert fails as it does for a missing value.
std::string Unquoted(const std::string& value) {
  size_t i = 0;
  auto blank = [&](size_t k) {
    const char c = value[k];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  while (i < value.size() && blank(i)) ++i;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  const size_t digits = i;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
  if (i == digits) return std::string();
  while (i < value.size() && blank(i)) ++i;
  return i == value.size() ? value : std::string();
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
  return Utf8ToGbk(UpToNul(utf8));
}

bool SavePlayControl(const std::string& path, std::string_view body, size_t length) {
  const std::string ansi = Utf8ToAnsi(body.substr(0, length));
  return WriteMarkupFile(path, ansi) == 0;
}

bool ReadStoryId(const std::string& path, std::string* id) {
  CXmlDoc doc;
  if (!doc.LoadFile(path)) return false;
  doc.ResetAll();
  doc.FindChild("story");
  *id = doc.GetChildText();
  return true;
}

std::string BuildStoryValues(const std::string& path) {
  CXmlDoc doc;
  if (!doc.LoadFile(path)) return kLoadErrorValues;
  std::string values = "NULL ,0 ,";
  auto rootChildText = [&doc](std::string_view name) {
    doc.ResetCurrent();
    doc.FindChild(name);
    return doc.GetChildText();
  };
  values += Unquoted(rootChildText("mode")) + ",";
  for (const char* name : {"story", "url", "runtime"}) {
    values += Quoted(rootChildText(name)) + ",";
  }

  // The dates: the current position is reset inside duration, so both are read from the
  // children of duration's first child.
  doc.ResetCurrent();
  doc.FindChild("duration");
  doc.EnterCurrent();
  doc.FindChild("date");
  doc.EnterCurrent();
  for (const char* name : {"activation", "expiration"}) {
    doc.ResetCurrent();
    doc.FindChild(name);
    values += Quoted(doc.GetChildText()) + ",";
  }

  // The daily window: time after the date element, stop after start.
  doc.LeaveCurrent();
  doc.FindChild("time");
  doc.EnterCurrent();
  // A time that is not found reads as empty, so it takes its default. (Reading the child
  // position regardless would give a missing stop the start's text: a window of one
  // second in which the story is never shown.)
  std::string start = doc.FindChild("start") ? doc.GetChildText() : std::string();
  values += Quoted(start.empty() ? kDefaultStart : start) + ",";
  std::string stop = doc.FindChild("stop") ? doc.GetChildText() : std::string();
  values += Quoted(stop.empty() ? kDefaultStop : stop) + ",";
  doc.LeaveCurrent();

  // The cycle: its flag, its mode, then the plan items after the mode.
  doc.ResetCurrent();
  doc.FindNext("cycle");
  values += Unquoted(doc.GetAttribute("enabled")) + ",";
  doc.FindChild("mode");
  std::string cycleMode = doc.GetChildText();
  values += Unquoted(cycleMode.empty() ? kDefaultCycleMode : cycleMode) + ",";
  doc.FindChild("plan");
  values += "'";
  doc.EnterCurrent();
  while (doc.FindChild("item")) {
    const std::string item = Quoted(doc.GetChildText());
    values.append(item, 1, item.size() - 2);  // the item without its quotes
    values += ",";
  }
  while (!values.empty() && values.back() == ',') values.pop_back();
  values += "'";
  doc.LeaveCurrent();
  doc.LeaveCurrent();
  return values;
}

bool WriteContentList(const std::string& xmlPath, const std::string& listPath) {
  std::string joined;
  if (!ReadJoinedLines(xmlPath, &joined)) return false;
  CXmlDoc doc;
  if (!doc.SetText(Utf8ToAnsi(joined))) return false;

  std::string list;
  auto addLine = [&list](const std::string& value) {
    if (!value.empty()) list += value + kLineEnd;
  };
  doc.ResetAll();
  doc.ResetCurrent();
  doc.FindChild("url");
  addLine(doc.GetChildText());

  doc.ResetCurrent();
  doc.FindNext();  // the root
  doc.EnterCurrent();
  doc.FindNext("background");
  addLine(doc.GetAttribute("image"));

  doc.ResetCurrent();
  doc.FindNext("items");
  doc.EnterCurrent();
  while (doc.FindNext("item")) addLine(doc.GetAttribute("url"));
  doc.LeaveCurrent();
  return WriteMarkupFile(listPath, list) == 0;
}

bool ReadStoryUrl(const std::string& path, std::string* url) {
  std::string joined;
  if (!ReadJoinedLines(path, &joined)) return false;
  CXmlDoc doc;
  if (!doc.SetText(joined)) return false;
  doc.ResetAll();
  doc.FindChild("url");
  *url = doc.GetChildText();
  return true;
}

}  // namespace tavrel
