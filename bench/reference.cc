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

std::vector<std::string> ReferenceStatements(Connection& db, const ReferenceRun& r,
                                             std::string* error) {
  const bool pg = db.DriverName() == "PostgreSQL";
  const std::string agr = Cut(Option(db, r, "Cpt_Agr_Liq", true, true), 4);
  const std::string red = Cut(Option(db, r, "Redondeo", true, false), 4);
  const std::string neto = Cut(Option(db, r, "Neto", true, false), 1);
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
  const std::string tipo = Lit(Cut(r.type, 4)), clase = Lit(Cut(r.klass, 4));
  const std::string ano = Lit(Cut(r.year, 4)), mes = Lit(Cut(r.month, 2));
  const std::string prd = Lit(Cut(r.period, 2)), envio = Lit(Cut(r.dispatch, 2));
  const std::string date_type = pg ? "::date" : "";

  std::vector<std::string> s;
  s.push_back(
      "CREATE TEMP TABLE emp_v AS SELECT e.EMPLEADO, e.ATR_1, e.ATR_2, e.ATR_3, e.ATR_6, "
      "e.ATR_7, e.ATR_8, e.ATR_9, e.ATR_10, "
      "ROW_NUMBER() OVER (ORDER BY e.EMPLEADO, e.ID) AS eord, "
      "CASE WHEN v.n > 0 AND v.unmarked = 0 THEN 1 ELSE 0 END AS est_vac "
      "FROM EMP e LEFT JOIN (SELECT EMPLEADO, COUNT(*) AS n, "
      "SUM(CASE WHEN W_VAC IN (2, 4) THEN 0 ELSE 1 END) AS unmarked FROM VAC "
      "WHERE (F_SAL_R IS NULL OR F_SAL_R <= " + Lit(ffin) + date_type + ") AND "
      "(F_REG_R IS NULL OR F_REG_R >= " + Lit(fini) + date_type + ") GROUP BY EMPLEADO) v "
      "ON v.EMPLEADO = e.EMPLEADO WHERE e.TIPO_NOM = " + Lit(r.type) +
      " AND e.CLASE_NOM = " + Lit(r.klass));
  // A server plans the statements below well only when it knows the sizes
  // of the working tables.
  if (pg) s.push_back("ANALYZE emp_v");
  // The purge: the employees' novelties of the period.
  s.push_back("DELETE FROM NVN WHERE TIPO_NOM = " + Lit(r.type) + " AND CLASE_NOM = " +
              Lit(r.klass) + " AND ANO || MES || PERIODO = " +
              Lit(r.year + r.month + r.period) +
              " AND EMPLEADO IN (SELECT EMPLEADO FROM emp_v)");
  // The fate of every line: 0 deleted, 1 its own novelty, 2 netted,
  // 3 rescaled.
  s.push_back(
      "CREATE TEMP TABLE line_v AS SELECT m.ID AS lid, ev.eord, m.CONCEPTO, m.VALOR, "
      "m.HORAS, m.CPT_ASOCIADO, m.ATR_1, m.ATR_2, m.ATR_3, m.ATR_4, m.ATR_5, m.ATR_6, "
      "m.ATR_7, m.ATR_8, m.ATR_9, c.NATURALEZA, g.PORCENTAJE, "
      "ROW_NUMBER() OVER (PARTITION BY ev.eord ORDER BY m.CONCEPTO, m.ID) AS lord, "
      "CASE WHEN c.CONCEPTO IS NULL OR NOT (m.VALOR > 0) THEN 0 "
      "WHEN ev.est_vac = 1 OR g.CONCEPTO IS NULL THEN 1 "
      "WHEN c.IND_ASOCIADO = 'S' AND rtrim(m.CPT_ASOCIADO) <> '' THEN 1 " +
      std::string(neto == "S" ? "ELSE 3 END" : "ELSE 2 END") +
      " AS fate FROM MLQ m JOIN emp_v ev ON ev.EMPLEADO = m.EMPLEADO "
      "LEFT JOIN CPT c ON c.CONCEPTO = m.CONCEPTO "
      "LEFT JOIN CAD g ON g.AGRUPACION = " + Lit(agr) + " AND g.CONCEPTO = m.CONCEPTO "
      "WHERE m.TIPO_NOM = " + Lit(r.type) + " AND m.CLASE_NOM = " + Lit(r.klass) +
      " AND m.ANO = " + Lit(r.year) + " AND m.MES = " + Lit(r.month) +
      " AND m.PERIODO = " + Lit(r.period));
  if (pg) s.push_back("ANALYZE line_v");
  s.push_back("CREATE TEMP TABLE net_v AS SELECT eord, SUM(CASE WHEN NATURALEZA = '1' THEN " +
              rounded("VALOR") + " ELSE -" + rounded("VALOR") +
              " END) AS net FROM line_v WHERE fate = 2 GROUP BY eord");
  s.push_back(
      "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, CONSECUTIVO, ENVIO, ANO, MES, PERIODO, "
      "EMPLEADO, CONCEPTO, HORAS, VALOR, FECHA, ATR_1, ATR_2, ATR_3, ATR_4, ATR_5, "
      "FCH_GRABA, CPT_ASOCIADO, ATR_6, ATR_7, ATR_8, ATR_9, ATR_10) "
      "SELECT " + tipo + ", " + clase +
      ", ROW_NUMBER() OVER (ORDER BY n.eord, n.kind, n.lord), " + envio + ", " + ano + ", " +
      mes + ", " + prd + ", substr(ev.EMPLEADO, 1, 20), n.CONCEPTO, n.HORAS, n.VALOR, " +
      Lit(ffin) + date_type +
      ", substr(n.ATR_1, 1, 20), substr(n.ATR_2, 1, 20), substr(n.ATR_3, 1, 20), "
      "n.ATR_4, n.ATR_5, " + Lit(today) + date_type +
      ", n.CPT_ASOCIADO, substr(n.ATR_6, 1, 20), substr(n.ATR_7, 1, 20), "
      "substr(n.ATR_8, 1, 20), substr(n.ATR_9, 1, 20), substr(ev.ATR_10, 1, 20) FROM ("
      "SELECT eord, 0 AS kind, lord, substr(CONCEPTO, 1, 4) AS CONCEPTO, HORAS, VALOR, "
      "ATR_1, ATR_2, ATR_3, substr(ATR_4, 1, 12) AS ATR_4, substr(ATR_5, 1, 3) AS ATR_5, "
      "substr(CPT_ASOCIADO, 1, 4) AS CPT_ASOCIADO, ATR_6, ATR_7, ATR_8, ATR_9 "
      "FROM line_v WHERE fate = 1 UNION ALL "
      "SELECT nv.eord, 1, 0, " + Lit(Cut(r.concept_code, 4)) +
      ", 0, nv.net, ev.ATR_1, ev.ATR_2, ev.ATR_3, '', '', '', ev.ATR_6, ev.ATR_7, "
      "ev.ATR_8, ev.ATR_9 FROM net_v nv JOIN emp_v ev ON ev.eord = nv.eord "
      "WHERE nv.net > 0 AND ev.est_vac = 0) n JOIN emp_v ev ON ev.eord = n.eord "
      "ORDER BY 3");
  s.push_back("DELETE FROM MLQ WHERE ID IN (SELECT lid FROM line_v WHERE fate IN (0, 2))");
  if (neto == "S") {
    s.push_back("UPDATE MLQ SET VALOR = " + rounded("(lv.PORCENTAJE / 100.0) * lv.VALOR") +
                ", HORAS = (lv.PORCENTAJE / 100.0) * lv.HORAS FROM line_v lv "
                "WHERE MLQ.ID = lv.lid AND lv.fate = 3");
  }
  s.push_back(
      "INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, HORAS, VALOR, "
      "ESTADO, USUARIO, FECHA, HORA, NOVEDADES) SELECT " + tipo + ", " + clase + ", " + ano +
      ", " + mes + ", " + prd + ", " + envio + ", SUM(HORAS), " +
      std::string(pg ? "round(SUM(VALOR)::numeric, 2)" : "round(SUM(VALOR), 2)") +
      ", '1', " + Lit(Cut(r.user, 30)) + ", " + Lit(today) + date_type + ", " + Lit(now) +
      (pg ? "::time" : "") + ", COUNT(*) FROM NVN WHERE TIPO_NOM = " + tipo +
      " AND CLASE_NOM = " + clase + " AND ANO = " + ano + " AND MES = " + mes +
      " AND PERIODO = " + prd +
      " AND EMPLEADO IN (SELECT substr(EMPLEADO, 1, 20) FROM emp_v) HAVING COUNT(*) > 0");
  s.push_back("DROP TABLE emp_v");
  s.push_back("DROP TABLE line_v");
  s.push_back("DROP TABLE net_v");
  return s;
}

}  // namespace quirv::bench
