/*
 * Ties one database connection to the files of a thread whose writes wait in memory. Commit first
 * has every attached file send its waiting writes and only then commits, while Rollback drops
 * them. Beginning or ending a transaction moves the epoch on through Touch, which marks what the
 * files read earlier as possibly stale.
 */
#include "platform/session.h"

#include <algorithm>

#include "platform/file.h"

namespace quirv {
namespace {
thread_local Session* g_current = nullptr;
}  // namespace

Session::Session(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

Session::~Session() {
  // Files forget their statements first: they belong to the connection.
  std::vector<File*> files;
  // The swap leaves files_ empty, so a file that calls Detach while it is being released cannot
  // disturb the loop below.
  files.swap(files_);
  for (File* f : files) f->ReleaseSession();
  if (connection_ && connection_->InTransaction()) connection_->Rollback();
  if (g_current == this) g_current = nullptr;
}

std::unique_ptr<Session> Session::Open(const std::string& target,
                                       std::string* error, bool create) {
  auto conn = OpenDatabase(target, error, create);
  if (!conn) return nullptr;
  return std::make_unique<Session>(std::move(conn));
}

bool Session::Begin() {
  Touch();
  return connection_->Begin();
}
bool Session::Commit() {
  Touch();
  if (!FlushFiles()) {
    // Nothing of a transaction that lost a write may be kept.
    connection_->Rollback();
    return false;
  }
  return connection_->Commit();
}
bool Session::Rollback() {
  Touch();
  for (File* f : files_) f->DiscardPending();
  return connection_->Rollback();
}

bool Session::FlushFiles() {
  bool ok = true;
  // FlushPending stands to the left of &&, so one failure does not keep the later files from being
  // flushed.
  for (File* f : files_) ok = f->FlushPending() && ok;
  return ok;
}
bool Session::InTransaction() const { return connection_->InTransaction(); }

bool Session::LockForWriting() {
  // The open transaction already holds the lock, so the epoch stays put and what the files have
  // read still counts.
  if (connection_->InTransaction()) return true;
  Touch();
  return connection_->Begin();
}

Session* Session::Current() { return g_current; }
void Session::SetCurrent(Session* session) { g_current = session; }

void Session::Attach(File* file) {
  if (std::find(files_.begin(), files_.end(), file) == files_.end()) {
    files_.push_back(file);
  }
}

void Session::Detach(File* file) {
  files_.erase(std::remove(files_.begin(), files_.end(), file), files_.end());
}

}  // namespace quirv
