// Names of tables, columns, fields and SQL words, which the runtime compares
// and folds without regard to case, ASCII letters only (whatever the C
// library's locale).
#ifndef QUIRV_PLATFORM_VALUES_NAMES_H_
#define QUIRV_PLATFORM_VALUES_NAMES_H_

#include <string>
#include <string_view>

namespace quirv {

// True when `a` and `b` are the same name, case aside.
bool SameName(std::string_view a, std::string_view b);
// `name` with its letters upper-cased, or lower-cased.
std::string UpperName(std::string_view name);
std::string LowerName(std::string_view name);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_VALUES_NAMES_H_
