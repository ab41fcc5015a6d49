// The download part of /add.do: the story's description from the central server, the
// content list made from it, and every listed file fetched into the content tree.
//
// Kept apart from the command server's socket code: the downloader has a socket layer of
// its own. Not thread-safe on its own: it works on the shared ProgramLists/ files, so the
// caller holds AddSequenceLock(). Called by add_command.cc.
#ifndef TAVREL_SERVER_STORY_FETCH_H_
#define TAVREL_SERVER_STORY_FETCH_H_

#include <string>

namespace tavrel {

// What a fetch brought.
enum class StoryFetch {
  kWhole,             // the description and every listed file
  kNoDescription,     // the description could not be had whole, or is not valid:
                      // nothing was fetched (the files of an older story are never
                      // fetched again in its place)
  kSomeFilesMissing,  // the description, and not every listed file
};

// Downloads story URL prefix + `storyId` into the program-info file (retry mode 1 with
// its default limit, no delay, 10 s time-outs), writes the content list file from it, and
// fetches every line of the list into ./ovt/var/. Files that fail are skipped and the
// rest still fetched.
StoryFetch FetchStory(const std::string& storyId);

}  // namespace tavrel

#endif  // TAVREL_SERVER_STORY_FETCH_H_
