// The journal read back: the list of runs, forgetting old ones, traces.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/journal_tables.h"
#include "data/records.h"
#include "platform/drivers/catalog.h"
#include "platform/files/stored_value.h"
#include "platform/values/date_time.h"
#include "process/journal_access.h"
#include "process/journal_image.h"
#include "process/journal_reader.h"
#include "process/journal_tools.h"

namespace quirv::process {
namespace {

std::string Now() { return Today().iso() + " " + ClockTime().text(); }

}  // namespace

Status ListRuns(Session& session, const RunFilter& filter, std::vector<RunInfo>* runs) {
  Connection& db = session.connection();
  const Dialect& d = db.dialect();
  if (Status s = TakeJournal(db, JournalUse::kTools, {}); !s) return s;
  // A journal of an earlier version lacks the columns added since: each
  // reads as its empty value (0, or an empty text), as a run that had none.
  std::vector<std::string> have;
  if (Status s = TableColumns(db, zorda::kRunTable, &have); !s) return s;
  std::string sql = "SELECT " + zorda::RunSelectList(have);
  sql += " FROM " + std::string(zorda::kRunTable) + " WHERE 1 = 1";
  std::vector<const std::string*> bound;
  int n = 0;
  const std::pair<const char*, const std::string*> conditions[] = {{"TIPO_NOM", &filter.type},
                                                                   {"CLASE_NOM", &filter.klass},
                                                                   {"ANO", &filter.year},
                                                                   {"MES", &filter.month},
                                                                   {"PERIODO", &filter.period}};
  for (const auto& [column, value] : conditions) {
    if (value->empty()) continue;
    sql += std::string(" AND ") + column + " = " + d.Placeholder(++n);
    bound.push_back(value);
  }
  if (filter.run != 0) sql += " AND ID = " + d.Placeholder(++n);
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare(sql + " ORDER BY ID DESC", &st); !s) return s;
  for (size_t i = 0; i < bound.size(); ++i) st->BindText(static_cast<int>(i) + 1, *bound[i]);
  if (filter.run != 0) st->BindInt(n, filter.run);
  bool row = false;
  Status s;
  while ((s = st->Step(&row)) && row) {
    RunInfo x;
    zorda::ReadRunRow(*st, &x);
    runs->push_back(std::move(x));
  }
  return s;
}

Status ReadRunLines(Session& session, int64_t run, RunLines* lines) {
  lines->netted.clear();
  lines->rescaled.clear();
  JournalReader journal(session.connection(), run);
  if (Status s = journal.Open(); !s) return s;
  JournalRecord r;
  bool found = false;
  Status s;
  while ((s = journal.Next(&r, &found)) && found) {
    // A line kept as it was (K) is neither.
    if (r.e.kept) continue;
    if (r.e.tag == ImageTag::kLineDeleted && r.e.Is(DeleteReason::kNetted)) {
      lines->netted.push_back(r.e.id);
    }
    if (r.e.tag == ImageTag::kLineRescaled) lines->rescaled.push_back(r.e.id);
  }
  return s;
}

