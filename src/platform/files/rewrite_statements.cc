#include "platform/files/rewrite_statements.h"

#include <string>

namespace quirv {

Status RewriteStatements::EveryField(Connection& db, const TableStatements& sql, Statement** st) {
  *st = nullptr;
  if (!every_) {
    if (Status s = db.Prepare(sql.Update(db.dialect()), StatementKind::kBounded, &every_); !s) {
      return s;
    }
  }
  *st = every_.get();
  return Status::Ok();
}

Status RewriteStatements::Unkeyed(Connection& db, const TableStatements& sql,
                                  const std::vector<bool>& unkeyed,
                                  const std::vector<bool>* changed, Statement** st,
                                  const std::vector<bool>** set) {
  *st = nullptr;
  *set = nullptr;
  if (changed != nullptr) {
    auto slot = changed_.find(*changed);
    if (slot != changed_.end()) {
      *st = slot->second.get();
      *set = &slot->first;
      return Status::Ok();
    }
    if (changed_.size() < kChangedSets) {
      std::unique_ptr<Statement> made;
      if (Status s = db.Prepare(sql.Update(db.dialect(), *changed), StatementKind::kBounded, &made);
          !s) {
        return s;
      }
      slot = changed_.emplace(*changed, std::move(made)).first;
      *st = slot->second.get();
      *set = &slot->first;
      return Status::Ok();
    }
  }
  if (!unkeyed_) {
    if (Status s =
            db.Prepare(sql.Update(db.dialect(), unkeyed), StatementKind::kBounded, &unkeyed_);
        !s) {
      return s;
    }
  }
  *st = unkeyed_.get();
  *set = &unkeyed;
  return Status::Ok();
}

}  // namespace quirv
