// SHA-256 (FIPS 180-4), for checksums of what Quirv keeps: the same hash
// on every system, without a cryptographic library (the Windows build has
// none).
#ifndef QUIRV_PLATFORM_VALUES_SHA256_H_
#define QUIRV_PLATFORM_VALUES_SHA256_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quirv {

// A hash under way: Add the message's bytes in any number of pieces, then
// Hex once.
class Sha256 {
 public:
  Sha256();
  void Add(std::string_view bytes);
  // The digest as 64 lowercase hexadecimal digits. REQUIRES: called once;
  // nothing is added after.
  std::string Hex();

 private:
  void Block(const unsigned char* block);

  uint32_t state_[8];
  unsigned char buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes added
  bool done_ = false;
};

// The SHA-256 of `bytes`, in hexadecimal.
std::string Sha256Hex(std::string_view bytes);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_VALUES_SHA256_H_
