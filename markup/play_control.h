// The play-control document model: storing the document posted to /add.do, reading its
// story id and start page, building the VALUES list of its schedule row, and turning the
// story's program information document into the content list file.
//
// Play-control document (under the root, any order unless stated):
//   mode, story, url, runtime                       child texts
//   duration/<first child>/activation, expiration   the date element must be the first
//   duration/time/start, stop                       time after it; stop after start
//   cycle enabled="N" / mode / plan/item*           plan after mode
// Program information document: url (text), background image="...", items/item url="...".
//
// Every function takes its file paths (GBK texts) as arguments, creates its own CXmlDoc,
// never throws and never logs; a missing ProgramLists/ directory or an unreadable or
// unwritable file makes the step fail quietly. The files are shared by all /add.do
// requests: callers hold the add lock (server/add_lock.h) around the whole sequence.
// Otherwise thread-safe. Called by the add command (server/); calls markup/xml_doc.h,
// platform/codepage.h and platform/markup_files.h.
#ifndef TAVREL_MARKUP_PLAY_CONTROL_H_
#define TAVREL_MARKUP_PLAY_CONTROL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel {

// The VALUES text of a document that cannot be loaded or is not valid.
inline constexpr char kLoadErrorValues[] = "load error!";

// UTF-8 -> the terminal's code page (GBK), up to the first NUL. Never fails: what has no
// mapping becomes '?'.
std::string Utf8ToAnsi(std::string_view utf8);

// Stores the first `length` bytes of `body` (up to its first NUL; never more than the
// body holds), converted with Utf8ToAnsi, as the file `path` (created or truncated).
// Returns true when the file was written; false when it could not be (the caller should
// not go on with the document a previous request left there).
bool SavePlayControl(const std::string& path, std::string_view body, size_t length);

// Loads the stored document; when it is valid sets `*id` to the text of the root's
// `story` child ("" when absent) and returns true. Otherwise false, `*id` untouched.
bool ReadStoryId(const std::string& path, std::string* id);

// The VALUES list of the schedule row for the stored document, in the table's column
// order:  NULL ,0 ,mode,'story','url','runtime','activation','expiration','start',
// 'stop',enabled,cyclemode,'item1,item2,...'  or kLoadErrorValues. A single quote in a
// quoted value is doubled; an unquoted value (mode, enabled, cycle mode) that is not a
// plain integer is left empty, so the insert fails as for a missing value.
std::string BuildStoryValues(const std::string& path);

// Reads the program information document at `xmlPath` (UTF-8, line ends dropped),
// converts it to GBK and, when it is valid, writes its url, background image and every
// item url, one per line ending in CR LF, to `listPath` (created or truncated). Returns
// true when the list was written; false leaves the previous list in place.
bool WriteContentList(const std::string& xmlPath, const std::string& listPath);

// Loads the stored document (line ends dropped, no conversion); when it is valid sets
// `*url` to the text of the root's `url` child and returns true. Otherwise false.
bool ReadStoryUrl(const std::string& path, std::string* url);

}  // namespace tavrel

#endif  // TAVREL_MARKUP_PLAY_CONTROL_H_
