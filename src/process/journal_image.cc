#include "process/journal_image.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "data/records.h"
#include "platform/values/date_time.h"
#include "platform/values/decimal.h"
#include "platform/values/text.h"

namespace quirv::process {
namespace {

void AppendInt(std::string* out, int64_t v) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

// Writes `v` so that it reads back to the same double. A value that is a
// whole number of hundredths (a sum of money, most hours) is written as
// that decimal: IEEE division is correctly rounded, so when n / 100.0 is
// v, v is the double nearest to the decimal n/100, which is what reading
// that decimal gives. Any other value is written in the shortest decimal
// form that reads back to it.
size_t RealChars(double v, char* buf, size_t size) {
  // The bits are kept in hexadecimal, highest digit first, because a decimal form would lose the
  // payload of a NaN. ParseReal knows this form by its 'x' and its 17 characters.
  if (!std::isfinite(v)) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    static const char kHex[] = "0123456789abcdef";
    buf[0] = 'x';
    for (int i = 16; i >= 1; --i) {
      buf[i] = kHex[bits & 0xF];
      bits >>= 4;
    }
    return 17;
  }
  // Below 1e13 the hundredths stay under 1e15, where a double holds each whole number exactly and
  // llround cannot overflow. Minus zero is kept out because n would be 0 and the sign lost.
  if (std::fabs(v) < 1e13 && !(v == 0 && std::signbit(v))) {
    const double scaled = v * 100;
    const int64_t n = std::llround(scaled);
    // The product may have been rounded, so only the division decides. For 0.1 + 0.2, n is 30 and
    // 30 / 100.0 is not v, so the value falls through to the shortest form.
    if (static_cast<double>(n) / 100.0 == v) {
      const uint64_t a = static_cast<uint64_t>(n < 0 ? -n : n);
      char digits[24];
      const auto r = std::to_chars(digits, digits + sizeof digits, a);
      size_t len = static_cast<size_t>(r.ptr - digits);
      size_t out = 0;
      if (n < 0) buf[out++] = '-';
      const uint64_t cents = a % 100;
      // One or two digits mean less than a whole unit, so the zero is supplied: n = -5 gives
      // "-0.05". With n = 1250 the leading "12" is copied and the cents 50 lose their last zero,
      // giving "12.5".
      if (len <= 2) {
        buf[out++] = '0';
      } else {
        std::memcpy(buf + out, digits, len - 2);
        out += len - 2;
      }
      if (cents != 0) {
        buf[out++] = '.';
        buf[out++] = static_cast<char>('0' + cents / 10);
        if (cents % 10 != 0) buf[out++] = static_cast<char>('0' + cents % 10);
      }
      return out;
    }
  }
  const auto r = std::to_chars(buf, buf + size, v);
  return static_cast<size_t>(r.ptr - buf);
}

void AppendReal(std::string* out, double v) {
  char buf[40];
  out->append(buf, RealChars(v, buf, sizeof buf));
}

bool ParseInt(std::string_view t, int64_t* v) {
  if (t.empty()) return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
  // The number must fill the whole text: "12a", a leading space or a value out of range is
  // refused. *v may have been changed even then.
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

}  // namespace

bool ParseReal(std::string_view t, double* v) {
  if (t.size() == 17 && t[0] == 'x') {
    uint64_t bits = 0;
    for (size_t i = 1; i < t.size(); ++i) {
      const char c = t[i];
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else {
        return false;
      }
      bits = bits << 4 | static_cast<uint64_t>(d);
    }
    std::memcpy(v, &bits, sizeof bits);
    return true;
  }
  if (t.empty()) return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// With as_written, minus zero becomes plain zero and a time becomes what its own text reads back
// to. Without it, the value is given as it stands in the record.
void FieldText(const RecordDesc& desc, const void* record, size_t index, std::string* out,
               bool as_written) {
  out->clear();
  const FieldRef f = desc.At(const_cast<void*>(record), index);
  switch (f.type()) {
    case FieldType::kCText:
    case FieldType::kText:
      out->assign(f.info().get_text(f.address()));
      return;
    case FieldType::kReal: {
      const double v = f.as<double>();
      AppendReal(out, as_written && v == 0 ? 0.0 : v);
      return;
    }
    case FieldType::kLong:
      AppendInt(out, f.as<int32_t>());
      return;
    case FieldType::kShort:
      AppendInt(out, f.as<int16_t>());
      return;
    case FieldType::kByte:
      AppendInt(out, f.as<uint8_t>());
      return;
    case FieldType::kDate:
      AppendInt(out, f.as<Date>().day_number());
      return;
    case FieldType::kTime: {
      const Time t = f.as<Time>();
      // Going through the text drops whatever the text does not show. A time whose text does not
      // parse keeps its raw value.
      if (as_written && !t.is_zero()) {
        const auto stored = Time::FromText(t.text());
        AppendInt(out, stored ? stored->raw() : t.raw());
        return;
      }
      AppendInt(out, t.raw());
      return;
    }
    case FieldType::kDecimal:
      out->assign(f.as<Decimal14_2>().text());
      return;
  }
}

void RecordTexts(const RecordDesc& desc, const void* record, std::vector<std::string>* out) {
  out->resize(desc.size());
  for (size_t i = 0; i < desc.size(); ++i) FieldText(desc, record, i, &(*out)[i]);
}

// The inverse of FieldText; `index` is the parameter's position in the statement, not the field's
// in the record. When the text does not parse, it returns false and binds nothing.
bool BindFieldText(Parameters& p, int index, const FieldInfo& field, std::string_view text) {
  int64_t n = 0;
  switch (field.type) {
    case FieldType::kCText:
    case FieldType::kText:
      p.BindText(index, text);
      return true;
    case FieldType::kReal: {
      double v;
      if (!ParseReal(text, &v)) return false;
      p.BindReal(index, v);
      return true;
    }
    case FieldType::kLong:
    case FieldType::kShort:
    case FieldType::kByte:
      if (!ParseInt(text, &n)) return false;
      p.BindInt(index, n);
      return true;
    case FieldType::kDate:
      // The range is checked before the cast to 32 bits, which would otherwise turn a damaged
      // number into some other date. Day number 0 is bound as NULL.
      if (!ParseInt(text, &n) || n < INT32_MIN || n > INT32_MAX) return false;
      if (n == 0) {
        p.BindNull(index);
      } else {
        p.BindText(index, Date::FromDayNumber(static_cast<int32_t>(n)).iso());
      }
      return true;
    case FieldType::kTime:
      if (!ParseInt(text, &n) || n < INT32_MIN || n > INT32_MAX) return false;
      if (n == 0) {
        p.BindNull(index);
      } else {
        p.BindText(index, Time::FromRaw(static_cast<int32_t>(n)).text());
      }
      return true;
    case FieldType::kDecimal: {
      double v;
      if (!ParseReal(text, &v)) return false;
      p.BindReal(index, v);
      return true;
    }
  }
  return false;
}

bool BindImageValue(Parameters& p, int index, const FieldInfo& field, std::string_view text,
                    StoredValue::Kind kind) {
  switch (kind) {
    case StoredValue::Kind::kNull:
      p.BindNull(index);
      return true;
    case StoredValue::Kind::kBlob:
      if (!field.is_text()) return false;
      p.BindBlob(index, text);
      return true;
    default:
      return BindFieldText(p, index, field, text);
  }
}

// Hashes values field by field, not the record's raw memory, so padding between fields has no
// effect. Changing a constant, the field order or a width changes the results, and hashes kept
// from before would no longer match.
uint64_t RecordHash(const RecordDesc& desc, const void* record) {
  // Eight bytes at a time, each word mixed in by a multiply and a shift.
  uint64_t h = 1469598103934665603ULL;
  auto word = [&h](uint64_t w) {
    h ^= w;
    h *= 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  };
  auto mix = [&word](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (; n >= 8; n -= 8, b += 8) {
      uint64_t w;
      std::memcpy(&w, b, 8);
      word(w);
    }
    // The last 0 to 7 bytes are filled up with zeros and their count goes into the top byte, so
    // "ab" and "ab" followed by a zero byte differ. This step runs even when no bytes are left.
    uint64_t w = 0;
    std::memcpy(&w, b, n);
    word(w ^ (static_cast<uint64_t>(n) << 56));
  };
  for (size_t i = 0; i < desc.size(); ++i) {
    const FieldRef f = desc.At(const_cast<void*>(record), i);
    int64_t n = 0;
    switch (f.type()) {
      case FieldType::kCText:
      case FieldType::kText: {
        const std::string_view t = f.info().get_text(f.address());
        // The length goes in first so that neighbouring texts cannot run together: "ab", "c" and
        // "a", "bc" hash differently.
        const uint64_t len = t.size();
        mix(&len, sizeof len);
        mix(t.data(), t.size());
        continue;
      }
      case FieldType::kReal: {
        // Both zeros compare equal to 0 but differ in their bits; this gives them one hash.
        const double v = f.as<double>() == 0 ? 0.0 : f.as<double>();
        mix(&v, sizeof v);
        continue;
      }
      case FieldType::kLong:
        n = f.as<int32_t>();
        break;
      case FieldType::kShort:
        n = f.as<int16_t>();
        break;
      case FieldType::kByte:
        n = f.as<uint8_t>();
        break;
      case FieldType::kDate:
        n = f.as<Date>().day_number();
        break;
      case FieldType::kTime: {
        const Time t = f.as<Time>();
        // The same passage through text as in FieldText; the two must change together.
        const auto stored = t.is_zero() ? std::optional<Time>(t) : Time::FromText(t.text());
        n = stored ? stored->raw() : t.raw();
        break;
      }
      case FieldType::kDecimal: {
        const std::string t = f.as<Decimal14_2>().text();
        mix(t.data(), t.size());
        continue;
      }
    }
    mix(&n, sizeof n);
  }
  return h;
}

// The width is fixed at 16 digits, leading zeros included: 255 gives "00000000000000ff".
std::string HashText(uint64_t hash) {
  static const char kHex[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i) {
    s[static_cast<size_t>(i)] = kHex[hash & 0xF];
    hash >>= 4;
  }
  return s;
}

ImageWriter::ImageWriter() { out_.reserve(1 << 18); }

void ImageWriter::Clear() {
  out_.clear();
  for (auto& p : previous_) p.clear();
  for (auto& p : previous_kinds_) p.clear();
}

// The length counts bytes, not characters, and makes escaping needless: "a:b" becomes "3:a:b" and
// an empty text "0:". A token starts with a digit, so it cannot be mistaken for '='. The short
// branches give the same output as the general one.
void ImageWriter::Str(std::string_view s) {
  const size_t n = s.size();
  if (n < 10) {
    const char head[2] = {static_cast<char>('0' + n), ':'};
    out_.append(head, 2);
  } else if (n < 100) {
    const char head[3] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), ':'};
    out_.append(head, 3);
  } else {
    AppendInt(&out_, static_cast<int64_t>(n));
    out_.push_back(':');
  }
  out_.append(s);
}

