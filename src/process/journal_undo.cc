// quirv undo: the state before a journaled run, put back.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/journal_tables.h"
#include "data/records.h"
#include "platform/errors.h"
#include "platform/files/stored_value.h"
#include "platform/values/date_time.h"
#include "process/journal_image.h"
#include "process/journal_tools.h"

namespace quirv::process {
namespace {

// Obstacles named in the refusal; the rest are counted.
constexpr size_t kNamed = 20;

std::string Columns(const RecordDesc& desc) {
  std::string s;
  for (const FieldInfo& f : desc.fields()) {
    if (!s.empty()) s += ", ";
    s += f.name;
  }
  return s;
}

std::string Placeholders(const Dialect& d, int first, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i > 0) s += ", ";
    s += d.Placeholder(first + i);
  }
  return s;
}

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

struct Undo {
  Connection& db;
  const Dialect& d;
  int64_t run;
  std::string type, klass, year, month, period, dispatch;
  UndoOutcome& out;
  std::vector<int64_t> seqs;
  // Found in the check: the rows to delete.
  std::vector<int64_t> nvn_deletes;
  std::set<int64_t> nvn_delete_set;
  int64_t tev_delete = 0;
  // Purged novelties whose ID is taken now: fine only when undo deletes
  // that row.
  std::vector<std::pair<int64_t, std::string>> nvn_taken;
  std::unique_ptr<Statement> mlq_by_id, nvn_by_id, nvn_added, tev_added, image;

  Undo(Connection& c, int64_t n, UndoOutcome& o) : db(c), d(c.dialect()), run(n), out(o) {}

  void Obstacle(std::string text) {
    if (out.obstacles.size() < kNamed) {
      out.obstacles.push_back(std::move(text));
    } else if (out.obstacles.size() == kNamed) {
      out.obstacles.push_back("and more");
    }
  }

  Status ReadRun() {
    std::unique_ptr<Statement> st;
    if (Status s =
            db.Prepare("SELECT FORMAT, TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, UNDONE_BY, "
                       "UNDONE_AT, FORGOTTEN_AT FROM " +
                           std::string(zorda::kRunTable) + " WHERE ID = " + d.Placeholder(1),
                       &st);
        !s) {
      return s;
    }
    st->BindInt(1, run);
    bool row = false;
    if (Status s = st->Step(&row); !s) return s;
    if (!row) {
      Obstacle("there is no run " + std::to_string(run) + " in the journal");
      return Status::Ok();
    }
    const int64_t format = st->ColumnInt(0);
    type = std::string(st->ColumnText(1));
    klass = std::string(st->ColumnText(2));
    year = std::string(st->ColumnText(3));
    month = std::string(st->ColumnText(4));
    period = std::string(st->ColumnText(5));
    dispatch = std::string(st->ColumnText(6));
    if (!st->ColumnText(8).empty()) {
      Obstacle("run " + std::to_string(run) + " was undone already, by " +
               std::string(st->ColumnText(7)) + " at " + std::string(st->ColumnText(8)));
    }
    if (!st->ColumnText(9).empty()) {
      Obstacle("the journal of run " + std::to_string(run) + " was forgotten at " +
               std::string(st->ColumnText(9)) + ": it can no longer be undone");
    }
    if (format != kJournalFormat) {
      Obstacle("the journal of run " + std::to_string(run) + " is of format " +
               std::to_string(format) + ", which this version of Quirv (format " +
               std::to_string(kJournalFormat) + ") cannot read");
    }
    return Status::Ok();
  }

