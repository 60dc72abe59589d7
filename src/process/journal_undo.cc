// quirv undo: the state before a journaled run, put back.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/dictionary.h"
#include "data/journal_tables.h"
#include "data/records.h"
#include "platform/errors.h"
#include "platform/files/stored_value.h"
#include "platform/files/table_statements.h"
#include "platform/files/write_deferral.h"
#include "platform/values/date_time.h"
#include "platform/values/text.h"
#include "process/journal_access.h"
#include "process/journal_image.h"
#include "process/journal_reader.h"
#include "process/journal_tools.h"
#include "process/row_batch.h"

namespace quirv::process {
namespace {

// Obstacles named in the refusal; the rest are counted.
constexpr size_t kNamed = 20;
// Employees whose novelties one statement of the check reads.
constexpr size_t kEmployees = 100;

// The field texts of the row at the statement's columns from `first` on,
// read as the runtime's files read them; false when a column holds a value
// that its field cannot hold exactly.
template <class Record>
bool RowTexts(const ResultRow& st, int first, const RecordDesc& desc,
              std::vector<std::string>* texts) {
  Record r;
  for (size_t i = 0; i < desc.size(); ++i) {
    const FieldRef f = desc.At(&r, i);
    if (!StoreValue(f.info(), f.address(), ColumnValue(st, first + static_cast<int>(i)))) {
      return false;
    }
  }
  RecordTexts(desc, &r, texts);
  return true;
}

const std::string& Field(const RecordDesc& desc, const std::vector<std::string>& texts,
                         const char* name) {
  return texts[static_cast<size_t>(desc.Find(name))];
}

// A record of an image row as the check meets it, with the employee whose
// records it is among.
using Met = JournalRecord;

// A novelty that a run may have added: a row of NVN of the employee, the
// payroll period and the dispatch, whose fields the runtime's files can
// read, by the hash of its fields.
struct Candidate {
  int64_t id;
  std::string hash;
};

struct Undo {
  Connection& db;
  const Dialect& d;
  int64_t run;
  // The run's row in the journal.
  zorda::RunRow run_row;
  bool reopen = false;    // the request takes an approval back
  bool approved = false;  // the run is approved
  UndoOutcome& out;
  std::unique_ptr<JournalReader> journal;
  // Found in the check: the rows to delete.
  std::vector<int64_t> nvn_deletes;
  std::set<int64_t> nvn_delete_set;
  int64_t tev_delete = 0;
  // Purged novelties whose ID is taken now: fine only when undo deletes
  // that row.
  std::vector<std::pair<int64_t, std::string>> nvn_taken;
  std::unique_ptr<Statement> nvn_added;
  // What the check reads of one image row at a time, each kind in
  // statements of many rows: the IDs taken in MLQ and NVN among those of
  // its deleted lines and purged novelties, the rows of its rescaled
  // lines as they stand (nullopt: a value that its field cannot hold), and
  // the novelties that its employees may have been given, by employee and
  // CONSECUTIVO, newest first.
  std::set<int64_t> mlq_present, nvn_present;
  std::map<int64_t, std::optional<std::vector<std::string>>> rescaled_now;
  std::map<std::pair<std::string, double>, std::vector<Candidate>> added_now;
  std::vector<std::string> batch_employees;

  // The statements of the tables it reads and writes by ID.
  const TableStatements mlq_sql{zorda::MlqRecord::Desc(), "MLQ"};
  const TableStatements nvn_sql{zorda::NvnRecord::Desc(), "NVN"};
  const TableStatements tev_sql{zorda::TevRecord::Desc(), "TEV"};

  Undo(Connection& c, int64_t n, UndoOutcome& o) : db(c), d(c.dialect()), run(n), out(o) {}

  void Obstacle(std::string text) {
    if (out.obstacles.size() < kNamed) {
      out.obstacles.push_back(std::move(text));
    } else if (out.obstacles.size() == kNamed) {
      out.obstacles.push_back("and more");
    }
  }

