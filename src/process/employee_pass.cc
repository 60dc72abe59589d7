// The employee pass and the vacation indicator.
#include <string>
#include <utility>

#include "data/dictionary.h"
#include "data/globals.h"
#include "platform/errors.h"
#include "platform/session/operator.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"
#include "process/procedure.h"
#include "process/process_options.h"
#include "process/run_vacations.h"
#include "process/vacation_state.h"
#include "process/walk_ends.h"

namespace quirv::process {

namespace {
std::string EmployeeName() { return Join(Clip(EMP.RECORD.APELLIDO), " ", Clip(EMP.RECORD.NOMBRE)); }
}  // namespace

void Procedure::EmployeePass() {
  // The operator names the employee beside what it shows while the pass
  // works on one.
  struct EndOfPass {
    ~EndOfPass() { Processing(""); }
  } end_of_pass;
  EMP.ClearToLowest();
  EMP.RECORD.TIPO_NOM = GLO::TIPO_NOM;
  EMP.RECORD.CLASE_NOM = GLO::CLASE_NOM;
  EMP.Set(EMP.EMPLLAVE2);
  const std::string payroll = JoinedPayroll(GLO::TIPO_NOM, GLO::CLASE_NOM);
  for (;;) {
    EMP.Next();
    if (ErrorCode() != 0) return;
    if (!PayrollGoesOn(EMP.RECORD, payroll)) return;
    RUN.EmployeeVisited();
    Progress();
    VacationIndicator();
    if (TracesOn(TLC)) {
      TracePrompt(
          Join(" Estado de Vacaciones ", DefaultText(LOC.EST_VAC), " ", EMP.RECORD.APELLIDO));
    }
    const RunCounts before = RUN.results().counts;
    const size_t named = RUN.results().exceptions.size();
    DEL = DeletedLines();
    Purge();
    ACU.NETO = 0;
    LineWalk();
    if (LOC.EST_VAC != 0) {
      RUN.EmployeeOnVacation({std::string(Clip(EMP.RECORD.EMPLEADO)), EmployeeName()});
    } else {
      NetEvaluation();
    }
    NameDeletedLines(before, named);
  }
}

// An employee whose lines the walk deleted, with nothing written or
// rescaled for it and no other exception named, is named here.
void Procedure::NameDeletedLines(const RunCounts& before, size_t named) {
  const RunResults& now = RUN.results();
  if (DEL.count == 0 || now.exceptions.size() != named) return;
  if (now.counts.lines.novelties != before.lines.novelties ||
      now.counts.employees.net_novelties != before.employees.net_novelties ||
      now.counts.lines.rescaled != before.lines.rescaled) {
    return;
  }
  RunException e;
  e.kind = RunException::Kind::kLinesDeleted;
  e.employee.assign(Clip(EMP.RECORD.EMPLEADO));
  e.name = EmployeeName();
  e.amount = DEL.value;
  e.lines = DEL.count;
  RUN.Exception(std::move(e));
}

// Progress: the progress globals and the host's window.
void Procedure::Progress() {
  LOC.CONT_EMP += 1;
  // The percentage in decimal arithmetic, its fraction dropped. An employee
  // added after the count was taken (count 0) shows as 100.
  const auto quotient =
      Decimal::Divide(Decimal::FromInteger(static_cast<int64_t>(LOC.CONT_EMP) * 100),
                      Decimal::FromInteger(LOC.TOTAL_EMP), 0);
  GLO::TREG = quotient ? static_cast<int32_t>(quotient->ToInteger().value_or(100)) : 100;
  GLO::NMBEMP =
      CutChars(Join("Neto de ", Clip(EMP.RECORD.APELLIDO), " ", Clip(EMP.RECORD.NOMBRE)), 160);
  Processing(Clip(EMP.RECORD.EMPLEADO));
  Display();
}

// The indicator is set before the purge and kept through the walk and the
// net evaluation.
void Procedure::VacationIndicator() { LOC.EST_VAC = DeriveVacationIndicator(&ACU); }

// Net evaluation: a positive net becomes the net novelty; any other is
// warned about unless the options or the employee's mark say not to.
void Procedure::NetEvaluation() {
  if (ACU.NETO > 0) {
    NetNovelty();
    return;
  }
  RUN.NetNotPositive();
  if (DistributionMode(TLC)) return;
  if (!IsBlank(EMP.RECORD.MARCA_NETO)) return;
  const std::string text = Join("Neto Negativo ", DefaultText(ACU.NETO), " ", EMP.RECORD.APELLIDO);
  Message(text, "", Icon::kQuestion);
  RunException e;
  e.kind = RunException::Kind::kNetNotPositive;
  e.employee.assign(Clip(EMP.RECORD.EMPLEADO));
  e.name = EmployeeName();
  e.amount = ACU.NETO;
  e.text = text;
  RUN.Exception(std::move(e));
}

}  // namespace quirv::process
