#include "host/report/report_figures.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "data/journal_tables.h"
#include "host/report/line_fates.h"
#include "platform/values/shown_text.h"
#include "platform/values/text.h"

namespace quirv::host::report {
namespace {

// A sum of a real column's values, each as cents as quirv shows money: to
// 15 significant digits, rounded half away from zero. PostgreSQL converts
// a double to numeric at 15 significant digits; SQLite's round() works on
// the decimal digits of the value. Both sums are of whole numbers, exact.
std::string CentsSum(const Dialect& d, const std::string& column) {
  if (d.Name() == "PostgreSQL") {
    return "CAST(COALESCE(SUM(CAST(ROUND(CAST(" + column +
           " AS NUMERIC), 2) * 100 AS BIGINT)), 0) "
           "AS BIGINT)";
  }
  return "CAST(COALESCE(SUM(CAST(ROUND(ROUND(" + column +
         ", 2) * 100) AS INTEGER)), 0) AS "
         "INTEGER)";
}
std::string CentsCase(const Dialect& d, const std::string& when, const std::string& column) {
  return CentsSum(d, "CASE WHEN " + when + " THEN " + column + " ELSE 0 END");
}

// The conditions that pick the NVN rows (alias `a`) of a run's payroll
// period and dispatch, from placeholder `first` on (six of them).
std::string RunRows(const Dialect& d, const std::string& a, int first) {
  std::string sql;
  const char* columns[] = {"TIPO_NOM", "CLASE_NOM", "ANO", "MES", "PERIODO", "ENVIO"};
  for (int i = 0; i < 6; ++i) {
    if (i > 0) sql += " AND ";
    sql += a + "." + columns[i] + " = " + d.Placeholder(first + i);
  }
  return sql;
}
void BindRun(Statement& st, const process::RunInfo& r, int first) {
  int i = first;
  for (const std::string* v : {&r.type, &r.klass, &r.year, &r.month, &r.period, &r.dispatch}) {
    st.BindText(i++, *v);
  }
}

// An earning: a novelty (alias N) whose concept is not the process concept
// (placeholder `process`) and whose CPT row says it adds to the net.
std::string Earning(const Dialect& d, int process) {
  return "N.CONCEPTO <> " + d.Placeholder(process) +
         " AND EXISTS (SELECT 1 FROM CPT C WHERE C.CONCEPTO = N.CONCEPTO AND "
         "RTRIM(C.NATURALEZA) = '1')";
}
std::string Deduction(const Dialect& d, int process) {
  return "N.CONCEPTO <> " + d.Placeholder(process) +
         " AND NOT EXISTS (SELECT 1 FROM CPT C WHERE C.CONCEPTO = N.CONCEPTO AND "
         "RTRIM(C.NATURALEZA) = '1')";
}

// The names of the employees (EMP), one row per code, joined where a
// report names them: a subquery per employee would read EMP once for each
// where no index serves its code alone (PostgreSQL).
const char* const kEmployeeNames =
    "(SELECT EMPLEADO, MIN(APELLIDO) AS APELLIDO, MIN(NOMBRE) AS NOMBRE FROM EMP GROUP BY "
    "EMPLEADO)";

std::string Name(std::string_view surname, std::string_view name) {
  const std::string s(Clip(surname)), n(Clip(name));
  return s.empty() ? n : n.empty() ? s : s + " " + n;
}

// The novelties of run `r` by concept, with each concept's name and
// nature.
Status ReadConcepts(Connection& db, const process::RunInfo& r,
                    std::vector<ConceptFigures>* concepts) {
  const Dialect& d = db.dialect();
  const std::string sql =
      "SELECT N.CONCEPTO, COUNT(*), " + CentsSum(d, "N.VALOR") + ", " + CentsSum(d, "N.HORAS") +
      ", (SELECT MIN(C.NOMBRE) FROM CPT C WHERE C.CONCEPTO = N.CONCEPTO), (SELECT COUNT(*) FROM "
      "CPT C WHERE C.CONCEPTO = N.CONCEPTO), (SELECT COUNT(*) FROM CPT C WHERE C.CONCEPTO = "
      "N.CONCEPTO AND RTRIM(C.NATURALEZA) = '1') FROM NVN N WHERE " +
      RunRows(d, "N", 1) + " GROUP BY N.CONCEPTO ORDER BY N.CONCEPTO";
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare(sql, &st); !s) return s;
  BindRun(*st, r, 1);
  bool row = false;
  Status s;
  while ((s = st->Step(&row)) && row) {
    ConceptFigures c;
    c.code = std::string(st->ColumnText(0));
    c.novelties = st->ColumnInt(1);
    c.cents = st->ColumnInt(2);
    c.hours_cents = st->ColumnInt(3);
    c.name = std::string(Clip(st->ColumnText(4)));
    c.in_cpt = st->ColumnInt(5) > 0;
    c.nature = std::string(Clip(c.code)) == std::string(Clip(r.concept_code)) ? Nature::kNet
               : st->ColumnInt(6) > 0                                         ? Nature::kEarning
                                                                              : Nature::kDeduction;
    concepts->push_back(std::move(c));
  }
  return s;
}

Status ReadEmployees(Connection& db, const process::RunInfo& r,
                     const std::map<std::string, std::string>& exceptions,
                     const std::set<std::string>& on_vacation,
                     std::vector<EmployeeFigures>* employees) {
  const Dialect& d = db.dialect();
  const std::string net = "N.CONCEPTO = " + d.Placeholder(7);
  const std::string sql =
      "SELECT A.EMPLEADO, A.EARN, A.DEDUCT, A.NET, A.CNT, M.APELLIDO, M.NOMBRE FROM (SELECT "
      "N.EMPLEADO AS EMPLEADO, " +
      CentsCase(d, Earning(d, 7), "N.VALOR") + " AS EARN, " +
      CentsCase(d, Deduction(d, 7), "N.VALOR") + " AS DEDUCT, " + CentsCase(d, net, "N.VALOR") +
      " AS NET, COUNT(*) AS CNT FROM NVN N WHERE " + RunRows(d, "N", 1) +
      " GROUP BY N.EMPLEADO) A LEFT JOIN " + kEmployeeNames +
      " M ON M.EMPLEADO = A.EMPLEADO UNION ALL SELECT E.EMPLEADO, 0, 0, 0, 0, E.APELLIDO, E.NOMBRE "
      "FROM "
      "EMP E WHERE E.TIPO_NOM = " +
      d.Placeholder(1) + " AND E.CLASE_NOM = " + d.Placeholder(2) +
      " AND NOT EXISTS (SELECT 1 FROM NVN N WHERE N.EMPLEADO = E.EMPLEADO AND " +
      RunRows(d, "N", 1) + ") ORDER BY 1";
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare(sql, &st); !s) return s;
  BindRun(*st, r, 1);
  st->BindText(7, r.concept_code);
  bool row = false;
  Status s;
  while ((s = st->Step(&row)) && row) {
    EmployeeFigures e;
    e.code = std::string(st->ColumnText(0));
    e.earnings = st->ColumnInt(1);
    e.deductions = st->ColumnInt(2);
    e.net = st->ColumnInt(3);
    e.novelties = st->ColumnInt(4);
    e.name = Name(st->ColumnText(5), st->ColumnText(6));
    if (const auto x = exceptions.find(std::string(Clip(e.code))); x != exceptions.end()) {
      e.exceptions = x->second;
    }
    e.on_vacation = on_vacation.count(std::string(Clip(e.code))) > 0;
    employees->push_back(std::move(e));
  }
  return s;
}