Status ForgetRuns(Session& session, int64_t through, const std::string& before,
                  std::vector<int64_t>* forgotten) {
  Connection& db = session.connection();
  const Dialect& d = db.dialect();
  if (Status s = session.Begin(); !s) return s;
  auto fail = [&](Status s) {
    (void)session.Rollback();
    forgotten->clear();
    return s;
  };
  if (Status s = TakeJournal(
          db, JournalUse::kTools, {{"NVN"}, {zorda::kRunTable}, {zorda::kRunImageTable}},
          [](const char*, const Status& refused) {
            return Status::Error(refused.code(), refused.message() + "; nothing was changed");
          });
      !s) {
    return fail(s);
  }
  std::string sql = "SELECT ID FROM " + std::string(zorda::kRunTable) + " WHERE FORGOTTEN_AT = ''";
  if (through != 0) sql += " AND ID <= " + d.Placeholder(1);
  if (!before.empty()) sql += " AND STARTED < " + d.Placeholder(through != 0 ? 2 : 1);
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare(sql + " ORDER BY ID", &st); !s) return fail(s);
  int n = 0;
  if (through != 0) st->BindInt(++n, through);
  if (!before.empty()) st->BindText(++n, before);
  bool row = false;
  Status listed;
  while ((listed = st->Step(&row)) && row) forgotten->push_back(st->ColumnInt(0));
  if (!listed) return fail(listed);
  st.reset();
  std::unique_ptr<Statement> drop, mark;
  if (Status s = db.Prepare(
          "DELETE FROM " + std::string(zorda::kRunImageTable) + " WHERE RUN = " + d.Placeholder(1),
          &drop);
      !s) {
    return fail(s);
  }
  if (Status s = db.Prepare("UPDATE " + std::string(zorda::kRunTable) + " SET FORGOTTEN_AT = " +
                                d.Placeholder(1) + " WHERE ID = " + d.Placeholder(2),
                            &mark);
      !s) {
    return fail(s);
  }
  const std::string now = Now();
  for (int64_t run : *forgotten) {
    drop->Reset();
    drop->BindInt(1, run);
    if (Status s = drop->Step(&row); !s) return fail(s);
    drop->Reset();
    mark->Reset();
    mark->BindText(1, now);
    mark->BindInt(2, run);
    if (Status s = mark->Step(&row); !s) return fail(s);
    mark->Reset();
  }
  drop.reset();
  mark.reset();
  if (Status s = session.Commit(); !s) return fail(s);
  return Status::Ok();
}

namespace {

// One novelty still to be traced, with what an added record must match: employee, CONSECUTIVO and
// hash. `out` points into the caller's list and is set only once that list has stopped growing.
struct Wanted {
  int64_t id;
  std::string employee;
  int64_t consecutivo;
  std::string hash;  // of the novelty as it stands
  TracedNovelty* out;
};

// Finds, in the images of `run`, the novelties added that are still as
// the run wrote them.
Status FindInRun(Connection& db, int64_t run, std::vector<Wanted>* wanted) {
  JournalReader journal(db, run);
  if (Status s = journal.Open(); !s) return s;
  const RecordDesc& mlq = zorda::MlqRecord::Desc();
  std::string employee;
  std::vector<TracedLine> netted;  // the employee's netted lines since its last net
  JournalRecord r;
  bool found = false;
  Status s;
  while ((s = journal.Next(&r, &found)) && found) {
    const ImageEntry& e = r.e;
    // The reader checked each record: a netted line's value is a real,
    // a net names the netted lines before it.
    switch (e.tag) {
      case ImageTag::kEmployee:
        employee = e.text;
        netted.clear();
        break;
      case ImageTag::kLineDeleted:
        if (e.Is(DeleteReason::kNetted)) {
          TracedLine l;
          l.id = e.id;
          const size_t concept_field = static_cast<size_t>(mlq.Find("CONCEPTO"));
          l.concept_code = e.fields[concept_field];
          TextAsRead(mlq.fields()[concept_field], &l.concept_code);
          (void)ParseReal(e.fields[static_cast<size_t>(mlq.Find("VALOR"))], &l.read);
          netted.push_back(std::move(l));
        }
        break;
      case ImageTag::kLineRescaled:
      case ImageTag::kNoveltyPurged:
      case ImageTag::kTotalsAdded:
        break;
      case ImageTag::kNoveltyAdded: {
        std::vector<TracedLine> lines;
        if (e.Is(NoveltyKind::kLine)) {
          TracedLine l;
          l.id = e.id;
          lines.push_back(std::move(l));
        } else {
          for (size_t k = 0; k < e.links.size(); ++k) {
            TracedLine l = netted[k];
            l.rounded = e.links[k].first;
            l.sign = e.links[k].second;
            lines.push_back(std::move(l));
          }
          netted.clear();
        }
        for (Wanted& w : *wanted) {
          if (w.out->run != 0 || w.consecutivo != e.consecutivo || w.hash != e.hash ||
              w.employee != employee) {
            continue;
          }
          if (e.Is(NoveltyKind::kLine)) {
            // A line's own novelty carries the line's concept and value.
            lines[0].concept_code = w.out->concept_code;
            lines[0].read = lines[0].rounded = w.out->value;
          }
          w.out->run = run;
          w.out->lines = lines;
          w.out->net = e.Is(NoveltyKind::kNet);
          break;
        }
        break;
      }
      default:
        break;
    }
  }
  return s;
}

}  // namespace

