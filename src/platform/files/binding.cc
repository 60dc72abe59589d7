/*
 * Keeps a per-thread stack of hash maps from upper-cased PREFIX:FIELD to field reference; binding
 * fills the last map, lookup walks them back to front.
 */
#include "platform/files/binding.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/values/names.h"

namespace quirv {
namespace {

using Scope = std::unordered_map<std::string, FieldRef>;

std::vector<Scope>& Scopes() {
  thread_local std::vector<Scope> scopes;
  return scopes;
}

}  // namespace

void PushBind() { Scopes().emplace_back(); }

void PopBind() {
  if (!Scopes().empty()) Scopes().pop_back();
}

void BindRecord(std::string_view prefix, const RecordDesc& desc, void* record) {
  // A scope opened here stays until some PopBind drops it.
  if (Scopes().empty()) PushBind();
  Scope& scope = Scopes().back();
  const std::string p = UpperName(prefix) + ":";
  for (size_t i = 0; i < desc.size(); ++i) {
    // Rebinding a name replaces it within this scope; an outer scope's entry is only hidden until
    // the pop.
    scope.insert_or_assign(p + UpperName(desc.fields()[i].name), desc.At(record, i));
  }
}

std::optional<FieldRef> LookupBound(std::string_view name) {
  // Folded as BindRecord folds its keys, so "emp:empleado" finds "EMP:EMPLEADO".
  const std::string key = UpperName(name);
  auto& scopes = Scopes();
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    auto f = it->find(key);
    if (f != it->end()) return f->second;
  }
  return std::nullopt;
}

int BindDepth() { return static_cast<int>(Scopes().size()); }

}  // namespace quirv
