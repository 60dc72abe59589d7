/*
 * Reduces the employee's overlapping rows in VAC to one state code in GLO:W_VAC. The rows are
 * gathered in a local list first; only then is the queue emptied and, for code 9, filled through
 * its shared buffer, which is put back as it was. VAC stays open on return.
 */
#include <vector>

#include "data/dictionary.h"
#include "data/globals.h"
#include "data/vacation_queue.h"
#include "platform/errors.h"
#include "routines/velni.h"

namespace {

// Both ends count: leaving on the period's last day or returning on its first still overlaps. A
// zero date leaves its side open.
bool Overlaps(const zorda::VacRecord& v) {
  const int32_t start = GLO::F_INICIAL.day_number();
  const int32_t end = GLO::F_FINAL.day_number();
  const bool leaves_in_time = v.F_SAL_R.is_zero() || end == 0 || v.F_SAL_R.day_number() <= end;
  const bool still_away = v.F_REG_R.is_zero() || v.F_REG_R.day_number() >= start;
  return leaves_in_time && still_away;
}

void FillEntry(uint8_t* e, const zorda::VacRecord& v) {
  using namespace GLOQVAC;  // NOLINT
  zorda::layout::ClearEntry(e);
  CNSVAC.Set(e, v.CNSVAC);
  EMPLEADO.Set(e, v.EMPLEADO.view());
  ANO.Set(e, v.F_SAL_R.calendar().year);
  APELLIDO.Set(e, EMP.RECORD.APELLIDO.view());
  TIPO_NOM.Set(e, EMP.RECORD.TIPO_NOM.view());
  CLASE_NOM.Set(e, EMP.RECORD.CLASE_NOM.view());
  F_SAL_P.Set(e, v.F_SAL_R);
  F_REG_P.Set(e, v.F_REG_R);
  F_SAL_R.Set(e, v.F_SAL_R);
  F_REG_R.Set(e, v.F_REG_R);
  FSALR.Set(e, v.F_SAL_R);
  FREGR.Set(e, v.F_REG_R);
  if (!v.F_SAL_R.is_zero() && !v.F_REG_R.is_zero()) {
    // The return day is not counted: leaving on day 100 and returning on day 110 gives 10.
    const double days = v.F_REG_R.day_number() - v.F_SAL_R.day_number();
    DIAS_VAC.Set(e, days);
    DIAS_T.Set(e, days);
  }
  IND_VAC.Set(e, "S");
  ESTADO.Set(e, std::to_string(v.W_VAC % 10));
  USUARIO.Set(e, GLO::USUARIO.view());
  FCH_MDF_DATE.Set(e, quirv::Today());
  FCH_MDF_TIME.Set(e, quirv::ClockTime());
  W_VAC.Set(e, v.W_VAC);
}

}  // namespace

void O_VACACI(quirv::MemoryQueue& queue) {
  if (!VAC.is_open()) Relate::VAC.Open();
  std::vector<zorda::VacRecord> periods;
  const std::string employee(EMP.RECORD.EMPLEADO.view());
  VAC.ClearToLowest();
  VAC.RECORD.EMPLEADO = employee;
  VAC.Set(VAC.VACLLAVE);
  for (;;) {
    VAC.Next();
    if (quirv::ErrorCode() != 0) break;
    if (!(VAC.RECORD.EMPLEADO == employee)) break;
    if (Overlaps(VAC.RECORD)) periods.push_back(VAC.RECORD);
  }
  queue.Free();
  if (periods.empty()) {
    GLO::W_VAC = 0;
  } else if (periods.size() == 1 && periods.front().W_VAC != 9) {
    GLO::W_VAC = periods.front().W_VAC;
  } else {
    // A single period whose own code is 9 comes here too, so a 9 always has entries to classify.
    GLO::W_VAC = 9;
    std::vector<uint8_t> saved(queue.buffer(), queue.buffer() + queue.entry_size());
    for (const zorda::VacRecord& v : periods) {
      FillEntry(queue.buffer(), v);
      queue.Add();
    }
    std::copy(saved.begin(), saved.end(), queue.buffer());
  }
  // Reaching the end of VAC ends the loop with an error code set, which the caller must not take
  // for a failure.
  quirv::ClearError();
}
