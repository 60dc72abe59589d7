// SHA-256 of our own: the test vectors of FIPS 180-2 (appendix B) and of
// the NIST examples through the portable code and through the processor's
// SHA instructions where it has them, the two agreeing on random inputs of
// every length around the block's edges, whole and in pieces, and the SHA
// instructions taken by default where the processor has them. (The digests
// of sha256sum: sha256sum_test.cc.)
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/values/sha256.h"
#include "support/sha256_paths.h"

namespace quirv::testing {
namespace {

using detail::Sha256Path;

TEST(Sha256Test, GivesTheDigestsOfTheStandardsTestVectorsOnEveryPath) {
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
  for (Sha256Path path : AvailableSha256Paths()) {
    ScopedSha256Path use(path);
    for (const Vector& v : vectors) {
      SCOPED_TRACE(Sha256PathName(path) + ": " + v.message.substr(0, 20) + " (" +
                   std::to_string(v.message.size()) + " bytes)");
      EXPECT_EQ(Sha256Hex(v.message), v.digest);
      // The million a's in pieces that leave the buffer part full.
      Sha256 h;
      for (size_t at = 0; at < v.message.size(); at += 1000 - 3) {
        h.Add(std::string_view(v.message).substr(at, 1000 - 3));
      }
      EXPECT_EQ(h.Hex(), v.digest);
    }
  }
}

// `bytes` hashed in pieces of random lengths below `longest`.
std::string HashInPieces(const std::string& bytes, size_t longest, std::mt19937& rng) {
  Sha256 h;
  for (size_t at = 0; at < bytes.size();) {
    const size_t piece = std::min<size_t>(bytes.size() - at, rng() % longest);
    h.Add(std::string_view(bytes).substr(at, piece));
    at += piece;
  }
  return h.Hex();
}

TEST(Sha256Test, ThePathsAgreeOnRandomInputsWholeAndInPieces) {
  const std::vector<Sha256Path> paths = AvailableSha256Paths();
  if (paths.size() < 2) GTEST_SKIP() << "this processor has no SHA instructions";
  std::mt19937 rng(256);
  std::vector<size_t> lengths;
  // Every length of up to three blocks and a bit (55, 56 and 64 bytes
  // decide where the length goes), and some long ones.
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {4095u, 65536u, 262147u, 1000003u}) lengths.push_back(n);
  for (size_t n : lengths) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    std::string want;
    {
      ScopedSha256Path use(Sha256Path::kPortable);
      want = Sha256Hex(bytes);
    }
    ScopedSha256Path use(Sha256Path::kShaInstructions);
    EXPECT_EQ(Sha256Hex(bytes), want);
    // Pieces short and long: of less than a block, and of many blocks that
    // start anywhere in memory.
    EXPECT_EQ(HashInPieces(bytes, 150, rng), want);
    if (n > 1000) {
      EXPECT_EQ(HashInPieces(bytes, 20000, rng), want);
    }
  }
}

// Whether the processor has the SHA instructions, as Linux tells it in
// /proc/cpuinfo; *known is false where nothing tells.
bool ProcessorHasShaInstructions(bool* known) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  *known = false;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    *known = true;
    return (line + " ").find(" sha_ni ") != std::string::npos;
  }
  return false;
}

TEST(Sha256Test, TakesTheShaInstructionsByDefaultWhereTheProcessorHasThem) {
  EXPECT_TRUE(detail::Sha256PathAvailable(Sha256Path::kPortable));
  const bool available = detail::Sha256PathAvailable(Sha256Path::kShaInstructions);
  EXPECT_EQ(detail::CurrentSha256Path(),
            available ? Sha256Path::kShaInstructions : Sha256Path::kPortable);
#if defined(__x86_64__) && defined(__GNUC__)
  bool known = false;
  const bool has = ProcessorHasShaInstructions(&known);
  if (known) {
    EXPECT_EQ(available, has);
  }
#endif
}

}  // namespace
}  // namespace quirv::testing
