// What the summary of the window host offers once a journaled run has ended:
// the run's HTML report in the default browser, and the undo of the run.
// Standard C++: the window calls these on its own thread.
#ifndef QUIRV_HOST_WINDOWS_QUIRVW_ACTIONS_H_
#define QUIRV_HOST_WINDOWS_QUIRVW_ACTIONS_H_

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace quirv::host::windows {

// Writes the HTML report of run `run` of database `db` (as `quirv report
// --run N --html FILE` writes it) to a file of its own in the temporary
// folder, named in *path, and opens it in the default browser
// (os::OpenInBrowser: QUIRV_OPEN_COMMAND when set). The file is left there
// for the browser. Fails, naming why, when the report cannot be gathered or
// written (no file is left then) or nothing opens it. REQUIRES: run > 0.
Status OpenRunReport(const std::string& db, int64_t run, std::string* path);

// The outcome of undoing a run, as the window shows it.
struct UndoText {
  bool undone = false;  // the run was undone; false: refused or failed, nothing changed
  std::string text;     // what it did, or why not and what stands in the way
};

// Undoes run `run` of database `db` by `user`, exactly as `quirv undo --run
// N --user U` does (process::UndoRun). REQUIRES: run > 0.
UndoText UndoRunAsUser(const std::string& db, int64_t run, const std::string& user);

}  // namespace quirv::host::windows

#endif  // QUIRV_HOST_WINDOWS_QUIRVW_ACTIONS_H_
