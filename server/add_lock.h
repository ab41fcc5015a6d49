// The one lock of the /add.do sequence. Every /add.do request works on the same three
// files under ProgramLists/ (the stored play-control document, the program information
// document and the content list), so the command server holds this lock from storing the
// posted document until the new row is inserted: two requests never interleave on them.
//
// The clear command takes it too, so a clear never runs in the middle of an add.
//
// Thread-safe. Taken by the add and clear commands only; the document functions of
// markup/ never take it, so they stay usable on their own in tests and tools.
#ifndef TAVREL_SERVER_ADD_LOCK_H_
#define TAVREL_SERVER_ADD_LOCK_H_

#include <mutex>

namespace tavrel {

// The process-wide mutex of the add sequence. Hold it with std::lock_guard for the
// whole sequence; never take it while holding another lock of the terminal.
std::mutex& AddSequenceLock();

}  // namespace tavrel

#endif  // TAVREL_SERVER_ADD_LOCK_H_