  Status ReadRun() {
    bool found = false;
    if (Status s = zorda::FindRunRow(db, run, &run_row, &found); !s) return s;
    if (!found) {
      Obstacle("there is no run " + std::to_string(run) + " in the journal");
      return Status::Ok();
    }
    if (!run_row.undone_at.empty()) {
      Obstacle("run " + std::to_string(run) + " was undone already, by " + run_row.undone_by +
               " at " + run_row.undone_at);
    }
    if (!run_row.forgotten_at.empty()) {
      Obstacle("the journal of run " + std::to_string(run) + " was forgotten at " +
               run_row.forgotten_at + ": it can no longer be undone");
    }
    approved = !run_row.approved_at.empty();
    if (approved && !reopen) {
      Obstacle("run " + std::to_string(run) + " was approved by " + run_row.approved_by + " at " +
               run_row.approved_at + ": undo it with --reopen to take the approval back");
    }
    if (run_row.format < kOldestJournalFormat || run_row.format > kJournalFormat) {
      Obstacle("the journal of run " + std::to_string(run) + " is of format " +
               std::to_string(run_row.format) + ", which this version of Quirv (format " +
               std::to_string(kJournalFormat) + ") cannot read");
    }
    return Status::Ok();
  }

  Status LaterRuns() {
    std::vector<int64_t> later;
    if (Status s =
            zorda::PeriodRuns(db, run_row, run, /*kept=*/false, /*newest_first=*/false, &later);
        !s) {
      return s;
    }
    for (int64_t n : later) {
      Obstacle("run " + std::to_string(n) +
               " of the same payroll period came later and is not undone: undo it first");
    }
    return Status::Ok();
  }

  // The journal checked whole (journal_reader.h): what is wrong with it is
  // an obstacle.
  Status OpenJournal() {
    journal = std::make_unique<JournalReader>(db, run);
    std::string damage;
    if (Status s = journal->Open(&damage); !s) return s;
    if (!damage.empty()) Obstacle(journal->Refusal(damage));
    return Status::Ok();
  }

  // The IDs of `ids` that rows of the table hold, into *present.
  Status Present(const TableStatements& table, const std::vector<int64_t>& ids,
                 std::set<int64_t>* present) {
    present->clear();
    if (ids.empty()) return Status::Ok();
    RowBatch find(
        db, kBatchRows, /*pad=*/true,
        [&](size_t rows) { return table.RowsByIds(d, rows, /*id_only=*/true); },
        [&](const ResultRow& row) { present->insert(row.ColumnInt(0)); });
    for (int64_t id : ids) {
      find.Row().BindInt(0, id);
      if (Status s = find.Add(); !s) return s;
    }
    return find.Flush();
  }

  // The lines of `ids` as they stand, into rescaled_now.
  Status RescaledNow(const std::vector<int64_t>& ids) {
    rescaled_now.clear();
    if (ids.empty()) return Status::Ok();
    const RecordDesc& desc = zorda::MlqRecord::Desc();
    std::vector<std::string> have;
    RowBatch find(
        db, kBatchRows, /*pad=*/true, [&](size_t rows) { return mlq_sql.RowsByIds(d, rows); },
        [&](const ResultRow& row) {
          auto& now = rescaled_now[row.ColumnInt(0)];
          if (RowTexts<zorda::MlqRecord>(row, 1, desc, &have)) now = have;
        });
    for (int64_t id : ids) {
      find.Row().BindInt(0, id);
      if (Status s = find.Add(); !s) return s;
    }
    return find.Flush();
  }

  // The novelties of `employees` in the run's payroll period and dispatch,
  // into added_now, each as the statement of one novelty finds it
  // (EMPLEADO = code AND ..., with its CONSECUTIVO, newest first). The
  // employee is compared so and also by the key's expression, so that
  // the key's index serves the search whatever the planner knows of the
  // table. A statement reads the novelties of up to kEmployees employees,
  // no two of them the same under the text rule (the key's), so that a
  // row is the novelty of one of them at most: the first whose code it
  // equals.
  Status AddedNow(const std::vector<std::string>& employees) {
    added_now.clear();
    const RecordDesc& desc = zorda::NvnRecord::Desc();
    if (!nvn_added) {
      std::vector<int> period;
      for (const char* c : {"TIPO_NOM", "CLASE_NOM", "ANO", "MES", "PERIODO", "ENVIO"}) {
        period.push_back(desc.Find(c));
      }
      if (Status s = db.Prepare(nvn_sql.RowsOfValues(d, desc.Find("EMPLEADO"), kEmployees, period),
                                &nvn_added);
          !s) {
        return s;
      }
    }
    std::vector<const std::string*> batch;
    std::set<std::string_view> clipped;
    for (size_t next = 0; next <= employees.size(); ++next) {
      const bool end = next == employees.size();
      if (!end && batch.size() < kEmployees && clipped.insert(Clip(employees[next])).second) {
        batch.push_back(&employees[next]);
        continue;
      }
      if (Status s = ReadAdded(batch); !s) return s;
      batch.clear();
      clipped.clear();
      if (end) break;
      --next;  // the employee that did not fit starts the next statement
    }
    return Status::Ok();
  }

