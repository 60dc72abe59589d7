#include "platform/drivers/lock_wait.h"
#include "platform/drivers/postgres/internal.h"
#include "platform/drivers/postgres/postgres_driver.h"

namespace quirv {
namespace {

void IgnoreNotice(void*, const char*) {}

// Runs one of the session's first statements. A statement_timeout of the
// session may cancel even these, on a busy server, before the timeout can be
// read and refused with its reason: a statement cancelled (SQLSTATE 57014)
// is tried again a few times. They change nothing but the session's own
// settings, so a second try is the same as the first.
PGresult* ExecSetup(PGconn* conn, const char* sql) {
  constexpr int kTries = 20;
  PGresult* r = PQexec(conn, sql);
  for (int i = 1; i < kTries; ++i) {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    if (state == nullptr || std::string_view(state) != "57014") break;
    PQclear(r);
    r = PQexec(conn, sql);
  }
  return r;
}

}  // namespace

std::string LibpqVersion() {
  const int v = PQlibVersion();  // 150010 for 15.10
  return std::to_string(v / 10000) + "." + std::to_string(v % 10000);
}

Status OpenPostgres(const std::string& uri, std::unique_ptr<Connection>* connection) {
  using pg::ServerMessage;
  using pg::WithoutPassword;
  connection->reset();
  pg::Target target;
  if (Status s = pg::ParseTarget(uri, &target); !s) return s;
  const std::string& description = target.description;
  const std::string& password = target.password;

  PGconn* conn = PQconnectdb(uri.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(conn);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    PQfinish(conn);
    return Status::Database(
        "cannot connect to " + description + ": " + WithoutPassword(msg, password), "08001");
  }
  PQsetNoticeProcessor(conn, &IgnoreNotice, nullptr);
  const std::string setup =
      "SET DateStyle = ISO; SET standard_conforming_strings = on; "
      "SET client_encoding = 'UTF8'; SET extra_float_digits = 1; "
      "SET lock_timeout = '" +
      std::to_string(LockWaitMs()) + "ms'";
  PGresult* r = ExecSetup(conn, setup.c_str());
  if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    Status s = Status::Database("cannot set up the session on " + description + ": " +
                                    WithoutPassword(ServerMessage(r, conn), password),
                                "08000");
    PQclear(r);
    PQfinish(conn);
    return s;
  }
  PQclear(r);
  // The payroll tables live in the first schema of search_path that
  // exists; with none, nothing could be found or created.
  r = ExecSetup(conn,
                "SELECT current_schema() IS NULL, current_setting('search_path'), "
                "current_setting('statement_timeout')");
  if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
    Status s = Status::Database("cannot read the search_path of " + description + ": " +
                                    WithoutPassword(ServerMessage(r, conn), password),
                                "08000");
    PQclear(r);
    PQfinish(conn);
    return s;
  }
  const bool no_schema = PQgetvalue(r, 0, 0)[0] == 't';
  const std::string search_path = PQgetvalue(r, 0, 1);
  const std::string statement_timeout = PQgetvalue(r, 0, 2);
  PQclear(r);
  // A statement_timeout of the session (from options=, the role or the
  // server) would cut a long statement of a run short, in the middle of
  // the run: refused here, with the reason.
  if (statement_timeout != "0") {
    PQfinish(conn);
    return Status::Database(
        "statement_timeout is " + statement_timeout + " on " + description +
            ": a run is one transaction whose statements may take longer, and one cut short "
            "would stop it; set it to 0 for the payroll's connections "
            "(options=-cstatement_timeout%3D0)",
        "22023");
  }
  if (no_schema) {
    PQfinish(conn);
    return Status::Database(
        "no schema of search_path (" + search_path + ") exists in " + description, "3F000");
  }
  *connection = std::make_unique<pg::PgConnection>(conn, description, password);
  return Status::Ok();
}

}  // namespace quirv
