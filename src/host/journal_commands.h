// The journal's commands: quirv runs, quirv undo, quirv trace.
#ifndef QUIRV_HOST_JOURNAL_COMMANDS_H_
#define QUIRV_HOST_JOURNAL_COMMANDS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/session/session.h"

namespace quirv::host {

struct RunsRequest {
  std::string db;
  std::string type, klass, year, month, period;  // filters; empty: any
  int64_t run = 0;  // this run alone, with its messages and exceptions; 0: any
  bool json = false;
  int64_t forget_through = 0;  // forget the journal of runs up to this one
  std::string forget_before;   // or of runs started before this date
  bool yes = false;            // forget without asking at a terminal
};

struct UndoCommandRequest {
  std::string db;
  int64_t run = 0;
  std::string user;
  bool dry_run = false;
  bool json = false;
  bool reopen = false;  // an approved run too, taking its approval back
  bool yes = false;  // undo without asking at a terminal
};

struct TraceCommandRequest {
  std::string db;
  int64_t id = 0;  // NVN.ID; or the employee and payroll period below
  std::string employee, type, klass, year, month, period, dispatch;
  bool json = false;
};

// Whether `user` fits where the journal keeps who undid or approved a run;
// when not, the refusal is printed.
bool UserFitsTheJournal(const std::string& user);

// Opens the payroll's database for a command that reads its journal: a
// database that cannot be opened, a view where a payroll table belongs, or
// no payroll schema is refused, printed as run and check print it; false
// then.
bool OpenPayrollDatabase(const std::string& db, std::unique_ptr<Session>* session);

// Each prints its outcome and returns the command's exit status: 0, or
// kExitUsage (1) for a refusal or a database that cannot be used. At a
// terminal (host/confirm.h), forgetting and undoing ask first, unless
// `yes`: an answer other than yes changes nothing and returns kExitUsage.
int RunsCommand(const RunsRequest& request);
int UndoCommand(const UndoCommandRequest& request);
int TraceCommand(const TraceCommandRequest& request);

}  // namespace quirv::host

#endif  // QUIRV_HOST_JOURNAL_COMMANDS_H_