  Status ReadAdded(const std::vector<const std::string*>& batch) {
    if (batch.empty()) return Status::Ok();
    const RecordDesc& desc = zorda::NvnRecord::Desc();
    nvn_added->Reset();
    // The places after the last employee equal no code.
    for (size_t k = 0; k < kEmployees; ++k) {
      if (k < batch.size()) {
        nvn_added->BindText(static_cast<int>(k) + 1, *batch[k]);
      } else {
        nvn_added->BindNull(static_cast<int>(k) + 1);
      }
    }
    int p = static_cast<int>(kEmployees);
    for (const std::string* t : {&run_row.type, &run_row.klass, &run_row.year, &run_row.month,
                                 &run_row.period, &run_row.dispatch}) {
      nvn_added->BindText(++p, *t);
    }
    bool row = false;
    Status s;
    while ((s = nvn_added->Step(&row)) && row) {
      if (nvn_added->IsNull(0)) continue;
      const size_t k = static_cast<size_t>(nvn_added->ColumnInt(0));
      if (k >= batch.size()) continue;
      zorda::NvnRecord rec;
      bool held = true;
      for (size_t i = 0; i < desc.size() && held; ++i) {
        const FieldRef f = desc.At(&rec, i);
        held = StoreValue(f.info(), f.address(), ColumnValue(*nvn_added, static_cast<int>(i) + 2));
      }
      // A row that the files cannot read is never the novelty as added.
      if (!held) continue;
      added_now[{*batch[k], rec.CONSECUTIVO}].push_back(
          Candidate{nvn_added->ColumnInt(1), HashText(RecordHash(desc, &rec))});
    }
    nvn_added->Reset();
    return s;
  }

  // Reads, in statements of many rows, what the check of `met` asks of
  // the tables as they stand.
  Status LookUp(const std::vector<Met>& met) {
    std::vector<int64_t> deleted, purged, rescaled;
    std::vector<std::string> employees;
    std::set<std::string> seen;
    for (const Met& m : met) {
      switch (m.e.tag) {
        case ImageTag::kLineDeleted:
          deleted.push_back(m.e.id);
          break;
        case ImageTag::kNoveltyPurged:
          purged.push_back(m.e.id);
          break;
        case ImageTag::kLineRescaled:
          rescaled.push_back(m.e.id);
          break;
        case ImageTag::kNoveltyAdded:
          if (seen.insert(m.employee).second) employees.push_back(m.employee);
          break;
        default:
          break;
      }
    }
    if (Status s = Present(mlq_sql, deleted, &mlq_present); !s) return s;
    if (Status s = Present(nvn_sql, purged, &nvn_present); !s) return s;
    if (Status s = RescaledNow(rescaled); !s) return s;
    return AddedNow(employees);
  }

  void CheckRescaled(int64_t id, const std::vector<std::string>& before, double valor, double horas,
                     const std::string& employee) {
    const RecordDesc& desc = zorda::MlqRecord::Desc();
    // The row as the run left it, read as the files read it.
    std::vector<std::string> want = before;
    TextsAsRead(desc, &want);
    FieldTextOf(valor, &want[static_cast<size_t>(desc.Find("VALOR"))]);
    FieldTextOf(horas, &want[static_cast<size_t>(desc.Find("HORAS"))]);
    const auto now = rescaled_now.find(id);
    if (now == rescaled_now.end()) {
      Obstacle("line MLQ ID " + std::to_string(id) + " of employee " + employee +
               ", rescaled by the run, is gone");
    } else if (!now->second || *now->second != want) {
      Obstacle("line MLQ ID " + std::to_string(id) + " of employee " + employee +
               ", rescaled by the run, has changed since");
    }
  }

  static void FieldTextOf(double v, std::string* out) {
    zorda::MlqRecord r;
    r.VALOR = v;
    FieldText(zorda::MlqRecord::Desc(), &r,
              static_cast<size_t>(zorda::MlqRecord::Desc().Find("VALOR")), out);
  }

