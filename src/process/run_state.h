// The run state of QUIRV: created when the procedure is called, shared by
// every step, released when it returns.
#ifndef QUIRV_PROCESS_RUN_STATE_H_
#define QUIRV_PROCESS_RUN_STATE_H_

#include <cstdint>

#include "platform/values/text.h"

namespace quirv::process {

// Options of the process concept.
struct Options {
  Text<1> GRB_HRS;    // "Grb_Hrs"; read, consulted by no step
  Text<4> AGR_LIQ;    // "Cpt_Agr_Liq": grouping code of the CAD lookups
  Text<4> REDONDEO;   // "Redondeo": rounding factor, as text
  uint8_t DEBUG = 0;  // "Debug": non-zero shows the trace prompts
  Text<1> NETO;       // "Neto": "S" selects distribution mode
};

// Working variables.
struct Locals {
  CText<5> CPT_PROCESO;     // process concept
  int32_t CONSECUTIVO = 1;  // sequence number of the next novelty
  int32_t TOTAL_EMP = 0;    // record count of EMP: progress denominator
  int32_t CONT_EMP = 0;     // employees visited so far
  CText<10040> SQL;         // statement text of the purge
  uint8_t EST_VAC = 0;      // vacation indicator of the current employee
};

// Accumulators.
struct Accumulators {
  int32_t MARCA_VAC = 0;   // 1 when the period classification marks the code
  int32_t PER_NO_VAC = 0;  // queued periods that are not marked
  int32_t INDICE = 0;      // position in the vacation period queue
  double NETO = 0;         // net of the current employee
  double VALOR = 0;        // value of the line or novelty at hand
  double HORAS = 0;        // hours of the line or novelty at hand
};

// The pending novelty's texts.
struct PendingNovelty {
  CText<5> CONCEPTO;
  CText<21> ATR_1;
  CText<13> ATR_4;
  CText<4> ATR_5;
  CText<5> CPT_ASOCIADO;
  CText<21> ATR_6;
  CText<21> ATR_3;
  CText<21> ATR_2;
  CText<21> ATR_9;
  CText<21> ATR_7;
  CText<21> ATR_8;
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_RUN_STATE_H_
