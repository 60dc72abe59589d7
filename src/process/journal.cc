#include "process/journal.h"

#include <memory>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/globals.h"
#include "data/journal_tables.h"
#include "platform/errors.h"
#include "platform/os.h"
#include "platform/values/date_time.h"
#include "platform/values/text.h"
#include "process/journal_events.h"
#include "process/journal_image.h"
#include "process/journal_packer.h"
#include "process/run_counts.h"
#include "process/run_vacations.h"

namespace quirv::process::journal {
namespace {

struct State {
  bool active = false;
  Connection* db = nullptr;
  const RunRequest* request = nullptr;
  int64_t run = 0;
  int64_t seq = 0;
  int64_t bytes = 0;
  int64_t rerun_of = 0;
  bool any = false;
  bool distribution = false;
  std::string started;
  Status failed;
  // Packs the images beside the run; the rows it has packed wait in
  // `rows` to be written.
  ImagePacker packer;
  std::vector<PackedRow> rows;
  std::string employee;
  bool in_employee = false;
  std::unique_ptr<Statement> insert;
  std::unique_ptr<BulkStatement> bulk;
};
// Never destroyed: a program that ends in the middle of a run (a halt
// ends it at once) must not wait for the packing thread, which on some
// systems is gone before static objects are destroyed, and a run that ends
// so journals nothing.
State& g = *new State();

std::string Now() { return Today().iso() + " " + ClockTime().text(); }

// Writes one image row. Where the driver sends rows in batches
// (PostgreSQL) the row goes out without waiting for the server, as the
// run's own adds do: the run goes on while the server stores it, and a
// failure is reported by the run's next statement or its commit, which
// then keeps nothing.
void WriteRow(const PackedRow& row) {
  if (!g.failed) return;
  if (!g.insert && !g.bulk) {
    static const std::vector<FieldInfo> columns = {
        {"RUN", FieldType::kLong, 4, nullptr, nullptr, nullptr},
        {"SEQ", FieldType::kLong, 4, nullptr, nullptr, nullptr},
        {"IMAGE", FieldType::kCText, 2, nullptr, nullptr, nullptr},
        {"SHA256", FieldType::kCText, 65, nullptr, nullptr, nullptr}};
    // No batch statement (the dialect sends each add at once): one insert.
    Status s = g.db->PrepareBulk(Connection::BulkKind::kAdd, zorda::kRunImageTable, columns, "ID",
                                 &g.bulk);
    if (s && !g.bulk) {
      const Dialect& d = g.db->dialect();
      s = g.db->Prepare("INSERT INTO " + std::string(zorda::kRunImageTable) +
                            " (RUN, SEQ, IMAGE, SHA256) VALUES (" + d.Placeholder(1) + ", " +
                            d.Placeholder(2) + ", " + d.Placeholder(3) + ", " + d.Placeholder(4) +
                            ")",
                        &g.insert);
    }
    if (!s) {
      g.failed = s;
      return;
    }
  }
  if (g.bulk) {
    g.bulk->BindInt(1, g.run);
    g.bulk->BindInt(2, ++g.seq);
    g.bulk->BindText(3, row.image);
    g.bulk->BindText(4, row.checksum);
    g.bulk->AppendRow();
    if (Status s = g.bulk->SendLater(); !s) {
      g.failed = s;
      return;
    }
  } else {
    g.insert->Reset();
    g.insert->BindInt(1, g.run);
    g.insert->BindInt(2, ++g.seq);
    g.insert->BindTextInPlace(3, row.image);
    g.insert->BindTextInPlace(4, row.checksum);
    bool stepped = false;
    if (Status s = g.insert->Step(&stepped); !s) {
      g.failed = s;
      return;
    }
    g.insert->Reset();
  }
  g.bytes += static_cast<int64_t>(row.image.size());
}

// Writes the rows that the packer has finished; `last`: every row, once
// it has packed everything noted.
void WriteRows(bool last) {
  g.packer.TakeRows(&g.rows, last);
  for (const PackedRow& row : g.rows) WriteRow(row);
  g.rows.clear();
}

// The records that follow are the current employee's.
void Employee() {
  g.any = true;
  const std::string_view code = ::EMP.RECORD.EMPLEADO.view();
  if (g.in_employee && code == g.employee) return;
  WriteRows(false);
  g.employee.assign(code);
  g.in_employee = true;
  g.packer.Employee(code);
}

}  // namespace

Status Begin(Session& session, const RunRequest& request, int64_t rerun_of) {
  Abandon();
  if (!request.journal || (request.dry_run && !request.preview)) return Status::Ok();
  Connection& db = session.connection();
  bool present = false;
  if (Status s = zorda::JournalTablesPresent(db, &present); !s) return s;
  if (!present) {
    return Status::Error(kFileNotFound, std::string("the database lacks the run journal (") +
                                            zorda::kRunTable + ", " + zorda::kRunImageTable +
                                            "): run quirv init to add it, or run with "
                                            "--no-journal");
  }
  // A journal made before the run's events were kept: the run would keep
  // less than it says.
  if (Status s = zorda::EventTablePresent(db, &present); !s) return s;
  if (!present) {
    return Status::Error(kFileNotFound, std::string("the database's run journal lacks ") +
                                            zorda::kRunEventTable +
                                            ", where a run keeps its messages, answers and "
                                            "exceptions: run quirv init to add it, or run with "
                                            "--no-journal");
  }
  // A journal of an earlier version lacks columns that this one writes:
  // refused before the run changes anything.
  std::vector<std::string> missing;
  if (Status s = zorda::MissingJournalColumns(db, &missing); !s) return s;
  if (!missing.empty()) {
    std::string list;
    for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
    return Status::Error(kFileNotFound, "the run journal lacks the columns " + list +
                                            " of this version: run quirv init to add them, or "
                                            "run with --no-journal");
  }
  // The journal's tables are taken with the payroll's, before the run
  // writes anything: a lock that another session holds on them ends the
  // run here, named, rather than at the journal's first write.
  for (const char* table : {zorda::kRunTable, zorda::kRunImageTable, zorda::kRunEventTable}) {
    if (Status s = db.LockTable(table); !s) return s;
  }
  // Runs and undos hold the write lock on NVN while they number: the
  // number is the next one of the journal, which never forgets a run's
  // record.
  std::unique_ptr<Statement> st;
  bool row = false;
  Status s = db.Prepare("SELECT MAX(ID) FROM " + std::string(zorda::kRunTable), &st);
  if (s) s = st->Step(&row);
  if (!s) return s;
  if (!row) return Status::Error(kDriverError, "the run journal's highest number was not read");
  g.run = (st->IsNull(0) ? 0 : st->ColumnInt(0)) + 1;
  st.reset();
  g.db = &db;
  g.request = &request;
  g.rerun_of = rerun_of;
  g.started = Now();
  g.packer.Start(&::MLQ.desc(), &::NVN.desc(), &::TEV.desc(), g.run);
  g.active = true;
  return Status::Ok();
}

void Abandon() {
  g.active = false;
  g.packer.Stop();
  g.rows.clear();
  g.insert.reset();
  g.bulk.reset();
  g.db = nullptr;
  g.request = nullptr;
  g.run = g.seq = g.bytes = g.rerun_of = 0;
  g.any = g.distribution = g.in_employee = false;
  g.failed = Status::Ok();
  g.employee.clear();
}

Status Finish(int64_t* run) {
  *run = 0;
  if (!g.active) return Status::Ok();
  if (!g.any) {
    Abandon();
    return Status::Ok();
  }
  WriteRows(/*last=*/true);
  if (!g.failed) {
    const Status failed = Status::Error(
        g.failed.code(), "the run journal could not be written: " + g.failed.message());
    Abandon();
    return failed;
  }
  if (Status events =
          WriteRunEvents(*g.db, g.run, LastRunPrompts(), LastRunExceptions(), LastRunVacations());
      !events) {
    Abandon();
    return Status::Error(events.code(),
                         "the run journal could not be written: " + events.message());
  }
  const auto& columns = zorda::RunColumns();
  const Dialect& d = g.db->dialect();
  std::string names = "ID", values = d.Placeholder(1);
  for (size_t i = 0; i < columns.size(); ++i) {
    names += std::string(", ") + columns[i].name;
    values += ", " + d.Placeholder(static_cast<int>(i) + 2);
  }
  std::unique_ptr<Statement> st;
  if (Status prepared = g.db->Prepare("INSERT INTO " + std::string(zorda::kRunTable) + " (" +
                                          names + ") VALUES (" + values + ")",
                                      &st);
      !prepared) {
    Abandon();
    return prepared;
  }
  const RunRequest& r = *g.request;
  const RunCounts& c = LastRunCounts();
  int i = 1;
  st->BindInt(i++, g.run);
  st->BindInt(i++, kJournalFormat);
  for (const std::string* t : {&r.type, &r.klass, &r.year, &r.month, &r.period, &r.dispatch}) {
    st->BindText(i++, *t);
  }
  st->BindText(i++, CutChars(GLO::STRING.view(), 4));
  st->BindText(i++, g.distribution ? "dist" : "net");
  st->BindText(i++, r.user);
  st->BindText(i++, os::UserName());
  st->BindText(i++, os::MachineName());
  st->BindText(i++, g.started);
  st->BindText(i++, Now());
  st->BindText(i++, QUIRV_VERSION);
  st->BindInt(i++, GLO::NUMERO);
  st->BindReal(i++, GLO::VALORES);
  st->BindReal(i++, GLO::HORAS);
  for (int64_t n :
       {c.lines.novelties, c.lines.rescaled, c.lines.netted, c.lines.deleted_unknown_concept,
        c.lines.deleted_not_positive, c.lines.kept, c.employees.visited, c.employees.net_novelties,
        c.employees.net_not_positive, c.employees.on_vacation, g.seq}) {
    st->BindInt(i++, n);
  }
  st->BindReal(i++, static_cast<double>(g.bytes));
  st->BindText(i++, "");
  st->BindText(i++, "");
  st->BindText(i++, "");
  st->BindInt(i++, g.rerun_of);
  // Not approved, not reopened.
  for (int k = 0; k < 4; ++k) st->BindText(i++, "");
  bool stepped_row = false;
  const Status failed = st->Step(&stepped_row);
  const bool ok = failed.ok();
  st.reset();
  if (ok) *run = g.run;
  Abandon();
  return ok ? Status::Ok()
            : Status::Error(failed.code(),
                            "the run journal could not be written: " + failed.message());
}

void DistributionMode(bool distribution) { g.distribution = distribution; }

void LineGone(char reason) {
  if (!g.active) return;
  Employee();
  g.packer.LineGone(reason, ::MLQ.CurrentId(), ::MLQ.RECORD, ::MLQ.TextsAsStored());
}

void LineNetted(double rounded, bool earning) {
  if (!g.active) return;
  g.packer.LineNetted(rounded, earning);
}

void LineRescaling() {
  if (!g.active) return;
  Employee();
  g.packer.LineRescaling(::MLQ.CurrentId(), ::MLQ.RECORD, ::MLQ.TextsAsStored());
}

void LineRescaled() {
  if (!g.active) return;
  g.packer.LineRescaled(::MLQ.RECORD.VALOR, ::MLQ.RECORD.HORAS);
}

void NoveltyPurged() {
  if (!g.active) return;
  Employee();
  g.packer.NoveltyPurged(::NVN.CurrentId(), ::NVN.RECORD, ::NVN.TextsAsStored());
}

void WriteSkipped() {
  if (!g.active) return;
  g.packer.WriteSkipped();
}

void LineNoveltyAdded() {
  if (!g.active) return;
  Employee();
  g.packer.LineNoveltyAdded(::MLQ.CurrentId(), ::NVN.RECORD);
}

void NetNoveltyAdded() {
  if (!g.active) return;
  Employee();
  g.packer.NetNoveltyAdded(::NVN.RECORD);
}

void TotalsAdded() {
  if (!g.active) return;
  g.any = true;
  g.packer.TotalsAdded(::TEV.RECORD);
}

}  // namespace quirv::process::journal
