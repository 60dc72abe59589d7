// The vacation indicator of an employee: the state code that O_VACACI
// gives, and, for state code 9, the classification of every queued period.
// The employee pass and `quirv check` derive it here alone.
#ifndef QUIRV_PROCESS_VACATION_STATE_H_
#define QUIRV_PROCESS_VACATION_STATE_H_

#include <cstdint>

#include "process/run_state.h"

namespace quirv::process {

// The period classification: sets acu->MARCA_VAC to 1 when the state code
// is 2 or 4; any other code leaves it as it is.
void ClassifyPeriod(int32_t state_code, Accumulators* acu);

// Asks O_VACACI for the state of the employee that stands in EMP:RECORD,
// with VAC:RECORD cleared and GLO:W_VAC at 0, and returns the vacation
// indicator (1: on vacation). Works through acu's MARCA_VAC, PER_NO_VAC and
// INDICE and the globals GLO:W_VAC, GLO:F_SAL_R and GLO:F_REG_R as the
// employee pass does. REQUIRES a current session on which VAC can be read
// and GLO:F_INICIAL and GLO:F_FINAL set to the period's dates.
uint8_t DeriveVacationIndicator(Accumulators* acu);

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_VACATION_STATE_H_
