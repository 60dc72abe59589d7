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
#include "process/journal_access.h"
#include "process/journal_events.h"
#include "process/journal_image.h"
#include "process/journal_packer.h"
#include "process/run_vacations.h"

namespace quirv::process::journal {

struct CaptureState {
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

namespace {

std::string Now() { return Today().iso() + " " + ClockTime().text(); }

// Writes one image row. Where the driver sends rows in batches
// (PostgreSQL) the row goes out without waiting for the server, as the
// run's own adds do: the run goes on while the server stores it, and a
// failure is reported by the run's next statement or its commit, which
// then keeps nothing.
void WriteRow(CaptureState& g, const PackedRow& row) {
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
    // The row stays until SendLater returns: a driver that sends the rows
    // later copies them (BulkStatement).
    g.bulk->BindTextInPlace(3, row.image);
    g.bulk->BindTextInPlace(4, row.checksum);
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
void WriteRows(CaptureState& g, bool last) {
  g.packer.TakeRows(&g.rows, last);
  for (const PackedRow& row : g.rows) WriteRow(g, row);
  g.rows.clear();
}

// The records that follow are the current employee's.
void Employee(CaptureState& g) {
  g.any = true;
  const std::string_view code = ::EMP.RECORD.EMPLEADO.view();
  if (g.in_employee && code == g.employee) return;
  WriteRows(g, false);
  g.employee.assign(code);
  g.in_employee = true;
  g.packer.Employee(code);
}

}  // namespace

Capture::Capture() : g_(std::make_unique<CaptureState>()) {}

// The packing thread stops with the packer, and what is not written is
// forgotten with the rest.
Capture::~Capture() = default;

Status Capture::Begin(Session& session, const RunRequest& request, int64_t rerun_of,
                      std::unique_ptr<Capture>* capture) {
  capture->reset();
  if (!request.journal || (request.dry_run && !request.preview)) return Status::Ok();
  Connection& db = session.connection();
  // The journal's tables are taken with the payroll's, before the run
  // writes anything: a lock that another session holds on them ends the
  // run here, named, rather than at the journal's first write.
  if (Status s =
          TakeJournal(db, JournalUse::kRun,
                      {{zorda::kRunTable}, {zorda::kRunImageTable}, {zorda::kRunEventTable}});
      !s) {
    return s;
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
  std::unique_ptr<Capture> journal(new Capture());
  CaptureState& g = *journal->g_;
  g.run = (st->IsNull(0) ? 0 : st->ColumnInt(0)) + 1;
  st.reset();
  g.db = &db;
  g.request = &request;
  g.rerun_of = rerun_of;
  g.started = Now();
  g.packer.Start(&::MLQ.desc(), &::NVN.desc(), &::TEV.desc(), g.run);
  *capture = std::move(journal);
  return Status::Ok();
}

Status Capture::Finish(const RunCounts& counts, const std::vector<RunPrompt>& prompts,
                       const std::vector<RunException>& exceptions,
                       const std::vector<RunVacation>& vacations, int64_t* run) {
  CaptureState& g = *g_;
  *run = 0;
  if (!g.any) return Status::Ok();
  WriteRows(g, /*last=*/true);
  if (!g.failed) {
    return Status::Error(g.failed.code(),
                         "the run journal could not be written: " + g.failed.message());
  }
  if (Status events = WriteRunEvents(*g.db, g.run, prompts, exceptions, vacations);
      !events) {
    return Status::Error(events.code(),
                         "the run journal could not be written: " + events.message());
  }
  const RunRequest& r = *g.request;
  const RunCounts& c = counts;
  zorda::RunRow row;
  row.run = g.run;
  row.format = kJournalFormat;
  row.type = r.type;
  row.klass = r.klass;
  row.year = r.year;
  row.month = r.month;
  row.period = r.period;
  row.dispatch = r.dispatch;
  row.concept_code = CutChars(GLO::STRING.view(), 4);
  row.mode = g.distribution ? "dist" : "net";
  row.user = r.user;
  row.os_user = os::UserName();
  row.machine = os::MachineName();
  row.started = g.started;
  row.ended = Now();
  row.version = QUIRV_VERSION;
  row.novelties = GLO::NUMERO;
  row.values = GLO::VALORES;
  row.hours = GLO::HORAS;
  row.lines_novelties = c.lines.novelties;
  row.lines_rescaled = c.lines.rescaled;
  row.lines_netted = c.lines.netted;
  row.lines_unknown = c.lines.deleted_unknown_concept;
  row.lines_not_positive = c.lines.deleted_not_positive;
  row.lines_kept = c.lines.kept;
  row.employees_visited = c.employees.visited;
  row.employees_nets = c.employees.net_novelties;
  row.employees_not_positive = c.employees.net_not_positive;
  row.employees_vacation = c.employees.on_vacation;
  row.image_rows = g.seq;
  row.image_bytes = static_cast<double>(g.bytes);
  row.rerun_of = g.rerun_of;
  const Status failed = zorda::InsertRunRow(*g.db, row);
  const bool ok = failed.ok();
  if (ok) *run = g.run;
  return ok ? Status::Ok()
            : Status::Error(failed.code(),
                            "the run journal could not be written: " + failed.message());
}

void Capture::DistributionMode(bool distribution) { g_->distribution = distribution; }

void Capture::LineGone(DeleteReason reason) {
  CaptureState& g = *g_;
  Employee(g);
  g.packer.LineGone(reason, ::MLQ.CurrentId(), ::MLQ.RECORD, ::MLQ.TextsAsStored());
}

void Capture::LineNetted(double rounded, bool earning) {
  CaptureState& g = *g_;
  g.packer.LineNetted(rounded, earning);
}

void Capture::LineRescaling() {
  CaptureState& g = *g_;
  Employee(g);
  g.packer.LineRescaling(::MLQ.CurrentId(), ::MLQ.RECORD, ::MLQ.TextsAsStored());
}

void Capture::LineRescaled() {
  CaptureState& g = *g_;
  g.packer.LineRescaled(::MLQ.RECORD.VALOR, ::MLQ.RECORD.HORAS);
}

void Capture::NoveltyPurged() {
  CaptureState& g = *g_;
  Employee(g);
  g.packer.NoveltyPurged(::NVN.CurrentId(), ::NVN.RECORD, ::NVN.TextsAsStored());
}

void Capture::WriteSkipped() {
  CaptureState& g = *g_;
  g.packer.WriteSkipped();
}

void Capture::LineNoveltyAdded() {
  CaptureState& g = *g_;
  Employee(g);
  g.packer.LineNoveltyAdded(::MLQ.CurrentId(), ::NVN.RECORD);
}

void Capture::NetNoveltyAdded() {
  CaptureState& g = *g_;
  Employee(g);
  g.packer.NetNoveltyAdded(::NVN.RECORD);
}

void Capture::TotalsAdded() {
  CaptureState& g = *g_;
  g.any = true;
  g.packer.TotalsAdded(::TEV.RECORD);
}

}  // namespace quirv::process::journal
