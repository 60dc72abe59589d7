/*
 * Turns the state code that O_VACACI leaves in GLO:W_VAC into a 0 or 1 indicator. Any code but 9
 * is classified directly; for 9 every queued period must be marked, so entries with codes 2 and 4
 * give 1, while 2 and 3 give 0.
 */
#include "process/vacation_state.h"

#include "data/dictionary.h"
#include "data/globals.h"
#include "data/vacation_queue.h"
#include "routines/velni.h"

namespace quirv::process {
namespace {
// The state code kept while the queue is walked: one byte of the module.
uint8_t g_saved_state_code = 0;
}  // namespace

void ClassifyPeriod(int32_t state_code, Accumulators* acu) {
  if (state_code == 2 || state_code == 4) acu->MARCA_VAC = 1;
}

uint8_t DeriveVacationIndicator(Accumulators* acu) {
  VAC.Clear();
  GLO::W_VAC = 0;
  O_VACACI(GLOQVAC::QUEUE);
  uint8_t indicator = 0;
  acu->MARCA_VAC = 0;
  if (GLO::W_VAC == 9) {
    acu->PER_NO_VAC = 0;
    // The loop overwrites GLO:W_VAC with each entry's code, so the 9 is kept here and put back
    // afterwards.
    g_saved_state_code = GLO::W_VAC;
    const auto entries = static_cast<int32_t>(GLOQVAC::QUEUE.Records());
    for (acu->INDICE = 1; acu->INDICE <= entries; ++acu->INDICE) {
      GLOQVAC::QUEUE.Get(static_cast<size_t>(acu->INDICE));
      GLO::F_SAL_R = GLOQVAC::F_SAL_R.Get().day_number();
      GLO::F_REG_R = GLOQVAC::F_REG_R.Get().day_number();
      GLO::W_VAC = GLOQVAC::W_VAC.Get();
      // ClassifyPeriod never clears the mark; one left by the previous entry would count for this
      // one.
      acu->MARCA_VAC = 0;
      ClassifyPeriod(GLO::W_VAC, acu);
      if (acu->MARCA_VAC != 1) acu->PER_NO_VAC += 1;
    }
    GLO::W_VAC = g_saved_state_code;
    if (acu->PER_NO_VAC == 0) indicator = 1;
  } else {
    ClassifyPeriod(GLO::W_VAC, acu);
    if (acu->MARCA_VAC == 1) indicator = 1;
  }
  return indicator;
}

}  // namespace quirv::process