Status CountNovelties(Connection& db, const process::RunInfo& r, int64_t* count) {
  std::unique_ptr<Statement> st;
  if (Status s =
          db.Prepare("SELECT COUNT(*) FROM NVN N WHERE " + RunRows(db.dialect(), "N", 1), &st);
      !s) {
    return s;
  }
  BindRun(*st, r, 1);
  bool row = false;
  if (Status s = st->Step(&row); !s) return s;
  *count = row ? st->ColumnInt(0) : 0;
  return Status::Ok();
}

bool SamePeriod(const process::RunInfo& a, const process::RunInfo& b) {
  return a.year == b.year && a.month == b.month && a.period == b.period;
}

// The threshold in hundredths of a percent: digits, at most two after a
// point. False for anything else.
bool ThresholdOf(const std::string& text, int64_t* hundredths) {
  size_t i = 0;
  int64_t whole = 0;
  int digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (++digits > 9) return false;
    whole = whole * 10 + (text[i++] - '0');
  }
  if (digits == 0) return false;
  int64_t fraction = 0;
  int places = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (++places > 2) return false;
      fraction = fraction * 10 + (text[i++] - '0');
    }
    if (places == 0) return false;
  }
  if (i != text.size()) return false;
  while (places++ < 2) fraction *= 10;
  *hundredths = whole * 100 + fraction;
  return true;
}

// Changed by more than `hundredths` hundredths of a percent of `before`.
bool Flagged(const EmployeeChange& c, int64_t hundredths) {
  if (!c.before_present || !c.now_present) return true;
  const __int128 change = static_cast<__int128>(c.now) - c.before;
  const __int128 magnitude = change < 0 ? -change : change;
  const __int128 base = c.before < 0 ? -static_cast<__int128>(c.before) : c.before;
  if (base == 0) return magnitude != 0;
  return magnitude * 10000 > base * hundredths;
}

