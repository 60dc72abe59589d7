// The purge of an employee's earlier novelties of the period.
#include "data/dictionary.h"
#include "data/globals.h"
#include "platform/errors.h"
#include "platform/session/operator.h"
#include "process/procedure.h"
#include "routines/velni.h"

namespace quirv::process {

void Procedure::Purge() {
  const std::string_view pegar = Clip(GLO::DRIVERPEGAR);
  LOC.SQL =
      Join("SELECT * FROM NVN  WHERE NVN.TIPO_NOM = ", FNSQLFMT(GLO::TIPO_NOM), " AND ",
           "NVN.CLASE_NOM = ", FNSQLFMT(GLO::CLASE_NOM), " AND ", "NVN.ANO ", pegar, " NVN.MES ",
           pegar, " NVN.PERIODO = ", FNSQLFMT(Join(GLO::ANO, GLO::MES, GLO::PRD)), " AND ",
           "NVN.EMPLEADO = ", FNSQLFMT(EMP.RECORD.EMPLEADO));
  NVN.Send(Clip(LOC.SQL));
  if (ErrorCode() != 0) StopPrompt(Join(Error(), " ", FileError()));
  // Each row is deleted right after it has been read.
  while (Access::NVN.Next() == 0) {
    RUN.PurgeNovelty();
  }
}

}  // namespace quirv::process
