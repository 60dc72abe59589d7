// The exceptions of a run: every employee that the run did not pay as a
// run without them would, each named with what happened. They are kept
// by the run (run.h) beside its counts, raised by the steps where they
// happen, read by the hosts for their reports and kept by the journal;
// nothing that the run writes or shows depends on them.
//
//   kNetNotPositive  the run showed "Neto Negativo" for the employee: its
//                    net was not positive in net mode and its mark did
//                    not keep the warning back. `amount`: the net; `text`:
//                    the message.
//   kWriteRefused    a novelty of the employee was refused by the
//                    database and the operator went on at the stop
//                    prompt: the novelty is not written. `amount`: its
//                    value; `concept_code`: its concept; `text`: the
//                    prompt; `detail`: the database's reason.
//   kLinesDeleted    the run deleted lines of the employee and wrote no
//                    novelty for it, rescaled none of its lines, and named
//                    no other exception for it. `lines`: how many;
//                    `amount`: their values as read, added up.
//
// An employee may have more than one: a refused line novelty, then a net
// that is not positive.
#ifndef QUIRV_PROCESS_RUN_EXCEPTIONS_H_
#define QUIRV_PROCESS_RUN_EXCEPTIONS_H_

#include <cstdint>
#include <string>

namespace quirv::process {

struct RunException {
  enum class Kind { kNetNotPositive, kWriteRefused, kLinesDeleted };
  Kind kind = Kind::kNetNotPositive;
  std::string employee;  // EMP.EMPLEADO, clipped
  std::string name;      // CLIP(EMP.APELLIDO) + " " + CLIP(EMP.NOMBRE)
  double amount = 0;
  int64_t lines = 0;
  std::string concept_code;
  std::string text;
  std::string detail;
};

// "net_not_positive", "write_refused", "lines_deleted".
const char* KindName(RunException::Kind kind);

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_RUN_EXCEPTIONS_H_
