// Record descriptions: the name, type and width of each field of a record
// buffer, and typed access to a field of a given buffer.
//
// A record buffer is a plain struct whose members are runtime values
// (CText<N>, Text<N>, double, int32_t, int16_t, uint8_t, Date, Time,
// Decimal14_2). Its description lists the members in record order:
//
//   RecordDesc("EMP", {Field<&EmpRecord::EMPLEADO>("EMPLEADO"), ...});
//
// Clearing, binding by name and the mapping to SQL columns all work from the
// description.
#ifndef QUIRV_PLATFORM_RECORDS_FIELD_H_
#define QUIRV_PLATFORM_RECORDS_FIELD_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/date_time.h"
#include "platform/values/decimal.h"
#include "platform/values/text.h"

namespace quirv {

enum class FieldType {
  kCText,  // ctext(n)
  kText,   // text(n)
  kReal,   // 8-byte double
  kLong,   // 32-bit signed
  kShort,  // 16-bit signed
  kByte,   // 8-bit unsigned
  kDate,
  kTime,
  kDecimal,  // decimal(14,2)
};

const char* FieldTypeName(FieldType type);

template <class T>
struct FieldTraits;
template <int N>
struct FieldTraits<CText<N>> {
  static constexpr FieldType kType = FieldType::kCText;
  static constexpr int kWidth = N;
};
template <int N>
struct FieldTraits<Text<N>> {
  static constexpr FieldType kType = FieldType::kText;
  static constexpr int kWidth = N;
};
template <>
struct FieldTraits<double> {
  static constexpr FieldType kType = FieldType::kReal;
  static constexpr int kWidth = 8;
};
template <>
struct FieldTraits<int32_t> {
  static constexpr FieldType kType = FieldType::kLong;
  static constexpr int kWidth = 4;
};
template <>
struct FieldTraits<int16_t> {
  static constexpr FieldType kType = FieldType::kShort;
  static constexpr int kWidth = 2;
};
template <>
struct FieldTraits<uint8_t> {
  static constexpr FieldType kType = FieldType::kByte;
  static constexpr int kWidth = 1;
};
template <>
struct FieldTraits<Date> {
  static constexpr FieldType kType = FieldType::kDate;
  static constexpr int kWidth = 4;
};
template <>
struct FieldTraits<Time> {
  static constexpr FieldType kType = FieldType::kTime;
  static constexpr int kWidth = 4;
};
template <>
struct FieldTraits<Decimal14_2> {
  static constexpr FieldType kType = FieldType::kDecimal;
  static constexpr int kWidth = 14;
};

// One field of a record description.
struct FieldInfo {
  std::string_view name;
  FieldType type;
  int width;  // characters for texts, digits for decimals, bytes otherwise
  void* (*locate)(void* record);
  // Text fields only: assign (cutting or padding) and read.
  void (*set_text)(void* field, std::string_view value);
  std::string_view (*get_text)(const void* field);

  bool is_text() const { return type == FieldType::kCText || type == FieldType::kText; }
  // The characters that a text field holds: width - 1 for a ctext (its
  // last byte ends the text), width for a text. REQUIRES is_text().
  size_t capacity() const {
    assert(is_text());
    return static_cast<size_t>(type == FieldType::kCText ? width - 1 : width);
  }
};

namespace field_internal {
template <auto M>
struct Member;
template <class C, class T, T C::*M>
struct Member<M> {
  using Class = C;
  using Type = T;
};
template <class T>
void SetText(void* f, std::string_view v) {
  static_cast<T*>(f)->assign(v);
}
template <class T>
std::string_view GetText(const void* f) {
  return static_cast<const T*>(f)->view();
}
}  // namespace field_internal

// The description of the member M, under the field name `name`.
template <auto M>
FieldInfo Field(std::string_view name) {
  using Class = typename field_internal::Member<M>::Class;
  using Type = typename field_internal::Member<M>::Type;
  using Traits = FieldTraits<Type>;
  FieldInfo f{name,           Traits::kType,
              Traits::kWidth, [](void* r) -> void* { return &(static_cast<Class*>(r)->*M); },
              nullptr,        nullptr};
  if constexpr (Traits::kType == FieldType::kCText || Traits::kType == FieldType::kText) {
    f.set_text = &field_internal::SetText<Type>;
    f.get_text = &field_internal::GetText<Type>;
  }
  return f;
}

// A field of one particular record buffer.
class FieldRef {
 public:
  FieldRef(const FieldInfo* info, void* field) : info_(info), p_(field) {}

  const FieldInfo& info() const { return *info_; }
  FieldType type() const { return info_->type; }
  bool is_text() const { return info_->is_text(); }

  // Texts: as they stand. Numbers: their default text form. Dates: ISO.
  std::string GetText() const;
  // Texts: assigned (cut or padded). Numbers, dates and times: parsed; a
  // text that does not parse gives zero.
  void SetText(std::string_view v);
  double GetReal() const;
  // A decimal(14,2) field refuses a value it cannot hold (NaN, an infinity,
  // too large): it keeps its value and the last error is kInvalidValue.
  void SetReal(double v);

  template <class T>
  T& as() const {
    return *static_cast<T*>(p_);
  }
  void* address() const { return p_; }

 private:
  const FieldInfo* info_;
  void* p_;
};

class RecordDesc {
 public:
  RecordDesc(std::string name, std::vector<FieldInfo> fields);
  RecordDesc(const RecordDesc&) = delete;
  RecordDesc& operator=(const RecordDesc&) = delete;

  const std::string& name() const { return name_; }
  const std::vector<FieldInfo>& fields() const { return fields_; }
  size_t size() const { return fields_.size(); }
  // Index of the field called `name` (compared without regard to case), or
  // -1.
  int Find(std::string_view name) const;
  FieldRef At(void* record, size_t index) const {
    return FieldRef(&fields_[index], fields_[index].locate(record));
  }

 private:
  std::string name_;
  std::vector<FieldInfo> fields_;
};

// Texts to empty (text(n) to spaces), numbers, dates and times to zero.
void ClearRecord(const RecordDesc& desc, void* record);
// Every field to the lowest value of its type: empty texts, the most
// negative numbers, zero dates and times.
void ClearRecordToLowest(const RecordDesc& desc, void* record);
// Every field to the highest value of its type.
void ClearRecordToHighest(const RecordDesc& desc, void* record);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_RECORDS_FIELD_H_