  Status LaterRuns() {
    std::unique_ptr<Statement> st;
    if (Status s = db.Prepare(
            "SELECT ID FROM " + std::string(zorda::kRunTable) + " WHERE ID > " + d.Placeholder(1) +
                " AND TIPO_NOM = " + d.Placeholder(2) + " AND CLASE_NOM = " + d.Placeholder(3) +
                " AND ANO = " + d.Placeholder(4) + " AND MES = " + d.Placeholder(5) +
                " AND PERIODO = " + d.Placeholder(6) + " AND UNDONE_AT = '' ORDER BY ID",
            &st);
        !s) {
      return s;
    }
    st->BindInt(1, run);
    int i = 2;
    for (const std::string* t : {&type, &klass, &year, &month, &period}) st->BindText(i++, *t);
    bool row = false;
    Status s;
    while ((s = st->Step(&row)) && row) {
      Obstacle("run " + std::to_string(st->ColumnInt(0)) +
               " of the same payroll period came later and is not undone: undo it first");
    }
    return s;
  }

  Status ImageRows() {
    std::unique_ptr<Statement> st;
    if (Status s = db.Prepare("SELECT SEQ FROM " + std::string(zorda::kRunImageTable) +
                                  " WHERE RUN = " + d.Placeholder(1) + " ORDER BY SEQ",
                              &st);
        !s) {
      return s;
    }
    st->BindInt(1, run);
    bool row = false;
    Status s;
    while ((s = st->Step(&row)) && row) seqs.push_back(st->ColumnInt(0));
    return s;
  }

  // Reads image row `seq` into *text.
  Status ReadImage(int64_t seq, std::string* text) {
    if (!image) {
      if (Status s =
              db.Prepare("SELECT IMAGE FROM " + std::string(zorda::kRunImageTable) +
                             " WHERE RUN = " + d.Placeholder(1) + " AND SEQ = " + d.Placeholder(2),
                         &image);
          !s) {
        return s;
      }
    }
    image->Reset();
    image->BindInt(1, run);
    image->BindInt(2, seq);
    bool row = false;
    if (Status s = image->Step(&row); !s) return s;
    if (!row) return Gone(seq);
    text->assign(image->ColumnText(0));
    image->Reset();
    return Status::Ok();
  }

  // An image row listed in this transaction that is no longer there.
  Status Gone(int64_t seq) {
    return Status::Error(kInvalidValue, "the journal of run " + std::to_string(run) +
                                            " cannot be read (" + zorda::kRunImageTable + " row " +
                                            std::to_string(seq) + " is gone)");
  }

  Status Unreadable(int64_t seq, const ImageReader& r) {
    return Status::Error(kInvalidValue, "the journal of run " + std::to_string(run) +
                                            " cannot be read (" + zorda::kRunImageTable + " row " +
                                            std::to_string(seq) + ": " + r.error() + ")");
  }

  // Whether a row with ID `id` is in `table`.
  Status Taken(std::unique_ptr<Statement>& st, const std::string& table, int64_t id, bool* taken) {
    if (!st) {
      if (Status s = db.Prepare("SELECT ID FROM " + table + " WHERE ID = " + d.Placeholder(1), &st);
          !s) {
        return s;
      }
    }
    st->Reset();
    st->BindInt(1, id);
    bool row = false;
    if (Status s = st->Step(&row); !s) return s;
    *taken = row;
    st->Reset();
    return Status::Ok();
  }

  Status CheckRescaled(int64_t id, const std::vector<std::string>& before, double valor,
                       double horas, const std::string& employee) {
    const RecordDesc& desc = zorda::MlqRecord::Desc();
    if (!mlq_full) {
      if (Status s =
              db.Prepare("SELECT ID, " + Columns(desc) + " FROM MLQ WHERE ID = " + d.Placeholder(1),
                         &mlq_full);
          !s) {
        return s;
      }
    }
    mlq_full->Reset();
    mlq_full->BindInt(1, id);
    bool row = false;
    if (Status s = mlq_full->Step(&row); !s) return s;
    std::vector<std::string> want = before, have;
    FieldTextOf(valor, &want[static_cast<size_t>(desc.Find("VALOR"))]);
    FieldTextOf(horas, &want[static_cast<size_t>(desc.Find("HORAS"))]);
    if (!row) {
      Obstacle("line MLQ ID " + std::to_string(id) + " of employee " + employee +
               ", rescaled by the run, is gone");
    } else if (!RowTexts<zorda::MlqRecord>(*mlq_full, 1, desc, &have) || have != want) {
      Obstacle("line MLQ ID " + std::to_string(id) + " of employee " + employee +
               ", rescaled by the run, has changed since");
    }
    mlq_full->Reset();
    return Status::Ok();
  }

