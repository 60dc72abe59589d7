#include "platform/drivers/dialect.h"

#include <utility>

#include "platform/values/names.h"

namespace quirv {

std::string Dialect::Limit(std::string_view select, std::string_view count) const {
  std::string s(select);
  s += " LIMIT ";
  s += count;
  return s;
}

namespace {

std::string CheckOf(std::string_view table, const FieldInfo& field, const std::string& condition) {
  if (condition.empty()) return "";
  return "CONSTRAINT QUIRV_" + UpperName(table) + "_" + UpperName(field.name) + " CHECK " +
         condition;
}

}  // namespace

std::string Dialect::ColumnCheck(std::string_view table, const FieldInfo& field) const {
  return CheckOf(table, field, CheckCondition(field, CheckFormats()));
}

std::vector<std::string> Dialect::ColumnChecksEverWritten(std::string_view table,
                                                          const FieldInfo& field) const {
  std::vector<std::string> checks;
  for (int format = CheckFormats(); format >= 1; --format) {
    std::string check = CheckOf(table, field, CheckCondition(field, format));
    if (!check.empty()) checks.push_back(std::move(check));
  }
  return checks;
}

std::string Dialect::RowAfter(std::string_view left, std::string_view right) const {
  std::string s(left);
  s += " > ";
  s += right;
  return s;
}

}  // namespace quirv