void ImageWriter::Int(int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  Str(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void ImageWriter::Real(double v) {
  char buf[40];
  Str(std::string_view(buf, RealChars(v, buf, sizeof buf)));
}

namespace {

// The bytes that stand for a field's value in memory.
std::string_view FieldBytes(const FieldRef& f) {
  // These bytes serve to detect a repeated value. Comparing bits means 0 and minus zero count as
  // different, which merely writes the field again.
  const char* p = static_cast<const char*>(f.address());
  switch (f.type()) {
    case FieldType::kCText:
    case FieldType::kText:
      return f.info().get_text(f.address());
    case FieldType::kReal:
      return {p, sizeof(double)};
    case FieldType::kLong:
      return {p, sizeof(int32_t)};
    case FieldType::kShort:
      return {p, sizeof(int16_t)};
    case FieldType::kByte:
      return {p, sizeof(uint8_t)};
    case FieldType::kDate:
      return {p, sizeof(Date)};
    case FieldType::kTime:
      return {p, sizeof(Time)};
    case FieldType::kDecimal:
      return {p, sizeof(Decimal14_2)};
  }
  return {};
}

}  // namespace

void ImageWriter::Record(ImageSlot slot, const RecordDesc& desc, const void* record,
                         bool as_written, const std::vector<StoredText>& stored) {
  std::vector<std::string>& prev = previous_[slot];
  std::vector<StoredValue::Kind>& prev_kinds = previous_kinds_[slot];
  const bool have = prev.size() == desc.size();
  if (!have) {
    prev.assign(desc.size(), std::string());
    prev_kinds.assign(desc.size(), StoredValue::Kind::kText);
  }
  auto next_stored = stored.begin();
  for (size_t i = 0; i < desc.size(); ++i) {
    const FieldRef f = desc.At(const_cast<void*>(record), i);
    std::string_view bytes = FieldBytes(f);
    StoredValue::Kind kind = StoredValue::Kind::kText;
    // The values as stored are in the order of their fields.
    if (next_stored != stored.end() && next_stored->field == i) {
      bytes = next_stored->text;
      kind = next_stored->kind;
      ++next_stored;
    }
    if (have && kind == prev_kinds[i] && bytes == prev[i]) {
      out_.push_back('=');
      continue;
    }
    prev[i].assign(bytes);
    prev_kinds[i] = kind;
    if (kind == StoredValue::Kind::kNull) {
      out_.push_back('~');
    } else if (kind == StoredValue::Kind::kBlob) {
      out_.push_back('!');
      Str(bytes);
    } else if (f.is_text()) {
      Str(bytes);
    } else {
      FieldText(desc, record, i, &field_, as_written);
      Str(field_);
    }
  }
}

// Applies the cut and padding of the field types to a bare string. With a capacity of 4, "ABCDE"
// becomes "ABCD", and a fixed text "AB" gains two spaces.
void TextAsRead(const FieldInfo& field, std::string* text) {
  if (!field.is_text()) return;
  // The cut is made by characters but its size is in bytes, so the resize does not split a
  // character.
  const size_t kept = CutChars(*text, field.capacity()).size();
  if (kept < text->size()) text->resize(kept);
  if (field.type == FieldType::kText) text->append(field.capacity() - CharCount(*text), ' ');
}

// True exactly when TextsAsRead would leave the texts unchanged.
bool ReadAsTheyAre(const RecordDesc& desc, const std::vector<std::string>& texts) {
  for (size_t i = 0; i < desc.size() && i < texts.size(); ++i) {
    const FieldInfo& f = desc.fields()[i];
    if (!f.is_text()) continue;
    const std::string_view t = texts[i];
    if (CutChars(t, f.capacity()).size() < t.size()) return false;
    if (f.type == FieldType::kText && CharCount(t) != f.capacity()) return false;
  }
  return true;
}

void TextsAsRead(const RecordDesc& desc, std::vector<std::string>* texts) {
  for (size_t i = 0; i < desc.size() && i < texts->size(); ++i) {
    TextAsRead(desc.fields()[i], &(*texts)[i]);
  }
}

ImageReader::ImageReader(std::string_view text) : text_(text) {}

// Returns false so that a caller can fail in one statement. A malformed token is reported at its
// start; one that is well formed but has the wrong content, at the byte after it.
bool ImageReader::Fail(const char* what) {
  error_ = std::string(what) + " at byte " + std::to_string(pos_);
  return false;
}

bool ImageReader::Tag(ImageTag* tag) {
  if (AtEnd()) return Fail("no tag");
  const char c = text_[pos_];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return Fail("no tag");
  *tag = static_cast<ImageTag>(c);
  ++pos_;
  return true;
}

bool ImageReader::Token(std::string_view* token, bool* same) {
  *same = false;
  if (AtEnd()) return Fail("no token");
  if (text_[pos_] == '=') {
    ++pos_;
    *same = true;
    return true;
  }
  const size_t colon = text_.find(':', pos_);
  if (colon == std::string_view::npos) return Fail("no length");
  int64_t n = 0;
  // The sign is tested before the cast, and the length against the bytes left after the colon. The
  // position moves only once the token is accepted.
  if (!ParseInt(text_.substr(pos_, colon - pos_), &n) || n < 0 ||
      static_cast<size_t>(n) > text_.size() - colon - 1) {
    return Fail("bad length");
  }
  *token = text_.substr(colon + 1, static_cast<size_t>(n));
  pos_ = colon + 1 + static_cast<size_t>(n);
  return true;
}

bool ImageReader::Str(std::string* s) {
  std::string_view t;
  bool same;
  if (!Token(&t, &same)) return false;
  // A repeat mark needs a previous record to refer to, which a lone value does not have.
  if (same) return Fail("'=' outside a record");
  s->assign(t);
  return true;
}

bool ImageReader::Int(int64_t* v) {
  std::string_view t;
  bool same;
  if (!Token(&t, &same)) return false;
  if (same || !ParseInt(t, v)) return Fail("not a whole number");
  return true;
}

bool ImageReader::Real(double* v) {
  std::string_view t;
  bool same;
  if (!Token(&t, &same)) return false;
  if (same || !ParseReal(t, v)) return Fail("not a real");
  return true;
}

namespace {

// The field text of a NULL as the runtime's files read it into the field:
// an empty text (a text(n) field pads it), a zero.
std::string NullText(const FieldInfo& field) {
  switch (field.type) {
    case FieldType::kCText:
      return "";
    case FieldType::kText:
      return std::string(field.capacity(), ' ');
    case FieldType::kDecimal:
      return Decimal14_2().text();
    default:
      return "0";
  }
}

}  // namespace

bool ImageReader::Record(ImageSlot slot, const RecordDesc& desc, std::vector<std::string>* fields,
                         std::vector<StoredValue::Kind>* kinds) {
  std::vector<std::string>& prev = previous_[slot];
  std::vector<StoredValue::Kind>& prev_kinds = previous_kinds_[slot];
  const bool have = prev.size() == desc.size();
  fields->resize(desc.size());
  kinds->assign(desc.size(), StoredValue::Kind::kText);
  for (size_t i = 0; i < desc.size(); ++i) {
    const FieldInfo& f = desc.fields()[i];
    if (!AtEnd() && text_[pos_] == '~') {
      if (f.type == FieldType::kDate || f.type == FieldType::kTime) {
        return Fail("a NULL in a date or time");
      }
      ++pos_;
      (*fields)[i] = NullText(f);
      (*kinds)[i] = StoredValue::Kind::kNull;
      continue;
    }
    const bool blob = !AtEnd() && text_[pos_] == '!';
    if (blob) {
      if (!f.is_text()) return Fail("a blob outside a text");
      ++pos_;
    }
    std::string_view t;
    bool same;
    if (!Token(&t, &same)) return false;
    if (same) {
      if (blob) return Fail("'=' for a blob");
      if (!have) return Fail("'=' in the first record");
      (*fields)[i] = prev[i];
      (*kinds)[i] = prev_kinds[i];
    } else {
      (*fields)[i].assign(t);
      if (blob) (*kinds)[i] = StoredValue::Kind::kBlob;
    }
  }
  prev = *fields;
  prev_kinds = *kinds;
  return true;
}

bool ImageReader::Kept(bool* kept) {
  *kept = !AtEnd() && text_[pos_] == static_cast<char>(ImageTag::kKept);
  if (*kept) ++pos_;
  return true;
}

bool ImageReader::Next(ImageEntry* e) {
  assert(!AtEnd());
  e->kept = false;
  if (!Tag(&e->tag)) return false;
  switch (e->tag) {
    case ImageTag::kEmployee:
      return Str(&e->text);
    case ImageTag::kLineDeleted:
      return Str(&e->text) && Int(&e->id) &&
             Record(kSlotMlq, zorda::MlqRecord::Desc(), &e->fields, &e->kinds) && Kept(&e->kept);
    case ImageTag::kLineRescaled:
      return Int(&e->id) && Record(kSlotMlq, zorda::MlqRecord::Desc(), &e->fields, &e->kinds) &&
             Real(&e->valor) && Real(&e->horas) && Kept(&e->kept);
    case ImageTag::kNoveltyPurged:
      return Int(&e->id) && Record(kSlotNvn, zorda::NvnRecord::Desc(), &e->fields, &e->kinds) &&
             Kept(&e->kept);
    case ImageTag::kNoveltyAdded: {
      e->links.clear();
      if (!Str(&e->text)) return false;
      if (e->Is(NoveltyKind::kLine)) {
        if (!Int(&e->id)) return false;
      } else {
        int64_t n = 0;
        if (!e->Is(NoveltyKind::kNet) || !Int(&n)) return Fail("a novelty's kind");
        std::string sign;
        for (int64_t k = 0; k < n; ++k) {
          double rounded = 0;
          if (!Real(&rounded) || !Str(&sign)) return false;
          if (sign.size() != 1) return Fail("a netted line's sign");
          e->links.emplace_back(rounded, sign[0]);
        }
      }
      return Int(&e->consecutivo) && Str(&e->hash);
    }
    case ImageTag::kTotalsAdded:
      return Record(kSlotTev, zorda::TevRecord::Desc(), &e->fields, &e->kinds);
    default:
      return true;
  }
}

bool FieldTextHeld(const FieldInfo& field, std::string_view text, std::string* reason) {
  StoredValueProblem problem;
  int64_t n = 0;
  double v = 0;
  switch (field.type) {
    case FieldType::kCText:
    case FieldType::kText:
      if (HoldsExactly(field, StoredValue::Text(text), &problem)) return true;
      break;
    case FieldType::kReal:
      if (!ParseReal(text, &v)) {
        *reason = "not a real";
        return false;
      }
      if (!std::isfinite(v)) {
        *reason = "not a finite number";
        return false;
      }
      return true;
    case FieldType::kLong:
    case FieldType::kShort:
    case FieldType::kByte:
      if (!ParseInt(text, &n)) {
        *reason = "not a whole number";
        return false;
      }
      if (HoldsExactly(field, StoredValue::Integer(n), &problem)) return true;
      break;
    case FieldType::kDate: {
      if (!ParseInt(text, &n)) {
        *reason = "not a day number";
        return false;
      }
      if (n == 0) return true;
      std::optional<Date> back;
      if (n >= INT32_MIN && n <= INT32_MAX) {
        back = Date::FromIso(Date::FromDayNumber(static_cast<int32_t>(n)).iso());
      }
      if (back && back->day_number() == n) return true;
      *reason = "day " + std::to_string(n) + ", which is no date from 1801 to 9999";
      return false;
    }
    case FieldType::kTime:
      if (!ParseInt(text, &n)) {
        *reason = "not a time";
        return false;
      }
      // The zero time, or 00:00:00.00 (1) to 23:59:59.99.
      if (n >= 0 && n <= 24 * 60 * 60 * 100) return true;
      *reason = "time " + std::to_string(n) + ", which is no time of the day";
      return false;
    case FieldType::kDecimal:
      if (!ParseReal(text, &v)) {
        *reason = "not a number";
        return false;
      }
      if (HoldsExactly(field, StoredValue::Real(v), &problem)) return true;
      break;
  }
  *reason = problem.reason;
  if (reason->empty()) *reason = "no value of the field";
  return false;
}

}  // namespace quirv::process
