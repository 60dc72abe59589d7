/*
 * Turns a failed libpq result into the one Status its connection keeps: Capture words it through
 * ServerMessage and stores it through Set, which masks the password.
 */
#include "platform/drivers/postgres/internal.h"

namespace quirv::pg {

std::string ServerMessage(const PGresult* r, const PGconn* conn) {
  const char* primary = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string msg;
  if (primary != nullptr) {
    msg = primary;
    if (const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL)) {
      msg += std::string("; ") + detail;
    }
    if (const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE)) {
      msg += std::string(" (SQLSTATE ") + state + ")";
    }
    return msg;
  }
  msg = r != nullptr ? PQresultErrorMessage(r) : "";
  // A null result carries no text of its own, so the connection's last message stands in.
  if (msg.empty()) msg = PQerrorMessage(conn);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return msg;
}

bool Good(PGresult* r) {
  const ExecStatusType s = PQresultStatus(r);
  // Blank SQL counts as success.
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
}

const Status& PgErrors::Capture(PGresult* r) {
  const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string msg = ServerMessage(r, conn_);
  if (PQstatus(conn_) != CONNECTION_OK) msg += " (connection to " + description_ + " lost)";
  // Set must run before first_failure_ is filled, which copies the already masked message from
  // status_. An error without an SQLSTATE is kept under an empty one.
  Set(state != nullptr ? state : "", std::move(msg));
  // The first failure of a transaction is the reason of every later one.
  if (first_failure_.empty()) first_failure_ = status_.message();
  return status_;
}

const Status& PgErrors::Set(std::string state, std::string message) {
  status_ = Status::Database(WithoutPassword(std::move(message), password_), std::move(state));
  return status_;
}

}  // namespace quirv::pg
