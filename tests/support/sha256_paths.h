// The ways SHA-256 compresses its blocks that this build and processor can
// take, and a guard that makes new hashes take one of them, for tests that
// hash through each.
#ifndef QUIRV_TESTS_SUPPORT_SHA256_PATHS_H_
#define QUIRV_TESTS_SUPPORT_SHA256_PATHS_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/values/sha256.h"

namespace quirv::testing {

inline std::vector<detail::Sha256Path> AvailableSha256Paths() {
  std::vector<detail::Sha256Path> paths = {detail::Sha256Path::kPortable};
  if (detail::Sha256PathAvailable(detail::Sha256Path::kShaInstructions)) {
    paths.push_back(detail::Sha256Path::kShaInstructions);
  }
  return paths;
}

inline std::string Sha256PathName(detail::Sha256Path path) {
  return path == detail::Sha256Path::kPortable ? "portable" : "SHA instructions";
}

// Hashes begun while it lives take `path`; the path before comes back after.
class ScopedSha256Path {
 public:
  explicit ScopedSha256Path(detail::Sha256Path path) : before_(detail::CurrentSha256Path()) {
    detail::UseSha256Path(path);
    EXPECT_EQ(Sha256().path(), path) << "a new hash does not take the path asked for";
  }
  ~ScopedSha256Path() { detail::UseSha256Path(before_); }
  ScopedSha256Path(const ScopedSha256Path&) = delete;
  ScopedSha256Path& operator=(const ScopedSha256Path&) = delete;

 private:
  detail::Sha256Path before_;
};

}  // namespace quirv::testing

#endif  // QUIRV_TESTS_SUPPORT_SHA256_PATHS_H_
