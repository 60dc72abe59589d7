/*
 * Keeps one hash map per key, from a text built of the key's fields to what a get found. Find
 * matches only a text that KeyText built for the same fields, and Remember stores under it.
 */
#include "platform/files/get_cache.h"

#include <cassert>

#include "platform/values/text.h"

namespace quirv {

std::string GetCache::KeyText(const RecordDesc& desc, const void* record,
                              const std::vector<int>& fields) {
  std::string k;
  for (int i : fields) {
    FieldRef f = desc.At(const_cast<void*>(record), static_cast<size_t>(i));
    k += f.is_text() ? std::string(Clip(f.info().get_text(f.address()))) : f.GetText();
    // Without it the fields "ab", "c" and "a", "bc" would both give "abc".
    k += '\x1f';  // the unit separator between fields
  }
  return k;
}

const GetCache::Entry* GetCache::Find(int key, const std::string& text) const {
  assert(static_cast<size_t>(key) < keys_.size());
  const auto& entries = keys_[static_cast<size_t>(key)];
  auto hit = entries.find(text);
  return hit == entries.end() ? nullptr : &hit->second;
}

void GetCache::Remember(int key, std::string text, Entry entry) {
  auto& entries = keys_[static_cast<size_t>(key)];
  // At 50000 entries this key's map is emptied whole, which ends pointers that Find gave into it;
  // other keys keep theirs.
  if (entries.size() >= kEntriesPerKey) entries.clear();
  entries.emplace(std::move(text), std::move(entry));
}

void GetCache::Forget() {
  for (auto& entries : keys_) entries.clear();
}

}  // namespace quirv
