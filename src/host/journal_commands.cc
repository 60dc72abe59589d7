#include "host/journal_commands.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "data/records.h"
#include "data/schema.h"
#include "host/command_error.h"
#include "host/confirm.h"
#include "data/run_row.h"
#include "host/console_text.h"
#include "host/host_run.h"
#include "host/run_events_text.h"
#include "host/json_text.h"
#include "platform/session/session.h"
#include "platform/values/date_time.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"
#include "platform/values/shown_text.h"
#include "platform/values/text.h"
#include "process/journal_events.h"
#include "process/journal_tools.h"

namespace quirv::host {
namespace {

std::string Dump(const nlohmann::json& j) { return DumpJson(j); }

// A refusal or failure, a sentence: shown escaped, as every message.
int Fail(const std::string& message) { return Refuse(message); }

// The payroll's database, refused as run and check refuse it: a view
// where a payroll table belongs, or no payroll schema, gets their reason.
}  // namespace

bool UserFitsTheJournal(const std::string& user) {
  // The journal keeps who undid or approved a run beside who ran it, in as
  // many characters as a run's user.
  const RecordDesc& tev = zorda::TevRecord::Desc();
  const size_t user_chars = tev.fields()[static_cast<size_t>(tev.Find("USUARIO"))].capacity();
  if (CharCount(user) <= user_chars) return true;
  Fail("--user: '" + ShownValue(user) + "' is longer than the " + std::to_string(user_chars) +
       " characters that the journal keeps of a user");
  return false;
}

bool OpenPayrollDatabase(const std::string& db, std::unique_ptr<Session>* session) {
  if (const Status s = Session::Open(db, session, /*create=*/false); !s) {
    Fail(s.message());
    return false;
  }
  Session::SetCurrent(session->get());
  const Status schema = zorda::CheckSchemaPresent();
  Session::SetCurrent(nullptr);
  if (!schema) {
    Fail(schema.message());
    return false;
  }
  return true;
}

namespace {

bool Open(const std::string& db, std::unique_ptr<Session>* session) {
  return OpenPayrollDatabase(db, session);
}

// FromReal gives no value for a number that the decimal type cannot take; such a number is still
// shown, in its default text.
std::string Money(double v) {
  const auto d = Decimal14_2::FromReal(v);
  return d ? d->text() : DefaultText(v);
}

// A table of texts, columns padded to their widest cell in terminal
// columns. REQUIRES: every cell as ShownText or ShownValue gives it.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
  for (const std::string& line : TableLines(rows)) std::printf("%s\n", line.c_str());
}

// A stored text in a table cell or a sentence.
std::string Shown(const std::string& value) { return ShownValue(value); }

// What a run was run over, when it was a deliberate rerun.
std::string Rerun(const process::RunInfo& r) {
  return r.rerun_of != 0 ? " (a rerun over run " + std::to_string(r.rerun_of) + ")" : "";
}

std::string State(const process::RunInfo& r) {
  std::string approval;
  if (!r.approved_at.empty()) {
    approval += "; approved by " + Shown(r.approved_by) + " at " + Shown(r.approved_at);
  }
  if (!r.reopened_at.empty()) {
    approval += "; reopened by " + Shown(r.reopened_by) + " at " + Shown(r.reopened_at);
  }
  if (!r.undone_at.empty()) {
    return "undone by " + Shown(r.undone_by) + " at " + Shown(r.undone_at) + Rerun(r) + approval;
  }
  if (!r.forgotten_at.empty()) return "forgotten at " + Shown(r.forgotten_at) + Rerun(r) + approval;
  std::string state = "done" + Rerun(r);
  if (!r.approved_at.empty()) {
    state += "; approved by " + Shown(r.approved_by) + " at " + Shown(r.approved_at);
  }
  if (!r.reopened_at.empty()) {
    state += "; reopened by " + Shown(r.reopened_by) + " at " + Shown(r.reopened_at);
  }
  return state;
}

nlohmann::json RunJson(const process::RunInfo& r) {
  nlohmann::json j = {{"run", r.run}};
  for (const zorda::RunColumn& c : zorda::RunColumns()) {
    const std::string shown = c.shown;
    const size_t dot = shown.find('.');
    nlohmann::json& at =
        dot == std::string::npos ? j[shown] : j[shown.substr(0, dot)][shown.substr(dot + 1)];
    std::visit(
        [&](auto member) {
          const auto& value = r.*member;
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
            at = c.null_when_empty && value.empty() ? nlohmann::json(nullptr)
                                                    : nlohmann::json(value);
          } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, int64_t>) {
            at = c.null_when_empty && value == 0 ? nlohmann::json(nullptr) : nlohmann::json(value);
          } else {
            at = value;
          }
        },
        c.member);
  }
  // The total as the dispatch totals record holds it.
  j["values"] = AsTotalsRecordHoldsIt(r.values);
  return j;
}

