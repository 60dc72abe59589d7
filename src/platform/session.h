// A session is a thread's connection to the payroll database. The data files
// of a thread work through that thread's current session.
#ifndef QUIRV_PLATFORM_SESSION_H_
#define QUIRV_PLATFORM_SESSION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/driver.h"

namespace quirv {

class File;

class Session {
 public:
  explicit Session(std::unique_ptr<Connection> connection);
  // Rolls back work that was not committed and lets go of the files'
  // statements.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the database named by `target` (an SQLite path, or a PostgreSQL
  // URI where the driver is built). nullptr on failure, with the reason in
  // *error.
  static std::unique_ptr<Session> Open(const std::string& target,
                                       std::string* error, bool create = true);

  Connection& connection() { return *connection_; }

  // One transaction holds the whole run. Begin takes the database's write
  // lock, waiting a bounded time for another writer.
  bool Begin();
  bool Commit();
  bool Rollback();
  bool InTransaction() const;
  // Takes the write lock when no transaction holds it yet.
  bool LockForWriting();

  // The calling thread's session, or nullptr.
  static Session* Current();
  // Makes `session` the calling thread's session (nullptr: none).
  static void SetCurrent(Session* session);

  // Files that prepared statements on this session register here, so that
  // the session can take the statements back before it closes.
  void Attach(File* file);
  void Detach(File* file);
  // Sends the writes that wait in the files of this session; false, with
  // the file's error set, when one fails.
  bool FlushFiles();

  // Changes whenever what a file has read may no longer hold: a
  // transaction begins or ends, or a pass-through statement runs.
  uint64_t epoch() const { return epoch_; }
  void Touch() { ++epoch_; }

 private:
  uint64_t epoch_ = 1;
  std::unique_ptr<Connection> connection_;
  std::vector<File*> files_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_SESSION_H_
