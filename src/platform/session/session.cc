/*
 * Runs a thread's transaction together with the writes that wait in its registered members. Commit
 * flushes them all and turns into a rollback when a flush fails or when WriteLost has noted an
 * earlier failure in lost_. Starting a transaction or rolling one back clears that note, so it
 * never spoils the next one. SetCurrent makes a session the thread's own and registers the
 * rollback that Halt runs.
 */
#include "platform/session/session.h"

#include <algorithm>

#include "platform/session/operator.h"

namespace quirv {
namespace {

thread_local Session* g_current = nullptr;

// The rollback that Halt runs: nothing of an interrupted run is kept.
void RollBackCurrent() {
  // g_current is per thread, so this undoes the work of the thread that calls Halt and not that of
  // others.
  if (g_current != nullptr) (void)g_current->Rollback();
}

}  // namespace

std::string Session::CurrentTransactionFailure() {
  if (g_current == nullptr || !g_current->connection().TransactionFailed()) return "";
  return "the transaction has failed: the run can only end";
}

Session::Session(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

Session::~Session() {
  // Members forget their statements first: they belong to the connection.
  std::vector<SessionMember*> members;
  // With members_ emptied first, a Detach made from ReleaseSession cannot invalidate the loop.
  members.swap(members_);
  for (SessionMember* m : members) m->ReleaseSession();
  if (connection_ && connection_->InTransaction()) (void)connection_->Rollback();
  if (g_current == this) g_current = nullptr;
}

Status Session::Open(const std::string& target, std::unique_ptr<Session>* session, bool create) {
  session->reset();
  std::unique_ptr<Connection> conn;
  Status s = OpenDatabase(target, &conn, create);
  if (s) *session = std::make_unique<Session>(std::move(conn));
  return s;
}

Status Session::Begin() {
  Touch();
  lost_ = Status::Ok();
  return connection_->Begin();
}

Status Session::Commit() {
  Touch();
  if (!lost_.ok()) {
    // The copy is needed because Rollback resets lost_; without it the caller would be told Ok for
    // a transaction that was undone.
    const Status lost = lost_;
    (void)Rollback();
    return lost;
  }
  if (Status lost = FlushMembers(); !lost) {
    // Nothing of a transaction that lost a write may be kept, nor sent
    // later: what still waits in the members goes with it.
    (void)Rollback();
    return lost;
  }
  return connection_->Commit();
}

Status Session::Rollback() {
  Touch();
  lost_ = Status::Ok();
  for (SessionMember* m : members_) m->DiscardPending();
  return connection_->Rollback();
}

Status Session::FlushMembers() {
  Status last;
  for (SessionMember* m : members_) {
    if (Status s = m->FlushPending(); !s) last = std::move(s);
  }
  return last;
}

Status Session::FlushMembersTo(std::string_view table, const SessionMember* except) {
  Status last;
  for (SessionMember* m : members_) {
    if (m == except || !m->WorksOn(table)) continue;
    if (Status s = m->FlushPending(); !s) last = std::move(s);
  }
  return last;
}

bool Session::OthersWorkOn(std::string_view table, const SessionMember* except) const {
  for (const SessionMember* m : members_) {
    if (m != except && m->WorksOn(table)) return true;
  }
  return false;
}

bool Session::InTransaction() const { return connection_->InTransaction(); }

Status Session::LockForWriting() {
  // Returning before lost_ is cleared matters: a write already lost in the open transaction must
  // still make Commit fail.
  if (connection_->InTransaction()) return Status::Ok();
  Touch();
  lost_ = Status::Ok();
  return connection_->Begin();
}

void Session::WriteLost(const Status& failure) {
  // The first failure is kept, so after two lost writes Commit reports the earlier one.
  if (lost_.ok() && connection_->InTransaction()) lost_ = failure;
}

Session* Session::Current() { return g_current; }

void Session::SetCurrent(Session* session) {
  g_current = session;
  // The hook stays registered when the session is later set to nullptr; RollBackCurrent then finds
  // no session and does nothing.
  if (session != nullptr) SetRollbackHook(&RollBackCurrent);
}

void Session::Attach(SessionMember* member) {
  if (std::find(members_.begin(), members_.end(), member) == members_.end()) {
    members_.push_back(member);
  }
}

void Session::Detach(SessionMember* member) {
  members_.erase(std::remove(members_.begin(), members_.end(), member), members_.end());
}

}  // namespace quirv