// quirv runs --run N: the run's record, then what it showed and whom it
// left unpaid, as its journal keeps them.
int OneRun(Session& session, const RunsRequest& req, const std::vector<process::RunInfo>& runs) {
  if (runs.empty()) {
    return Fail("run " + std::to_string(req.run) + " is not in the journal" +
                (req.type.empty() && req.klass.empty() && req.year.empty() && req.month.empty() &&
                         req.period.empty()
                     ? ""
                     : " for that payroll and period"));
  }
  const process::RunInfo& r = runs.front();
  process::RunEvents events;
  if (Status s = process::ReadRunEvents(session.connection(), r.run, &events); !s) {
    return Fail("cannot read the run's messages and exceptions: " + s.message());
  }
  if (req.json) {
    nlohmann::json j = RunJson(r);
    j["events_kept"] = events.kept;
    j["prompts"] = events.kept ? PromptsJson(events.prompts) : nlohmann::json(nullptr);
    j["exceptions"] = events.kept ? ExceptionsJson(events.exceptions) : nlohmann::json(nullptr);
    std::cout << Dump({{"runs", nlohmann::json::array({j})}}) << std::endl;
    return kExitOk;
  }
  PrintTable({{"RUN", "PAYROLL", "PERIOD", "DISPATCH", "CONCEPT", "MODE", "USER", "STARTED",
               "NOVELTIES", "VALUES", "STATE"},
              {std::to_string(r.run), ShownValue(r.type + "/" + r.klass),
               ShownValue(r.year + "-" + r.month + "-" + r.period), ShownValue(r.dispatch),
               ShownValue(r.concept_code), r.mode, ShownValue(r.user), r.started,
               std::to_string(r.novelties), Money(r.values), State(r)}});
  if (!events.kept) {
    std::printf(
        "Its messages, answers and exceptions were not kept: it was journaled before the "
        "journal kept them\n");
    return kExitOk;
  }
  std::printf("Messages and prompts: %zu\n", events.prompts.size());
  for (size_t i = 0; i < events.prompts.size(); ++i) {
    std::printf("  %zu. %s\n", i + 1, PromptLine(events.prompts[i]).c_str());
  }
  std::printf("Exceptions: %zu\n", events.exceptions.size());
  for (const process::RunException& e : events.exceptions) {
    std::printf("  %s\n", ExceptionLine(e).c_str());
  }
  return kExitOk;
}

// What an undo did: "Undid run 3: 24 novelties and ...".
std::string UndoSentence(int64_t run, const process::UndoOutcome& out, const std::string& lead,
                         const std::string& end) {
  const auto n = [](int64_t v) { return std::to_string(v); };
  return lead + " run " + n(run) + ": " + n(out.novelties_deleted) + " novelties and " +
         n(out.totals_deleted) + " totals records deleted; " + n(out.lines_restored) +
         " lines put back, " + n(out.lines_unscaled) +
         " rescaled lines given their value and hours again, " + n(out.novelties_restored) +
         " purged novelties put back" + end;
}

}  // namespace

