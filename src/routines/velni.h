// VELNI, the routine library: the three payroll routines that the module
// calls.
#ifndef QUIRV_ROUTINES_VELNI_H_
#define QUIRV_ROUTINES_VELNI_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/memory_queue.h"

// The value of option `option` of concept_code `concept_code`, from the concept_code
// options file CVR. With mark "Nm" the row for `payroll_key` is taken, or,
// when there is none, the concept_code's general row (blank key); with any other
// mark only the general row. No row: the empty text. With flag 0 the value
// comes without leading and trailing spaces; with flag 1 (codes) exactly as
// stored.
std::string O_VARCPT(std::string_view option, std::string_view payroll_key, std::string_view mark,
                     std::string_view concept_code, uint8_t flag);

// The vacation state of the employee in EMP:RECORD for the period from
// GLO:F_INICIAL to GLO:F_FINAL, in GLO:W_VAC: 0 when no vacation period of
// the employee in VAC overlaps the payroll period, the period's own state
// code when exactly one does, 9 when more than one does. With 9 the queue
// then holds exactly the overlapping periods, one entry each in CNSVAC
// order; otherwise it is left empty.
void O_VACACI(quirv::MemoryQueue& queue);

// `value` as one complete SQL character literal: the text between single
// quotes, each quote inside it doubled. Nothing in the value can end the
// literal early.
std::string FNSQLFMT(std::string_view value);

#endif  // QUIRV_ROUTINES_VELNI_H_
