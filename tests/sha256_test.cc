// SHA-256 of our own: the test vectors of FIPS 180-2 (appendix B) and of
// the NIST examples, the same digests as sha256sum on random inputs of
// every length around the block's edges, and a message added in pieces
// hashing as added whole.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/values/sha256.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

TEST(Sha256Test, GivesTheDigestsOfTheStandardsTestVectors) {
  struct Vector {
    std::string message;
    const char* digest;
  };
  const std::vector<Vector> vectors = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
       "mnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.message.substr(0, 20) + " (" + std::to_string(v.message.size()) + " bytes)");
    EXPECT_EQ(Sha256Hex(v.message), v.digest);
  }
}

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

TEST(Sha256Test, AgreesWithSha256sumOnRandomInputsAndInPieces) {
  TempDir dir;
  std::mt19937 rng(180);
  std::vector<size_t> lengths;
  // Every length about the edges of one and two blocks (55, 56 and 64
  // bytes decide where the length goes), and some longer ones.
  for (size_t n = 0; n <= 130; ++n) lengths.push_back(n);
  for (size_t n : {1000u, 4095u, 65536u, 300001u}) lengths.push_back(n);
  for (size_t n : lengths) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    const std::string want = Sha256Sum(dir, bytes);
    ASSERT_EQ(want.size(), 64u);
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

}  // namespace
}  // namespace quirv::testing
