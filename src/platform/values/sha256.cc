#include "platform/values/sha256.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define QUIRV_SHA256_X86 1
#endif

namespace quirv {
namespace {

alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr uint32_t BigEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// One round, the state's roles passed in the order a..h: the caller
// rotates the names instead of moving the values.
inline void Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f,
                  uint32_t g, uint32_t& h, uint32_t kw) {
  const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) + kw;
  const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) | (c & (a | b)));
  d += t1;
  h = t1 + t2;
}

void PortableCompress(uint32_t* state, const unsigned char* p, size_t blocks) {
  for (; blocks > 0; --blocks, p += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = BigEndian32(p + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5],
             g = state[6], h = state[7];
    for (int i = 0; i < 64; i += 8) {
      Round(a, b, c, d, e, f, g, h, kRound[i] + w[i]);
      Round(h, a, b, c, d, e, f, g, kRound[i + 1] + w[i + 1]);
      Round(g, h, a, b, c, d, e, f, kRound[i + 2] + w[i + 2]);
      Round(f, g, h, a, b, c, d, e, kRound[i + 3] + w[i + 3]);
      Round(e, f, g, h, a, b, c, d, kRound[i + 4] + w[i + 4]);
      Round(d, e, f, g, h, a, b, c, kRound[i + 5] + w[i + 5]);
      Round(c, d, e, f, g, h, a, b, kRound[i + 6] + w[i + 6]);
      Round(b, c, d, e, f, g, h, a, kRound[i + 7] + w[i + 7]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef QUIRV_SHA256_X86
// The SHA extensions keep the state as two vectors, ABEF and CDGH (A in
// the highest lane); SHA256RNDS2 does two rounds, SHA256MSG1 and
// SHA256MSG2 the two halves of the message schedule for four words.
#define QUIRV_SHA_TARGET __attribute__((target("sha,sse4.1")))

// Four rounds with the message words `w` (of rounds 4q to 4q+3).
QUIRV_SHA_TARGET inline void Rounds4(__m128i& abef, __m128i& cdgh, __m128i w, int q) {
  const __m128i wk =
      _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * q)));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

// The next four message words from the sixteen before: w4 the oldest four,
// w1 the latest.
QUIRV_SHA_TARGET inline __m128i Schedule(__m128i w4, __m128i w3, __m128i w2, __m128i w1) {
  return _mm_sha256msg2_epu32(
      _mm_add_epi32(_mm_sha256msg1_epu32(w4, w3), _mm_alignr_epi8(w1, w2, 4)), w1);
}

QUIRV_SHA_TARGET void ShaInstructionsCompress(uint32_t* state, const unsigned char* p,
                                              size_t blocks) {
  // Each 32-bit word of the message is big-endian.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; --blocks, p += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    const auto* m = reinterpret_cast<const __m128i*>(p);
    __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(m), swap);
    __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(m + 1), swap);
    __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(m + 2), swap);
    __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(m + 3), swap);
    Rounds4(abef, cdgh, w0, 0);
    Rounds4(abef, cdgh, w1, 1);
    Rounds4(abef, cdgh, w2, 2);
    Rounds4(abef, cdgh, w3, 3);
    for (int q = 4; q < 16; q += 4) {
      w0 = Schedule(w0, w1, w2, w3);
      Rounds4(abef, cdgh, w0, q);
      w1 = Schedule(w1, w2, w3, w0);
      Rounds4(abef, cdgh, w1, q + 1);
      w2 = Schedule(w2, w3, w0, w1);
      Rounds4(abef, cdgh, w2, q + 2);
      w3 = Schedule(w3, w0, w1, w2);
      Rounds4(abef, cdgh, w3, q + 3);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Asked of the processor itself (CPUID), which every compiler of x86-64
// reads alike: SSE4.1 is leaf 1, ECX bit 19; the SHA extensions leaf 7,
// subleaf 0, EBX bit 29.
bool CpuHasShaInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & (1u << 19)) == 0) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & (1u << 29)) != 0;
}
#endif

Sha256::Compress PathCompress(detail::Sha256Path path) {
#ifdef QUIRV_SHA256_X86
  if (path == detail::Sha256Path::kShaInstructions) return ShaInstructionsCompress;
#endif
  return PortableCompress;
}

detail::Sha256Path BestPath() {
#ifdef QUIRV_SHA256_X86
  if (CpuHasShaInstructions()) return detail::Sha256Path::kShaInstructions;
#endif
  return detail::Sha256Path::kPortable;
}

// The path of new hashes, chosen at the first.
std::atomic<detail::Sha256Path>& ChosenPath() {
  static std::atomic<detail::Sha256Path> path{BestPath()};
  return path;
}

}  // namespace

namespace detail {

bool Sha256PathAvailable(Sha256Path path) {
  if (path == Sha256Path::kPortable) return true;
  static const bool available = BestPath() == Sha256Path::kShaInstructions;
  return available;
}

void UseSha256Path(Sha256Path path) {
  assert(Sha256PathAvailable(path));
  ChosenPath().store(path, std::memory_order_relaxed);
}

Sha256Path CurrentSha256Path() { return ChosenPath().load(std::memory_order_relaxed); }

}  // namespace detail

Sha256::Sha256()
    : compress_(PathCompress(detail::CurrentSha256Path())),
      state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

detail::Sha256Path Sha256::path() const {
  return compress_ == PortableCompress ? detail::Sha256Path::kPortable
                                       : detail::Sha256Path::kShaInstructions;
}

void Sha256::Add(std::string_view bytes) {
  assert(!done_);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  length_ += n;
  if (buffered_ > 0) {
    const size_t take = std::min(n, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ < sizeof buffer_) return;
    compress_(state_, buffer_, 1);
    buffered_ = 0;
  }
  if (n >= 64) {
    compress_(state_, p, n / 64);
    p += n / 64 * 64;
    n %= 64;
  }
  if (n > 0) std::memcpy(buffer_, p, n);
  buffered_ = n;
}

std::string Sha256::Hex() {
  assert(!done_);
  const uint64_t bits = length_ * 8;
  // The message, a 1 bit, zeros to 56 bytes of a block, its length in bits.
  buffer_[buffered_++] = 0x80;
  if (buffered_ > 56) {
    std::memset(buffer_ + buffered_, 0, sizeof buffer_ - buffered_);
    compress_(state_, buffer_, 1);
    buffered_ = 0;
  }
  std::memset(buffer_ + buffered_, 0, 56 - buffered_);
  for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  compress_(state_, buffer_, 1);
  done_ = true;
  static const char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 8; ++k) {
      out[static_cast<size_t>(8 * i + k)] = kHex[(state_[i] >> (28 - 4 * k)) & 0xF];
    }
  }
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.Add(bytes);
  return h.Hex();
}

}  // namespace quirv
