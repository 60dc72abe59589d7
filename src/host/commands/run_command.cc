#include "host/commands/run_command.h"

#include "host/command_flags.h"

namespace quirv::host {

void AddRunOnlyFlags(CLI::App& app, const RunOnlyTargets& t) {
  *t.user = AddUser(app, &t.request->user, "User who runs the process (GLO:USUARIO)");
  app.add_flag("--batch", t.request->batch,
               "No questions: message boxes count as answered, stop prompts end the run");
  app.add_flag("--dry-run", t.request->dry_run, "Run the whole process, then roll it back");
  app.add_option("--report", t.request->report,
                 "With --dry-run: write the register of the run it would make to this file "
                 "(.csv, .html or .json)");
  app.add_flag("--no-journal", *t.no_journal,
               "Keep no journal of the run: it cannot be undone or traced (for sites that keep "
               "backups of their own)");
  app.add_flag("--rerun", t.request->rerun,
               "Run even over a standing run of the period whose work a rerun loses (its "
               "netted lines gone, its rescaled lines rescaled again); journaled as a rerun");
  app.add_flag("--fail-on-exceptions", t.request->fail_on_exceptions,
               "Exit with status 7 when the run completed with exceptions (an employee not paid "
               "as a clean run would)");
}

void RunSubcommand::Declare(CLI::App& app) {
  RunRequest& r = request_;
  AddDb(app, &r.db, "of the payroll (an SQLite file must exist)");
  AddPeriodFlags(app, {&r.type, &r.klass, &r.year, &r.month, &r.period}, PeriodUse::kRun);
  app.add_option("--dispatch", r.dispatch, "Dispatch number (GLO:ENVIO)")->required();
  app.add_option("--concept", r.concept_code, "Process concept (GLO:STRING)")->required();
  app.add_flag("--json", r.json, "Print the outcome as one JSON object");

  AddRunOnlyFlags(app, {&r, &no_journal_, &user_});
  app.footer(HelpFooter(
      "Exit status: 0 QUIRV returned, its changes committed (rolled back for --dry-run); 1 "
      "nothing was run (bad usage, a database that cannot be used, no payroll schema, no CPR "
      "row, the write lock or a table locked by another session after the wait, a rerun over a "
      "standing run refused or cancelled); 2 ended at a stop prompt; 3 the final commit failed; "
      "5 the process concept is not in CPT (\"Concepto No Ubicado\"), nothing read or written; 6 "
      "no novelty written (\"No generado - Revise\"), what it deleted committed; 7 with "
      "--fail-on-exceptions, completed and committed with exceptions. With 1, 2 and 3 nothing "
      "changed.",
      "run --db payroll.db --type 01 --class 1 --year 2026 --month 12 --period 1 --dispatch 01 "
      "--concept 9000"));
}

Status RunSubcommand::Complete() {
  if (Status s = DefaultUser(*user_, &request_.user); !s) return s;
  if (user_->count() == 0) request_.names.user = "the operating-system user (--user)";
  request_.journal = !no_journal_;
  return Status::Ok();
}

int RunSubcommand::Run() { return RunCommand(request_); }

std::unique_ptr<Subcommand> NewRunSubcommand() { return std::make_unique<RunSubcommand>(); }

}  // namespace quirv::host
