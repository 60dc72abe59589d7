// The novelty writer: the line novelty, the net novelty and the novelty
// write.
#include <utility>

#include "data/dictionary.h"
#include "data/globals.h"
#include "platform/errors.h"
#include "platform/session/operator.h"
#include "platform/values/date_time.h"
#include "platform/values/number_text.h"
#include "process/procedure.h"
#include "process/process_options.h"
#include "process/run_prompts.h"

namespace quirv::process {

void Procedure::LineNovelty() {
  ACU.VALOR = MLQ.RECORD.VALOR;
  ACU.HORAS = MLQ.RECORD.HORAS;
  NOV.CONCEPTO = MLQ.RECORD.CONCEPTO;
  NOV.CPT_ASOCIADO = MLQ.RECORD.CPT_ASOCIADO;
  NOV.ATR_1 = MLQ.RECORD.ATR_1;
  NOV.ATR_2 = MLQ.RECORD.ATR_2;
  NOV.ATR_3 = MLQ.RECORD.ATR_3;
  NOV.ATR_4 = MLQ.RECORD.ATR_4;
  NOV.ATR_5 = MLQ.RECORD.ATR_5;
  NOV.ATR_6 = MLQ.RECORD.ATR_6;
  NOV.ATR_7 = MLQ.RECORD.ATR_7;
  NOV.ATR_8 = MLQ.RECORD.ATR_8;
  NOV.ATR_9 = MLQ.RECORD.ATR_9;
  const int32_t written = GLO::NUMERO;
  NoveltyWrite();
  if (GLO::NUMERO != written) {
    RUN.LineNoveltyWritten();
  }
}

void Procedure::NetNovelty() {
  ACU.VALOR = ACU.NETO;
  ACU.HORAS = 0;
  NOV.CONCEPTO = LOC.CPT_PROCESO;
  NOV.ATR_1 = EMP.RECORD.ATR_1;
  NOV.ATR_2 = EMP.RECORD.ATR_2;
  NOV.ATR_3 = EMP.RECORD.ATR_3;
  NOV.ATR_6 = EMP.RECORD.ATR_6;
  NOV.ATR_7 = EMP.RECORD.ATR_7;
  NOV.ATR_8 = EMP.RECORD.ATR_8;
  NOV.ATR_9 = EMP.RECORD.ATR_9;
  NOV.ATR_4 = "";
  NOV.ATR_5 = "";
  NOV.CPT_ASOCIADO = "";
  const int32_t written = GLO::NUMERO;
  NoveltyWrite();
  if (GLO::NUMERO != written) {
    RUN.NetNoveltyWritten();
  }
}

void Procedure::NoveltyWrite() {
  NVN.Clear();
  zorda::NvnRecord& r = NVN.RECORD;
  r.TIPO_NOM = GLO::TIPO_NOM;
  r.CLASE_NOM = GLO::CLASE_NOM;
  r.CONSECUTIVO = LOC.CONSECUTIVO;
  r.ENVIO = GLO::ENVIO;
  r.ANO = GLO::ANO;
  r.MES = GLO::MES;
  r.PERIODO = GLO::PRD;
  r.EMPLEADO = EMP.RECORD.EMPLEADO;
  r.CONCEPTO = NOV.CONCEPTO;
  r.HORAS = ACU.HORAS;
  r.VALOR = ACU.VALOR;
  r.FECHA = GLO::F_FINAL;
  r.ATR_1 = NOV.ATR_1;
  r.ATR_2 = NOV.ATR_2;
  r.ATR_3 = NOV.ATR_3;
  r.ATR_4 = NOV.ATR_4;
  r.ATR_5 = NOV.ATR_5;
  r.FCH_GRABA = Today();
  r.CPT_ASOCIADO = NOV.CPT_ASOCIADO;
  r.ATR_6 = NOV.ATR_6;
  r.ATR_7 = NOV.ATR_7;
  r.ATR_8 = NOV.ATR_8;
  r.ATR_9 = NOV.ATR_9;
  r.ATR_10 = EMP.RECORD.ATR_10;
  NVN.Add();
  if (!Error().empty()) {
    // The row is not in NVN: it is neither traced, numbered nor counted, so
    // the dispatch totals match the table. Going on past the prompt leaves
    // the employee without it: an exception of the run.
    RunException e;
    e.kind = RunException::Kind::kWriteRefused;
    e.text = Error();
    e.detail = StopPromptDetail(e.text, /*trace=*/false);
    StopPrompt(e.text);
    e.employee.assign(Clip(EMP.RECORD.EMPLEADO));
    e.name = Join(Clip(EMP.RECORD.APELLIDO), " ", Clip(EMP.RECORD.NOMBRE));
    e.amount = r.VALOR;
    e.concept_code.assign(Clip(r.CONCEPTO));
    RUN.Exception(std::move(e));
    return;
  }
  if (TracesOn(TLC)) {
    TracePrompt(Join(" Graba Novedad ", DefaultText(r.VALOR), " Concepto ", NOV.CONCEPTO, " ",
                     EMP.RECORD.APELLIDO));
  }
  LOC.CONSECUTIVO += 1;
  GLO::NUMERO += 1;
  GLO::VALORES = GLO::VALORES + r.VALOR;
  GLO::HORAS = GLO::HORAS + r.HORAS;
}

}  // namespace quirv::process