int RunsCommand(const RunsRequest& req) {
  std::unique_ptr<Session> session;
  if (!Open(req.db, &session)) return kExitUsage;
  if (req.forget_through != 0 || !req.forget_before.empty()) {
    if (!req.forget_before.empty() && !Date::FromIso(req.forget_before)) {
      return Fail("--forget-before: '" + ShownValue(req.forget_before) +
                  "' is not a date YYYY-MM-DD");
    }
    if (!req.yes) {
      const std::string which = req.forget_through != 0
                                    ? "every run up to run " + std::to_string(req.forget_through)
                                    : "every run started before " + req.forget_before;
      if (Ask("", "Forget the journal of " + which + "? They can no longer be undone.") ==
          Answer::kNo) {
        if (req.json) std::cout << Dump({{"status", "not_confirmed"}}) << std::endl;
        return Fail("the journal was not forgotten: the answer was not yes; nothing changed");
      }
    }
    std::vector<int64_t> forgotten;
    if (Status s = process::ForgetRuns(*session, req.forget_through, req.forget_before, &forgotten);
        !s) {
      return Fail("cannot forget the journal: " + s.message());
    }
    if (req.json) {
      std::cout << Dump({{"forgotten", forgotten}}) << std::endl;
    } else {
      std::string list;
      for (int64_t r : forgotten) list += (list.empty() ? "" : ", ") + std::to_string(r);
      std::printf("Forgot the journal of %zu runs%s%s\n", forgotten.size(),
                  forgotten.empty() ? "" : ": ", list.c_str());
    }
    return kExitOk;
  }
  std::vector<process::RunInfo> runs;
  process::RunFilter filter{req.type, req.klass, req.year, req.month, req.period, req.run};
  if (Status s = process::ListRuns(*session, filter, &runs); !s) return Fail(s.message());
  if (req.run != 0) return OneRun(*session, req, runs);
  if (req.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : runs) list.push_back(RunJson(r));
    std::cout << Dump({{"runs", list}}) << std::endl;
    return kExitOk;
  }
  if (runs.empty()) {
    std::printf("No journaled runs\n");
    return kExitOk;
  }
  std::vector<std::vector<std::string>> rows = {{"RUN", "PAYROLL", "PERIOD", "DISPATCH", "CONCEPT",
                                                 "MODE", "USER", "STARTED", "NOVELTIES", "VALUES",
                                                 "STATE"}};
  for (const auto& r : runs) {
    rows.push_back({std::to_string(r.run), Shown(r.type) + "/" + Shown(r.klass),
                    Shown(r.year) + "-" + Shown(r.month) + "-" + Shown(r.period), Shown(r.dispatch),
                    Shown(r.concept_code), Shown(r.mode), Shown(r.user), Shown(r.started),
                    std::to_string(r.novelties), Money(r.values), State(r)});
  }
  PrintTable(rows);
  return kExitOk;
}

