// The employee pass and the vacation indicator.
#include "data/dictionary.h"
#include "data/globals.h"
#include "data/vacation_queue.h"
#include "platform/errors.h"
#include "platform/session/operator.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"
#include "process/procedure.h"
#include "process/process_options.h"
#include "process/walk_ends.h"
#include "routines/velni.h"

namespace quirv::process {
namespace {
// The state code kept while the queue is walked: one byte of the module.
uint8_t g_saved_state_code = 0;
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
    if (!PayrollGoesOn(EMP.RECORD.TIPO_NOM, EMP.RECORD.CLASE_NOM, payroll)) return;
    CNT.employees.visited += 1;
    Progress();
    VacationIndicator();
    if (TracesOn(TLC)) {
      TracePrompt(
          Join(" Estado de Vacaciones ", DefaultText(LOC.EST_VAC), " ", EMP.RECORD.APELLIDO));
    }
    Purge();
    ACU.NETO = 0;
    LineWalk();
    if (LOC.EST_VAC != 0) {
      CNT.employees.on_vacation += 1;
      continue;
    }
    NetEvaluation();
  }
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

void Procedure::VacationIndicator() {
  VAC.Clear();
  GLO::W_VAC = 0;
  O_VACACI(GLOQVAC::QUEUE);
  LOC.EST_VAC = 0;
  ACU.MARCA_VAC = 0;
  if (GLO::W_VAC == 9) {
    ACU.PER_NO_VAC = 0;
    g_saved_state_code = GLO::W_VAC;
    const auto entries = static_cast<int32_t>(GLOQVAC::QUEUE.Records());
    for (ACU.INDICE = 1; ACU.INDICE <= entries; ++ACU.INDICE) {
      GLOQVAC::QUEUE.Get(static_cast<size_t>(ACU.INDICE));
      GLO::F_SAL_R = GLOQVAC::F_SAL_R.Get().day_number();
      GLO::F_REG_R = GLOQVAC::F_REG_R.Get().day_number();
      GLO::W_VAC = GLOQVAC::W_VAC.Get();
      ACU.MARCA_VAC = 0;
      PeriodClassification();
      if (ACU.MARCA_VAC != 1) ACU.PER_NO_VAC += 1;
    }
    GLO::W_VAC = g_saved_state_code;
    if (ACU.PER_NO_VAC == 0) LOC.EST_VAC = 1;
  } else {
    PeriodClassification();
    if (ACU.MARCA_VAC == 1) LOC.EST_VAC = 1;
  }
}

void Procedure::PeriodClassification() {
  if (GLO::W_VAC == 2 || GLO::W_VAC == 4) ACU.MARCA_VAC = 1;
}

// Net evaluation: a positive net becomes the net novelty; any other is
// warned about unless the options or the employee's mark say not to.
void Procedure::NetEvaluation() {
  if (ACU.NETO > 0) {
    NetNovelty();
    return;
  }
  CNT.employees.net_not_positive += 1;
  if (DistributionMode(TLC)) return;
  if (!IsBlank(EMP.RECORD.MARCA_NETO)) return;
  Message(Join("Neto Negativo ", DefaultText(ACU.NETO), " ", EMP.RECORD.APELLIDO), "",
          Icon::kQuestion);
}

}  // namespace quirv::process
