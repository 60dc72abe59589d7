#include "host/run_events_text.h"

#include <algorithm>
#include <charconv>

#include "host/json_text.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"
#include "platform/values/shown_text.h"

namespace quirv::host {

using process::RunException;
using process::RunPrompt;

std::string AmountText(double amount) {
  const auto d = Decimal14_2::FromReal(amount);
  return d ? d->text() : DefaultText(amount);
}

nlohmann::json AmountJson(double amount) {
  // The real nearest the exact decimal, which the JSON writer prints as
  // the shortest text that reads back as it: the decimal itself.
  const std::string text = AmountText(amount);
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

namespace {

std::string Who(const RunException& e) {
  std::string who = ShownValue(e.employee);
  if (!e.name.empty()) who += " " + ShownValue(e.name);
  return who;
}

}  // namespace

namespace {

// "-1080000.00" as "-1,080,000.00".
std::string Grouped(const std::string& amount) {
  const size_t digits = amount.find_first_of("0123456789");
  const size_t end = std::min(amount.find('.'), amount.size());
  if (digits == std::string::npos || digits >= end) return amount;
  std::string out = amount.substr(0, digits);
  for (size_t i = digits; i < end; ++i) {
    if (i > digits && (end - i) % 3 == 0) out += ',';
    out += amount[i];
  }
  return out + amount.substr(end);
}

}  // namespace

std::string ExceptionLine(const RunException& e, bool grouped) {
  const auto AmountText = [grouped](double amount) {
    return grouped ? Grouped(host::AmountText(amount)) : host::AmountText(amount);
  };
  std::string what;
  switch (e.kind) {
    case RunException::Kind::kNetNotPositive:
      what = "net not positive, " + AmountText(e.amount);
      break;
    case RunException::Kind::kWriteRefused:
      what = "novelty of concept " + ShownValue(e.concept_code) + ", " + AmountText(e.amount) +
             ", refused and not written (" + ShownValue(e.text, 160) +
             (e.detail.empty() ? "" : ": " + ShownValue(e.detail, 160)) + ")";
      break;
    case RunException::Kind::kLinesDeleted:
      what = std::to_string(e.lines) + (e.lines == 1 ? " line" : " lines") +
             " deleted and no novelty written, values " + AmountText(e.amount);
      break;
  }
  return Who(e) + ": " + what;
}

std::string ExceptionsCount(const std::vector<RunException>& exceptions) {
  if (exceptions.empty()) return "";
  int64_t net = 0, refused = 0, deleted = 0;
  for (const RunException& e : exceptions) {
    switch (e.kind) {
      case RunException::Kind::kNetNotPositive:
        ++net;
        break;
      case RunException::Kind::kWriteRefused:
        ++refused;
        break;
      case RunException::Kind::kLinesDeleted:
        ++deleted;
        break;
    }
  }
  std::string s = "; " + std::to_string(exceptions.size()) +
                  (exceptions.size() == 1 ? " exception: " : " exceptions: ");
  std::string kinds;
  const auto add = [&](int64_t n, const char* one, const char* many) {
    if (n == 0) return;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(n) + " " + (n == 1 ? one : many);
  };
  add(net, "net not positive", "nets not positive");
  add(refused, "novelty refused", "novelties refused");
  add(deleted, "employee with lines deleted and no novelty",
      "employees with lines deleted and no novelty");
  return s + kinds;
}

std::vector<std::string> ExceptionLines(const std::vector<RunException>& exceptions, size_t named,
                                        const std::string& indent, const std::string& where) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < exceptions.size() && i < named; ++i) {
    lines.push_back(indent + ExceptionLine(exceptions[i]));
  }
  if (exceptions.size() > named) {
    lines.push_back(indent + "and " + std::to_string(exceptions.size() - named) +
                    " more: " + where);
  }
  return lines;
}

namespace {

std::string AnswerText(const RunPrompt& p) {
  std::string a;
  switch (p.answer) {
    case RunPrompt::Answer::kOk:
      a = "OK";
      break;
    case RunPrompt::Answer::kAll:
      a = "OK to this and every later message";
      break;
    case RunPrompt::Answer::kContinue:
      a = "continue";
      break;
    case RunPrompt::Answer::kEnd:
      a = "end the program";
      break;
  }
  return p.asked ? a : a + ", without asking";
}

}  // namespace

std::string PromptLine(const RunPrompt& p) {
  std::string line = process::KindName(p.kind);
  if (p.kind == RunPrompt::Kind::kMessage)
    line += std::string(" [") + process::IconName(p.icon) + "]";
  line += " ";
  if (!p.employee.empty()) line += ShownValue(p.employee) + ": ";
  line += ShownValue(p.text, 160);
  if (!p.detail.empty()) line += " (the database reported: " + ShownValue(p.detail, 160) + ")";
  return line + " -> " + AnswerText(p);
}

nlohmann::json ExceptionsJson(const std::vector<RunException>& exceptions) {
  nlohmann::json list = nlohmann::json::array();
  for (const RunException& e : exceptions) {
    nlohmann::json j = {{"kind", process::KindName(e.kind)}, {"amount", AmountJson(e.amount)}};
    SetJsonText(j, "employee", e.employee);
    SetJsonText(j, "name", e.name);
    if (e.kind == RunException::Kind::kLinesDeleted) j["lines"] = e.lines;
    if (!e.concept_code.empty()) SetJsonText(j, "concept", e.concept_code);
    if (!e.text.empty()) SetJsonText(j, "text", e.text);
    if (!e.detail.empty()) SetJsonText(j, "detail", e.detail);
    list.push_back(std::move(j));
  }
  return list;
}

nlohmann::json PromptsJson(const std::vector<RunPrompt>& prompts) {
  nlohmann::json list = nlohmann::json::array();
  for (const RunPrompt& p : prompts) {
    nlohmann::json j = {{"kind", process::KindName(p.kind)},
                        {"answer", process::AnswerName(p.answer)},
                        {"asked", p.asked}};
    if (p.kind == RunPrompt::Kind::kMessage) j["icon"] = process::IconName(p.icon);
    SetJsonText(j, "text", p.text);
    if (!p.employee.empty()) SetJsonText(j, "employee", p.employee);
    if (!p.detail.empty()) SetJsonText(j, "detail", p.detail);
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace quirv::host