Status TraceNovelties(Session& session, const TraceRequest& req,
                      std::vector<TracedNovelty>* novelties) {
  Connection& db = session.connection();
  const Dialect& d = db.dialect();
  if (Status s = TakeJournal(db, JournalUse::kTools, {}); !s) return s;
  const RecordDesc& nvn = zorda::NvnRecord::Desc();
  std::string cols;
  for (const FieldInfo& f : nvn.fields()) cols += ", " + std::string(f.name);
  std::string sql = "SELECT ID" + cols + " FROM NVN WHERE ";
  std::vector<const std::string*> bound;
  if (req.id != 0) {
    sql += "ID = " + d.Placeholder(1);
  } else {
    const std::pair<const char*, const std::string*> conditions[] = {
        {"EMPLEADO", &req.employee}, {"TIPO_NOM", &req.type}, {"CLASE_NOM", &req.klass},
        {"ANO", &req.year},          {"MES", &req.month},     {"PERIODO", &req.period},
        {"ENVIO", &req.dispatch}};
    int n = 0;
    for (const auto& [column, value] : conditions) {
      if (value->empty() && std::string(column) == "ENVIO") continue;
      if (n > 0) sql += " AND ";
      sql += std::string(column) + " = " + d.Placeholder(++n);
      bound.push_back(value);
    }
  }
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare(sql + " ORDER BY CONSECUTIVO, ID", &st); !s) return s;
  if (req.id != 0) st->BindInt(1, req.id);
  for (size_t i = 0; i < bound.size(); ++i) st->BindText(static_cast<int>(i) + 1, *bound[i]);
  std::vector<Wanted> wanted;
  zorda::RunRow period;  // the payroll period of the first novelty
  bool period_known = false;
  novelties->clear();
  novelties->reserve(64);
  bool row = false;
  Status s;
  while ((s = st->Step(&row)) && row) {
    zorda::NvnRecord rec;
    bool held = true;
    for (size_t i = 0; i < nvn.size(); ++i) {
      const FieldRef f = nvn.At(&rec, i);
      held = held && StoreValue(f.info(), f.address(), ColumnValue(*st, static_cast<int>(i) + 1));
    }
    if (!held) continue;
    if (!period_known) {
      period_known = true;
      period.type = rec.TIPO_NOM.view();
      period.klass = rec.CLASE_NOM.view();
      period.year = rec.ANO.view();
      period.month = rec.MES.view();
      period.period = rec.PERIODO.view();
    }
    TracedNovelty t;
    t.id = st->ColumnInt(0);
    t.employee = std::string(rec.EMPLEADO.view());
    t.concept_code = std::string(rec.CONCEPTO.view());
    t.dispatch = std::string(rec.ENVIO.view());
    t.consecutivo = static_cast<int64_t>(rec.CONSECUTIVO);
    t.value = rec.VALOR;
    novelties->push_back(std::move(t));
    wanted.push_back(Wanted{novelties->back().id, novelties->back().employee,
                            novelties->back().consecutivo, HashText(RecordHash(nvn, &rec)),
                            nullptr});
  }
  if (!s) return s;
  st.reset();
  for (size_t i = 0; i < wanted.size(); ++i) wanted[i].out = &(*novelties)[i];
  if (wanted.empty()) return Status::Ok();
  // The runs that may have written them: of their payroll period and
  // dispatch, not undone, not forgotten, newest first (a later run of the
  // period purges what an earlier one wrote).
  std::vector<int64_t> runs;
  if (s = zorda::PeriodRuns(db, period, /*after=*/0, /*kept=*/true, /*newest_first=*/true, &runs);
      !s) {
    return s;
  }
  for (int64_t run : runs) {
    bool open = false;
    for (const Wanted& w : wanted) open = open || w.out->run == 0;
    if (!open) break;
    if (Status s = FindInRun(db, run, &wanted); !s) return s;
  }
  std::vector<TracedNovelty> traced;
  for (TracedNovelty& t : *novelties) {
    if (t.run != 0) traced.push_back(std::move(t));
  }
  novelties->swap(traced);
  return Status::Ok();
}

}  // namespace quirv::process