Status ReadEmployeeChanges(Connection& db, const process::RunInfo& now,
                           const process::RunInfo& before, int64_t hundredths, Comparison* out) {
  const Dialect& d = db.dialect();
  auto aggregate = [&](int first, int process) {
    return "(SELECT N.EMPLEADO AS EMPLEADO, " +
           CentsCase(d, "N.CONCEPTO = " + d.Placeholder(process), "N.VALOR") +
           " AS NET FROM NVN N WHERE " + RunRows(d, "N", first) + " GROUP BY N.EMPLEADO)";
  };
  const std::string sql =
      "SELECT K.EMPLEADO, A.NET, B.NET, M.APELLIDO, M.NOMBRE FROM (SELECT "
      "N.EMPLEADO AS EMPLEADO FROM NVN N WHERE " +
      RunRows(d, "N", 1) + " UNION SELECT N.EMPLEADO FROM NVN N WHERE " + RunRows(d, "N", 8) +
      ") K LEFT JOIN " + aggregate(1, 7) + " A ON A.EMPLEADO = K.EMPLEADO LEFT JOIN " +
      aggregate(8, 14) + " B ON B.EMPLEADO = K.EMPLEADO LEFT JOIN " + kEmployeeNames +
      " M ON M.EMPLEADO = K.EMPLEADO ORDER BY K.EMPLEADO";
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare(sql, &st); !s) return s;
  BindRun(*st, now, 1);
  st->BindText(7, now.concept_code);
  BindRun(*st, before, 8);
  st->BindText(14, before.concept_code);
  bool row = false;
  Status s;
  while ((s = st->Step(&row)) && row) {
    EmployeeChange c;
    c.code = std::string(st->ColumnText(0));
    c.now_present = !st->IsNull(1);
    c.now = st->ColumnInt(1);
    c.before_present = !st->IsNull(2);
    c.before = st->ColumnInt(2);
    c.name = Name(st->ColumnText(3), st->ColumnText(4));
    c.flagged = Flagged(c, hundredths);
    out->flagged += c.flagged ? 1 : 0;
    out->added += c.before_present ? 0 : 1;
    out->missing += c.now_present ? 0 : 1;
    out->employees.push_back(std::move(c));
  }
  return s;
}

Status Compare(Connection& db, Session& session, const ReportRequest& req, RunReport* report) {
  Comparison& cmp = report->comparison;
  cmp.threshold = req.threshold;
  int64_t hundredths = 0;
  if (!ThresholdOf(req.threshold, &hundredths)) {
    return Status::Error(kInvalidValue, "--threshold: '" + ShownValue(req.threshold) +
                                            "' is not a percent (digits, at most two after a "
                                            "point)");
  }
  const process::RunInfo& r = report->run;
  std::vector<process::RunInfo> runs;
  process::RunFilter filter{r.type, r.klass, "", "", "", req.against};
  if (Status s = process::ListRuns(session, filter, &runs); !s) return s;
  if (req.against != 0) {
    if (runs.empty()) {
      return Status::Error(kInvalidValue, "--against: run " + std::to_string(req.against) +
                                              " is not in the journal for payroll " + r.type + "/" +
                                              r.klass);
    }
    if (SamePeriod(runs.front(), r)) {
      return Status::Error(kInvalidValue, "--against: run " + std::to_string(req.against) +
                                              " is of the same period: its novelties are "
                                              "replaced by the later run's");
    }
    if (!runs.front().undone_at.empty()) {
      return Status::Error(kInvalidValue, "--against: run " + std::to_string(req.against) +
                                              " was undone: its novelties are gone");
    }
    cmp.against = runs.front();
  } else {
    const auto prior = std::find_if(runs.begin(), runs.end(), [&](const process::RunInfo& x) {
      return x.run < r.run && x.undone_at.empty() && !SamePeriod(x, r);
    });
    if (prior == runs.end()) {
      cmp.why_not = "no earlier journaled run of payroll " + r.type + "/" + r.klass +
                    " for another period, not undone";
      return Status::Ok();
    }
    cmp.against = *prior;
  }
  cmp.made = true;
  if (Status s = ReadEmployeeChanges(db, r, cmp.against, hundredths, &cmp); !s) return s;
  std::vector<ConceptFigures> before;
  if (Status s = ReadConcepts(db, cmp.against, &before); !s) return s;
  std::map<std::string, ConceptChange> by_code;
  for (const ConceptFigures& c : before) {
    ConceptChange& x = by_code[c.code];
    x.code = c.code;
    x.name = c.name;
    x.before = c.cents;
  }
  for (const ConceptFigures& c : report->concepts) {
    ConceptChange& x = by_code[c.code];
    x.code = c.code;
    x.name = c.name;
    x.now = c.cents;
  }
  for (auto& [code, x] : by_code) cmp.concepts.push_back(std::move(x));
  return Status::Ok();
}

}  // namespace

