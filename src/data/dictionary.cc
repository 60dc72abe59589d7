/*
 * Ties each payroll table to its record description, its in-memory record buffer and its keys,
 * then creates the instances that the rest of the program uses. A key lists its columns from the
 * most to the least significant, by their names in the record. Each thread gets its own files, and
 * its managers point at those same files, so a record filled in on one thread is not seen through
 * another thread's instance.
 */
#include "data/dictionary.h"

namespace zorda {

// Bases are constructed before members, so File receives the address of a RECORD that does not
// exist yet: it may keep the address but not read through it. The keys come after RECORD and can
// rely on both.
EmpFile::EmpFile()
    : File(EmpRecord::Desc(), &RECORD, "EMP"),
      EMPLLAVE(this, "EMP:EMPLLAVE", {"EMPLEADO"}),
      EMPLLAVE2(this, "EMP:EMPLLAVE2", {"TIPO_NOM", "CLASE_NOM", "EMPLEADO"}) {}

MlqFile::MlqFile()
    : File(MlqRecord::Desc(), &RECORD, "MLQ"),
      MLQLLAVE(this, "MLQ:MLQLLAVE",
               {"TIPO_NOM", "CLASE_NOM", "ANO", "MES", "PERIODO", "EMPLEADO", "CONCEPTO"}) {}

CptFile::CptFile()
    : File(CptRecord::Desc(), &RECORD, "CPT"), CPTLLAVE(this, "CPT:CPTLLAVE", {"CONCEPTO"}) {}

CadFile::CadFile()
    : File(CadRecord::Desc(), &RECORD, "CAD"),
      CADLLAVE(this, "CAD:CADLLAVE", {"AGRUPACION", "CONCEPTO"}) {}

NvnFile::NvnFile()
    : File(NvnRecord::Desc(), &RECORD, "NVN"),
      NVNLLAVE(this, "NVN:NVNLLAVE",
               {"EMPLEADO", "TIPO_NOM", "CLASE_NOM", "ANO", "MES", "PERIODO"}) {}

TevFile::TevFile()
    : File(TevRecord::Desc(), &RECORD, "TEV"),
      TEVLLAVE(this, "TEV:TEVLLAVE", {"TIPO_NOM", "CLASE_NOM", "ANO", "MES", "PERIODO", "ENVIO"}) {}

CprFile::CprFile()
    : File(CprRecord::Desc(), &RECORD, "CPR"),
      CPRLLAVE(this, "CPR:CPRLLAVE", {"TIPO_NOM", "CLASE_NOM", "ANO", "MES", "PERIODO"}) {}

VacFile::VacFile()
    : File(VacRecord::Desc(), &RECORD, "VAC"),
      VACLLAVE(this, "VAC:VACLLAVE", {"EMPLEADO", "CNSVAC"}) {}

CvrFile::CvrFile()
    : File(CvrRecord::Desc(), &RECORD, "CVR"),
      CVRLLAVE(this, "CVR:CVRLLAVE", {"CONCEPTO", "VARIABLE", "LLAVE"}) {}

// The pointers belong to the calling thread and are dead once it ends.
std::vector<quirv::File*> AllFiles() {
  return {&::EMP, &::MLQ, &::CPT, &::CAD, &::NVN, &::TEV, &::CPR, &::VAC, &::CVR};
}

}  // namespace zorda

// One set per thread. The managers refer to the files defined before them.
thread_local zorda::EmpFile EMP;
thread_local zorda::MlqFile MLQ;
thread_local zorda::CptFile CPT;
thread_local zorda::CadFile CAD;
thread_local zorda::NvnFile NVN;
thread_local zorda::TevFile TEV;
thread_local zorda::CprFile CPR;
thread_local zorda::VacFile VAC;
thread_local zorda::CvrFile CVR;

namespace Relate {
// The leading :: is needed, since inside Relate a plain CPT would name the manager being defined.
thread_local quirv::RelationManager CPT(&::CPT);
thread_local quirv::RelationManager CVR(&::CVR);
thread_local quirv::RelationManager EMP(&::EMP);
thread_local quirv::RelationManager TEV(&::TEV);
thread_local quirv::RelationManager MLQ(&::MLQ);
thread_local quirv::RelationManager CAD(&::CAD);
thread_local quirv::RelationManager NVN(&::NVN);
thread_local quirv::RelationManager CPR(&::CPR);
thread_local quirv::RelationManager VAC(&::VAC);
}  // namespace Relate

namespace Access {
thread_local quirv::FileManager NVN(&::NVN);
}  // namespace Access
