// SHA-256 of our own against sha256sum: the same digests on random inputs
// of every length around the block's edges, added whole and in pieces, on
// every path this processor can take.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/values/sha256.h"
#include "support/sha256_paths.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

std::string Sha256Sum(const TempDir& dir, const std::string& bytes) {
  const std::string path = dir.File("input");
  std::ofstream(path, std::ios::binary) << bytes;
  FILE* p = ::popen(("sha256sum " + path).c_str(), "r");
  if (p == nullptr) return "";
  char buf[65] = {};
  const size_t n = std::fread(buf, 1, 64, p);
  const int status = ::pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return std::string(buf, n);
}

TEST(Sha256Test, AgreesWithSha256sumOnRandomInputsAndInPiecesOnEveryPath) {
  TempDir dir;
  std::mt19937 rng(180);
  std::vector<size_t> lengths;
  // Every length of up to three blocks and a bit (55, 56 and 64 bytes
  // decide where the length goes), and some longer ones.
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {1000u, 4095u, 65536u, 300001u}) lengths.push_back(n);
  for (size_t n : lengths) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    const std::string want = Sha256Sum(dir, bytes);
    ASSERT_EQ(want.size(), 64u);
    for (detail::Sha256Path path : AvailableSha256Paths()) {
      SCOPED_TRACE(Sha256PathName(path) + ": " + std::to_string(n) + " bytes");
      ScopedSha256Path use(path);
      EXPECT_EQ(Sha256Hex(bytes), want);
      // The same bytes in pieces of random lengths.
      Sha256 h;
      for (size_t at = 0; at < n;) {
        const size_t piece = std::min<size_t>(n - at, rng() % 150);
        h.Add(std::string_view(bytes).substr(at, piece));
        at += piece;
      }
      EXPECT_EQ(h.Hex(), want);
    }
  }
}

}  // namespace
}  // namespace quirv::testing
