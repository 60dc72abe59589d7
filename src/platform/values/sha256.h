// SHA-256 (FIPS 180-4), for checksums of what Quirv keeps: the same hash
// on every system, without a cryptographic library (the Windows build has
// none). On x86-64 processors with the SHA extensions the blocks go through
// those instructions (chosen once, at the first hash); elsewhere through
// portable code. Both give the same digests.
#ifndef QUIRV_PLATFORM_VALUES_SHA256_H_
#define QUIRV_PLATFORM_VALUES_SHA256_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quirv {
namespace detail {

// The ways of compressing blocks, for tests that check one against the
// other on any processor.
enum class Sha256Path { kPortable, kShaInstructions };

}  // namespace detail

// A hash under way: Add the message's bytes in any number of pieces, then
// Hex once.
class Sha256 {
 public:
  Sha256();
  void Add(std::string_view bytes);
  // The digest as 64 lowercase hexadecimal digits. REQUIRES: called once;
  // nothing is added after.
  std::string Hex();
  // The path this hash takes, fixed when it began.
  detail::Sha256Path path() const;

  // Compresses `blocks` whole blocks of 64 bytes at `p` into `state`.
  using Compress = void (*)(uint32_t* state, const unsigned char* p, size_t blocks);

 private:
  Compress compress_;  // the path taken when this hash began
  uint32_t state_[8];
  unsigned char buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes added
  bool done_ = false;
};

// The SHA-256 of `bytes`, in hexadecimal.
std::string Sha256Hex(std::string_view bytes);

namespace detail {

// Whether this build and this processor can take `path` (kPortable always).
bool Sha256PathAvailable(Sha256Path path);

// The path that hashes begun from now on take; by default the SHA
// instructions where available, else the portable code.
// REQUIRES: Sha256PathAvailable(path).
void UseSha256Path(Sha256Path path);
Sha256Path CurrentSha256Path();

}  // namespace detail
}  // namespace quirv

#endif  // QUIRV_PLATFORM_VALUES_SHA256_H_
