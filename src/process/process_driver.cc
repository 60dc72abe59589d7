// The process driver: the body of QUIRV.
#include <memory>
#include <optional>

#include "data/dictionary.h"
#include "data/globals.h"
#include "platform/errors.h"
#include "platform/files/binding.h"
#include "platform/session/operator.h"
#include "platform/values/date_time.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"
#include "process/journal.h"
#include "process/procedure.h"
#include "process/process_options.h"
#include "process/quirv.h"
#include "process/run.h"
#include "routines/velni.h"

namespace quirv::process {
void Procedure::Run() {
  SetUp();
  PushBind();
  OpenRoutine();
  if (!FindProcessConcept()) return ExitRoutine();
  ReadProcessOptions();
  CopyPeriodDates();
  SetCounters();
  TakeNvnForThePass();
  EmployeePass();
  GiveNvnBack();
  EndOfRun();
  ExitRoutine();
}

// Setting up the run state: it starts afresh on every call.
void Procedure::SetUp() {
  TLC = Options();
  LOC.EST_VAC = 0;
  LOC.SQL = "";
  NOV = PendingNovelty();
  ACU = Accumulators();
}

void Procedure::OpenRoutine() {
  Relate::CPT.Open();
  Relate::CVR.Open();
  Relate::EMP.Open();
  Relate::TEV.Open();
  Relate::MLQ.Open();
  Relate::CAD.Open();
  BindRecord("CPT", CPT.desc(), &CPT.RECORD);
  BindRecord("CVR", CVR.desc(), &CVR.RECORD);
  BindRecord("EMP", EMP.desc(), &EMP.RECORD);
  BindRecord("TEV", TEV.desc(), &TEV.RECORD);
  BindRecord("MLQ", MLQ.desc(), &MLQ.RECORD);
  BindRecord("CAD", CAD.desc(), &CAD.RECORD);
}

// Finding the process concept, whose code the host passes in the first
// four characters of GLO:STRING.
bool Procedure::FindProcessConcept() {
  LOC.CPT_PROCESO = CutChars(GLO::STRING.view(), 4);
  CPT.Clear();
  CPT.RECORD.CONCEPTO = LOC.CPT_PROCESO;
  CPT.Get(CPT.CPTLLAVE);
  if (ErrorCode() != 0) {
    RUN.Ended(RunCounts::End::kUnknownConcept);
    Message(Join("Concepto No Ubicado ", LOC.CPT_PROCESO), "", Icon::kQuestion);
    return false;
  }
  return true;
}

// Reading the process options: five, in the order that
// ReadOptionTexts asks them.
void Procedure::ReadProcessOptions() {
  TLC = OptionsOf(ReadOptionTexts(CPT.RECORD.CONCEPTO.view(),
                                  PayrollKey(GLO::TIPO_NOM.view(), GLO::CLASE_NOM.view())));
  RUN.DistributionMode(DistributionMode(TLC));
}

// Copying the period dates. The accounting month arrives whole.
void Procedure::CopyPeriodDates() {
  GLO::F_INICIAL = CPR.RECORD.F_INICIAL;
  GLO::F_FINAL = CPR.RECORD.F_FINAL;
  GLO::F_CIERRE = CPR.RECORD.F_CIERRE;
  GLO::MES_CONTABLE = CPR.RECORD.MES_CONTABLE;
}

// Setting the counters; the progress counts against the whole of EMP.
void Procedure::SetCounters() {
  LOC.CONSECUTIVO = 1;
  LOC.CONT_EMP = 0;
  GLO::TREG = 0;
  GLO::NUMERO = 0;
  const int32_t records = EMP.Records();
  LOC.TOTAL_EMP = records < 0 ? 0 : records;
}

// Taking NVN for the pass: held directly, read-write with writing denied to others, and
// streamed.
void Procedure::TakeNvnForThePass() {
  NVN.Close();
  NVN.Open(kReadWrite | kDenyWrite);
  NVN.Stream();
}

// Giving NVN back: its writes sent, then opened again through its
// relation manager.
void Procedure::GiveNvnBack() {
  NVN.Close();
  NVN.Flush();
  Relate::NVN.Open();
}

// The end of the run: a message when no novelty was written, the dispatch
// totals otherwise.
void Procedure::EndOfRun() {
  if (GLO::NUMERO == 0) {
    if (DistributionMode(TLC)) {
      Message(Join("Envio ", GLO::ENVIO, " No distribuido en novedades"), "", Icon::kInformation);
    } else {
      RUN.Ended(RunCounts::End::kNotGenerated);
      Message(Join("Envio ", GLO::ENVIO, " No generado - Revise"), "", Icon::kQuestion);
    }
    return;
  }
  WriteDispatchTotals();
}

void Procedure::WriteDispatchTotals() {
  TEV.Clear();
  TEV.RECORD.TIPO_NOM = GLO::TIPO_NOM;
  TEV.RECORD.CLASE_NOM = GLO::CLASE_NOM;
  TEV.RECORD.ANO = GLO::ANO;
  TEV.RECORD.MES = GLO::MES;
  TEV.RECORD.PERIODO = GLO::PRD;
  TEV.RECORD.ENVIO = GLO::ENVIO;
  TEV.RECORD.HORAS = GLO::HORAS;
  TEV.RECORD.NOVEDADES = GLO::NUMERO;
  TEV.RECORD.USUARIO = GLO::USUARIO;
  TEV.RECORD.FECHA = Today();
  TEV.RECORD.HORA = ClockTime();
  TEV.RECORD.ESTADO = "1";
  // The total is rounded to cents; one that does not fit decimal(14,2) is
  // refused rather than written wrong.
  const auto valor = Decimal14_2::FromReal(GLO::VALORES);
  if (!valor) {
    SetError(kInvalidValue, std::string(ErrorText(kInvalidValue)) + " (TEV.VALOR " +
                                DefaultText(GLO::VALORES) + ")");
    StopPrompt(Error());
    return;
  }
  TEV.RECORD.VALOR = *valor;
  TEV.Add();
  if (ErrorCode() != 0) {
    StopPrompt(Error());
    return;
  }
  RUN.TotalsWritten();
}

void Procedure::ExitRoutine() {
  Relate::CPT.Close();
  Relate::CVR.Close();
  Relate::EMP.Close();
  Relate::TEV.Close();
  Relate::MLQ.Close();
  Relate::CAD.Close();
  PopBind();
}

}  // namespace quirv::process

extern "C" QUIRV_EXPORT void QUIRV(void) {
  // The run that the host's protocol made for this call; a host that calls
  // QUIRV itself gets one of its own. The application globals are shared
  // by every thread of the process, so only one run may be under way at a
  // time.
  quirv::process::Run* run = quirv::process::Run::UnderWayHere();
  std::optional<quirv::process::Run> own;
  if (run == nullptr && own.emplace().Claim()) run = &*own;
  if (run == nullptr || !run->TakeUp()) {
    quirv::Message("Proceso en curso: QUIRV ya se esta ejecutando en otro hilo", "",
                   quirv::Icon::kQuestion);
    return;
  }
  struct Leave {
    quirv::process::Run& run;
    ~Leave() { run.Leave(); }
  } leave{*run};
  auto procedure = std::make_unique<quirv::process::Procedure>(*run);
  procedure->Run();
}
