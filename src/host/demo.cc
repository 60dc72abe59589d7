#include "host/demo.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/schema.h"
#include "host/command_error.h"
#include "platform/errors.h"
#include "platform/session/session.h"
#include "platform/values/shown_text.h"

namespace quirv::host {
namespace {

constexpr const char* kSurnames[] = {
    "GARCIA", "RODRIGUEZ", "MARTINEZ", "LOPEZ",   "GONZALEZ", "PEREZ",  "SANCHEZ", "RAMIREZ",
    "TORRES", "FLOREZ",    "RIVERA",   "GOMEZ",   "DIAZ",     "MORENO", "MUÑOZ",   "ROJAS",
    "CASTRO", "ORTIZ",     "VARGAS",   "JIMENEZ", "PEÑA",     "SUAREZ"};
constexpr const char* kNames[] = {"ANA",   "LUIS",   "MARIA", "JOSE",  "CARLOS", "LAURA",
                                  "JUAN",  "SOFIA",  "PEDRO", "LUCIA", "ANDRES", "VALENTINA",
                                  "JORGE", "CAMILA", "DIEGO", "ISABEL"};
constexpr const char* kAreas[] = {"ADMINISTRACION", "PRODUCCION", "VENTAS", "LOGISTICA",
                                  "SISTEMAS"};

struct Payroll {
  const char* type;
  const char* klass;
};
constexpr Payroll kDemoPayroll{"01", "1"};
// Each of these differs from the demo payroll in only one of type and class, so a selection that
// ignores either of them would pick up foreign employees.
constexpr Payroll kOtherPayrolls[] = {{"01", "2"}, {"02", "1"}};
// The dates in Periods and Employee are written as numbers of their own, so a change of year,
// month or period here has to be made there too.
constexpr const char* kYear = "2026";
constexpr const char* kMonth = "12";
constexpr const char* kPeriod = "1";

// Rounds to two decimals, halves away from zero: 1234.567 becomes 1234.57.
double Cents(double v) { return std::round(v * 100) / 100; }

// Writes the demo rows. Its methods return false at the first add that fails and write nothing
// more, so error() describes that row as long as the caller stops there too.
class Filler {
 public:
  explicit Filler(uint64_t seed) : rng_(seed) {}

  bool Add(File& f) {
    f.Add();
    // The outcome of an add is read from the error state, not from a return value.
    if (ErrorCode() != 0) {
      error_ = f.table() + ": " + Error() + " " + FileError();
      return false;
    }
    return true;
  }

  bool Concepts() {
    struct C {
      const char* code;
      const char* name;
      const char* nature;
      const char* asociado;
    };
    const C concepts[] = {
        {"0100", "SUELDO BASICO", "1", ""},      {"0110", "HORAS EXTRA", "1", ""},
        {"0120", "AUXILIO TRANSPORTE", "1", ""}, {"0130", "BONIFICACION", "1", ""},
        {"0200", "APORTE SALUD", "2", ""},       {"0210", "APORTE PENSION", "2", ""},
        {"0220", "PRESTAMO EMPLEADO", "2", "S"}, {"0300", "EMBARGO JUDICIAL", "2", ""},
        {"9000", "NETO A PAGAR", "1", ""},       {"9100", "DISTRIBUCION CENTROS", "1", ""},
    };
    for (const C& c : concepts) {
      // The buffer is global and still holds the last row, so a field that is not set below would
      // carry over without this. The other loops clear theirs for the same reason.
      CPT.Clear();
      CPT.RECORD.CONCEPTO = c.code;
      CPT.RECORD.NOMBRE = c.name;
      CPT.RECORD.NATURALEZA = c.nature;
      CPT.RECORD.IND_ASOCIADO = c.asociado;
      if (!Add(CPT)) return false;
    }
    struct G {
      const char* grouping;
      const char* concept_code;
      double percent;
    };
    // Concepts 0130 and 0300 also appear on the employees' lines but are in neither grouping.
    const G groupings[] = {
        {"NETO", "0100", 100}, {"NETO", "0110", 100}, {"NETO", "0120", 100},
        {"NETO", "0200", 100}, {"NETO", "0210", 100}, {"NETO", "0220", 100},
        {"DIST", "0100", 60},  {"DIST", "0110", 35},  {"DIST", "0120", 50},
    };
    for (const G& g : groupings) {
      CAD.Clear();
      CAD.RECORD.AGRUPACION = g.grouping;
      CAD.RECORD.CONCEPTO = g.concept_code;
      CAD.RECORD.PORCENTAJE = g.percent;
      if (!Add(CAD)) return false;
    }
    struct O {
      const char* concept_code;
      const char* option;
      const char* key;
      const char* value;
    };
    // 9000 and 9100 are the two concepts that the closing message offers to run. They differ in
    // Grb_Hrs, Cpt_Agr_Liq and Neto, and only 9000 has a second Redondeo row, with a key.
    const O options[] = {
        {"9000", "Debug", "", "0"},          {"9000", "Redondeo", "", "100"},
        {"9000", "Redondeo", "011", "1"},    {"9000", "Grb_Hrs", "", "N"},
        {"9000", "Cpt_Agr_Liq", "", "NETO"}, {"9000", "Neto", "", "N"},
        {"9100", "Debug", "", "0"},          {"9100", "Redondeo", "", "100"},
        {"9100", "Grb_Hrs", "", "S"},        {"9100", "Cpt_Agr_Liq", "", "DIST"},
        {"9100", "Neto", "", "S"},
    };
    for (const O& o : options) {
      CVR.Clear();
      CVR.RECORD.CONCEPTO = o.concept_code;
      CVR.RECORD.VARIABLE = o.option;
      CVR.RECORD.LLAVE = o.key;
      CVR.RECORD.VALOR = o.value;
      if (!Add(CVR)) return false;
    }
    return true;
  }

