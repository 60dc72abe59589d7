// What a host asks of one call of the process: the payroll and period,
// the dispatch, the process concept and the user, and how the call is
// made (process/run_process.h).
#ifndef QUIRV_PROCESS_RUN_REQUEST_H_
#define QUIRV_PROCESS_RUN_REQUEST_H_

#include <cstdint>
#include <functional>
#include <string>

#include "platform/session/session.h"

namespace quirv::process {

// How the caller names each value of a request in the messages of
// CheckRunRequest (a command, its flags); by default the globals that the
// values go to.
struct RequestNames {
  const char* type = "GLO:TIPO_NOM";
  const char* klass = "GLO:CLASE_NOM";
  const char* year = "GLO:ANO";
  const char* month = "GLO:MES";
  const char* period = "GLO:PRD";
  const char* dispatch = "GLO:ENVIO";
  const char* concept_code = "GLO:STRING";
  const char* user = "GLO:USUARIO";
};

struct RunRequest {
  // The payroll and period, the dispatch, the process concept (GLO:STRING)
  // and the user (GLO:USUARIO).
  std::string type, klass, year, month, period, dispatch, concept_code, user;
  // Roll the run back instead of committing it.
  bool dry_run = false;
  // Journal the run (process/journal.h), so that it can be undone and
  // traced; off for sites that keep backups of their own.
  bool journal = true;
  // A dry run's preview: with `journal`, the dry run writes its journal in
  // its transaction as a real run does, and this is called with the
  // session and the run's number (the one a real run would take; 0 when
  // the run changed nothing and journaled nothing) just before the
  // rollback, to read what the run would leave. What it writes to the
  // database is rolled back with the run. Ignored for a real run.
  std::function<void(Session& session, int64_t run)> preview;
  // The rerun guard: a run over a standing run of the period whose work a
  // rerun loses (StandingRun::RerunLoses) is refused, changing nothing,
  // unless it is a dry run, `rerun` is set, or `rerun_over` names that
  // very run. Off: the run goes ahead as the process is specified.
  bool guard_rerun = false;
  // A deliberate rerun over whatever run stands (--rerun).
  bool rerun = false;
  // The standing run that the operator chose to rerun over.
  int64_t rerun_over = 0;
  // The procedure called at step 7: QUIRV as a host found it in the module
  // it loaded; nullptr calls the QUIRV linked in.
  void (*entry)() = nullptr;
  RequestNames names;
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_RUN_REQUEST_H_
