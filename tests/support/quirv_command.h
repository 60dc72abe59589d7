// The quirv command as a child process, for tests that run it on a payroll
// of the current backend: start it, wait for it or kill it, and read what
// it printed.
#ifndef QUIRV_TESTS_SUPPORT_QUIRV_COMMAND_H_
#define QUIRV_TESTS_SUPPORT_QUIRV_COMMAND_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/dictionary.h"
#include "support/test_support.h"

namespace quirv::testing {

inline const std::string& QuirvBinary() {
  static const std::string path = std::string(QUIRV_BIN_DIR) + "/quirv";
  return path;
}

struct CommandOutcome {
  int status = -1;  // exit status; -1 when the child did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// In a child just forked: runs quirv with `args` (the program's name first);
// never returns.
[[noreturn]] inline void ExecQuirv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(QuirvBinary().c_str(), argv.data());
  ::_exit(127);
}

// A quirv child process whose standard input is /dev/null and whose output
// goes to files of `dir`.
class QuirvChild {
 public:
  QuirvChild(const TempDir& dir, std::vector<std::string> args)
      : out_(dir.File("stdout-" + std::to_string(counter_))),
        err_(dir.File("stderr-" + std::to_string(counter_))) {
    ++counter_;
    args.insert(args.begin(), QuirvBinary());
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ExecQuirv(args);
    }
  }
  QuirvChild(const QuirvChild&) = delete;
  QuirvChild& operator=(const QuirvChild&) = delete;
  ~QuirvChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }

  // Waits for the child at most `limit`: false, the child left running,
  // when it has not ended by then.
  bool WaitFor(std::chrono::milliseconds limit, CommandOutcome* outcome) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int wstatus = 0;
      const pid_t ended = ::waitpid(pid_, &wstatus, WNOHANG);
      if (ended == pid_) {
        pid_ = -1;
        outcome->status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        outcome->signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
        outcome->out = ReadWholeFile(out_);
        outcome->err = ReadWholeFile(err_);
        return true;
      }
      if (ended < 0 || std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  CommandOutcome Wait() {
    CommandOutcome o;
    int wstatus = 0;
    if (pid_ > 0 && ::waitpid(pid_, &wstatus, 0) == pid_) {
      if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
      if (WIFSIGNALED(wstatus)) o.signal = WTERMSIG(wstatus);
    }
    pid_ = -1;
    o.out = ReadWholeFile(out_);
    o.err = ReadWholeFile(err_);
    return o;
  }

 private:
  static inline int counter_ = 0;
  std::string out_, err_;
  pid_t pid_ = -1;
};

inline CommandOutcome RunCommand(const TempDir& dir, const std::vector<std::string>& args) {
  return QuirvChild(dir, args).Wait();
}

// The arguments of `quirv run` for a payroll of `db`; `extra` is added at
// the end.
inline std::vector<std::string> RunArguments(const std::string& db, const Payroll& p = Payroll(),
                                             const std::vector<std::string>& extra = {"--batch"}) {
  std::vector<std::string> args = {"run",       "--db",         db,       "--type",     p.type,
                                   "--class",   p.klass,        "--year", p.year,       "--month",
                                   p.month,     "--period",     p.period, "--dispatch", p.dispatch,
                                   "--concept", p.concept_code, "--user", p.user};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Every row of every payroll table, in row order, without the row
// identities: PostgreSQL does not give back the identities that a rolled
// back transaction took, so two equal payrolls may number their rows apart.
inline std::string ContentDigest(PayrollDb& db) {
  std::string out;
  for (File* f : zorda::AllFiles()) {
    std::string columns;
    for (const FieldInfo& field : f->desc().fields()) {
      if (!columns.empty()) columns += ", ";
      columns += std::string(field.name);
    }
    out += "[" + f->table() + "]\n";
    for (const auto& row : db.Query("SELECT " + columns + " FROM " + f->table() + " ORDER BY ID")) {
      for (const auto& v : row) out += v + "|";
      out += "\n";
    }
  }
  return out;
}

}  // namespace quirv::testing

#endif  // QUIRV_TESTS_SUPPORT_QUIRV_COMMAND_H_