  // Finds the novelty that the run added for `employee` under number
  // `consecutivo`, as it wrote it (its fields' hash), to delete it: the
  // newest such row not already taken for another.
  void CheckAdded(const std::string& employee, int64_t consecutivo, const std::string& hash) {
    int64_t found = 0;
    const auto now = added_now.find({employee, static_cast<double>(consecutivo)});
    if (now != added_now.end()) {
      for (const Candidate& c : now->second) {
        if (nvn_delete_set.count(c.id) != 0) continue;
        if (c.hash == hash) {
          found = c.id;
          break;
        }
      }
    }
    if (found == 0) {
      Obstacle("novelty " + std::to_string(consecutivo) + " of employee " + employee +
               " (dispatch " + run_row.dispatch + "), written by the run, has changed or is gone");
      return;
    }
    nvn_deletes.push_back(found);
    nvn_delete_set.insert(found);
  }
  Status CheckTotals(const std::vector<std::string>& image) {
    const RecordDesc& desc = zorda::TevRecord::Desc();
    std::unique_ptr<Statement> st;
    std::vector<int> dispatch;
    for (const char* c : {"TIPO_NOM", "CLASE_NOM", "ANO", "MES", "PERIODO", "ENVIO"}) {
      dispatch.push_back(desc.Find(c));
    }
    if (Status s = db.Prepare(tev_sql.RowsEqualNewestFirst(d, dispatch), &st); !s) return s;
    int i = 1;
    for (const char* name : {"TIPO_NOM", "CLASE_NOM", "ANO", "MES", "PERIODO", "ENVIO"}) {
      st->BindText(i++, Field(desc, image, name));
    }
    bool row = false;
    Status s;
    std::vector<std::string> have;
    while ((s = st->Step(&row)) && row) {
      if (tev_delete != 0) continue;
      if (RowTexts<zorda::TevRecord>(*st, 1, desc, &have) && have == image) {
        tev_delete = st->ColumnInt(0);
      }
    }
    if (!s) return s;
    if (tev_delete == 0) {
      Obstacle("the dispatch totals record (TEV) of dispatch " + Field(desc, image, "ENVIO") +
               ", written by the run, has changed or is gone");
    }
    return Status::Ok();
  }

  // The check: every obstacle found, nothing changed. Each image row's
  // records are read first, then what they ask of the tables, in
  // statements of many rows; then they are judged in their order.
  Status Check() {
    std::vector<Met> met;
    std::string damage;
    for (bool found = true; found;) {
      // The records of one image row. The first record that does not
      // check ends the check: those of its row before it are judged, then
      // it is named.
      met.clear();
      do {
        Met m;
        if (Status st = journal->Next(&m, &found, &damage); !st) return st;
        if (found) met.push_back(std::move(m));
      } while (found && !journal->RowEnded());
      if (Status st = LookUp(met); !st) return st;
      for (const Met& m : met) {
        const ImageEntry& e = m.e;
        // A row whose write the database skipped was kept as it was: there
        // is nothing of it to put back.
        if (e.kept) continue;
        switch (e.tag) {
          case ImageTag::kLineDeleted:
            if (mlq_present.count(e.id) != 0) {
              Obstacle("line MLQ ID " + std::to_string(e.id) + " of employee " + m.employee +
                       ", deleted by the run, cannot be put back: its ID is taken");
            }
            out.lines_restored += 1;
            break;
          case ImageTag::kLineRescaled:
            CheckRescaled(e.id, e.fields, e.valor, e.horas, m.employee);
            out.lines_unscaled += 1;
            break;
          case ImageTag::kNoveltyPurged:
            if (nvn_present.count(e.id) != 0) nvn_taken.emplace_back(e.id, m.employee);
            out.novelties_restored += 1;
            break;
          case ImageTag::kNoveltyAdded:
            CheckAdded(m.employee, e.consecutivo, e.hash);
            out.novelties_deleted += 1;
            break;
          case ImageTag::kTotalsAdded:
            if (Status st = CheckTotals(e.fields); !st) return st;
            out.totals_deleted += 1;
            break;
          default:
            break;
        }
      }
      if (!damage.empty()) {
        Obstacle(journal->Refusal(damage));
        return Status::Ok();
      }
    }
    for (const auto& [taken_id, who] : nvn_taken) {
      if (nvn_delete_set.count(taken_id) != 0) continue;
      Obstacle("novelty NVN ID " + std::to_string(taken_id) + " of employee " + who +
               ", purged by the run, cannot be put back: its ID is taken");
    }
    return Status::Ok();
  }

