#include "process/journal_events.h"

#include <charconv>
#include <memory>
#include <string>
#include <utility>

#include "data/journal_tables.h"
#include "platform/drivers/catalog.h"
#include "platform/files/write_deferral.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"

namespace quirv::process {
namespace {

// One row of QUIRV_RUN_EVENT after RUN and SEQ, in the order of
// RunEventColumns.
struct EventRow {
  std::string kind, what, employee, name, prompt, reason, answer;
  int64_t asked = 0;
  std::string amount;
  int64_t lines = 0;
  std::string concept_code;
};

// An amount as its exact decimal: cents for every amount a run can hold.
std::string AmountText(double v) {
  const auto d = Decimal14_2::FromReal(v);
  return d ? d->text() : DefaultText(v);
}

double AmountValue(const std::string& text) {
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

EventRow PromptRow(const RunPrompt& p) {
  EventRow r;
  r.kind = KindName(p.kind);
  r.what = IconName(p.icon);
  r.employee = p.employee;
  r.prompt = p.text;
  r.reason = p.detail;
  r.answer = AnswerName(p.answer);
  r.asked = p.asked ? 1 : 0;
  return r;
}

EventRow ExceptionRow(const RunException& e) {
  EventRow r;
  r.kind = "exception";
  r.what = KindName(e.kind);
  r.employee = e.employee;
  r.name = e.name;
  r.prompt = e.text;
  r.reason = e.detail;
  r.amount = AmountText(e.amount);
  r.lines = e.lines;
  r.concept_code = e.concept_code;
  return r;
}

}  // namespace

Status WriteRunEvents(Connection& db, int64_t run, const std::vector<RunPrompt>& prompts,
                      const std::vector<RunException>& exceptions,
                      const std::vector<RunVacation>& vacations) {
  const auto& columns = zorda::RunEventColumns();
  // Where the driver writes rows in batches (PostgreSQL) and the table's
  // catalog allows it (JudgeBatchedAdds), the rows go out a batch at a
  // time, each batch waited for: one round trip per batch instead of one
  // per row, every row written and every failure reported before this
  // returns, as with one insert per row.
  const int batch_rows = db.dialect().StreamBatchRows();
  std::unique_ptr<BulkStatement> bulk;
  if (batch_rows > 0) {
    std::vector<WriteGuard> guards;
    if (Status s = WriteGuards(db, zorda::kRunEventTable, &guards); !s) return s;
    if (JudgeBatchedAdds(guards, zorda::kRunEventTable, db.dialect())) {
      std::vector<FieldInfo> fields;
      for (const zorda::JournalColumn& c : columns) {
        fields.push_back({c.name, c.type, 0, nullptr, nullptr, nullptr});
      }
      if (Status s = db.PrepareBulk(Connection::BulkKind::kAdd, zorda::kRunEventTable, fields,
                                    "ID", &bulk);
          !s) {
        return s;
      }
    }
  }
  std::unique_ptr<Statement> st;
  if (!bulk) {
    const Dialect& d = db.dialect();
    std::string names, values;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) {
        names += ", ";
        values += ", ";
      }
      names += columns[i].name;
      values += d.Placeholder(static_cast<int>(i) + 1);
    }
    if (Status s = db.Prepare("INSERT INTO " + std::string(zorda::kRunEventTable) + " (" + names +
                                  ") VALUES (" + values + ")",
                              &st);
        !s) {
      return s;
    }
  }
  Parameters& p = bulk ? static_cast<Parameters&>(*bulk) : static_cast<Parameters&>(*st);
  int batched = 0;
  int64_t seq = 0;
  const auto write = [&](const EventRow& r) -> Status {
    if (!bulk) st->Reset();
    int i = 1;
    p.BindInt(i++, run);
    p.BindInt(i++, seq++);
    for (const std::string* t :
         {&r.kind, &r.what, &r.employee, &r.name, &r.prompt, &r.reason, &r.answer}) {
      p.BindText(i++, *t);
    }
    p.BindInt(i++, r.asked);
    p.BindText(i++, r.amount);
    p.BindInt(i++, r.lines);
    p.BindText(i++, r.concept_code);
    if (bulk) {
      bulk->AppendRow();
      if (++batched < batch_rows) return Status::Ok();
      batched = 0;
      return bulk->Send();
    }
    bool row = false;
    Status s = st->Step(&row);
    st->Reset();
    return s;
  };
  EventRow kept;
  kept.kind = "run";
  if (Status s = write(kept); !s) return s;
  for (const RunPrompt& p : prompts) {
    if (Status s = write(PromptRow(p)); !s) return s;
  }
  for (const RunException& e : exceptions) {
    if (Status s = write(ExceptionRow(e)); !s) return s;
  }
  EventRow vacations_kept;
  vacations_kept.kind = "vacations";
  if (Status s = write(vacations_kept); !s) return s;
  for (const RunVacation& v : vacations) {
    EventRow r;
    r.kind = "vacation";
    r.employee = v.employee;
    r.name = v.name;
    if (Status s = write(r); !s) return s;
  }
  return bulk ? bulk->Send() : Status::Ok();
}