  bool Periods() {
    std::vector<Payroll> payrolls = {kDemoPayroll};
    for (const Payroll& p : kOtherPayrolls) payrolls.push_back(p);
    // Every payroll gets a period row with the same dates, those of the other payrolls included,
    // since their employees have lines in that period too.
    for (const Payroll& p : payrolls) {
      CPR.Clear();
      CPR.RECORD.TIPO_NOM = p.type;
      CPR.RECORD.CLASE_NOM = p.klass;
      CPR.RECORD.ANO = kYear;
      CPR.RECORD.MES = kMonth;
      CPR.RECORD.PERIODO = kPeriod;
      CPR.RECORD.F_INICIAL = Date::FromCalendar(2026, 12, 1).value();
      CPR.RECORD.F_FINAL = Date::FromCalendar(2026, 12, 15).value();
      CPR.RECORD.MES_CONTABLE = "12";
      CPR.RECORD.F_CIERRE = Date::FromCalendar(2026, 12, 18).value();
      if (!Add(CPR)) return false;
    }
    return true;
  }

  // One employee with `lines` liquidation lines in the period.
  bool Employee(int64_t number, const Payroll& p, int64_t lines) {
    char code[24];
    // Padded to seven digits: 42 gives E0000042. The buffer holds the letter, any int64_t and the
    // NUL.
    std::snprintf(code, sizeof code, "E%07lld", static_cast<long long>(number));
    EMP.Clear();
    zorda::EmpRecord& e = EMP.RECORD;
    e.EMPLEADO = code;
    e.APELLIDO = std::string(Pick(kSurnames)) + " " + Pick(kSurnames);
    e.NOMBRE = Pick(kNames);
    e.TIPO_NOM = p.type;
    e.CLASE_NOM = p.klass;
    e.ATR_1 = Pick(kAreas);
    // The remainders spread employees over a fixed set of values: number 40 gives CC-103 (40 % 37
    // is 3) and, further down, NIVEL 1 (40 % 5 is 0).
    e.ATR_2 = "CC-" + std::to_string(100 + number % 37);
    e.ATR_3 = "BOGOTA";
    e.ATR_6 = "CONTRATO INDEFINIDO";
    e.ATR_7 = "NIVEL " + std::to_string(1 + number % 5);
    e.ATR_8 = "SUCURSAL PRINCIPAL";
    e.ATR_9 = "PROYECTO GENERAL";
    e.ATR_10 = "CIA-01";
    // Some employees carry a net mark: no warning for a net that is not
    // positive.
    e.MARCA_NETO = Chance(0.05) ? "S" : "";
    if (!Add(EMP)) return false;

    // The draw is halved, so a salary lies between 650 000 and 3 250 000. It is drawn once because
    // the other amounts of the employee are worked out from it.
    const double salary = Cents(Uniform(1'300'000, 6'500'000) / 2);
    // Drawn once for the employee, not for each line: about 2 in 100 have loan lines of twice the
    // salary, where the others stay at 150 000 or less.
    const bool heavy_loan = Chance(0.02);
    for (int64_t j = 0; j < lines; ++j) {
      MLQ.Clear();
      zorda::MlqRecord& l = MLQ.RECORD;
      l.TIPO_NOM = p.type;
      l.CLASE_NOM = p.klass;
      l.ANO = kYear;
      l.MES = kMonth;
      l.PERIODO = kPeriod;
      l.EMPLEADO = code;
      l.ATR_1 = e.ATR_1;
      l.ATR_2 = e.ATR_2;
      l.ATR_3 = "LINEA " + std::to_string(j + 1);
      // Employee 42 with j = 3 gives REF4203.
      l.ATR_4 = "REF" + std::to_string(number * 100 + j);
      l.ATR_5 = "N";
      l.ATR_6 = "CENTRO " + std::to_string(number % 7);
      l.ATR_7 = "DEMO";
      l.ATR_8 = kPeriod;
      l.ATR_9 = "";
      // The first three lines are fixed and the later ones drawn at random, so an employee with
      // fewer than three lines gets only the start of the series. A salary of 1 000 000 gives two
      // deductions of 40 000 each.
      switch (j) {
        case 0:
          l.CONCEPTO = "0100";
          l.VALOR = salary;
          l.HORAS = 120;
          break;
        case 1:
          l.CONCEPTO = "0200";
          l.VALOR = Cents(salary * 0.04);
          break;
        case 2:
          l.CONCEPTO = "0210";
          l.VALOR = Cents(salary * 0.04);
          break;
        default: {
          // One draw decides the concept, against bounds that add up: 0.50 to 0.65 means that 15
          // in 100 of these lines are 0130. A change to one bound also changes the share of the
          // branch after it.
          const double r = Uniform(0, 1);
          if (r < 0.30) {
            l.CONCEPTO = "0110";
            // Doubling, rounding and halving gives half hours: 3.3 becomes 6.6, then 7, then 3.5.
            // HORAS has to be set before VALOR, which reads it.
            l.HORAS = std::round(Uniform(1, 12) * 2) / 2;
            // The salary over 120 hours is the hourly rate, paid at 1.25: a salary of 1 200 000
            // gives 10 000 an hour, so 2.5 hours come to 31 250.
            l.VALOR = Cents(salary / 120 * 1.25 * l.HORAS);
          } else if (r < 0.50) {
            l.CONCEPTO = "0120";
            l.VALOR = 81'000;
          } else if (r < 0.65) {
            l.CONCEPTO = "0130";
            l.VALOR = Cents(Uniform(50'000, 400'000));
          } else if (r < 0.80) {
            l.CONCEPTO = "0220";
            l.VALOR = Cents(heavy_loan ? salary * 2 : Uniform(20'000, 150'000));
            // About three in ten of these lines name an associated concept; on all others the
            // field stays as Clear left it.
            if (Chance(0.3)) l.CPT_ASOCIADO = "0100";
          } else if (r < 0.90) {
            l.CONCEPTO = "0300";
            l.VALOR = Cents(Uniform(10'000, 90'000));
          } else if (r < 0.95) {
            // A line whose concept_code is unknown: the run deletes it.
            l.CONCEPTO = "0999";
            l.VALOR = Cents(Uniform(1'000, 9'000));
          } else {
            // A line without a positive value: the run deletes it.
            l.CONCEPTO = "0130";
            l.VALOR = Chance(0.5) ? 0 : -Cents(Uniform(1'000, 9'000));
          }
        }
      }
      if (!Add(MLQ)) return false;
    }

    // Vacation periods: a few employees are away in the period.
    const double v = Uniform(0, 1);
    // The bounds add up here too. 4 in 100 employees have a vacation that covers the whole payroll
    // period, 2 in 100 have two that overlap its start and its end, 4 in 100 have an old one and
    // the rest have none.
    if (v < 0.04) {
      if (!Vacation(code, 1, 2026, 11, 25, 2026, 12, 20, 2)) return false;
    } else if (v < 0.06) {
      if (!Vacation(code, 1, 2026, 11, 28, 2026, 12, 5, 2)) return false;
      if (!Vacation(code, 2, 2026, 12, 10, 2026, 12, 24, Chance(0.5) ? 4 : 0)) return false;
    } else if (v < 0.10) {
      // A period long past: it does not touch this payroll period.
      if (!Vacation(code, 1, 2026, 6, 1, 2026, 6, 15, 2)) return false;
    }
    return true;
  }

