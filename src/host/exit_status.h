// The exit statuses of the quirv command, every subcommand's.
#ifndef QUIRV_HOST_EXIT_STATUS_H_
#define QUIRV_HOST_EXIT_STATUS_H_

namespace quirv::host {

constexpr int kExitOk = 0;
// Bad usage, a database that cannot be used, a refusal (a rerun that would
// lose what a standing run did, refused with --batch or cancelled by the
// operator; an undo refused), an action not confirmed; nothing changed.
constexpr int kExitUsage = 1;
constexpr int kExitEnded = 2;        // a run ended at a stop prompt; nothing changed
constexpr int kExitFailed = 3;       // a run could not be committed; nothing changed
constexpr int kExitCheckErrors = 4;  // a check found at least one error
// run: ended at "Concepto No Ubicado", the process concept not in CPT;
// nothing was read or written.
constexpr int kExitUnknownConcept = 5;
// run: net mode wrote no novelty ("Envio NN No generado - Revise"); what it
// deleted (purged novelties, lines) is committed and journaled.
constexpr int kExitNotGenerated = 6;
// run with --fail-on-exceptions: completed and committed, with exceptions
// (an employee not paid as a clean run pays).
constexpr int kExitExceptions = 7;

}  // namespace quirv::host

#endif  // QUIRV_HOST_EXIT_STATUS_H_
