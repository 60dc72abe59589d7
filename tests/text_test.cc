// Text values: widths in UTF-8 characters, cuts, padding, CLIP, blank and the
// comparison rule (trailing spaces not significant, case-sensitive).
#include <gtest/gtest.h>

#include <string>

#include "platform/values/text.h"

namespace quirv {
namespace {

TEST(TextTest, CTextHoldsAtMostWidthMinusOneCharacters) {
  struct Case {
    std::string in;
    std::string want;
  };
  // ctext(5): four characters, however many bytes they take.
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"abcd", "abcd"},
      {"abcde", "abcd"},
      {"abcdefghij", "abcd"},
      {"ñandú", "ñand"},  // 5 bytes kept, the ú cut whole
      {"ééééé", "éééé"},  // 8 bytes kept
      {"a€b€c", "a€b€"},  // 3-byte characters
      {"𝄞𝄞𝄞𝄞𝄞", "𝄞𝄞𝄞𝄞"},  // 4-byte characters
      {"ab  ", "ab  "},   // spaces are characters too
      {"abc\xFF"
       "d",
       "abc\xFF"},  // a stray byte counts as one character
  };
  for (const Case& c : cases) {
    CText<5> t(c.in);
    EXPECT_EQ(t.str(), c.want) << "input " << c.in;
    EXPECT_LE(CharCount(t.view()), 4u);
  }
  CText<1> none("x");
  EXPECT_EQ(none.str(), "");
}

TEST(TextTest, TextIsPaddedOrCutToItsWidthInCharacters) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", "    "},       {"ab", "ab  "},  {"abcd", "abcd"},
      {"abcdef", "abcd"}, {"é", "é   "},  // one character, three spaces: 5 bytes in all
      {"ñandú", "ñand"},  {"  x", "  x "},
  };
  for (const Case& c : cases) {
    Text<4> t(c.in);
    EXPECT_EQ(t.str(), c.want) << "input " << c.in;
    EXPECT_EQ(CharCount(t.view()), 4u);
  }
  Text<4> t("abcd");
  t.clear();
  EXPECT_EQ(t.str(), "    ");
}

TEST(TextTest, ComparisonIgnoresTrailingSpacesAndRespectsCase) {
  struct Case {
    std::string a, b;
    int sign;  // of TextCompare(a, b)
  };
  const Case cases[] = {
      {"abc", "abc", 0},  {"abc", "abc   ", 0}, {"abc    ", "abc", 0}, {"", "", 0},
      {"", "    ", 0},    {"abc", "ABC", 1},  // lower case letters sort after upper case
      {"ABC", "abc", -1}, {"S", "s", -1},       {" abc", "abc", -1},  // leading spaces are
                                                                      // significant
      {"ab", "abc", -1},  {"abc", "ab", 1},     {"ab ", "abc", -1},    {"abd", "abc", 1},
      {"", "a", -1},      {"a", "aé", -1},  // non-ASCII bytes sort after the padding space
      {"é", "z", 1},      {"a b", "a", 1},      {"12", "123", -1},     {"123", "12 ", 1},
  };
  for (const Case& c : cases) {
    const int got = TextCompare(c.a, c.b);
    const int sign = got < 0 ? -1 : got > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.sign) << "'" << c.a << "' vs '" << c.b << "'";
    EXPECT_EQ(TextEqual(c.a, c.b), c.sign == 0) << "'" << c.a << "' vs '" << c.b << "'";
    // The rule is antisymmetric.
    const int back = TextCompare(c.b, c.a);
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.sign);
  }
}

TEST(TextTest, FieldValuesCompareByTheSameRule) {
  CText<21> code("E1");
  Text<8> padded("E1");
  EXPECT_TRUE(code == padded);
  EXPECT_TRUE(code == "E1   ");
  EXPECT_FALSE(code == "e1");
  Text<1> neto("s");
  EXPECT_FALSE(neto == "S");
  EXPECT_TRUE(Text<1>("") == "");
  EXPECT_TRUE(Text<1>("") == " ");
}

TEST(TextTest, ClipAndBlank) {
  EXPECT_EQ(Clip("abc   "), "abc");
  EXPECT_EQ(Clip("  abc  "), "  abc");
  EXPECT_EQ(Clip("   "), "");
  EXPECT_EQ(Clip(""), "");
  EXPECT_EQ(Clip("a\tb\t"), "a\tb\t");  // only spaces are clipped
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank("      "));
  EXPECT_FALSE(IsBlank("  x "));
  EXPECT_FALSE(IsBlank("\t"));
  EXPECT_TRUE(IsBlank(Text<5>("").view()));
}

TEST(TextTest, CutBytesNeverSplitsACharacter) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"añb", 1, "a"},
      {"añb", 2, "a"},  // ñ takes bytes 1 and 2
      {"añb", 3, "añ"},
      {"a€", 3, "a"},  // € takes three bytes
      {"a€", 4, "a€"},
      {"𝄞x", 3, ""},
      {"𝄞x", 4, "𝄞"},
      {"ab\xFF"
       "cd",
       3, "ab\xFF"},            // a stray byte is a character of its own
      {"ab\xC3", 3, "ab\xC3"},  // a truncated sequence too
      {"", 0, ""},
      {"x", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutBytes(c.in, c.max), c.want) << c.in << " in " << c.max;
  }
}

TEST(TextTest, CharCountAndCutChars) {
  EXPECT_EQ(CharCount(""), 0u);
  EXPECT_EQ(CharCount("ñandú"), 5u);
  EXPECT_EQ(CharCount("a€𝄞"), 3u);
  EXPECT_EQ(CharCount("\xC0\x80"), 2u);  // an overlong form is two stray bytes
  EXPECT_EQ(CutChars("ñandú", 3), "ñan");
  EXPECT_EQ(CutChars("abcdé", 4), "abcd");
  EXPECT_EQ(CutChars("abcdé", 5), "abcdé");
  EXPECT_EQ(CutChars("abc", 10), "abc");
}

TEST(TextTest, JoinKeepsEveryPartAsItStands) {
  CText<5> type("12");
  Text<3> klass("3");
  EXPECT_EQ(Join(type, klass, "x"), "123  x");
}

}  // namespace
}  // namespace quirv