  bool Vacation(const char* code, int32_t seq, int y1, int m1, int d1, int y2, int m2, int d2,
                uint8_t state) {
    VAC.Clear();
    VAC.RECORD.EMPLEADO = code;
    VAC.RECORD.CNSVAC = seq;
    // value() needs a date that exists; the callers pass only literal dates that do.
    VAC.RECORD.F_SAL_R = Date::FromCalendar(y1, m1, d1).value();
    VAC.RECORD.F_REG_R = Date::FromCalendar(y2, m2, d2).value();
    VAC.RECORD.W_VAC = state;
    return Add(VAC);
  }

  const std::string& error() const { return error_; }

 private:
  template <size_t N>
  const char* Pick(const char* const (&list)[N]) {
    // Both ends of this distribution are included, hence N - 1. N comes from the array itself, so
    // a list can grow with no change here.
    return list[std::uniform_int_distribution<size_t>(0, N - 1)(rng_)];
  }
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  // Holds for about a share p of the draws, 0.05 being one in twenty. Each call uses up a draw, so
  // adding or removing one changes the random data after it for the same seed.
  bool Chance(double p) { return Uniform(0, 1) < p; }

  std::mt19937_64 rng_;
  std::string error_;
};

}  // namespace

// `s` as one word of a shell command line.
std::string ShellWord(const std::string& s) {
  // An empty string is not plain: without quotes the shell would see no word at all.
  bool plain = !s.empty();
  for (char c : s) {
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) ||
                      std::string_view("/._-:@%+=,").find(c) != std::string_view::npos);
  }
  if (plain) return s;
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoted part is closed, an escaped
      // quote added and a new part opened: a'b becomes 'a'\''b'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