  static void FieldTextOf(double v, std::string* out) {
    zorda::MlqRecord r;
    r.VALOR = v;
    FieldText(zorda::MlqRecord::Desc(), &r,
              static_cast<size_t>(zorda::MlqRecord::Desc().Find("VALOR")), out);
  }

  // Finds the novelty that the run added for `employee` under number
  // `consecutivo`, as it wrote it (its fields' hash), to delete it.
  Status CheckAdded(const std::string& employee, int64_t consecutivo, const std::string& hash) {
    const RecordDesc& desc = zorda::NvnRecord::Desc();
    if (!nvn_added) {
      if (Status s = db.Prepare(
              "SELECT ID, " + Columns(desc) + " FROM NVN WHERE EMPLEADO = " + d.Placeholder(1) +
                  " AND TIPO_NOM = " + d.Placeholder(2) + " AND CLASE_NOM = " + d.Placeholder(3) +
                  " AND ANO = " + d.Placeholder(4) + " AND MES = " + d.Placeholder(5) +
                  " AND PERIODO = " + d.Placeholder(6) + " AND ENVIO = " + d.Placeholder(7) +
                  " AND CONSECUTIVO = " + d.Placeholder(8) + " ORDER BY ID DESC",
              &nvn_added);
          !s) {
        return s;
      }
    }
    nvn_added->Reset();
    int i = 1;
    for (const std::string* t : std::initializer_list<const std::string*>{
             &employee, &type, &klass, &year, &month, &period, &dispatch}) {
      nvn_added->BindText(i++, *t);
    }
    nvn_added->BindReal(8, static_cast<double>(consecutivo));
    bool row = false;
    Status s;
    int64_t found = 0;
    while ((s = nvn_added->Step(&row)) && row) {
      const int64_t id = nvn_added->ColumnInt(0);
      if (found != 0 || nvn_delete_set.count(id) != 0) continue;
      zorda::NvnRecord rec;
      bool held = true;
      for (size_t k = 0; k < desc.size() && held; ++k) {
        const FieldRef f = desc.At(&rec, k);
        held = StoreValue(f.info(), f.address(), ColumnValue(*nvn_added, static_cast<int>(k) + 1));
      }
      if (held && HashText(RecordHash(desc, &rec)) == hash) found = id;
    }
    nvn_added->Reset();
    if (!s) return s;
    if (found == 0) {
      Obstacle("novelty " + std::to_string(consecutivo) + " of employee " + employee +
               " (dispatch " + dispatch + "), written by the run, has changed or is gone");
      return Status::Ok();
    }
    nvn_deletes.push_back(found);
    nvn_delete_set.insert(found);
    return Status::Ok();
  }

