// Text values of the runtime.
//
// Texts are UTF-8. Widths count characters (code points); a byte that is not
// part of a well-formed sequence counts as one character of its own.
//
// Comparison rule used everywhere: trailing spaces are not significant (the
// shorter operand counts as padded with spaces) and letters compare
// case-sensitively, byte by byte.
#ifndef QUIRV_PLATFORM_VALUES_TEXT_H_
#define QUIRV_PLATFORM_VALUES_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quirv {

// The well-formed UTF-8 character at the start of `s`: its length in bytes,
// or 0 when the bytes there do not form one (an overlong form, a surrogate,
// a value beyond U+10FFFF, a cut sequence, an empty `s`). *code_point, when
// given, receives the character.
size_t Utf8Char(std::string_view s, char32_t* code_point = nullptr);

// Number of characters in `s`.
size_t CharCount(std::string_view s);

// The leading part of `s` that holds at most `max_chars` characters.
std::string_view CutChars(std::string_view s, size_t max_chars);

// The leading part of `s` that fits in `max_bytes` bytes without splitting a
// character.
std::string_view CutBytes(std::string_view s, size_t max_bytes);

// `s` without its trailing spaces (CLIP).
std::string_view Clip(std::string_view s);

// True when `s` is empty or holds only spaces.
bool IsBlank(std::string_view s);

// Three-way comparison by the text rule: <0, 0 or >0.
int TextCompare(std::string_view a, std::string_view b);

inline bool TextEqual(std::string_view a, std::string_view b) { return TextCompare(a, b) == 0; }

// ctext(N): holds at most N-1 characters; a longer value is cut.
template <int N>
class CText {
 public:
  static_assert(N >= 1, "a ctext has at least its terminator");
  static constexpr int kWidth = N;
  static constexpr size_t kCapacity = N - 1;

  CText() = default;
  CText(std::string_view s) { assign(s); }  // NOLINT: texts convert freely
  CText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  CText& operator=(const char* s) { return *this = std::string_view(s); }
  CText& operator=(const std::string& s) { return *this = std::string_view(s); }

  void assign(std::string_view s) {
    // A text of no more bytes than the capacity has no more characters.
    v_.assign(s.size() <= kCapacity ? s : CutChars(s, kCapacity));
  }
  void clear() { v_.clear(); }

  std::string_view view() const { return v_; }
  const std::string& str() const { return v_; }
  operator std::string_view() const { return v_; }  // NOLINT

 private:
  std::string v_;
};

// text(N): fixed text of N characters, padded with spaces; a longer value is
// cut.
template <int N>
class Text {
 public:
  static_assert(N >= 1, "a text holds at least one character");
  static constexpr int kWidth = N;
  static constexpr size_t kCapacity = N;

  Text() { assign(""); }
  Text(std::string_view s) { assign(s); }  // NOLINT
  Text& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  Text& operator=(const char* s) { return *this = std::string_view(s); }
  Text& operator=(const std::string& s) { return *this = std::string_view(s); }

  void assign(std::string_view s) {
    std::string_view cut = CutChars(s, kCapacity);
    v_.assign(cut);
    v_.append(kCapacity - CharCount(cut), ' ');
  }
  void clear() { assign(""); }

  std::string_view view() const { return v_; }
  const std::string& str() const { return v_; }
  operator std::string_view() const { return v_; }  // NOLINT

 private:
  std::string v_;
};

template <class T>
concept TextValue = requires(const T& t) {
  { t.view() } -> std::convertible_to<std::string_view>;
};

template <TextValue A>
bool operator==(const A& a, std::string_view b) {
  return TextEqual(a.view(), b);
}
template <TextValue A, TextValue B>
bool operator==(const A& a, const B& b) {
  return TextEqual(a.view(), b.view());
}

// Joins texts as they stand, with nothing between them.
template <class... Parts>
std::string Join(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

}  // namespace quirv

#endif  // QUIRV_PLATFORM_VALUES_TEXT_H_