const char* const kPreviewStatus =
    "dry run: the report of the run as it would be written; rolled back, nothing was written";

const char* NatureName(Nature n) {
  switch (n) {
    case Nature::kEarning:
      return "earning";
    case Nature::kDeduction:
      return "deduction";
    case Nature::kNet:
      return "net";
  }
  return "";
}

const char* FateName(int kind) {
  static const char* const names[kFateCount] = {"own_novelty", "rescaled", "netted",
                                                "deleted_unknown_concept", "deleted_not_positive"};
  return kind >= 0 && kind < kFateCount ? names[kind] : "";
}

Status GatherReport(Session& session, const ReportRequest& req, RunReport* report) {
  assert(req.run > 0 && req.against >= 0);
  Connection& db = session.connection();
  bool present = false;
  if (Status s = zorda::JournalTablesPresent(db, &present); !s) return s;
  if (!present) {
    return Status::Error(kFileNotFound, std::string("the database has no run journal (") +
                                            zorda::kRunTable + "): run quirv init to add it");
  }
  std::vector<process::RunInfo> runs;
  process::RunFilter filter;
  filter.run = req.run;
  if (Status s = process::ListRuns(session, filter, &runs); !s) return s;
  if (runs.empty()) {
    return Status::Error(kInvalidValue,
                         "run " + std::to_string(req.run) + " is not in the journal");
  }
  RunReport& rep = *report;
  rep.run = runs.front();
  const process::RunInfo& r = rep.run;
  rep.status = req.preview               ? std::string(kPreviewStatus)
               : !r.undone_at.empty()    ? "undone by " + r.undone_by + " at " + r.undone_at
               : !r.forgotten_at.empty() ? "done; its journal forgotten at " + r.forgotten_at
                                         : "done";
  if (!r.approved_at.empty())
    rep.status += "; approved by " + r.approved_by + " at " + r.approved_at;
  if (!r.reopened_at.empty())
    rep.status += "; reopened by " + r.reopened_by + " at " + r.reopened_at;
  if (Status s = process::ReadRunEvents(db, r.run, &rep.events); !s) return s;
  std::map<std::string, std::string> exceptions;
  for (const process::RunException& e : rep.events.exceptions) {
    std::string& kinds = exceptions[std::string(Clip(e.employee))];
    kinds += (kinds.empty() ? "" : "; ") + std::string(process::KindName(e.kind));
  }
  if (Status s = CountNovelties(db, r, &rep.novelties_now); !s) return s;
  if (Status s = ReadConcepts(db, r, &rep.concepts); !s) return s;
  for (const ConceptFigures& c : rep.concepts) {
    switch (c.nature) {
      case Nature::kEarning:
        rep.totals.earnings += c.cents;
        rep.totals.earning_novelties += c.novelties;
        break;
      case Nature::kDeduction:
        rep.totals.deductions += c.cents;
        rep.totals.deduction_novelties += c.novelties;
        break;
      case Nature::kNet:
        rep.totals.nets += c.cents;
        rep.totals.net_novelties += c.novelties;
        break;
    }
  }
  std::set<std::string> on_vacation;
  for (const process::RunVacation& v : rep.events.vacations) on_vacation.insert(v.employee);
  if (Status s = ReadEmployees(db, r, exceptions, on_vacation, &rep.employees); !s) return s;
  rep.fates_kept = r.forgotten_at.empty();
  if (rep.fates_kept) {
    if (Status s = ReadLineFates(db, r.run, &rep.fates); !s) return s;
  }
  // A line's own novelty is a novelty of its concept other than the net.
  for (const ConceptFigures& c : rep.concepts) {
    if (c.nature == Nature::kNet) continue;
    auto at = std::lower_bound(
        rep.fates.begin(), rep.fates.end(), c.code,
        [](const ConceptFates& f, const std::string& code) { return f.code < code; });
    if (at == rep.fates.end() || at->code != c.code) {
      ConceptFates f;
      f.code = c.code;
      at = rep.fates.insert(at, std::move(f));
    }
    at->fates[kFateOwnNovelty] = LineFate{c.novelties, c.cents};
  }
  return Compare(db, session, req, report);
}

}  // namespace quirv::host::report
