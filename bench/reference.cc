#include "bench/reference.h"

#include <cstdio>

#include "platform/date_time.h"
#include "routines/velni.h"

namespace quirv::bench {
namespace {

std::string Lit(const std::string& s) { return FNSQLFMT(s); }

std::string Cut(const std::string& s, size_t n) { return s.substr(0, n); }

// One value of a query, or "".
std::string Scalar(Connection& db, const std::string& sql) {
  auto st = db.Prepare(sql);
  if (!st || st->Step() != StepResult::kRow) return "";
  return std::string(st->ColumnText(0));
}

// The option as the routine library finds it: the payroll's row, else the
// general one; trimmed unless it is a code.
std::string Option(Connection& db, const ReferenceRun& r, const std::string& name,
                   bool payroll, bool code) {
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

std::vector<std::string> ReferenceSettings(Connection& db) {
  if (db.DriverName() == "PostgreSQL") {
    // Memory for the one sort of the numbering and the hashes of the
    // small tables; no compilation of the plans, which costs more than it
    // saves on statements that run once.
    return {"SET work_mem = '32MB'", "SET jit = off"};
  }
  // The run reads each page of MLQ and NVN once or twice in order; a page
  // cache of 48 MiB keeps the index pages of the writes and leaves room in
  // the 64 MiB budget for the process itself.
  return {"PRAGMA cache_size = -49152"};
}

std::vector<ReferenceStatement> ReferenceStatements(Connection& db, const ReferenceRun& r,
                                                    std::string* error) {
  const bool pg = db.DriverName() == "PostgreSQL";
  const std::string agr = Cut(Option(db, r, "Cpt_Agr_Liq", true, true), 4);
  const std::string red = Cut(Option(db, r, "Redondeo", true, false), 4);
  const std::string neto = Cut(Option(db, r, "Neto", true, false), 1);
  const bool dist = neto == "S";
  const std::string cpr = "FROM CPR WHERE TIPO_NOM = " + Lit(r.type) + " AND CLASE_NOM = " +
                          Lit(r.klass) + " AND ANO = " + Lit(r.year) + " AND MES = " +
                          Lit(r.month) + " AND PERIODO = " + Lit(r.period);
  const std::string fini = Scalar(db, "SELECT F_INICIAL " + cpr);
  const std::string ffin = Scalar(db, "SELECT F_FINAL " + cpr);
  if (ffin.empty()) {
    *error = "no period control record";
    return {};
  }
  const std::string today = Today().iso();
  const std::string now = ClockTime().text();

  // Commercial rounding of the decimal that a real stands for.
  auto rounded = [&](const std::string& x) -> std::string {
    std::string f;
    if (red == "1" || red == "10" || red == "100" || red == "1000") f = red;
    if (f.empty()) return x;
    if (pg) return "(round((" + x + ")::numeric / " + f + ") * " + f + ")::float8";
    return "(round(CAST(printf('%.15g', " + x + ") AS REAL) / " + f + ") * " + f + ")";
  };
  // A key column as its index holds it: on PostgreSQL the key indexes are
  // on rtrim(column), so conditions and orders name that expression.
  auto key = [&](const std::string& col) { return pg ? "rtrim(" + col + ", ' ')" : col; };
  const std::string tipo = Lit(Cut(r.type, 4)), clase = Lit(Cut(r.klass, 4));
  const std::string ano = Lit(Cut(r.year, 4)), mes = Lit(Cut(r.month, 2));
  const std::string prd = Lit(Cut(r.period, 2)), envio = Lit(Cut(r.dispatch, 2));
  const std::string date_type = pg ? "::date" : "";

  // The payroll's employees and their lines of the period, as the key
  // walks see them.
  const std::string emp_where = key("e.TIPO_NOM") + " = " + Lit(r.type) + " AND " +
                                key("e.CLASE_NOM") + " = " + Lit(r.klass);
  const std::string payroll_emps =
      "SELECT " + key("e.EMPLEADO") + " FROM EMP e WHERE " + emp_where;
  auto lines_of = [&](const std::string& m) {
    return key(m + ".TIPO_NOM") + " = " + Lit(r.type) + " AND " + key(m + ".CLASE_NOM") +
           " = " + Lit(r.klass) + " AND " + key(m + ".ANO") + " = " + Lit(r.year) + " AND " +
           key(m + ".MES") + " = " + Lit(r.month) + " AND " + key(m + ".PERIODO") + " = " +
           Lit(r.period);
  };
  // The employees whose vacation indicator is set: every vacation period
  // that touches the payroll period is marked (state 2 or 4).
  const std::string on_vacation =
      "SELECT " + key("EMPLEADO") + " AS EMPLEADO FROM VAC WHERE (F_SAL_R IS NULL OR F_SAL_R <= " +
      Lit(ffin) + date_type + ") AND (F_REG_R IS NULL OR F_REG_R >= " + Lit(fini) + date_type +
      ") GROUP BY " + key("EMPLEADO") +
      " HAVING SUM(CASE WHEN W_VAC IN (2, 4) THEN 0 ELSE 1 END) = 0";
  const std::string grouped =
      "SELECT " + key("CONCEPTO") + " FROM CAD WHERE " + key("AGRUPACION") + " = " + Lit(agr);
  const std::string known = "SELECT " + key("CONCEPTO") + " FROM CPT";
  const std::string bypassing =
      "SELECT " + key("CONCEPTO") + " FROM CPT WHERE IND_ASOCIADO = 'S'";

  std::vector<ReferenceStatement> s;
  // The purge: the employees' novelties of the period.
  s.push_back({"purge", "DELETE FROM NVN WHERE TIPO_NOM = " + Lit(r.type) +
                            " AND CLASE_NOM = " + Lit(r.klass) + " AND ANO || MES || PERIODO = " +
                            Lit(r.year + r.month + r.period) + " AND " + key("EMPLEADO") +
                            " IN (" + payroll_emps + ")", ""});

  // The fate of a line: deleted (unknown concept, value not positive), its
  // own novelty (employee on vacation, concept outside the grouping, or
  // associated-concept bypass), or grouped (netted or rescaled).
  const std::string bypass = "c.IND_ASOCIADO = 'S' AND rtrim(m.CPT_ASOCIADO) <> ''";
  const std::string own_novelty =
      "c.CONCEPTO IS NOT NULL AND m.VALOR > 0 AND (v.EMPLEADO IS NOT NULL OR g.CONCEPTO IS NULL "
      "OR (" + bypass + "))";
  // Net mode: the net of every employee with netted lines, in one pass
  // over the lines in key order (a streamed GROUP BY on SQLite).
  const std::string nets =
      "nets AS " + std::string(pg ? "" : "MATERIALIZED ") + "(SELECT " + key("m.EMPLEADO") +
      " AS EMPLEADO, SUM(CASE WHEN c.NATURALEZA = '1' THEN " + rounded("m.VALOR") + " ELSE -" +
      rounded("m.VALOR") + " END) AS net FROM MLQ m JOIN CPT c ON " + key("c.CONCEPTO") + " = " +
      key("m.CONCEPTO") + " JOIN CAD g ON " + key("g.AGRUPACION") + " = " + Lit(agr) + " AND " +
      key("g.CONCEPTO") + " = " + key("m.CONCEPTO") + " WHERE " + lines_of("m") +
      " AND m.VALOR > 0 AND NOT (" + bypass + ") GROUP BY " + key("m.EMPLEADO") + ")";
  // The novelties, in the order of the walks: per employee (EMPLLAVE2
  // order) kind 0, its lines' own novelties in line key order, then kind
  // 1, its net novelty when the net is positive and the employee is not
  // on vacation.
  const std::string ctes = "vq AS (" + on_vacation + ")" + (dist ? "" : ", " + nets) +
                           ", k AS (SELECT 0 AS kind" + (dist ? "" : " UNION ALL SELECT 1") + ")";
  const std::string from =
      "FROM EMP e CROSS JOIN k LEFT JOIN vq v ON v.EMPLEADO = " + key("e.EMPLEADO") +
      " LEFT JOIN MLQ m ON k.kind = 0 AND " + lines_of("m") + " AND " + key("m.EMPLEADO") +
      " = " + key("e.EMPLEADO") + " LEFT JOIN CPT c ON " + key("c.CONCEPTO") + " = " +
      key("m.CONCEPTO") + " LEFT JOIN CAD g ON " + key("g.AGRUPACION") + " = " + Lit(agr) +
      " AND " + key("g.CONCEPTO") + " = " + key("m.CONCEPTO") +
      (dist ? "" : " LEFT JOIN nets nt ON k.kind = 1 AND nt.EMPLEADO = " + key("e.EMPLEADO")) +
      " WHERE " + emp_where + " AND ((k.kind = 0 AND " + own_novelty + ")" +
      (dist ? "" : " OR (k.kind = 1 AND v.EMPLEADO IS NULL AND nt.net > 0)") + ")";
  auto pick = [](const std::string& line, const std::string& net) {
    return "CASE WHEN k.kind = 0 THEN " + line + " ELSE " + net + " END";
  };
  // Numbered in that order. On SQLite the rows come out of the loops in
  // that order already (the plan has no sort: EMP by EMPLLAVE2, the kinds,
  // MLQ by MLQLLAVE, each an inner loop of the one before), and
  // ROW_NUMBER() numbers them as they come; PostgreSQL numbers by the
  // order itself.
  const std::string numbering =
      pg ? "ROW_NUMBER() OVER (ORDER BY " + key("e.EMPLEADO") + ", e.ID, k.kind, " +
               key("m.CONCEPTO") + ", m.ID)"
         : "ROW_NUMBER() OVER ()";
  const std::string nvn_insert =
      "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, CONSECUTIVO, ENVIO, ANO, MES, PERIODO, "
      "EMPLEADO, CONCEPTO, HORAS, VALOR, FECHA, ATR_1, ATR_2, ATR_3, ATR_4, ATR_5, "
      "FCH_GRABA, CPT_ASOCIADO, ATR_6, ATR_7, ATR_8, ATR_9, ATR_10) "
      "SELECT " + tipo + ", " + clase + ", " + numbering + ", " + envio + ", " + ano + ", " +
      mes + ", " + prd + ", substr(e.EMPLEADO, 1, 20), " +
      pick("substr(m.CONCEPTO, 1, 4)", Lit(Cut(r.concept_code, 4))) + ", " +
      pick("m.HORAS", "0") + ", " + pick("m.VALOR", dist ? "0" : "nt.net") + ", " + Lit(ffin) +
      date_type + ", substr(" + pick("m.ATR_1", "e.ATR_1") + ", 1, 20), substr(" +
      pick("m.ATR_2", "e.ATR_2") + ", 1, 20), substr(" + pick("m.ATR_3", "e.ATR_3") +
      ", 1, 20), " + pick("substr(m.ATR_4, 1, 12)", "''") + ", " +
      pick("substr(m.ATR_5, 1, 3)", "''") + ", " + Lit(today) + date_type + ", " +
      pick("substr(m.CPT_ASOCIADO, 1, 4)", "''") + ", substr(" + pick("m.ATR_6", "e.ATR_6") +
      ", 1, 20), substr(" + pick("m.ATR_7", "e.ATR_7") + ", 1, 20), substr(" +
      pick("m.ATR_8", "e.ATR_8") + ", 1, 20), substr(" + pick("m.ATR_9", "e.ATR_9") +
      ", 1, 20), substr(e.ATR_10, 1, 20) " + from;
  const std::string tev_insert =
      "INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, HORAS, VALOR, "
      "ESTADO, USUARIO, FECHA, HORA, NOVEDADES) SELECT " + tipo + ", " + clase + ", " + ano +
      ", " + mes + ", " + prd + ", " + envio + ", SUM(HORAS), " +
      std::string(pg ? "round(SUM(VALOR)::numeric, 2)" : "round(SUM(VALOR), 2)") +
      ", '1', " + Lit(Cut(r.user, 30)) + ", " + Lit(today) + date_type + ", " + Lit(now) +
      (pg ? "::time" : "") + ", COUNT(*) FROM ";
  if (pg) {
    // The totals come from the rows the insert returns, in the same
    // statement: nothing is read back.
    s.push_back({"novelties and totals",
                 "WITH " + ctes + ", ins AS (" + nvn_insert + " RETURNING HORAS, VALOR) " +
                     tev_insert + "ins HAVING COUNT(*) > 0", ""});
  } else {
    // The run's novelties are the rows after the last row identity before
    // the insert: the totals read them back by row identity, in the order
    // they were written.
    // the insert (taken after the purge, which may have freed the highest
    // ones): the totals read them back by row identity, in the order they
    // were written.
    s.push_back({"novelties", "WITH " + ctes + " " + nvn_insert,
                 "SELECT COALESCE(MAX(ID), 0) FROM NVN"});
    s.push_back({"totals", tev_insert + "NVN WHERE ID > {mark} HAVING COUNT(*) > 0", ""});
  }

  // The lines that go: unknown concept or a value not positive, and in net
  // mode the netted ones (grouped, employee not on vacation, no
  // associated-concept bypass).
  const std::string mlq_lines = lines_of("MLQ") + " AND " + key("MLQ.EMPLEADO") + " IN (" +
                                payroll_emps + ")";
  std::string gone = "NOT (MLQ.VALOR > 0) OR " + key("MLQ.CONCEPTO") + " NOT IN (" + known + ")";
  const std::string grouped_line =
      key("MLQ.EMPLEADO") + " NOT IN (" + on_vacation + ") AND " + key("MLQ.CONCEPTO") +
      " IN (" + grouped + ") AND NOT (" + key("MLQ.CONCEPTO") + " IN (" + bypassing +
      ") AND rtrim(MLQ.CPT_ASOCIADO) <> '')";
  if (!dist) gone += " OR (" + grouped_line + ")";
  s.push_back({"line deletes", "DELETE FROM MLQ WHERE " + mlq_lines + " AND (" + gone + ")", ""});
  if (dist) {
    // The rescaled lines: what is left of the grouped lines after the
    // deletes.
    s.push_back({"line rewrites",
                 "UPDATE MLQ SET VALOR = " + rounded("(g.PORCENTAJE / 100.0) * MLQ.VALOR") +
                     ", HORAS = (g.PORCENTAJE / 100.0) * MLQ.HORAS FROM CAD g WHERE " +
                     key("g.AGRUPACION") + " = " + Lit(agr) + " AND " + key("g.CONCEPTO") +
                     " = " + key("MLQ.CONCEPTO") + " AND " + mlq_lines + " AND " + grouped_line, ""});
  }
  return s;
}

}  // namespace quirv::bench
