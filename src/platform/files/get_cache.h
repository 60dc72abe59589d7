// Gets answered from memory. While the run's transaction holds the write
// lock nobody else changes the table, so a key read once reads the same
// again until the file writes, a pass-through statement runs or the
// transaction ends: the cache is forgotten on the file's own writes, and
// when the session's epoch changes on the rest (deferral_events.h). It
// answers only inside a transaction.
#ifndef QUIRV_PLATFORM_FILES_GET_CACHE_H_
#define QUIRV_PLATFORM_FILES_GET_CACHE_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files/deferral_events.h"
#include "platform/files/held_row.h"
#include "platform/records/field.h"
#include "platform/status.h"

namespace quirv {

class GetCache {
 public:
  // What a get of one key found: nothing, or the row (ID, then the fields).
  struct Entry {
    bool found = false;
    HeldRow row;
  };

  GetCache() = default;
  GetCache(const GetCache&) = delete;
  GetCache& operator=(const GetCache&) = delete;

  // One more key of the file: keys are numbered from 0 in the order added.
  void AddKey() { keys_.emplace_back(); }

  // The text under which the key fields `fields` of `record` are cached:
  // keys equal in key order (trailing spaces do not count) give equal
  // texts.
  static std::string KeyText(const RecordDesc& desc, const void* record,
                             const std::vector<int>& fields);
  // The entry for `text` of key `key`, or nullptr.
  const Entry* Find(int key, const std::string& text) const;
  void Remember(int key, std::string text, Entry entry);
  // Forgets every entry (the file wrote, or let go of its session, or the
  // session's epoch moved).
  void Forget();

  // What the cache does at the events of its file (deferral_events.h): it
  // holds nothing to send, and forgets its entries.
  Status SendDeferred() { return Status::Ok(); }
  void ForgetDeferred() { Forget(); }
  Status Hear(Event, const Happening&) { return Status::Ok(); }

 private:
  // Entries per key before that key's are dropped: enough for every
  // employee, concept and grouping of a large payroll, while a run over
  // millions of distinct keys stays within bounded memory.
  static constexpr size_t kEntriesPerKey = 50000;

  std::vector<std::unordered_map<std::string, Entry>> keys_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_GET_CACHE_H_