int UndoCommand(const UndoCommandRequest& req) {
  if (!UserFitsTheJournal(req.user)) return kExitUsage;
  std::unique_ptr<Session> session;
  if (!Open(req.db, &session)) return kExitUsage;
  // At a terminal the operator sees what the undo does before it does it.
  const bool ask = !req.yes && !req.dry_run && CanAsk();
  process::UndoOutcome out = process::UndoRun(*session, {req.run, req.user, req.dry_run || ask, req.reopen});
  if (ask && out.status) {
    if (Ask(UndoSentence(req.run, out, "Undoing", ""),
            "Undo run " + std::to_string(req.run) + "?") != Answer::kYes) {
      if (req.json) {
        std::cout << Dump({{"status", "not_confirmed"}, {"run", req.run}}) << std::endl;
      }
      return Fail("run " + std::to_string(req.run) +
                  " was not undone: the answer was not yes; nothing changed");
    }
    out = process::UndoRun(*session, {req.run, req.user, false, req.reopen});
  }
  const nlohmann::json did = {{"novelties_deleted", out.novelties_deleted},
                              {"totals_deleted", out.totals_deleted},
                              {"lines_restored", out.lines_restored},
                              {"lines_unscaled", out.lines_unscaled},
                              {"novelties_restored", out.novelties_restored}};
  if (!out.status) {
    if (req.json) {
      std::cout << Dump({{"status", "refused"},
                         {"run", req.run},
                         {"reason", out.status.message()},
                         {"obstacles", out.obstacles}})
                << std::endl;
    }
    PrintError(out.status.message());
    for (const std::string& o : out.obstacles) {
      std::fprintf(stderr, "  %s\n", ShownText(o).c_str());
    }
    if (!out.obstacles.empty()) std::fprintf(stderr, "Nothing was changed.\n");
    return kExitUsage;
  }
  if (req.json) {
    std::cout << Dump({{"status", req.dry_run ? "dry_run" : "undone"},
                       {"run", req.run},
                       {"undo", did}})
              << std::endl;
    return kExitOk;
  }
  const std::string done = req.dry_run ? UndoSentence(req.run, out, "Dry run of undoing",
                                                      " (rolled back, nothing changed)")
                                       : UndoSentence(req.run, out, "Undid", "");
  std::printf("%s\n", done.c_str());
  return kExitOk;
}

int TraceCommand(const TraceCommandRequest& req) {
  if (req.id == 0 && (req.employee.empty() || req.type.empty() || req.klass.empty() ||
                      req.year.empty() || req.month.empty() || req.period.empty())) {
    return Fail(
        "trace: give --id, or --employee with --type, --class, --year, --month and "
        "--period");
  }
  std::unique_ptr<Session> session;
  if (!Open(req.db, &session)) return kExitUsage;
  process::TraceRequest t{req.id,   req.employee, req.type,   req.klass,
                          req.year, req.month,    req.period, req.dispatch};
  std::vector<process::TracedNovelty> found;
  if (Status s = process::TraceNovelties(*session, t, &found); !s) return Fail(s.message());
  if (found.empty()) {
    return Fail(req.id != 0 ? "novelty NVN ID " + std::to_string(req.id) +
                                  " is not there, or no journaled run wrote it as it stands"
                            : "no novelty of employee " + ShownValue(req.employee) +
                                  " in that period that a journaled run wrote as it stands");
  }
  if (req.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& n : found) {
      nlohmann::json lines = nlohmann::json::array();
      for (const auto& l : n.lines) {
        lines.push_back({{"mlq_id", l.id},
                         {"concept", l.concept_code},
                         {"value_read", l.read},
                         {"value_rounded", l.rounded},
                         {"sign", std::string(1, l.sign)}});
      }
      list.push_back({{"nvn_id", n.id},
                      {"run", n.run},
                      {"employee", n.employee},
                      {"concept", n.concept_code},
                      {"dispatch", n.dispatch},
                      {"consecutivo", n.consecutivo},
                      {"value", n.value},
                      {"kind", n.net ? "net" : "line"},
                      {"lines", lines}});
    }
    std::cout << Dump({{"novelties", list}}) << std::endl;
    return kExitOk;
  }
  for (const auto& n : found) {
    std::printf("Novelty NVN ID %lld (run %lld, employee %s, concept %s, number %lld): %s %s\n",
                static_cast<long long>(n.id), static_cast<long long>(n.run),
                Shown(n.employee).c_str(), Shown(n.concept_code).c_str(),
                static_cast<long long>(n.consecutivo), n.net ? "net" : "the line's own value",
                DefaultText(n.value).c_str());
    std::vector<std::vector<std::string>> rows = {
        {"  MLQ ID", "CONCEPT", "VALUE READ", "ROUNDED", "SIGN"}};
    for (const auto& l : n.lines) {
      rows.push_back({"  " + std::to_string(l.id), Shown(l.concept_code), DefaultText(l.read),
                      DefaultText(l.rounded), Shown(std::string(1, l.sign))});
    }
    PrintTable(rows);
  }
  return kExitOk;
}

}  // namespace quirv::host
