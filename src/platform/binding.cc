#include "platform/binding.h"

#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

namespace quirv {
namespace {

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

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
  if (Scopes().empty()) PushBind();
  Scope& scope = Scopes().back();
  const std::string p = Upper(prefix) + ":";
  for (size_t i = 0; i < desc.size(); ++i) {
    scope.insert_or_assign(p + Upper(desc.fields()[i].name), desc.At(record, i));
  }
}

std::optional<FieldRef> LookupBound(std::string_view name) {
  const std::string key = Upper(name);
  auto& scopes = Scopes();
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    auto f = it->find(key);
    if (f != it->end()) return f->second;
  }
  return std::nullopt;
}

int BindDepth() { return static_cast<int>(Scopes().size()); }

}  // namespace quirv
