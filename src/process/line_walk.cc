// The liquidation line walk, with the distribution and netting of grouped
// lines.
#include "data/dictionary.h"
#include "data/globals.h"
#include "platform/errors.h"
#include "platform/session/operator.h"
#include "platform/values/number_text.h"
#include "process/journal.h"
#include "process/procedure.h"
#include "process/process_options.h"
#include "process/walk_ends.h"

namespace quirv::process {

void Procedure::LineWalk() {
  MLQ.ClearToLowest();
  MLQ.RECORD.TIPO_NOM = GLO::TIPO_NOM;
  MLQ.RECORD.CLASE_NOM = GLO::CLASE_NOM;
  MLQ.RECORD.ANO = GLO::ANO;
  MLQ.RECORD.MES = GLO::MES;
  MLQ.RECORD.PERIODO = GLO::PRD;
  MLQ.RECORD.EMPLEADO = EMP.RECORD.EMPLEADO;
  MLQ.Set(MLQ.MLQLLAVE);
  const std::string payroll = JoinedPayroll(GLO::TIPO_NOM, GLO::CLASE_NOM);
  const std::string period = JoinedPeriod(GLO::ANO, GLO::MES, GLO::PRD);
  for (;;) {
    MLQ.Next();
    if (ErrorCode() != 0) return;
    if (!PayrollGoesOn(MLQ.RECORD, payroll)) return;
    if (!PeriodGoesOn(MLQ.RECORD, period)) return;
    if (!(MLQ.RECORD.EMPLEADO == EMP.RECORD.EMPLEADO)) return;

    CPT.Clear();
    CPT.RECORD.CONCEPTO = MLQ.RECORD.CONCEPTO;
    CPT.Get(CPT.CPTLLAVE);
    if (ErrorCode() != 0) {
      journal::LineGone(DeleteReason::kUnknownConcept);
      DEL.count += 1;
      DEL.value += MLQ.RECORD.VALOR;
      MLQ.Delete();
      LineWritten(CNT.lines.deleted_unknown_concept);
      continue;
    }
    if (!(MLQ.RECORD.VALOR > 0)) {
      journal::LineGone(DeleteReason::kNotPositive);
      DEL.count += 1;
      DEL.value += MLQ.RECORD.VALOR;
      MLQ.Delete();
      LineWritten(CNT.lines.deleted_not_positive);
      continue;
    }
    if (LOC.EST_VAC != 0) {
      LineNovelty();
    } else {
      GroupingLookup();
    }
  }
}

void Procedure::GroupingLookup() {
  CAD.Clear();
  CAD.RECORD.AGRUPACION = Grouping(TLC);
  CAD.RECORD.CONCEPTO = MLQ.RECORD.CONCEPTO;
  CAD.Get(CAD.CADLLAVE);
  if (ErrorCode() != 0) {
    LineNovelty();
  } else {
    GroupedLine();
  }
}

void Procedure::GroupedLine() {
  // Associated-concept bypass: the line stays as it is and becomes a
  // novelty of its own.
  if (CPT.RECORD.IND_ASOCIADO == "S" && TextCompare(MLQ.RECORD.CPT_ASOCIADO, "") > 0) {
    LineNovelty();
    if (TracesOn(TLC)) {
      TracePrompt(Join(" Concepto Asociado ", MLQ.RECORD.CONCEPTO, " Valor ",
                       DefaultText(MLQ.RECORD.VALOR)));
    }
    return;
  }
  if (DistributionMode(TLC)) {
    // Distribution: the line rescaled in place.
    journal::LineRescaling();
    ACU.VALOR = Rescaled(CAD.RECORD.PORCENTAJE, MLQ.RECORD.VALOR);
    ACU.HORAS = Rescaled(CAD.RECORD.PORCENTAJE, MLQ.RECORD.HORAS);
    ValueRounding();
    MLQ.RECORD.VALOR = ACU.VALOR;
    MLQ.RECORD.HORAS = ACU.HORAS;
    if (TracesOn(TLC)) {
      TracePrompt(
          Join(" Grabar No Neto  ", DefaultText(MLQ.RECORD.VALOR), " ", EMP.RECORD.APELLIDO));
    }
    MLQ.Put();
    journal::LineRescaled();
    LineWritten(CNT.lines.rescaled);
    return;
  }
  // Net mode: the line folded into the employee's net.
  ACU.VALOR = MLQ.RECORD.VALOR;
  journal::LineGone(DeleteReason::kNetted);
  DEL.count += 1;
  DEL.value += MLQ.RECORD.VALOR;
  MLQ.Delete();
  LineWritten(CNT.lines.netted);
  ValueRounding();
  journal::LineNetted(ACU.VALOR, CPT.RECORD.NATURALEZA == "1");
  if (CPT.RECORD.NATURALEZA == "1") {
    ACU.NETO = ACU.NETO + ACU.VALOR;
  } else {
    ACU.NETO = ACU.NETO - ACU.VALOR;
  }
  if (TracesOn(TLC)) {
    TracePrompt(Join(" Valor Total ", DefaultText(ACU.NETO), " ", EMP.RECORD.APELLIDO));
  }
}

void Procedure::LineWritten(int64_t& count) {
  // A line whose delete or rewrite the database skipped stays as it was:
  // the run goes on as it would have (the net takes a netted line's value
  // all the same), and its counts and journal say the line was kept.
  if (MLQ.WriteSkipped()) {
    journal::WriteSkipped();
    CNT.lines.kept += 1;
  } else {
    count += 1;
  }
}

void Procedure::ValueRounding() { ACU.VALOR = RoundedValue(ACU.VALOR, TLC); }

}  // namespace quirv::process