  // Binds the row to put back into `batch` and adds it, each value as
  // the row stored it (a NULL as NULL, a blob as a blob).
  Status PutBack(RowBatch& batch, const std::string& table, const RecordDesc& desc, int64_t id,
                 const std::vector<std::string>& fields,
                 const std::vector<StoredValue::Kind>& kinds) {
    Parameters& p = batch.Row();
    p.BindInt(0, id);
    for (size_t i = 0; i < desc.size(); ++i) {
      if (!BindImageValue(p, 0, desc.fields()[i], fields[i], kinds[i])) {
        return Status::Error(kInvalidValue,
                             "the journal of run " + std::to_string(run) + " holds a value that " +
                                 table + "." + std::string(desc.fields()[i].name) + " of ID " +
                                 std::to_string(id) + " cannot take: '" + fields[i] + "'");
      }
    }
    return batch.Add();
  }

  // The undo itself, after a check that found no obstacle: the novelties
  // and the totals record that the run added deleted, then the rows of the
  // journal put back in its order, each kind of write in statements of
  // many rows.
  Status Apply() {
    const RecordDesc& mlq = zorda::MlqRecord::Desc();
    const RecordDesc& nvn = zorda::NvnRecord::Desc();
    // Each kind of write in statements of as many rows as the table's
    // catalog allows (write_deferral.h: where anything of the site's own
    // could refuse that kind of write or see its order, one row to a
    // statement, each in the journal's order).
    DeferredWrites mlq_writes, nvn_writes;
    if (Status s = DeferrableWrites(db, "MLQ", mlq, &mlq_writes); !s) return s;
    if (Status s = DeferrableWrites(db, "NVN", nvn, &nvn_writes); !s) return s;
    const WriteBatches mlq_batches = BatchSizes(mlq_writes, mlq);
    const WriteBatches nvn_batches = BatchSizes(nvn_writes, nvn);
    RowBatch del_nvn(db, nvn_batches.deletes, /*pad=*/true,
                     [&](size_t rows) { return nvn_sql.DeleteByIds(d, rows); });
    for (int64_t id : nvn_deletes) {
      del_nvn.Row().BindInt(0, id);
      if (Status s = del_nvn.Add(); !s) return s;
    }
    if (Status s = del_nvn.Flush(); !s) return s;
    if (tev_delete != 0) {
      RowBatch del_tev(db, 1, /*pad=*/true,
                       [&](size_t rows) { return tev_sql.DeleteByIds(d, rows); });
      del_tev.Row().BindInt(0, tev_delete);
      if (Status s = del_tev.Add(); !s) return s;
    }
    RowBatch ins_mlq(db, mlq_batches.adds, /*pad=*/false,
                     [&](size_t rows) { return mlq_sql.InsertRows(d, rows); });
    RowBatch ins_nvn(db, nvn_batches.adds, /*pad=*/false,
                     [&](size_t rows) { return nvn_sql.InsertRows(d, rows); });
    // A rescaled line's value and hours put back: each row its ID, its
    // value, its hours.
    const std::vector<int> unscaled = {mlq.Find("VALOR"), mlq.Find("HORAS")};
    RowBatch upd_mlq(db, mlq_batches.rewrites, /*pad=*/true,
                     [&](size_t rows) { return mlq_sql.UpdateByIds(d, unscaled, rows); });
    // A whole line put back: its ID, then every field.
    std::vector<int> every(mlq.size());
    for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<int>(i);
    RowBatch put_mlq(db, 1, /*pad=*/true, [&](size_t) { return mlq_sql.UpdateByIds(d, every, 1); });
    const FieldInfo& valor = mlq.fields()[static_cast<size_t>(mlq.Find("VALOR"))];
    const FieldInfo& horas = mlq.fields()[static_cast<size_t>(mlq.Find("HORAS"))];
    journal->Rewind();
    Met m;
    bool found = false;
    Status read;
    while ((read = journal->Next(&m, &found)) && found) {
      const ImageEntry& e = m.e;
      if (e.kept) continue;
      switch (e.tag) {
        case ImageTag::kEmployee:
        case ImageTag::kNoveltyAdded:
        case ImageTag::kTotalsAdded:
          break;
        case ImageTag::kLineDeleted:
          if (Status s = PutBack(ins_mlq, "MLQ", mlq, e.id, e.fields, e.kinds); !s) return s;
          break;
        case ImageTag::kLineRescaled: {
          // A line with a text stored longer than its field: the run's
          // rewrite wrote the text as the field holds it, so the whole
          // line is put back as it was.
          if (!ReadAsTheyAre(mlq, e.fields)) {
            if (Status s = PutBack(put_mlq, "MLQ", mlq, e.id, e.fields, e.kinds); !s) return s;
            break;
          }
          Parameters& p = upd_mlq.Row();
          p.BindInt(0, e.id);
          const size_t v = static_cast<size_t>(mlq.Find("VALOR"));
          const size_t h = static_cast<size_t>(mlq.Find("HORAS"));
          if (!BindImageValue(p, 0, valor, e.fields[v], e.kinds[v]) ||
              !BindImageValue(p, 0, horas, e.fields[h], e.kinds[h])) {
            return Status::Error(kInvalidValue, "the journal of run " + std::to_string(run) +
                                                    " holds a value or hours of MLQ ID " +
                                                    std::to_string(e.id) + " that is no real");
          }
          if (Status s = upd_mlq.Add(); !s) return s;
          break;
        }
        case ImageTag::kNoveltyPurged:
          if (Status s = PutBack(ins_nvn, "NVN", nvn, e.id, e.fields, e.kinds); !s) return s;
          break;
        default:
          return Status::Error(kInvalidValue,
                               journal->Refusal("a record of a kind this version does not know"));
      }
    }
    if (!read) return read;
    for (RowBatch* batch : {&ins_mlq, &upd_mlq, &ins_nvn}) {
      if (Status s = batch->Flush(); !s) return s;
    }
    return Status::Ok();
  }
};

std::string Now() { return Today().iso() + " " + ClockTime().text(); }

}  // namespace

UndoOutcome UndoRun(Session& session, const UndoRequest& request) {
  UndoOutcome out;
  Connection& db = session.connection();
  if (Status s = session.Begin(); !s) {
    out.status =
        Status::Error(s.code(), "cannot take the payroll tables for writing: " + s.message());
    return out;
  }
  auto fail = [&](Status s) {
    (void)session.Rollback();
    out.status = std::move(s);
    return out;
  };
  // Every table the undo writes, and the images it reads, taken before
  // anything is read: a lock that another session holds is named, with
  // nothing changed, rather than met in the middle of the undo.
  if (Status s = TakeJournal(
          db, JournalUse::kTools,
          {{"NVN"}, {"MLQ"}, {"TEV"}, {zorda::kRunTable}, {zorda::kRunImageTable, /*write=*/false}},
          [](const char* table, const Status& refused) {
            return Status::Error(refused.code(), "cannot take " + std::string(table) +
                                                     " for the undo: " + refused.message() +
                                                     "; nothing was changed");
          });
      !s) {
    return fail(s);
  }
  Undo undo(db, request.run, out);
  undo.reopen = request.reopen;
  if (Status s = undo.ReadRun(); !s) return fail(s);
  if (out.obstacles.empty()) {
    if (Status s = undo.LaterRuns(); !s) return fail(s);
  }
  if (out.obstacles.empty()) {
    if (Status s = undo.OpenJournal(); !s) return fail(s);
  }
  if (out.obstacles.empty()) {
    if (Status s = undo.Check(); !s) return fail(s);
  }
  if (!out.obstacles.empty()) {
    return fail(
        Status::Error(kInvalidValue, "run " + std::to_string(request.run) + " cannot be undone"));
  }
  if (request.dry_run) {
    (void)session.Rollback();
    return out;
  }
  if (Status s = undo.Apply(); !s) return fail(s);
  if (Status s = zorda::MarkRunUndone(db, request.run, request.user, Now(), undo.approved); !s) {
    return fail(s);
  }
  if (Status s = session.Commit(); !s) {
    return fail(Status::Error(
        s.code(), "the undo could not be committed, nothing was changed: " + s.message()));
  }
  return out;
}

}  // namespace quirv::process
