#include "platform/records/field.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "platform/errors.h"
#include "platform/values/names.h"
#include "platform/values/number_text.h"

namespace quirv {
namespace {

enum class Fill { kZero, kLowest, kHighest };

void FillRecord(const RecordDesc& desc, void* record, Fill fill) {
  for (size_t i = 0; i < desc.size(); ++i) {
    FieldRef f = desc.At(record, i);
    switch (f.type()) {
      case FieldType::kCText:
      case FieldType::kText:
        f.info().set_text(f.address(), fill == Fill::kHighest ? "\xF4\x8F\xBF\xBF" : "");
        break;
      case FieldType::kReal:
        f.as<double>() = fill == Fill::kZero     ? 0.0
                         : fill == Fill::kLowest ? -std::numeric_limits<double>::max()
                                                 : std::numeric_limits<double>::max();
        break;
      case FieldType::kLong:
        f.as<int32_t>() = fill == Fill::kZero     ? 0
                          : fill == Fill::kLowest ? std::numeric_limits<int32_t>::min()
                                                  : std::numeric_limits<int32_t>::max();
        break;
      case FieldType::kShort:
        f.as<int16_t>() = fill == Fill::kZero     ? 0
                          : fill == Fill::kLowest ? std::numeric_limits<int16_t>::min()
                                                  : std::numeric_limits<int16_t>::max();
        break;
      case FieldType::kByte:
        f.as<uint8_t>() = fill == Fill::kHighest ? 255 : 0;
        break;
      case FieldType::kDate:
        f.as<Date>() = fill == Fill::kHighest ? Date::FromCalendar(9999, 12, 31).value() : Date();
        break;
      case FieldType::kTime:
        f.as<Time>() = fill == Fill::kHighest ? Time::FromClock(23, 59, 59, 99).value() : Time();
        break;
      case FieldType::kDecimal:
        f.as<Decimal14_2>() =
            fill == Fill::kZero
                ? Decimal14_2()
                : Decimal14_2::FromCents(fill == Fill::kLowest ? -Decimal14_2::kMaxCents
                                                               : Decimal14_2::kMaxCents)
                      .value();
        break;
    }
  }
}

}  // namespace

const char* FieldTypeName(FieldType type) {
  switch (type) {
    case FieldType::kCText:
      return "ctext";
    case FieldType::kText:
      return "text";
    case FieldType::kReal:
      return "real";
    case FieldType::kLong:
      return "long";
    case FieldType::kShort:
      return "short";
    case FieldType::kByte:
      return "byte";
    case FieldType::kDate:
      return "date";
    case FieldType::kTime:
      return "time";
    case FieldType::kDecimal:
      return "decimal";
  }
  return "?";
}

std::string FieldRef::GetText() const {
  switch (type()) {
    case FieldType::kCText:
    case FieldType::kText:
      return std::string(info_->get_text(p_));
    case FieldType::kDate:
      return as<Date>().iso();
    case FieldType::kTime:
      return as<Time>().text();
    case FieldType::kDecimal:
      return as<Decimal14_2>().text();
    case FieldType::kReal:
      return DefaultText(as<double>());
    case FieldType::kLong:
      return DefaultText(static_cast<int64_t>(as<int32_t>()));
    case FieldType::kShort:
      return DefaultText(static_cast<int64_t>(as<int16_t>()));
    case FieldType::kByte:
      return DefaultText(static_cast<int64_t>(as<uint8_t>()));
  }
  return "";
}

void FieldRef::SetText(std::string_view v) {
  switch (type()) {
    case FieldType::kCText:
    case FieldType::kText:
      info_->set_text(p_, v);
      return;
    case FieldType::kDate:
      as<Date>() = Date::FromIso(v).value_or(Date());
      return;
    case FieldType::kTime:
      as<Time>() = Time::FromText(v).value_or(Time());
      return;
    default:
      SetReal(TextToNumber(v));
  }
}

double FieldRef::GetReal() const {
  switch (type()) {
    case FieldType::kReal:
      return as<double>();
    case FieldType::kLong:
      return as<int32_t>();
    case FieldType::kShort:
      return as<int16_t>();
    case FieldType::kByte:
      return as<uint8_t>();
    case FieldType::kDate:
      return as<Date>().day_number();
    case FieldType::kTime:
      return as<Time>().raw();
    case FieldType::kDecimal:
      return as<Decimal14_2>().ToReal();
    default:
      return TextToNumber(GetText());
  }
}

namespace {
template <class I>
I ToIntegral(double v) {
  if (!std::isfinite(v)) return 0;
  const double t = std::trunc(v);
  if (t < static_cast<double>(std::numeric_limits<I>::min()) ||
      t > static_cast<double>(std::numeric_limits<I>::max())) {
    return 0;
  }
  return static_cast<I>(t);
}
}  // namespace

void FieldRef::SetReal(double v) {
  switch (type()) {
    case FieldType::kReal:
      as<double>() = v;
      return;
    case FieldType::kLong:
      as<int32_t>() = ToIntegral<int32_t>(v);
      return;
    case FieldType::kShort:
      as<int16_t>() = ToIntegral<int16_t>(v);
      return;
    case FieldType::kByte:
      as<uint8_t>() = ToIntegral<uint8_t>(v);
      return;
    case FieldType::kDate:
      as<Date>() = Date::FromDayNumber(ToIntegral<int32_t>(v));
      return;
    case FieldType::kTime:
      as<Time>() = Time::FromRaw(ToIntegral<int32_t>(v));
      return;
    case FieldType::kDecimal:
      // A value that decimal(14,2) cannot hold is an error; the field keeps
      // what it had rather than a wrong amount.
      if (const auto d = Decimal14_2::FromReal(v)) {
        as<Decimal14_2>() = *d;
      } else {
        SetError(kInvalidValue, std::string(ErrorText(kInvalidValue)) + " (" +
                                    std::string(info_->name) + " " + DefaultText(v) + ")");
      }
      return;
    default:
      info_->set_text(p_, DefaultText(v));
  }
}

RecordDesc::RecordDesc(std::string name, std::vector<FieldInfo> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {}

int RecordDesc::Find(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (SameName(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

void ClearRecord(const RecordDesc& desc, void* record) { FillRecord(desc, record, Fill::kZero); }
void ClearRecordToLowest(const RecordDesc& desc, void* record) {
  FillRecord(desc, record, Fill::kLowest);
}
void ClearRecordToHighest(const RecordDesc& desc, void* record) {
  FillRecord(desc, record, Fill::kHighest);
}

}  // namespace quirv
