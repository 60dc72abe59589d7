#include "bench/reference.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/values/date_time.h"
#include "routines/velni.h"

namespace quirv::bench {
namespace {

std::string Lit(const std::string& s) { return FNSQLFMT(s); }

std::string Cut(const std::string& s, size_t n) { return s.substr(0, n); }

// One value of a query, or "".
std::string Scalar(Connection& db, const std::string& sql) {
  std::unique_ptr<Statement> st;
  bool row = false;
  if (!db.Prepare(sql, &st) || !st->Step(&row) || !row) return "";
  return std::string(st->ColumnText(0));
}

// The option as the routine library finds it: the payroll's row, else the
// general one; trimmed unless it is a code.
std::string Option(Connection& db, const ReferenceRun& r, const std::string& name, bool payroll,
                   bool code) {
  const std::string base = "SELECT VALOR FROM CVR WHERE CONCEPTO = " + Lit(r.concept_code) +
                           " AND VARIABLE = " + Lit(name) + " AND LLAVE = ";
  std::string v;
  if (payroll) v = Scalar(db, base + Lit(r.type + r.klass) + " ORDER BY ID LIMIT 1");
  bool found = !v.empty();
  if (!found) v = Scalar(db, base + "'' ORDER BY ID LIMIT 1");
  if (!code) {
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  }
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

}  // namespace

std::vector<std::string> ReferenceSettings(Connection& db, bool staged) {
  if (db.dialect().Name() == "PostgreSQL") {
    // Staged: the line deletes and rewrites hash the staged lines against
    // MLQ by identity; at 128 MB (256 for a hash) that hash stays in one
    // batch at 2 000 000 lines (at 32 MB it spilled in four, 1.2 s more),
    // the numbering's sort spills either way (512 MB measured no faster).
    // The temporary tables' buffers (temp_buffers) measured the same at
    // their default and at 1 GB.
    if (staged) return {"SET work_mem = '128MB'", "SET jit = off"};
    // Memory for the one sort of the numbering and the hashes of the
    // small tables; no compilation of the plans, which costs more than it
    // saves on statements that run once.
    return {"SET work_mem = '32MB'", "SET jit = off"};
  }
  // The statements read each page of MLQ and NVN once or twice in key
  // order, so the size of the page cache hardly counts (16 MiB measured as
  // fast as 40); 40 MiB keeps the process within the 64 MiB budget.
  return {"PRAGMA cache_size = -40960"};
}

std::vector<ReferenceStatement> ReferenceStatements(Connection& db, const ReferenceRun& r,
                                                    std::string* error) {
  const bool pg = db.dialect().Name() == "PostgreSQL";
  const std::string agr = Cut(Option(db, r, "Cpt_Agr_Liq", true, true), 4);
  const std::string red = Cut(Option(db, r, "Redondeo", true, false), 4);
  const std::string neto = Cut(Option(db, r, "Neto", true, false), 1);
  const bool dist = neto == "S";
  const std::string cpr = "FROM CPR WHERE TIPO_NOM = " + Lit(r.type) +
                          " AND CLASE_NOM = " + Lit(r.klass) + " AND ANO = " + Lit(r.year) +
                          " AND MES = " + Lit(r.month) + " AND PERIODO = " + Lit(r.period);
  const std::string fini = Scalar(db, "SELECT F_INICIAL " + cpr);
  const std::string ffin = Scalar(db, "SELECT F_FINAL " + cpr);
  if (ffin.empty()) {
    *error = "no period control record";
    return {};
  }
  const std::string today = Today().iso();
  const std::string now = ClockTime().text();

  // A key column as its index holds it: on PostgreSQL the key indexes are
  // on rtrim(column), so conditions and orders name that expression; on
  // SQLite the columns' collation makes trailing spaces insignificant.
  auto key = [&](const std::string& col) { return pg ? "rtrim(" + col + ", ' ')" : col; };
  auto trimmed = [](std::string v) {
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  };

  // The concepts and the grouping, a dozen rows read once (the run holds
  // the write lock): the lookups of every line become conditions on the
  // line's concept code instead of two joins per line.
  std::vector<std::string> known, adds, bypass, grouped;
  std::vector<std::pair<std::string, std::string>> percent;
  {
    std::unique_ptr<Statement> st;
    (void)db.Prepare("SELECT " + key("CONCEPTO") +
                         ", NATURALEZA, IND_ASOCIADO FROM CPT "
                         "ORDER BY " +
                         key("CONCEPTO") + ", ID",
                     StatementKind::kScan, &st);
    std::string last = "\x01";
    for (bool row = false; st && st->Step(&row).ok() && row;) {
      const std::string code = trimmed(std::string(st->ColumnText(0)));
      if (code == last) continue;  // a get by key finds the first
      last = code;
      known.push_back(code);
      if (trimmed(std::string(st->ColumnText(1))) == "1") adds.push_back(code);
      if (trimmed(std::string(st->ColumnText(2))) == "S") bypass.push_back(code);
    }
    std::unique_ptr<Statement> g;
    (void)db.Prepare("SELECT " + key("CONCEPTO") + ", PORCENTAJE FROM CAD WHERE " +
                         key("AGRUPACION") + " = " + Lit(trimmed(agr)) + " ORDER BY " +
                         key("CONCEPTO") + ", ID",
                     StatementKind::kScan, &g);
    last = "\x01";
    for (bool row = false; g && g->Step(&row).ok() && row;) {
      const std::string code = trimmed(std::string(g->ColumnText(0)));
      if (code == last) continue;
      last = code;
      // Only a known concept is looked up in the grouping.
      if (std::find(known.begin(), known.end(), code) == known.end()) continue;
      grouped.push_back(code);
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", g->ColumnReal(1));
      percent.emplace_back(code, buf);
    }
  }
  auto in = [&](const std::string& expr, const std::vector<std::string>& codes) {
    if (codes.empty()) return std::string("1 = 0");
    std::string list;
    for (const auto& c : codes) list += (list.empty() ? "" : ", ") + Lit(c);
    return expr + " IN (" + list + ")";
  };

  // Commercial rounding of the decimal that a real stands for.
  auto rounded = [&](const std::string& x) -> std::string {
    std::string f;
    if (red == "1" || red == "10" || red == "100" || red == "1000") f = red;
    if (f.empty()) return x;
    if (pg) return "(round((" + x + ")::numeric / " + f + ") * " + f + ")::float8";
    return "(round(CAST(printf('%.15g', " + x + ") AS REAL) / " + f + ") * " + f + ")";
  };
  const std::string tipo = Lit(Cut(r.type, 4)), clase = Lit(Cut(r.klass, 4));
  const std::string ano = Lit(Cut(r.year, 4)), mes = Lit(Cut(r.month, 2));
  const std::string prd = Lit(Cut(r.period, 2)), envio = Lit(Cut(r.dispatch, 2));
  const std::string date_type = pg ? "::date" : "";

  const std::string emp_where =
      key("e.TIPO_NOM") + " = " + Lit(r.type) + " AND " + key("e.CLASE_NOM") + " = " + Lit(r.klass);
  const std::string payroll_emps = "SELECT " + key("e.EMPLEADO") + " FROM EMP e WHERE " + emp_where;
  auto lines_of = [&](const std::string& m) {
    return key(m + ".TIPO_NOM") + " = " + Lit(r.type) + " AND " + key(m + ".CLASE_NOM") + " = " +
           Lit(r.klass) + " AND " + key(m + ".ANO") + " = " + Lit(r.year) + " AND " +
           key(m + ".MES") + " = " + Lit(r.month) + " AND " + key(m + ".PERIODO") + " = " +
           Lit(r.period);
  };
  // The employees whose vacation indicator is set: every vacation period
  // that touches the payroll period is marked (state 2 or 4).
  const std::string on_vacation =
      "SELECT " + key("EMPLEADO") +
      " AS EMPLEADO FROM VAC WHERE (F_SAL_R IS NULL OR F_SAL_R <= " + Lit(ffin) + date_type +
      ") AND (F_REG_R IS NULL OR F_REG_R >= " + Lit(fini) + date_type + ") GROUP BY " +
      key("EMPLEADO") + " HAVING SUM(CASE WHEN W_VAC IN (2, 4) THEN 0 ELSE 1 END) = 0";

  // The fate of a line m: deleted (unknown concept, value not positive),
  // its own novelty (employee on vacation, concept outside the grouping,
  // or associated-concept bypass), or grouped (netted or rescaled).
  // `vac` is the condition that the line's employee is on vacation.
  auto cc = [&](const std::string& m) { return key(m + ".CONCEPTO"); };
  auto valid = [&](const std::string& m) { return m + ".VALOR > 0 AND " + in(cc(m), known); };
  auto bypassed = [&](const std::string& m) {
    return "(" + in(cc(m), bypass) + " AND rtrim(" + m + ".CPT_ASOCIADO) <> '')";
  };
  auto own_novelty = [&](const std::string& m, const std::string& vac) {
    return valid(m) + " AND (" + vac + " OR NOT (" + in(cc(m), grouped) + ") OR " + bypassed(m) +
           ")";
  };
  // `not_vac` is the condition that the employee is not on vacation, or
  // empty where the statement has already made sure of it.
  auto grouped_line = [&](const std::string& m, const std::string& not_vac) {
    return valid(m) + (not_vac.empty() ? "" : " AND " + not_vac) + " AND " + in(cc(m), grouped) +
           " AND NOT " + bypassed(m);
  };
  auto signed_value = [&](const std::string& m) {
    return "CASE WHEN " + in(cc(m), adds) + " THEN " + rounded(m + ".VALOR") + " ELSE -" +
           rounded(m + ".VALOR") + " END";
  };
  auto percentage = [&](const std::string& m) {
    std::string c = "CASE " + cc(m);
    for (const auto& [code, p] : percent) {
      c += " WHEN " + Lit(code) + " THEN CAST(" + p + " AS " + (pg ? "float8" : "REAL") + ")";
    }
    return c + " END";
  };
  auto gone = [&](const std::string& m, const std::string& not_vac) {
    std::string g = "(NOT (" + m + ".VALOR > 0) OR NOT (" + in(cc(m), known) + ")";
    if (!dist) g += " OR (" + grouped_line(m, not_vac) + ")";
    return g + ")";
  };
  auto rescale = [&](const std::string& m) {
    return "VALOR = " + rounded("(" + percentage(m) + " / 100.0) * " + m + ".VALOR") +
           ", HORAS = (" + percentage(m) + " / 100.0) * " + m + ".HORAS";
  };

  const std::string nvn_columns =
      "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, CONSECUTIVO, ENVIO, ANO, MES, PERIODO, "
      "EMPLEADO, CONCEPTO, HORAS, VALOR, FECHA, ATR_1, ATR_2, ATR_3, ATR_4, ATR_5, "
      "FCH_GRABA, CPT_ASOCIADO, ATR_6, ATR_7, ATR_8, ATR_9, ATR_10) ";
  const std::string tev_insert =
      "INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, HORAS, VALOR, "
      "ESTADO, USUARIO, FECHA, HORA, NOVEDADES) SELECT " +
      tipo + ", " + clase + ", " + ano + ", " + mes + ", " + prd + ", " + envio + ", SUM(HORAS), " +
      std::string(pg ? "round(SUM(VALOR)::numeric, 2)" : "round(SUM(VALOR), 2)") + ", '1', " +
      Lit(Cut(r.user, 30)) + ", " + Lit(today) + date_type + ", " + Lit(now) +
      (pg ? "::time" : "") + ", COUNT(*) FROM ";
  // The purge: the employees' novelties of the period. Quirv compares the
  // joined year, month and period; on PostgreSQL an index holds that
  // expression (NVN_PURGE), on SQLite the key NVN_NVNLLAVE holds the three
  // columns, and a payroll team names them one by one, which selects the
  // same rows as long as each holds a value of its width (the dictionary
  // keeps them so).
  const std::string period = pg ? "ANO || MES || PERIODO = " + Lit(r.year + r.month + r.period)
                                : "ANO = " + Lit(r.year) + " AND MES = " + Lit(r.month) +
                                      " AND PERIODO = " + Lit(r.period);
  const std::string purge = "DELETE FROM NVN WHERE " + key("TIPO_NOM") + " = " + Lit(r.type) +
                            " AND " + key("CLASE_NOM") + " = " + Lit(r.klass) + " AND " + period +
                            " AND " + key("EMPLEADO") + " IN (" + payroll_emps + ")";

  std::vector<ReferenceStatement> s;
  if (!pg) {
    s.push_back({"purge", purge, ""});
    // The novelties, in the order of the walks: per employee (EMPLLAVE2
    // order) kind 0, its lines' own novelties in line key order, then kind
    // 1, its net novelty when the net is positive and the employee is not
    // on vacation. The rows come out of the loops in that order (the plan
    // has no sort and no temporary table: EMP by EMPLLAVE2, the kinds, MLQ
    // by MLQLLAVE, each an inner loop of the one before), and ROW_NUMBER()
    // numbers them as they come. An employee's vacation indicator and net
    // are looked up once, from the rows that its key finds in VAC and in
    // MLQ (still in the page cache from the walk of its lines). `LIMIT -1`
    // keeps SQLite from merging a subquery into the one around it, which
    // would evaluate those lookups again wherever their value is named.
    auto overlap = [&](const std::string& x) {
      return "(" + x + ".F_SAL_R IS NULL OR " + x + ".F_SAL_R <= " + Lit(ffin) + ") AND (" + x +
             ".F_REG_R IS NULL OR " + x + ".F_REG_R >= " + Lit(fini) + ")";
    };
    const std::string on_vac =
        "EXISTS (SELECT 1 FROM VAC x WHERE x.EMPLEADO = e.EMPLEADO AND " + overlap("x") +
        ") AND NOT EXISTS (SELECT 1 FROM VAC x WHERE x.EMPLEADO = e.EMPLEADO AND " + overlap("x") +
        " AND CASE WHEN x.W_VAC IN (2, 4) THEN 0 ELSE 1 END = 1)";
    const std::string emps =
        "(SELECT e.EMPLEADO, e.ATR_1, e.ATR_2, e.ATR_3, e.ATR_6, e.ATR_7, e.ATR_8, e.ATR_9, "
        "e.ATR_10, " +
        on_vac + " AS on_vac FROM EMP e WHERE " + emp_where +
        " ORDER BY e.TIPO_NOM, e.CLASE_NOM, e.EMPLEADO, e.ID LIMIT -1) e";
    // An employee's lines are read as one range of MLQLLAVE: a unary plus
    // keeps SQLite from seeking the index once per concept of a list.
    auto one_range = [](std::string sql, const std::string& m) {
      const std::string col = m + ".CONCEPTO";
      for (size_t at = 0; (at = sql.find(col, at)) != std::string::npos; at += col.size() + 1) {
        sql.insert(at, "+");
      }
      return sql;
    };
    const std::string net = "(SELECT SUM(" + signed_value("mn") + ") FROM MLQ mn WHERE " +
                            lines_of("mn") + " AND mn.EMPLEADO = e.EMPLEADO AND " +
                            one_range(grouped_line("mn", ""), "mn") + ")";
    auto pick = [](const std::string& line, const std::string& other) {
      return "CASE WHEN k.kind = 0 THEN " + line + " ELSE " + other + " END";
    };
    const std::string novelties =
        "SELECT k.kind, e.EMPLEADO, " +
        pick("substr(m.CONCEPTO, 1, 4)", Lit(Cut(r.concept_code, 4))) + " AS CONCEPTO, " +
        pick("m.HORAS", "0") + " AS HORAS, " + pick("m.VALOR", dist ? "0" : net) + " AS VALOR, " +
        pick("m.ATR_1", "e.ATR_1") + " AS ATR_1, " + pick("m.ATR_2", "e.ATR_2") + " AS ATR_2, " +
        pick("m.ATR_3", "e.ATR_3") + " AS ATR_3, " + pick("substr(m.ATR_4, 1, 12)", "''") +
        " AS ATR_4, " + pick("substr(m.ATR_5, 1, 3)", "''") + " AS ATR_5, " +
        pick("substr(m.CPT_ASOCIADO, 1, 4)", "''") + " AS CPT_ASOCIADO, " +
        pick("m.ATR_6", "e.ATR_6") + " AS ATR_6, " + pick("m.ATR_7", "e.ATR_7") + " AS ATR_7, " +
        pick("m.ATR_8", "e.ATR_8") + " AS ATR_8, " + pick("m.ATR_9", "e.ATR_9") +
        " AS ATR_9, "
        "e.ATR_10 FROM " +
        emps + " CROSS JOIN (SELECT 0 AS kind" + std::string(dist ? "" : " UNION ALL SELECT 1") +
        ") k LEFT JOIN MLQ m ON k.kind = 0 AND " + lines_of("m") +
        " AND m.EMPLEADO = e.EMPLEADO WHERE (k.kind = 0 AND " +
        one_range(own_novelty("m", "e.on_vac"), "m") + ")" +
        (dist ? "" : " OR (k.kind = 1 AND NOT e.on_vac)") + " LIMIT -1";
    const std::string insert = nvn_columns + "SELECT " + tipo + ", " + clase +
                               ", ROW_NUMBER() OVER (), " + envio + ", " + ano + ", " + mes + ", " +
                               prd +
                               ", substr(EMPLEADO, 1, 20), CONCEPTO, HORAS, "
                               "VALOR, " +
                               Lit(ffin) +
                               ", substr(ATR_1, 1, 20), substr(ATR_2, 1, 20), "
                               "substr(ATR_3, 1, 20), ATR_4, ATR_5, " +
                               Lit(today) +
                               ", CPT_ASOCIADO, "
                               "substr(ATR_6, 1, 20), substr(ATR_7, 1, 20), substr(ATR_8, 1, 20), "
                               "substr(ATR_9, 1, 20), substr(ATR_10, 1, 20) FROM (" +
                               novelties + ") n" + (dist ? "" : " WHERE kind = 0 OR VALOR > 0");
    // The run's novelties are the rows after the last row identity before
    // the insert (taken after the purge, which may have freed the highest
    // ones): the totals read them back by row identity, in the order they
    // were written.
    s.push_back({"novelties", insert, "SELECT COALESCE(MAX(ID), 0) FROM NVN"});
    s.push_back({"totals", tev_insert + "NVN WHERE ID > {mark} HAVING COUNT(*) > 0", ""});
    const std::string mine = lines_of("MLQ") + " AND MLQ.EMPLEADO IN (" + payroll_emps + ")";
    const std::string not_vac = "MLQ.EMPLEADO NOT IN (" + on_vacation + ")";
    s.push_back(
        {"line deletes", "DELETE FROM MLQ WHERE " + mine + " AND " + gone("MLQ", not_vac), ""});
    if (dist) {
      s.push_back({"line rewrites",
                   "UPDATE MLQ SET " + rescale("MLQ") + " WHERE " + mine + " AND " +
                       one_range(grouped_line("MLQ", not_vac), "MLQ"),
                   ""});
    }
    return s;
  }

  if (r.staged) {
    // PostgreSQL, staged: what the run reads is staged once in temporary
    // tables, each analyzed so that the statements that read it are
    // planned from its own statistics. First the payroll's employees with
    // their vacation indicator, keyed by their code; then the period's
    // lines of those employees, one pass over MLQ, each with its fate (0
    // deleted, 1 its own novelty, 2 grouped: netted or rescaled; NULL, a
    // line whose value is unknown, left alone) and what the fate needs;
    // then the nets; the purge; the novelties, numbered in the order of
    // the walks, with the totals from the rows the insert returns; and the
    // line changes by the lines' identities.
    s.push_back({"employees",
                 "CREATE TEMP TABLE qe ON COMMIT DROP AS SELECT " + key("e.EMPLEADO") +
                     " AS eord, e.ID AS eid, e.EMPLEADO, e.ATR_1, e.ATR_2, e.ATR_3, e.ATR_6, "
                     "e.ATR_7, e.ATR_8, e.ATR_9, e.ATR_10, (v.EMPLEADO IS NOT NULL) AS on_vac "
                     "FROM EMP e LEFT JOIN (" +
                     on_vacation + ") v ON v.EMPLEADO = " + key("e.EMPLEADO") + " WHERE " +
                     emp_where,
                 ""});
    const std::string mine = lines_of("m") + " AND " + key("m.EMPLEADO") + " = ee.eord";
    s.push_back({"employees index", "CREATE UNIQUE INDEX qe_eord ON qe (eord)", ""});
    s.push_back({"employees analyze", "ANALYZE qe", ""});
    // The lookups of a line's concept name its trimmed code, computed once
    // per line (cord) instead of once per list that names it.
    auto on_cord = [&](std::string sql, const std::string& m) {
      const std::string expr = cc(m);
      for (size_t at; (at = sql.find(expr)) != std::string::npos;) {
        sql.replace(at, expr.size(), m + ".cord");
      }
      return sql;
    };
    const std::string fate =
        on_cord("CASE WHEN NOT (l.VALOR > 0) OR NOT (" + in(cc("l"), known) + ") THEN 0 WHEN " +
                    own_novelty("l", "l.on_vac") + " THEN 1 WHEN " +
                    grouped_line("l", "NOT l.on_vac") + " THEN 2 END",
                "l");
    // What a grouped line gives: its signed value for the net, or its
    // rescaled value and hours; what a line of its own novelty gives, its
    // columns (the other lines leave them empty: the table is read twice
    // more). Each inner query is kept as it is (OFFSET 0): pulled up, its
    // expressions would be computed again wherever their names stand.
    const std::string grouped_values = on_cord(
        dist ? "CASE WHEN fate = 2 THEN " + rounded("(" + percentage("o") + " / 100.0) * o.VALOR") +
                   " END AS nv, CASE WHEN fate = 2 THEN (" + percentage("o") +
                   " / 100.0) * o.HORAS END AS nh"
             : "CASE WHEN fate = 2 THEN " + signed_value("o") + " END AS x",
        "o");
    std::string payload;
    for (const char* col :
         {"EMPLEADO", "substr(o.CONCEPTO, 1, 4) AS CONCEPTO", "HORAS", "VALOR", "ATR_1", "ATR_2",
          "ATR_3", "substr(ATR_4, 1, 12) AS ATR_4", "substr(ATR_5, 1, 3) AS ATR_5",
          "substr(CPT_ASOCIADO, 1, 4) AS CPT_ASOCIADO", "ATR_6", "ATR_7", "ATR_8", "ATR_9",
          "ATR_10"}) {
      std::string c = col;
      const size_t as = c.find(" AS ");
      const std::string name = as == std::string::npos ? c : c.substr(as + 4);
      const std::string value = as == std::string::npos ? "o." + c : c.substr(0, as);
      payload += "CASE WHEN fate = 1 THEN " + value + " END AS " + name + ", ";
    }
    s.push_back({"lines",
                 "CREATE TEMP TABLE ql ON COMMIT DROP AS SELECT lid, eord, eid, fate, cord, " +
                     payload + grouped_values + " FROM (SELECT l.*, " + fate +
                     " AS fate FROM (SELECT m.ID AS lid, ee.eord, ee.eid, ee.on_vac, " + cc("m") +
                     " AS cord, ee.EMPLEADO, m.CONCEPTO, m.HORAS, m.VALOR, m.ATR_1, m.ATR_2, "
                     "m.ATR_3, m.ATR_4, m.ATR_5, m.CPT_ASOCIADO, m.ATR_6, m.ATR_7, m.ATR_8, "
                     "m.ATR_9, ee.ATR_10 FROM MLQ m JOIN qe ee ON " +
                     mine + " OFFSET 0) l OFFSET 0) o",
                 ""});
    s.push_back({"lines analyze", "ANALYZE ql", ""});
    if (!dist) {
      s.push_back({"nets",
                   "CREATE TEMP TABLE qn ON COMMIT DROP AS SELECT eord, SUM(x) AS net FROM ql "
                   "WHERE fate = 2 GROUP BY eord",
                   ""});
      s.push_back({"nets analyze", "ANALYZE qn", ""});
    }
    s.push_back({"purge",
                 "DELETE FROM NVN WHERE " + key("TIPO_NOM") + " = " + Lit(r.type) + " AND " +
                     key("CLASE_NOM") + " = " + Lit(r.klass) + " AND " + period + " AND " +
                     key("EMPLEADO") + " IN (SELECT eord FROM qe)",
                 ""});
    const std::string own =
        "SELECT eord, eid, 0 AS kind, cord, lid, EMPLEADO, CONCEPTO, HORAS, VALOR, ATR_1, ATR_2, "
        "ATR_3, ATR_4, ATR_5, CPT_ASOCIADO, ATR_6, ATR_7, ATR_8, ATR_9, ATR_10 FROM ql WHERE "
        "fate = 1";
    const std::string netted =
        "SELECT ee.eord, ee.eid, 1, '', 0, ee.EMPLEADO, " + Lit(Cut(r.concept_code, 4)) +
        ", 0, nt.net, ee.ATR_1, ee.ATR_2, ee.ATR_3, '', '', '', ee.ATR_6, ee.ATR_7, ee.ATR_8, "
        "ee.ATR_9, ee.ATR_10 FROM qn nt JOIN qe ee ON ee.eord = nt.eord "
        "WHERE NOT ee.on_vac AND nt.net > 0";
    s.push_back({"novelties",
                 "WITH ins AS (" + nvn_columns + "SELECT " + tipo + ", " + clase +
                     ", ROW_NUMBER() OVER (ORDER BY eord, eid, kind, cord, lid), " + envio + ", " +
                     ano + ", " + mes + ", " + prd +
                     ", substr(EMPLEADO, 1, 20), CONCEPTO, HORAS, VALOR, " + Lit(ffin) +
                     "::date, substr(ATR_1, 1, 20), substr(ATR_2, 1, 20), "
                     "substr(ATR_3, 1, 20), ATR_4, ATR_5, " +
                     Lit(today) +
                     "::date, CPT_ASOCIADO, "
                     "substr(ATR_6, 1, 20), substr(ATR_7, 1, 20), substr(ATR_8, 1, 20), "
                     "substr(ATR_9, 1, 20), substr(ATR_10, 1, 20) FROM (" +
                     own + (dist ? "" : " UNION ALL " + netted) + ") n RETURNING HORAS, VALOR) " +
                     tev_insert + "ins HAVING COUNT(*) > 0",
                 ""});
    s.push_back({"line deletes",
                 "DELETE FROM MLQ m USING ql WHERE m.ID = ql.lid AND ql.fate " +
                     std::string(dist ? "= 0" : "IN (0, 2)"),
                 ""});
    if (dist) {
      s.push_back({"line rewrites",
                   "UPDATE MLQ m SET VALOR = ql.nv, HORAS = ql.nh FROM ql WHERE m.ID = ql.lid AND "
                   "ql.fate = 2",
                   ""});
    }
    return s;
  }

  // PostgreSQL: the whole run is one statement. Its parts see the tables
  // as they were when it started and run once each: the purge, the lines'
  // deletes (whose RETURNING gives the netted values, so the nets cost no
  // pass of their own), the rewrites, the novelties and, from the rows the
  // insert returns, the totals. The joins hash, in no order: the numbering
  // sorts the novelties alone. The employees are named in each part (NOT
  // MATERIALIZED): a materialized set has no statistics, and the planner,
  // taking it for a few hundred keys, hashed the lines instead of the
  // employees, 1.8 million rows spilled to disk at 2 000 000 lines.
  const std::string emps =
      "emps AS NOT MATERIALIZED (SELECT " + key("e.EMPLEADO") +
      " AS eord, e.ID AS eid, "
      "e.EMPLEADO, e.ATR_1, e.ATR_2, e.ATR_3, e.ATR_6, e.ATR_7, e.ATR_8, e.ATR_9, e.ATR_10, "
      "(v.EMPLEADO IS NOT NULL) AS on_vac FROM EMP e LEFT JOIN (" +
      on_vacation + ") v ON v.EMPLEADO = " + key("e.EMPLEADO") + " WHERE " + emp_where + ")";
  const std::string mine = lines_of("m") + " AND " + key("m.EMPLEADO") + " = ee.eord";
  std::string ctes = emps + ", purged AS (" + purge + ")";
  ctes += ", dropped AS (DELETE FROM MLQ m USING emps ee WHERE " + mine + " AND " +
          gone("m", "NOT ee.on_vac") + " RETURNING ee.eord" +
          (dist ? ""
                : ", CASE WHEN " + grouped_line("m", "NOT ee.on_vac") + " THEN " +
                      signed_value("m") + " END AS x") +
          ")";
  if (dist) {
    ctes += ", rescaled AS (UPDATE MLQ m SET " + rescale("m") + " FROM emps ee WHERE " + mine +
            " AND " + grouped_line("m", "NOT ee.on_vac") + ")";
  } else {
    ctes += ", nets AS (SELECT eord, SUM(x) AS net FROM dropped WHERE x IS NOT NULL GROUP BY eord)";
  }
  const std::string line_novelties =
      "SELECT ee.eord, ee.eid, 0 AS kind, " + cc("m") +
      " AS cord, m.ID AS lid, ee.EMPLEADO, "
      "substr(m.CONCEPTO, 1, 4) AS CONCEPTO, m.HORAS, m.VALOR, m.ATR_1, m.ATR_2, m.ATR_3, "
      "substr(m.ATR_4, 1, 12) AS ATR_4, substr(m.ATR_5, 1, 3) AS ATR_5, "
      "substr(m.CPT_ASOCIADO, 1, 4) AS CPT_ASOCIADO, m.ATR_6, m.ATR_7, m.ATR_8, m.ATR_9, "
      "ee.ATR_10 FROM MLQ m JOIN emps ee ON " +
      mine + " WHERE " + own_novelty("m", "ee.on_vac");
  const std::string net_novelties =
      "SELECT ee.eord, ee.eid, 1, '', 0, ee.EMPLEADO, " + Lit(Cut(r.concept_code, 4)) +
      ", 0, nt.net, ee.ATR_1, ee.ATR_2, ee.ATR_3, '', '', '', ee.ATR_6, ee.ATR_7, ee.ATR_8, "
      "ee.ATR_9, ee.ATR_10 FROM nets nt JOIN emps ee ON ee.eord = nt.eord "
      "WHERE NOT ee.on_vac AND nt.net > 0";
  ctes +=
      ", ins AS (" + nvn_columns + "SELECT " + tipo + ", " + clase +
      ", ROW_NUMBER() OVER (ORDER BY eord, eid, kind, cord, lid), " + envio + ", " + ano + ", " +
      mes + ", " + prd + ", substr(EMPLEADO, 1, 20), CONCEPTO, HORAS, VALOR, " + Lit(ffin) +
      "::date, substr(ATR_1, 1, 20), substr(ATR_2, 1, 20), "
      "substr(ATR_3, 1, 20), ATR_4, ATR_5, " +
      Lit(today) +
      "::date, CPT_ASOCIADO, "
      "substr(ATR_6, 1, 20), substr(ATR_7, 1, 20), substr(ATR_8, 1, 20), "
      "substr(ATR_9, 1, 20), substr(ATR_10, 1, 20) FROM (" +
      line_novelties + (dist ? "" : " UNION ALL " + net_novelties) + ") n RETURNING HORAS, VALOR)";
  s.push_back({"run", "WITH " + ctes + " " + tev_insert + "ins HAVING COUNT(*) > 0", ""});
  return s;
}

std::vector<std::string> ReportReferenceStatements(Connection& db, const ReferenceRun& r) {
  (void)db;
  const std::string rows = "N.TIPO_NOM = " + Lit(r.type) + " AND N.CLASE_NOM = " + Lit(r.klass) +
                           " AND N.ANO = " + Lit(r.year) + " AND N.MES = " + Lit(r.month) +
                           " AND N.PERIODO = " + Lit(r.period) +
                           " AND N.ENVIO = " + Lit(r.dispatch);
  const std::string earning =
      "N.CONCEPTO <> " + Lit(r.concept_code) + " AND COALESCE(C.NATURALEZA, '') = '1'";
  return {
      "SELECT COUNT(*) FROM NVN N WHERE " + rows,
      "SELECT N.CONCEPTO, MIN(C.NOMBRE), MIN(C.NATURALEZA), COUNT(*), SUM(N.VALOR), "
      "SUM(N.HORAS) FROM NVN N LEFT JOIN CPT C ON C.CONCEPTO = N.CONCEPTO WHERE " +
          rows + " GROUP BY N.CONCEPTO ORDER BY N.CONCEPTO",
      "SELECT N.EMPLEADO, MIN(E.APELLIDO), MIN(E.NOMBRE), SUM(CASE WHEN " + earning +
          " THEN N.VALOR ELSE 0 END), SUM(CASE WHEN N.CONCEPTO <> " + Lit(r.concept_code) +
          " AND NOT (" + earning +
          ") THEN N.VALOR ELSE 0 END), SUM(CASE WHEN N.CONCEPTO = " + Lit(r.concept_code) +
          " THEN N.VALOR ELSE 0 END), COUNT(*) FROM NVN N LEFT JOIN CPT C ON C.CONCEPTO = "
          "N.CONCEPTO LEFT JOIN EMP E ON E.EMPLEADO = N.EMPLEADO WHERE " +
          rows + " GROUP BY N.EMPLEADO ORDER BY N.EMPLEADO",
  };
}

}  // namespace quirv::bench