  Status CheckTotals(const std::vector<std::string>& image) {
    const RecordDesc& desc = zorda::TevRecord::Desc();
    std::unique_ptr<Statement> st;
    if (Status s = db.Prepare(
            "SELECT ID, " + Columns(desc) + " FROM TEV WHERE TIPO_NOM = " + d.Placeholder(1) +
                " AND CLASE_NOM = " + d.Placeholder(2) + " AND ANO = " + d.Placeholder(3) +
                " AND MES = " + d.Placeholder(4) + " AND PERIODO = " + d.Placeholder(5) +
                " AND ENVIO = " + d.Placeholder(6) + " ORDER BY ID DESC",
            &st);
        !s) {
      return s;
    }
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

  // The check: every obstacle found, nothing changed.
  Status Check() {
    std::string text, employee;
    ImageEntry e;
    for (int64_t seq : seqs) {
      if (Status st = ReadImage(seq, &text); !st) return st;
      ImageReader r(text);
      while (!r.AtEnd()) {
        if (!r.Next(&e)) return Unreadable(seq, r);
        switch (e.tag) {
          case 'E':
            employee = e.text;
            break;
          case 'D': {
            bool taken = false;
            if (Status st = Taken(mlq_by_id, "MLQ", e.id, &taken); !st) return st;
            if (taken) {
              Obstacle("line MLQ ID " + std::to_string(e.id) + " of employee " + employee +
                       ", deleted by the run, cannot be put back: its ID is taken");
            }
            out.lines_restored += 1;
            break;
          }
          case 'R':
            if (Status st = CheckRescaled(e.id, e.fields, e.valor, e.horas, employee); !st) {
              return st;
            }
            out.lines_unscaled += 1;
            break;
          case 'P': {
            bool taken = false;
            if (Status st = Taken(nvn_by_id, "NVN", e.id, &taken); !st) return st;
            if (taken) nvn_taken.emplace_back(e.id, employee);
            out.novelties_restored += 1;
            break;
          }
          case 'A':
            if (Status st = CheckAdded(employee, e.consecutivo, e.hash); !st) return st;
            out.novelties_deleted += 1;
            break;
          case 'T':
            if (Status st = CheckTotals(e.fields); !st) return st;
            out.totals_deleted += 1;
            break;
          default:
            return Status::Error(kInvalidValue, "the journal of run " + std::to_string(run) +
                                                    " holds a record that this version cannot "
                                                    "read ('" +
                                                    std::string(1, e.tag) + "')");
        }
      }
    }
    for (const auto& [taken_id, who] : nvn_taken) {
      if (nvn_delete_set.count(taken_id) != 0) continue;
      Obstacle("novelty NVN ID " + std::to_string(taken_id) + " of employee " + who +
               ", purged by the run, cannot be put back: its ID is taken");
    }
    return Status::Ok();
  }

  Status Insert(std::unique_ptr<Statement>& st, const std::string& table, const RecordDesc& desc,
                int64_t id, const std::vector<std::string>& fields) {
    if (!st) {
      if (Status s = db.Prepare("INSERT INTO " + table + " (ID, " + Columns(desc) + ") VALUES (" +
                                    Placeholders(d, 1, static_cast<int>(desc.size()) + 1) + ")",
                                &st);
          !s) {
        return s;
      }
    }
    st->Reset();
    st->BindInt(1, id);
    for (size_t i = 0; i < desc.size(); ++i) {
      if (!BindFieldText(*st, static_cast<int>(i) + 2, desc.fields()[i], fields[i])) {
        return Status::Error(kInvalidValue,
                             "the journal of run " + std::to_string(run) + " holds a value that " +
                                 table + "." + std::string(desc.fields()[i].name) + " of ID " +
                                 std::to_string(id) + " cannot take: '" + fields[i] + "'");
      }
    }
    bool row = false;
    if (Status s = st->Step(&row); !s) return s;
    st->Reset();
    return Status::Ok();
  }

  Status DeleteById(std::unique_ptr<Statement>& st, const std::string& table, int64_t id) {
    if (!st) {
      if (Status s = db.Prepare("DELETE FROM " + table + " WHERE ID = " + d.Placeholder(1), &st);
          !s) {
        return s;
      }
    }
    st->Reset();
    st->BindInt(1, id);
    bool row = false;
    if (Status s = st->Step(&row); !s) return s;
    st->Reset();
    return Status::Ok();
  }

  // The undo itself, after a check that found no obstacle.
  Status Apply() {
    std::unique_ptr<Statement> del_nvn, del_tev, ins_mlq, ins_nvn, upd_mlq;
    for (int64_t id : nvn_deletes) {
      if (Status st = DeleteById(del_nvn, "NVN", id); !st) return st;
    }
    if (tev_delete != 0) {
      if (Status st = DeleteById(del_tev, "TEV", tev_delete); !st) return st;
    }
    const RecordDesc& mlq = zorda::MlqRecord::Desc();
    const FieldInfo& valor = mlq.fields()[static_cast<size_t>(mlq.Find("VALOR"))];
    const FieldInfo& horas = mlq.fields()[static_cast<size_t>(mlq.Find("HORAS"))];
    std::string text;
    ImageEntry e;
    for (int64_t seq : seqs) {
      if (Status st = ReadImage(seq, &text); !st) return st;
      ImageReader r(text);
      while (!r.AtEnd()) {
        if (!r.Next(&e)) return Unreadable(seq, r);
        switch (e.tag) {
          case 'E':
          case 'A':
          case 'T':
            break;
          case 'D':
            if (Status st = Insert(ins_mlq, "MLQ", mlq, e.id, e.fields); !st) return st;
            break;
          case 'R': {
            if (!upd_mlq) {
              if (Status s = db.Prepare("UPDATE MLQ SET VALOR = " + d.Placeholder(1) +
                                            ", HORAS = " + d.Placeholder(2) +
                                            " WHERE ID = " + d.Placeholder(3),
                                        &upd_mlq);
                  !s) {
                return s;
              }
            }
            upd_mlq->Reset();
            if (!BindFieldText(*upd_mlq, 1, valor,
                               e.fields[static_cast<size_t>(mlq.Find("VALOR"))]) ||
                !BindFieldText(*upd_mlq, 2, horas,
                               e.fields[static_cast<size_t>(mlq.Find("HORAS"))])) {
              return Status::Error(kInvalidValue, "the journal of run " + std::to_string(run) +
                                                      " holds a value or hours of MLQ ID " +
                                                      std::to_string(e.id) + " that is no real");
            }
            upd_mlq->BindInt(3, e.id);
            bool row = false;
            if (Status s = upd_mlq->Step(&row); !s) return s;
            upd_mlq->Reset();
            break;
          }
          case 'P':
            if (Status st = Insert(ins_nvn, "NVN", zorda::NvnRecord::Desc(), e.id, e.fields); !st) {
              return st;
            }
            break;
          default:
            return Unreadable(seq, r);
        }
      }
    }
    return Status::Ok();
  }

  std::unique_ptr<Statement> mlq_full;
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
  bool present = false;
  if (Status s = zorda::JournalTablesPresent(db, &present); !s) return fail(s);
  if (!present) {
    return fail(Status::Error(kFileNotFound, std::string("the database has no run journal (") +
                                                 zorda::kRunTable + "): run quirv init to add it"));
  }
  if (Status s = db.LockTable("NVN"); !s) return fail(s);
  Undo undo(db, request.run, out);
  if (Status s = undo.ReadRun(); !s) return fail(s);
  if (out.obstacles.empty()) {
    if (Status s = undo.LaterRuns(); !s) return fail(s);
  }
  if (out.obstacles.empty()) {
    if (Status s = undo.ImageRows(); !s) return fail(s);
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
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare("UPDATE " + std::string(zorda::kRunTable) +
                                " SET UNDONE_BY = " + db.dialect().Placeholder(1) +
                                ", UNDONE_AT = " + db.dialect().Placeholder(2) +
                                " WHERE ID = " + db.dialect().Placeholder(3),
                            &st);
      !s) {
    return fail(s);
  }
  st->BindText(1, request.user);
  st->BindText(2, Now());
  st->BindInt(3, request.run);
  bool row = false;
  if (Status s = st->Step(&row); !s) return fail(s);
  st.reset();
  if (Status s = session.Commit(); !s) {
    return fail(Status::Error(
        s.code(), "the undo could not be committed, nothing was changed: " + s.message()));
  }
  return out;
}

}  // namespace quirv::process
