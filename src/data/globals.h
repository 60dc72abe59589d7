// ZORDA: the application globals. One instance each in the whole process,
// shared by the host, the module and the routine library, used without
// locks.
#ifndef QUIRV_DATA_GLOBALS_H_
#define QUIRV_DATA_GLOBALS_H_

#include <cstdint>

#include "platform/values/date_time.h"
#include "platform/values/text.h"

namespace GLO {

// Set by the host before it calls QUIRV.
extern quirv::CText<11> TIPO_NOM;     // payroll type
extern quirv::CText<11> CLASE_NOM;    // payroll class
extern quirv::CText<11> ANO;          // year of the period
extern quirv::CText<11> MES;          // month of the period
extern quirv::CText<11> PRD;          // payroll period
extern quirv::CText<11> ENVIO;        // dispatch number
extern quirv::CText<256> STRING;      // parameter text; starts with the process concept
extern quirv::CText<51> USUARIO;      // current user
extern quirv::CText<11> DRIVERPEGAR;  // SQL concatenation operator of NVN's database

// Period dates, copied from the period control record.
extern quirv::Date F_INICIAL;
extern quirv::Date F_FINAL;
extern quirv::Date F_CIERRE;
extern quirv::CText<3> MES_CONTABLE;  // accounting month of the period

// Progress, shown by the host's window.
extern int32_t TREG;              // percent
extern quirv::CText<161> NMBEMP;  // text naming the current employee

// Counters and running totals of the novelties written.
extern int32_t NUMERO;
extern double VALORES;
extern double HORAS;

// Vacation state of the current employee and the queued period at hand.
extern uint8_t W_VAC;
extern int32_t F_SAL_R;  // day number
extern int32_t F_REG_R;  // day number

}  // namespace GLO

#endif  // QUIRV_DATA_GLOBALS_H_
