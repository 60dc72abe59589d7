#include "process/journal_image.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/values/date_time.h"
#include "platform/values/decimal.h"

namespace quirv::process {
namespace {

void AppendInt(std::string* out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

void AppendReal(std::string* out, double v) {
  if (!std::isfinite(v)) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char buf[17];
    static const char kHex[] = "0123456789abcdef";
    for (int i = 15; i >= 0; --i) {
      buf[i] = kHex[bits & 0xF];
      bits >>= 4;
    }
    out->push_back('x');
    out->append(buf, 16);
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

bool ParseInt(std::string_view t, int64_t* v) {
  if (t.empty()) return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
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

ImageWriter::ImageWriter() { out_.reserve(1 << 18); }

void ImageWriter::Clear() {
  out_.clear();
  for (auto& p : previous_) p.clear();
}

void ImageWriter::Str(std::string_view s) {
  AppendInt(&out_, static_cast<int64_t>(s.size()));
  out_.push_back(':');
  out_.append(s);
}

void ImageWriter::Int(int64_t v) {
  field_.clear();
  AppendInt(&field_, v);
  Str(field_);
}

void ImageWriter::Real(double v) {
  field_.clear();
  AppendReal(&field_, v);
  Str(field_);
}

void ImageWriter::Record(ImageSlot slot, const RecordDesc& desc, const void* record,
                         bool as_written) {
  std::vector<std::string>& prev = previous_[slot];
  const bool have = prev.size() == desc.size();
  if (!have) prev.assign(desc.size(), std::string());
  for (size_t i = 0; i < desc.size(); ++i) {
    FieldText(desc, record, i, &field_, as_written);
    if (have && field_ == prev[i]) {
      out_.push_back('=');
      continue;
    }
    Str(field_);
    prev[i].swap(field_);
  }
}

ImageReader::ImageReader(std::string_view text) : text_(text) {}

bool ImageReader::Fail(const char* what) {
  error_ = std::string(what) + " at byte " + std::to_string(pos_);
  return false;
}

bool ImageReader::Tag(char* tag) {
  if (AtEnd()) return Fail("no tag");
  const char c = text_[pos_];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return Fail("no tag");
  *tag = c;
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

bool ImageReader::Record(ImageSlot slot, const RecordDesc& desc, std::vector<std::string>* fields) {
  std::vector<std::string>& prev = previous_[slot];
  const bool have = prev.size() == desc.size();
  fields->resize(desc.size());
  for (size_t i = 0; i < desc.size(); ++i) {
    std::string_view t;
    bool same;
    if (!Token(&t, &same)) return false;
    if (same) {
      if (!have) return Fail("'=' in the first record");
      (*fields)[i] = prev[i];
    } else {
      (*fields)[i].assign(t);
    }
  }
  prev = *fields;
  return true;
}

}  // namespace quirv::process