Status ReadRunEvents(Connection& db, int64_t run, RunEvents* events) {
  *events = RunEvents();
  bool present = false;
  if (Status s = zorda::EventTablePresent(db, &present); !s || !present) return s;
  std::string sql = "SELECT SEQ";
  for (const zorda::JournalColumn& c : zorda::RunEventColumns()) {
    const std::string name = c.name;
    if (name == "RUN" || name == "SEQ") continue;
    sql += ", " + name;
  }
  sql += " FROM " + std::string(zorda::kRunEventTable) +
         " WHERE RUN = " + db.dialect().Placeholder(1) + " ORDER BY SEQ";
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare(sql, &st); !s) return s;
  st->BindInt(1, run);
  bool row = false;
  Status s;
  while ((s = st->Step(&row)) && row) {
    EventRow r;
    int c = 1;
    const auto text = [&](std::string* t) { t->assign(st->ColumnText(c++)); };
    for (std::string* t :
         {&r.kind, &r.what, &r.employee, &r.name, &r.prompt, &r.reason, &r.answer}) {
      text(t);
    }
    r.asked = st->ColumnInt(c++);
    text(&r.amount);
    r.lines = st->ColumnInt(c++);
    text(&r.concept_code);
    if (r.kind == "run") {
      events->kept = true;
    } else if (r.kind == "vacations") {
      events->vacations_kept = true;
    } else if (r.kind == "vacation") {
      events->vacations.push_back({std::move(r.employee), std::move(r.name)});
    } else if (r.kind == "exception") {
      RunException e;
      for (auto k : {RunException::Kind::kNetNotPositive, RunException::Kind::kWriteRefused,
                     RunException::Kind::kLinesDeleted}) {
        if (r.what == KindName(k)) e.kind = k;
      }
      e.employee = std::move(r.employee);
      e.name = std::move(r.name);
      e.amount = AmountValue(r.amount);
      e.lines = r.lines;
      e.concept_code = std::move(r.concept_code);
      e.text = std::move(r.prompt);
      e.detail = std::move(r.reason);
      events->exceptions.push_back(std::move(e));
    } else {
      RunPrompt p;
      for (auto k : {RunPrompt::Kind::kMessage, RunPrompt::Kind::kStop, RunPrompt::Kind::kTrace}) {
        if (r.kind == KindName(k)) p.kind = k;
      }
      for (Icon i : {Icon::kQuestion, Icon::kInformation}) {
        if (r.what == IconName(i)) p.icon = i;
      }
      for (auto a : {RunPrompt::Answer::kOk, RunPrompt::Answer::kAll, RunPrompt::Answer::kContinue,
                     RunPrompt::Answer::kEnd}) {
        if (r.answer == AnswerName(a)) p.answer = a;
      }
      p.text = std::move(r.prompt);
      p.employee = std::move(r.employee);
      p.detail = std::move(r.reason);
      p.asked = r.asked != 0;
      events->prompts.push_back(std::move(p));
    }
  }
  return s;
}

}  // namespace quirv::process