int DemoCommand(const DemoRequest& request) {
  if (request.employees < 1 || request.lines < 0 || request.employees > 10'000'000 ||
      request.lines > 100'000'000) {
    return Refuse("--employees must be 1 to 10000000 and --lines 0 to 100000000");
  }
  std::unique_ptr<Session> session;
  if (const Status s = Session::Open(request.db, &session); !s) {
    return Refuse(s.message());
  }
  Session::SetCurrent(session.get());
  Status s = session->Begin();
  if (s) s = zorda::CreateSchema(session->connection());
  if (!s) {
    return Refuse("cannot create the payroll schema: " + s.message());
  }
  for (File* f : zorda::AllFiles()) {
    f->Open();
    if (ErrorCode() != 0) {
      return Refuse(Error());
    }
    if (f->Records() > 0 && f != &NVN && f != &TEV) {
      return Refuse(ShownValue(ShownTarget(request.db), kShownPathChars) +
                    " already holds a payroll (table " + f->table() +
                    " is not empty); use a new database for the demo");
    }
  }

  Filler fill(request.seed);
  bool ok = fill.Concepts() && fill.Periods();
  const int64_t n = request.employees;
  for (int64_t i = 0; ok && i < n; ++i) {
    const int64_t lines = request.lines / n + (i < request.lines % n ? 1 : 0);
    ok = fill.Employee(i + 1, kDemoPayroll, lines);
  }
  // A few employees of other payrolls, which a run of the demo payroll
  // leaves alone.
  const int64_t others = std::max<int64_t>(2, n / 10);
  for (int64_t i = 0; ok && i < others; ++i) {
    ok = fill.Employee(n + i + 1, kOtherPayrolls[i % 2], 5);
  }
  for (File* f : zorda::AllFiles()) f->Close();
  if (!ok) {
    return Refuse("cannot fill the demo payroll: " + fill.error());
  }
  if (const Status committed = session->Commit(); !committed) {
    return Refuse("cannot commit the demo payroll: " + committed.message());
  }
  std::printf(
      "Demo payroll in %s: %lld employees, %lld liquidation lines in payroll "
      "type %s class %s, period %s-%s-%s.\n"
      "Process it in net mode (concept 9000) with:\n"
      "  quirv run --db %s --type %s --class %s --year %s --month %s --period %s "
      "--dispatch 01 --concept 9000 --user demo --batch\n"
      "or in distribution mode with --concept 9100.\n",
      ShownValue(ShownTarget(request.db), kShownPathChars).c_str(), static_cast<long long>(n),
      static_cast<long long>(request.lines), kDemoPayroll.type, kDemoPayroll.klass, kYear, kMonth,
      kPeriod, ShownText(ShellWord(ShownTarget(request.db))).c_str(), kDemoPayroll.type,
      kDemoPayroll.klass, kYear, kMonth, kPeriod);
  if (ShownTarget(request.db) != request.db) {
    std::printf(
        "(The password is left out of the command: give it in PGPASSWORD or "
        "~/.pgpass.)\n");
  }
  return 0;
}

}  // namespace quirv::host
