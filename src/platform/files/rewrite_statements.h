// The statements that rewrite a data file's rows, prepared on the session's
// connection while the file is open on it: of every field, of the fields in
// none of the file's keys (for a row whose key fields stay as read), and of
// the fields that changed from the row as read, by the set of fields they
// set (at most kChangedSets of them; any other set is rewritten as the
// fields in none of the keys are).
#ifndef QUIRV_PLATFORM_FILES_REWRITE_STATEMENTS_H_
#define QUIRV_PLATFORM_FILES_REWRITE_STATEMENTS_H_

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/drivers/statement.h"
#include "platform/files/table_statements.h"
#include "platform/status.h"

namespace quirv {

class RewriteStatements {
 public:
  // The rewrite of every field: one parameter per field, then the row's
  // ID (TableStatements::Update). Fails when it does not prepare.
  Status EveryField(Connection& db, const TableStatements& sql, Statement** st);
  // The rewrite of the fields in none of the keys (`unkeyed`, true for
  // each such field), or, when `changed` is not nullptr, of the fields
  // that changed among them (true for each; at least one): *st, and in
  // *set the fields it sets, one parameter each, then the row's ID. A set
  // of changed fields beyond the kChangedSets prepared gets the rewrite of
  // the unkeyed fields. Fails when the statement does not prepare.
  // REQUIRES: `unkeyed` is the same at every call until Reset, and
  // changed, if given, has its size.
  Status Unkeyed(Connection& db, const TableStatements& sql, const std::vector<bool>& unkeyed,
                 const std::vector<bool>* changed, Statement** st, const std::vector<bool>** set);
  // Lets go of every statement: the file leaves the session.
  void Reset() {
    every_.reset();
    unkeyed_.reset();
    changed_.clear();
  }

 private:
  static constexpr size_t kChangedSets = 16;

  std::unique_ptr<Statement> every_;
  std::unique_ptr<Statement> unkeyed_;
  std::map<std::vector<bool>, std::unique_ptr<Statement>> changed_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_REWRITE_STATEMENTS_H_
