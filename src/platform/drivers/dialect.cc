#include "platform/drivers/dialect.h"

#include "platform/values/names.h"

namespace quirv {

std::string Dialect::Limit(std::string_view select, std::string_view count) const {
  std::string s(select);
  s += " LIMIT ";
  s += count;
  return s;
}

std::string Dialect::ColumnCheck(std::string_view table, const FieldInfo& field) const {
  const std::string condition = CheckCondition(field);
  if (condition.empty()) return "";
  return "CONSTRAINT QUIRV_" + UpperName(table) + "_" + UpperName(field.name) + " CHECK " +
         condition;
}

std::string Dialect::RowAfter(std::string_view left, std::string_view right) const {
  std::string s(left);
  s += " > ";
  s += right;
  return s;
}

}  // namespace quirv
