// Play-control documents for tavrelctl: one built from options (story id, start page,
// play mode, run time, dates, daily window, cycle plan), and the check of a document
// file before it is sent. The terminal reads the document with its markup layer in GBK,
// so the check does the same: the UTF-8 text is converted with the code-page layer and
// parsed with CXmlDoc, and the elements the terminal's schedule row needs must be there.
//
// The built document, children of the root in this order (the terminal requires the date
// element first inside duration, time after it, stop after start, plan after mode):
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <playcontrol>
//     <story>ID</story><mode>M</mode><url>PATH</url><runtime>N</runtime>
//     <duration>
//       <date><activation>BEGIN</activation><expiration>END</expiration></date>
//       <time><start>HH:MM:SS</start><stop>HH:MM:SS</stop></time>
//     </duration>
//     <cycle enabled="E"><mode>C</mode><plan><item>P</item>...</plan></cycle>
//   </playcontrol>
//
// Pure functions (CheckPlayControlText parses in memory); thread-safe. Called by
// tools/ctl_options.cc, tools/tavrelctl_main.cc and the tests.
#ifndef TAVREL_TOOLS_PLAY_CONTROL_BUILDER_H_
#define TAVREL_TOOLS_PLAY_CONTROL_BUILDER_H_

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::tools {

// The longest body the terminal can take: it reads the body only from what arrived with
// the header into its 5000-byte read buffer, so header and body together must fit.
inline constexpr size_t kTerminalReadBufferBytes = 5000;

struct StoryOptions {
  std::string story;           // required
  std::string url;             // required, the start page's path in the content tree
  std::string mode;            // required: "0", "1" or "9"
  std::string runtime = "10";  // seconds
  std::string begin;           // YYYY-MM-DD; tavrelctl fills in today when not given
  std::string end = "2099-12-31";
  std::string start = "00:00:00";
  std::string stop = "23:59:59";
  std::string cycleEnabled = "0";
  std::string cycleMode = "0";  // 0 weekly plan (weekdays 0-6), non-zero monthly (days 1-31)
  std::vector<std::string> plan;
};

// True when every option is well-formed; otherwise false with a one-line reason naming
// the option ("--start: 25:00:00 is not a time HH:MM:SS").
bool CheckStoryOptions(const StoryOptions& options, std::string* error);

// "1,3,5" -> {"1","3","5"}; false for an empty item or one that is not a number 0-31.
bool ParsePlan(std::string_view text, std::vector<std::string>* plan);

// The document (UTF-8) for options that passed CheckStoryOptions. Texts are escaped.
std::string BuildPlayControl(const StoryOptions& options);

// Checks a document that is about to be sent: valid UTF-8, markup the terminal can read,
// a root with `story`, `mode` (0, 1 or 9) and a `cycle` with an `enabled` attribute.
// On success `*storyId` is the story id (UTF-8). False with a one-line reason otherwise.
bool CheckPlayControlText(std::string_view utf8, std::string* storyId, std::string* error);

// `text` without a leading UTF-8 byte-order mark (the terminal would turn it into '?'
// in front of the root and refuse the document).
std::string_view WithoutByteOrderMark(std::string_view text);

}  // namespace tavrel::tools

#endif  // TAVREL_TOOLS_PLAY_CONTROL_BUILDER_H_
