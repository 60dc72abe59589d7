// ZORDA: the record buffers of the payroll files. Fields stand in record
// order; each record has a description that the runtime works from.
#ifndef QUIRV_DATA_RECORDS_H_
#define QUIRV_DATA_RECORDS_H_

#include <cstdint>

#include "platform/records/field.h"
#include "platform/values/date_time.h"
#include "platform/values/decimal.h"
#include "platform/values/text.h"

namespace zorda {

using quirv::CText;
using quirv::Date;
using quirv::Decimal14_2;
using quirv::Text;
using quirv::Time;

// EMP, the employees.
struct EmpRecord {
  CText<21> EMPLEADO;
  CText<161> APELLIDO;
  CText<61> NOMBRE;
  CText<21> ATR_6;
  CText<21> ATR_2;
  CText<5> TIPO_NOM;
  CText<5> CLASE_NOM;
  CText<21> ATR_7;
  CText<31> ATR_8;
  CText<21> ATR_3;
  CText<21> ATR_1;
  CText<2> MARCA_NETO;
  CText<31> ATR_9;
  CText<31> ATR_10;
  static const quirv::RecordDesc& Desc();
};

// MLQ, the liquidation lines.
struct MlqRecord {
  CText<5> TIPO_NOM;
  CText<5> CLASE_NOM;
  CText<5> ANO;
  CText<3> MES;
  CText<3> PERIODO;
  CText<21> EMPLEADO;
  CText<5> CONCEPTO;
  double HORAS = 0;
  double VALOR = 0;
  CText<31> ATR_1;
  CText<31> ATR_3;
  CText<13> ATR_4;
  CText<11> ATR_5;
  CText<31> ATR_6;
  CText<31> ATR_2;
  CText<5> CPT_ASOCIADO;
  CText<21> ATR_7;
  CText<21> ATR_8;
  CText<31> ATR_9;
  static const quirv::RecordDesc& Desc();
};

// CPT, the concepts.
struct CptRecord {
  CText<5> CONCEPTO;
  CText<41> NOMBRE;
  CText<2> NATURALEZA;
  CText<2> IND_ASOCIADO;
  static const quirv::RecordDesc& Desc();
};

// CAD, the grouping rows.
struct CadRecord {
  CText<5> AGRUPACION;
  CText<5> CONCEPTO;
  double PORCENTAJE = 0;
  static const quirv::RecordDesc& Desc();
};

// NVN, the novelties.
struct NvnRecord {
  CText<5> TIPO_NOM;
  CText<5> CLASE_NOM;
  double CONSECUTIVO = 0;
  CText<3> ENVIO;
  CText<5> ANO;
  CText<3> MES;
  CText<3> PERIODO;
  CText<21> EMPLEADO;
  CText<5> CONCEPTO;
  double HORAS = 0;
  double VALOR = 0;
  Date FECHA;
  CText<21> ATR_1;
  CText<21> ATR_2;
  CText<21> ATR_3;
  CText<13> ATR_4;
  CText<4> ATR_5;
  Date FCH_GRABA;
  CText<5> CPT_ASOCIADO;
  CText<21> ATR_6;
  CText<21> ATR_7;
  CText<21> ATR_8;
  CText<21> ATR_9;
  CText<21> ATR_10;
  static const quirv::RecordDesc& Desc();
};

// TEV, the dispatch totals.
struct TevRecord {
  CText<5> TIPO_NOM;
  CText<5> CLASE_NOM;
  CText<5> ANO;
  CText<3> MES;
  CText<3> PERIODO;
  CText<3> ENVIO;
  double HORAS = 0;
  Decimal14_2 VALOR;
  CText<2> ESTADO;
  CText<31> USUARIO;
  Date FECHA;
  Time HORA;
  double NOVEDADES = 0;
  static const quirv::RecordDesc& Desc();
};

// CPR, the period control records: one per payroll period.
struct CprRecord {
  CText<5> TIPO_NOM;
  CText<5> CLASE_NOM;
  CText<5> ANO;
  CText<3> MES;
  CText<3> PERIODO;
  Date F_INICIAL;
  Date F_FINAL;
  CText<3> MES_CONTABLE;
  Date F_CIERRE;
  static const quirv::RecordDesc& Desc();
};

// VAC, the employees' vacation periods.
struct VacRecord {
  CText<21> EMPLEADO;
  int32_t CNSVAC = 0;
  Date F_SAL_R;
  Date F_REG_R;
  uint8_t W_VAC = 0;
  static const quirv::RecordDesc& Desc();
};

// CVR, the options of the concepts.
struct CvrRecord {
  CText<5> CONCEPTO;
  CText<21> VARIABLE;
  CText<21> LLAVE;
  CText<61> VALOR;
  static const quirv::RecordDesc& Desc();
};

}  // namespace zorda

#endif  // QUIRV_DATA_RECORDS_H_
