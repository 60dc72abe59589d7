// The quirv command at a terminal, for tests: the child runs on a new
// pseudo-terminal that is its controlling terminal and its standard input;
// the test reads what the terminal shows, types answers and reads the
// screen as a terminal of that width would show it.
#ifndef QUIRV_TESTS_SUPPORT_TERMINAL_SESSION_H_
#define QUIRV_TESTS_SUPPORT_TERMINAL_SESSION_H_

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

#include "support/quirv_command.h"

namespace quirv::testing {

struct TerminalOptions {
  int columns = 80;
  int rows = 24;
  // Files for standard output and standard error; empty: the terminal.
  std::string out_file;
  std::string err_file;
};

class TerminalSession {
 public:
  TerminalSession(std::vector<std::string> args, const TerminalOptions& options = {})
      : columns_(options.columns) {
    args.insert(args.begin(), QuirvBinary());
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      for (const auto& [file, fd] : {std::pair{options.out_file, 1}, {options.err_file, 2}}) {
        if (file.empty()) continue;
        const int f = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (f < 0) ::_exit(126);
        ::dup2(f, fd);
      }
      ExecQuirv(args);
    }
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Reads what the terminal shows until `text` appears after what earlier
  // waits consumed; false when it has not appeared within `timeout` or the
  // program has closed the terminal.
  bool WaitFor(const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const size_t at = output_.find(text, consumed_);
      if (at != std::string::npos) {
        consumed_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      bool closed = false;
      if (left.count() <= 0 || (!ReadSome(static_cast<int>(left.count()), &closed) && closed)) {
        return false;
      }
    }
  }

  // Types `keys` at the terminal, as the operator would.
  void Type(const std::string& keys) {
    const ssize_t n = ::write(master_, keys.data(), keys.size());
    (void)n;
  }

  // Reads the terminal to its end and waits for the program to exit. A
  // program still running after `timeout` (waiting for an answer that
  // never comes) is killed: the outcome then has signal SIGKILL.
  CommandOutcome Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool closed = false;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      if (!ReadSome(static_cast<int>(left.count()), &closed) && closed) break;
    }
    if (!closed && pid_ > 0) ::kill(pid_, SIGKILL);
    CommandOutcome o;
    int wstatus = 0;
    if (pid_ > 0 && ::waitpid(pid_, &wstatus, 0) == pid_) {
      if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
      if (WIFSIGNALED(wstatus)) o.signal = WTERMSIG(wstatus);
    }
    pid_ = -1;
    o.out = output_;
    return o;
  }

  // Every byte the program wrote to the terminal, and the echo of what was
  // typed.
  const std::string& output() const { return output_; }

  // The columns of `text` (UTF-8) on a terminal, as the C library's wcwidth
  // counts them in a UTF-8 locale.
  static size_t Columns(const std::string& text) {
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    const locale_t before = ::uselocale(utf8);
    size_t total = 0;
    std::mbstate_t state{};
    for (size_t i = 0; i < text.size();) {
      wchar_t c = 0;
      const size_t n = std::mbrtowc(&c, text.data() + i, text.size() - i, &state);
      if (n == 0 || n > text.size() - i) {  // a stray byte
        state = {};
        ++total;
        ++i;
        continue;
      }
      const int width = ::wcwidth(c);
      total += width < 0 ? 1 : static_cast<size_t>(width);
      i += n;
    }
    ::uselocale(before);
    return total;
  }

  // The lines of the screen of a terminal of this width after all of the
  // output, without trailing spaces. A terminal wraps a line that reaches
  // past its last column onto the next row; *wraps counts how often. Each
  // character takes the columns that the C library's wcwidth gives it in
  // a UTF-8 locale: two for East Asian wide ones, none for combining marks.
  std::vector<std::string> Screen(int* wraps = nullptr) const {
    std::vector<std::vector<std::string>> rows(1);
    size_t row = 0, col = 0;
    bool pending_wrap = false;
    int wrapped = 0;
    for (size_t i = 0; i < output_.size();) {
      const unsigned char c = static_cast<unsigned char>(output_[i]);
      if (c == '\r') {
        col = 0;
        pending_wrap = false;
        ++i;
      } else if (c == '\n') {
        ++row;
        pending_wrap = false;
        ++i;
      } else if (c == '\b') {
        if (col > 0) --col;
        ++i;
      } else if (c == 0x1b && i + 1 < output_.size() && output_[i + 1] == '[') {
        size_t j = i + 2;
        while (j < output_.size() && (output_[j] < 0x40 || output_[j] > 0x7e)) ++j;
        if (j < output_.size() && output_[j] == 'K' && row < rows.size() &&
            col < rows[row].size()) {
          rows[row].resize(col);  // erase to the end of the line
        }
        i = j + 1;
      } else if (c < 0x20 || c == 0x7f) {
        ++i;  // another control: nothing shows
      } else {
        size_t n = 1;
        while (i + n < output_.size() &&
               (static_cast<unsigned char>(output_[i + n]) & 0xc0) == 0x80) {
          ++n;
        }
        const std::string glyph = output_.substr(i, n);
        i += n;
        const size_t width = Columns(glyph);
        if (rows.size() <= row) rows.resize(row + 1);
        if (width == 0) {
          // A combining mark joins the character before it.
          if (col > 0 && rows[row].size() >= col) rows[row][col - 1] += glyph;
          continue;
        }
        if (pending_wrap || col + width > static_cast<size_t>(columns_)) {
          ++row;
          col = 0;
          pending_wrap = false;
          ++wrapped;
        }
        if (rows.size() <= row) rows.resize(row + 1);
        if (rows[row].size() < col + width) rows[row].resize(col + width, " ");
        rows[row][col] = glyph;
        if (width == 2) rows[row][col + 1] = "";  // the right half of a wide character
        col += width;
        if (col >= static_cast<size_t>(columns_)) {
          col = static_cast<size_t>(columns_) - 1;
          pending_wrap = true;
        }
      }
      if (rows.size() <= row) rows.resize(row + 1);
    }
    std::vector<std::string> lines;
    for (const auto& cells : rows) {
      std::string line;
      for (const std::string& cell : cells) line += cell;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (wraps != nullptr) *wraps = wrapped;
    return lines;
  }

 private:
  // Reads what is there within `timeout_ms`; false on a timeout or at the
  // end of the output, where *closed is set (the program has closed the
  // terminal).
  bool ReadSome(int timeout_ms, bool* closed) {
    struct pollfd p {};
    p.fd = master_;
    p.events = POLLIN;
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      *closed = true;  // EIO once the program has closed the terminal
      return false;
    }
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int columns_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  size_t consumed_ = 0;
};

}  // namespace quirv::testing

#endif  // QUIRV_TESTS_SUPPORT_TERMINAL_SESSION_H_
