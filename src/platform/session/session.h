// A session is a thread's connection to the payroll database. The data files
// of a thread work through that thread's current session.
#ifndef QUIRV_PLATFORM_SESSION_SESSION_H_
#define QUIRV_PLATFORM_SESSION_SESSION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivers/driver.h"

namespace quirv {

// What a session asks of the files that work through it (File implements
// it): the session flushes, discards and releases them at the ends of its
// transaction and of its life.
class SessionMember {
 public:
  SessionMember() = default;
  SessionMember(const SessionMember&) = delete;
  SessionMember& operator=(const SessionMember&) = delete;
  virtual ~SessionMember() = default;

  // Sends the writes that wait in the member. Fails when the driver
  // failed; the member's own last error is then set too.
  virtual Status FlushPending() = 0;
  // True when the member reads or writes `table`.
  virtual bool WorksOn(std::string_view table) const = 0;
  // Forgets the writes that wait: the transaction is rolled back.
  virtual void DiscardPending() = 0;
  // The session closes: the member lets go of every statement of its
  // connection and is closed.
  virtual void ReleaseSession() = 0;
};

class Session {
 public:
  explicit Session(std::unique_ptr<Connection> connection);
  // Rolls back work that was not committed and releases every member.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the database named by `target` (an SQLite path, or a PostgreSQL
  // URI where the driver is built) into *session.
  static Status Open(const std::string& target, std::unique_ptr<Session>* session,
                     bool create = true);

  Connection& connection() { return *connection_; }

  // One transaction holds the whole run. Begin takes the database's write
  // lock, waiting a bounded time for another writer.
  Status Begin();
  // Sends what waits in the members, then commits. When a write fails, or
  // one was lost (WriteLost), the transaction is rolled back and its
  // failure returned.
  Status Commit();
  // Discards what waits in the members and rolls the transaction back.
  Status Rollback();
  bool InTransaction() const;
  // Takes the write lock when no transaction holds it yet.
  Status LockForWriting();
  // A write of the transaction under way failed where no later operation
  // of its member can report it (the member let go of the session): the
  // transaction can only be rolled back, and Commit returns `failure`.
  // Outside a transaction it does nothing.
  void WriteLost(const Status& failure);

  // Why the calling thread's session can write nothing more in its
  // transaction (the database has failed it), or empty when it can or
  // there is no session. A host that ends the program at a stop prompt
  // after such a failure installs it with SetFailedTransactionHook.
  static std::string CurrentTransactionFailure();
  // The calling thread's session, or nullptr.
  static Session* Current();
  // Makes `session` the calling thread's session (nullptr: none). While a
  // thread has one, the program's Halt rolls its work back.
  static void SetCurrent(Session* session);

  // Members that work on this session register here; registering twice
  // is registering once. REQUIRES: a member detaches before it goes away.
  void Attach(SessionMember* member);
  void Detach(SessionMember* member);
  // Sends the writes that wait in the members; every member is flushed,
  // and the last failure is returned (the member's error is set too).
  Status FlushMembers();
  // Sends the writes to `table` that wait in the members other than
  // `except` (which may be nullptr), as FlushMembers does.
  Status FlushMembersTo(std::string_view table, const SessionMember* except);
  // True when a member other than `except` works on `table`.
  bool OthersWorkOn(std::string_view table, const SessionMember* except) const;

  // Changes whenever what a file has read may no longer hold: a
  // transaction begins or ends, or a pass-through statement runs.
  uint64_t epoch() const { return epoch_; }
  void Touch() { ++epoch_; }

 private:
  uint64_t epoch_ = 1;
  std::unique_ptr<Connection> connection_;
  Status lost_;  // the first write lost in the transaction under way
  std::vector<SessionMember*> members_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_SESSION_SESSION_H_
