/*
 * Builds one description for each record struct of the payroll files, pairing its members with
 * column names so that generic code can work on a record without knowing the struct. Schema
 * creation walks the fields of a file's description in list order, both to write CREATE TABLE and
 * to find the columns an existing table lacks. Each description is a function-local static, built
 * on the first call of its Desc() and shared by later callers as a const reference. A new field
 * therefore takes two edits, the member in records.h and its entry here at the same place in the
 * order.
 */
#include "data/records.h"

namespace zorda {

using quirv::Field;
using quirv::RecordDesc;
// Building on first use means that a global object in another source file can ask for the
// description during start-up, whatever the order in which the files are initialized. The language
// also makes this first construction happen once when several threads call together.
const RecordDesc& EmpRecord::Desc() {
  // The compiler checks the member pointer, but nothing here compares it with the quoted name, so
  // a mismatched pair would still build. EMPLEADO must keep its name: UniqueEmployeeCodes looks it
  // up with Find and uses the result as an index at once. The ATR_ fields follow the struct's
  // order, not their numbers.
  static const RecordDesc desc("EMP", {
                                          Field<&EmpRecord::EMPLEADO>("EMPLEADO"),
                                          Field<&EmpRecord::APELLIDO>("APELLIDO"),
                                          Field<&EmpRecord::NOMBRE>("NOMBRE"),
                                          Field<&EmpRecord::ATR_6>("ATR_6"),
                                          Field<&EmpRecord::ATR_2>("ATR_2"),
                                          Field<&EmpRecord::TIPO_NOM>("TIPO_NOM"),
                                          Field<&EmpRecord::CLASE_NOM>("CLASE_NOM"),
                                          Field<&EmpRecord::ATR_7>("ATR_7"),
                                          Field<&EmpRecord::ATR_8>("ATR_8"),
                                          Field<&EmpRecord::ATR_3>("ATR_3"),
                                          Field<&EmpRecord::ATR_1>("ATR_1"),
                                          Field<&EmpRecord::MARCA_NETO>("MARCA_NETO"),
                                          Field<&EmpRecord::ATR_9>("ATR_9"),
                                          Field<&EmpRecord::ATR_10>("ATR_10"),
                                      });
  // The static lives until the program ends, so callers may keep the reference.
  return desc;
}

const RecordDesc& MlqRecord::Desc() {
  // The entries read across each row and then down: TIPO_NOM, CLASE_NOM, ANO, MES and so on, as in
  // the struct. Changing a quoted name does not rename a column in an existing table: CreateSchema
  // finds the new name missing and adds it, while the old column stays with its data.
  static const RecordDesc desc(
      "MLQ",
      {
          Field<&MlqRecord::TIPO_NOM>("TIPO_NOM"), Field<&MlqRecord::CLASE_NOM>("CLASE_NOM"),
          Field<&MlqRecord::ANO>("ANO"),           Field<&MlqRecord::MES>("MES"),
          Field<&MlqRecord::PERIODO>("PERIODO"),   Field<&MlqRecord::EMPLEADO>("EMPLEADO"),
          Field<&MlqRecord::CONCEPTO>("CONCEPTO"), Field<&MlqRecord::HORAS>("HORAS"),
          Field<&MlqRecord::VALOR>("VALOR"),       Field<&MlqRecord::ATR_1>("ATR_1"),
          Field<&MlqRecord::ATR_3>("ATR_3"),       Field<&MlqRecord::ATR_4>("ATR_4"),
          Field<&MlqRecord::ATR_5>("ATR_5"),       Field<&MlqRecord::ATR_6>("ATR_6"),
          Field<&MlqRecord::ATR_2>("ATR_2"),       Field<&MlqRecord::CPT_ASOCIADO>("CPT_ASOCIADO"),
          Field<&MlqRecord::ATR_7>("ATR_7"),       Field<&MlqRecord::ATR_8>("ATR_8"),
          Field<&MlqRecord::ATR_9>("ATR_9"),
      });
  return desc;
}

const RecordDesc& CptRecord::Desc() {
  // CONCEPTO has the same CText<5> type here as in MLQ, CAD, NVN and CVR; a change of width has to
  // be made in all five structs to keep the codes alike.
  static const RecordDesc desc("CPT", {
                                          Field<&CptRecord::CONCEPTO>("CONCEPTO"),
                                          Field<&CptRecord::NOMBRE>("NOMBRE"),
                                          Field<&CptRecord::NATURALEZA>("NATURALEZA"),
                                          Field<&CptRecord::IND_ASOCIADO>("IND_ASOCIADO"),
                                      });
  return desc;
}

const RecordDesc& CadRecord::Desc() {
  // A field added here later reaches an existing table through ALTER TABLE, so its column may
  // stand elsewhere than in the list. Code that reads the table should go by column name, not by
  // position.
  static const RecordDesc desc("CAD", {
                                          Field<&CadRecord::AGRUPACION>("AGRUPACION"),
                                          Field<&CadRecord::CONCEPTO>("CONCEPTO"),
                                          Field<&CadRecord::PORCENTAJE>("PORCENTAJE"),
                                      });
  return desc;
}

const RecordDesc& NvnRecord::Desc() {
  // Other code depends on these names. CreateSchema looks up EMPLEADO, TIPO_NOM and CLASE_NOM in
  // this list to build the NVN_PURGE index, and writes ANO, MES and PERIODO straight into its SQL.
  // Renaming one of them here alone would break that step on databases whose key order needs
  // expressions.
  static const RecordDesc desc("NVN", {
                                          Field<&NvnRecord::TIPO_NOM>("TIPO_NOM"),
                                          Field<&NvnRecord::CLASE_NOM>("CLASE_NOM"),
                                          Field<&NvnRecord::CONSECUTIVO>("CONSECUTIVO"),
                                          Field<&NvnRecord::ENVIO>("ENVIO"),
                                          Field<&NvnRecord::ANO>("ANO"),
                                          Field<&NvnRecord::MES>("MES"),
                                          Field<&NvnRecord::PERIODO>("PERIODO"),
                                          Field<&NvnRecord::EMPLEADO>("EMPLEADO"),
                                          Field<&NvnRecord::CONCEPTO>("CONCEPTO"),
                                          Field<&NvnRecord::HORAS>("HORAS"),
                                          Field<&NvnRecord::VALOR>("VALOR"),
                                          Field<&NvnRecord::FECHA>("FECHA"),
                                          Field<&NvnRecord::ATR_1>("ATR_1"),
                                          Field<&NvnRecord::ATR_2>("ATR_2"),
                                          Field<&NvnRecord::ATR_3>("ATR_3"),
                                          Field<&NvnRecord::ATR_4>("ATR_4"),
                                          Field<&NvnRecord::ATR_5>("ATR_5"),
                                          Field<&NvnRecord::FCH_GRABA>("FCH_GRABA"),
                                          Field<&NvnRecord::CPT_ASOCIADO>("CPT_ASOCIADO"),
                                          Field<&NvnRecord::ATR_6>("ATR_6"),
                                          Field<&NvnRecord::ATR_7>("ATR_7"),
                                          Field<&NvnRecord::ATR_8>("ATR_8"),
                                          Field<&NvnRecord::ATR_9>("ATR_9"),
                                          Field<&NvnRecord::ATR_10>("ATR_10"),
                                      });
  return desc;
}

const RecordDesc& TevRecord::Desc() {
  // VALOR is a Decimal14_2 in this record but a double in MLQ and NVN, so moving an amount between
  // them is a conversion, not a plain copy. HORAS and NOVEDADES are doubles.
  static const RecordDesc desc("TEV", {
                                          Field<&TevRecord::TIPO_NOM>("TIPO_NOM"),
                                          Field<&TevRecord::CLASE_NOM>("CLASE_NOM"),
                                          Field<&TevRecord::ANO>("ANO"),
                                          Field<&TevRecord::MES>("MES"),
                                          Field<&TevRecord::PERIODO>("PERIODO"),
                                          Field<&TevRecord::ENVIO>("ENVIO"),
                                          Field<&TevRecord::HORAS>("HORAS"),
                                          Field<&TevRecord::VALOR>("VALOR"),
                                          Field<&TevRecord::ESTADO>("ESTADO"),
                                          Field<&TevRecord::USUARIO>("USUARIO"),
                                          Field<&TevRecord::FECHA>("FECHA"),
                                          Field<&TevRecord::HORA>("HORA"),
                                          Field<&TevRecord::NOVEDADES>("NOVEDADES"),
                                      });
  return desc;
}

const RecordDesc& CprRecord::Desc() {
  // MES and MES_CONTABLE are separate fields of the same CText<3> type, so the compiler would not
  // notice if their entries were swapped. The same holds for the three Date fields.
  static const RecordDesc desc("CPR", {
                                          Field<&CprRecord::TIPO_NOM>("TIPO_NOM"),
                                          Field<&CprRecord::CLASE_NOM>("CLASE_NOM"),
                                          Field<&CprRecord::ANO>("ANO"),
                                          Field<&CprRecord::MES>("MES"),
                                          Field<&CprRecord::PERIODO>("PERIODO"),
                                          Field<&CprRecord::F_INICIAL>("F_INICIAL"),
                                          Field<&CprRecord::F_FINAL>("F_FINAL"),
                                          Field<&CprRecord::MES_CONTABLE>("MES_CONTABLE"),
                                          Field<&CprRecord::F_CIERRE>("F_CIERRE"),
                                      });
  return desc;
}

const RecordDesc& VacRecord::Desc() {
  // The GLOQVAC queue has fields with these five names and matching value types, but its entry
  // starts with CNSVAC and puts EMPLEADO after it. Values must therefore pass field by field,
  // never as one block of bytes.
  static const RecordDesc desc("VAC", {
                                          Field<&VacRecord::EMPLEADO>("EMPLEADO"),
                                          Field<&VacRecord::CNSVAC>("CNSVAC"),
                                          Field<&VacRecord::F_SAL_R>("F_SAL_R"),
                                          Field<&VacRecord::F_REG_R>("F_REG_R"),
                                          Field<&VacRecord::W_VAC>("W_VAC"),
                                      });
  return desc;
}

const RecordDesc& CvrRecord::Desc() {
  // VALOR is text here, CText<61>, unlike the numeric VALOR of MLQ, NVN and TEV.
  static const RecordDesc desc("CVR", {
                                          Field<&CvrRecord::CONCEPTO>("CONCEPTO"),
                                          Field<&CvrRecord::VARIABLE>("VARIABLE"),
                                          Field<&CvrRecord::LLAVE>("LLAVE"),
                                          Field<&CvrRecord::VALOR>("VALOR"),
                                      });
  return desc;
}

}  // namespace zorda
