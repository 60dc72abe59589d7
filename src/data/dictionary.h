// ZORDA: the payroll files, their keys and their managers.
//
// Files, record buffers, keys and managers exist once per thread: each name
// below is the calling thread's own instance. A file's record buffer is its
// member RECORD, and its keys are members named as the dictionary names
// them: EMP.RECORD.EMPLEADO, EMP.EMPLLAVE2, Relate::EMP, Access::NVN.
#ifndef QUIRV_DATA_DICTIONARY_H_
#define QUIRV_DATA_DICTIONARY_H_

#include <vector>

#include "data/records.h"
#include "platform/files/file.h"
#include "platform/files/managers.h"

namespace zorda {

class EmpFile : public quirv::File {
 public:
  EmpFile();
  EmpRecord RECORD;
  quirv::Key EMPLLAVE;   // EMPLEADO
  quirv::Key EMPLLAVE2;  // TIPO_NOM, CLASE_NOM, EMPLEADO
};

class MlqFile : public quirv::File {
 public:
  MlqFile();
  MlqRecord RECORD;
  // TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO
  quirv::Key MLQLLAVE;
};

class CptFile : public quirv::File {
 public:
  CptFile();
  CptRecord RECORD;
  quirv::Key CPTLLAVE;  // CONCEPTO
};

class CadFile : public quirv::File {
 public:
  CadFile();
  CadRecord RECORD;
  quirv::Key CADLLAVE;  // AGRUPACION, CONCEPTO
};

class NvnFile : public quirv::File {
 public:
  NvnFile();
  NvnRecord RECORD;
  // EMPLEADO, TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO: finds one employee's
  // novelties of a period without reading the table.
  quirv::Key NVNLLAVE;
};

class TevFile : public quirv::File {
 public:
  TevFile();
  TevRecord RECORD;
  quirv::Key TEVLLAVE;  // TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO
};

class CprFile : public quirv::File {
 public:
  CprFile();
  CprRecord RECORD;
  quirv::Key CPRLLAVE;  // TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO
};

class VacFile : public quirv::File {
 public:
  VacFile();
  VacRecord RECORD;
  quirv::Key VACLLAVE;  // EMPLEADO, CNSVAC
};

class CvrFile : public quirv::File {
 public:
  CvrFile();
  CvrRecord RECORD;
  quirv::Key CVRLLAVE;  // CONCEPTO, VARIABLE, LLAVE
};

// Every file of the dictionary, the calling thread's instances.
std::vector<quirv::File*> AllFiles();

}  // namespace zorda

extern thread_local zorda::EmpFile EMP;
extern thread_local zorda::MlqFile MLQ;
extern thread_local zorda::CptFile CPT;
extern thread_local zorda::CadFile CAD;
extern thread_local zorda::NvnFile NVN;
extern thread_local zorda::TevFile TEV;
extern thread_local zorda::CprFile CPR;
extern thread_local zorda::VacFile VAC;
extern thread_local zorda::CvrFile CVR;

namespace Relate {
extern thread_local quirv::RelationManager CPT;
extern thread_local quirv::RelationManager CVR;
extern thread_local quirv::RelationManager EMP;
extern thread_local quirv::RelationManager TEV;
extern thread_local quirv::RelationManager MLQ;
extern thread_local quirv::RelationManager CAD;
extern thread_local quirv::RelationManager NVN;
extern thread_local quirv::RelationManager CPR;
extern thread_local quirv::RelationManager VAC;
}  // namespace Relate

namespace Access {
extern thread_local quirv::FileManager NVN;
}  // namespace Access

#endif  // QUIRV_DATA_DICTIONARY_H_
