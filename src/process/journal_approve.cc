// The sign-off of a journaled run: approved by someone other than the
// user who ran it, once.
#include <memory>
#include <string>
#include <vector>

#include "data/journal_tables.h"
#include "platform/values/date_time.h"
#include "process/journal_tools.h"

namespace quirv::process {

Status ApproveRun(Session& session, int64_t run, const std::string& user) {
  const std::string which = "run " + std::to_string(run);
  if (user.empty()) return Status::Error(kInvalidValue, "name the user who approves " + which);
  Connection& db = session.connection();
  const Dialect& d = db.dialect();
  bool present = false;
  if (Status s = zorda::JournalTablesPresent(db, &present); !s) return s;
  if (!present) {
    return Status::Error(kFileNotFound, std::string("the database has no run journal (") +
                                            zorda::kRunTable + "): run quirv init to add it");
  }
  std::vector<std::string> missing;
  if (Status s = zorda::MissingRunColumns(db, &missing); !s) return s;
  if (!missing.empty()) {
    return Status::Error(kFileNotFound, std::string("the run journal ") + zorda::kRunTable +
                                            " cannot keep approvals yet: run quirv init to add "
                                            "its new columns");
  }
  if (Status s = session.Begin(); !s) return s;
  auto fail = [&](Status s) {
    (void)session.Rollback();
    return s;
  };
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare("SELECT USUARIO, UNDONE_AT, APPROVED_BY, APPROVED_AT FROM " +
                                std::string(zorda::kRunTable) + " WHERE ID = " + d.Placeholder(1),
                            &st);
      !s) {
    return fail(s);
  }
  st->BindInt(1, run);
  bool row = false;
  if (Status s = st->Step(&row); !s) return fail(s);
  if (!row) return fail(Status::Error(kInvalidValue, which + " is not in the journal"));
  const std::string ran_by(st->ColumnText(0)), undone_at(st->ColumnText(1)),
      approved_by(st->ColumnText(2)), approved_at(st->ColumnText(3));
  st.reset();
  if (!undone_at.empty()) {
    return fail(Status::Error(
        kInvalidValue, which + " was undone at " + undone_at + ": there is nothing to approve"));
  }
  if (!approved_at.empty()) {
    return fail(Status::Error(
        kInvalidValue, which + " is approved already, by " + approved_by + " at " + approved_at));
  }
  if (ran_by == user) {
    return fail(
        Status::Error(kInvalidValue, user + " ran " + which + ": another user approves it"));
  }
  if (Status s = db.Prepare("UPDATE " + std::string(zorda::kRunTable) + " SET APPROVED_BY = " +
                                d.Placeholder(1) + ", APPROVED_AT = " + d.Placeholder(2) +
                                " WHERE ID = " + d.Placeholder(3) + " AND APPROVED_AT = ''",
                            &st);
      !s) {
    return fail(s);
  }
  st->BindText(1, user);
  st->BindText(2, Today().iso() + " " + ClockTime().text());
  st->BindInt(3, run);
  if (Status s = st->Step(&row); !s) return fail(s);
  st.reset();
  return session.Commit();
}

}  // namespace quirv::process
