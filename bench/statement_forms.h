// The statement forms that a run's bulk writes could take on one database,
// each measured on its own: the novelties' inserts and the lines' deletes
// of a run, replayed on a copy of the payroll as it was before the run.
#ifndef QUIRV_BENCH_STATEMENT_FORMS_H_
#define QUIRV_BENCH_STATEMENT_FORMS_H_

#include <map>
#include <string>

namespace quirv::bench {

// quirv_bench forms --db COPY --before BEFORE --after AFTER
//     [--insert FORM] [--delete FORM] [--batch N]
// COPY is a fresh copy of BEFORE, AFTER the same payroll after a run. The
// lines of BEFORE that AFTER no longer holds are deleted from COPY, then
// the novelties that AFTER holds beyond BEFORE's last are inserted, in the
// order of their row identities, in one transaction. Prints the seconds of
// the deletes, the inserts and the commit. Returns the exit status.
int FormsCommand(const std::map<std::string, std::string>& opt);

}  // namespace quirv::bench

#endif  // QUIRV_BENCH_STATEMENT_FORMS_H_
