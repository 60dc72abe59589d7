#include "host/json_text.h"

#include <algorithm>

#include "platform/values/decimal.h"
#include "platform/values/text.h"

namespace quirv::host {
namespace {

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = Utf8Char(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// `text` with U+FFFD in place of each byte that is not part of a UTF-8
// character.
std::string Readable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Char(text.substr(i));
    // One byte is replaced and the scan resumes at the next, so a good character after a bad byte
    // is kept: a, 0xE9, b becomes a, U+FFFD, b.
    if (n == 0) {
      out += "\xef\xbf\xbd";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string HexBytes(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    // Without the cast, a signed char holding 0xE9 would be negative and index before kDigits.
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  return out;
}

// A JSON string of UTF-8 `text`; printable ASCII goes out as it is.
void AppendString(std::string* out, std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    out->append(1, '"').append(text).append(1, '"');
  } else {
    // dump() adds the escapes and throws on invalid UTF-8, so callers pass text that passed IsUtf8
    // or came from Readable or HexBytes.
    out->append(nlohmann::json(std::string(text)).dump());
  }
}

void AppendName(std::string* out, std::string_view name) {
  // The name is written without escaping, so it must hold no quote, backslash or control
  // character.
  out->append(1, '"').append(name).append("\":");
}

void Dump(const nlohmann::json& j, std::string* out) {
  switch (j.type()) {
    case nlohmann::json::value_t::object: {
      out->push_back('{');
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out->push_back(',');
        first = false;
        out->append(nlohmann::json(it.key()).dump(-1, ' ', false,
                                                  nlohmann::json::error_handler_t::replace));
        out->push_back(':');
        Dump(it.value(), out);
      }
      out->push_back('}');
      return;
    }
    case nlohmann::json::value_t::array: {
      out->push_back('[');
      bool first = true;
      for (const nlohmann::json& e : j) {
        if (!first) out->push_back(',');
        first = false;
        Dump(e, out);
      }
      out->push_back(']');
      return;
    }
    case nlohmann::json::value_t::number_float: {
      // Beyond the 36 digits of a decimal (1e300), as the library writes
      // it; NaN and infinities as null.
      const std::optional<std::string> text = JsonNumberText(j.get<double>());
      out->append(text ? *text : j.dump());
      return;
    }
    default:
      out->append(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      return;
  }
}

}  // namespace

std::optional<std::string> JsonNumberText(double value) {
  const std::optional<Decimal> d = Decimal::FromReal(value, 15);
  if (!d) return std::nullopt;
  std::string text = d->text();
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

std::string DumpJson(const nlohmann::json& j) {
  std::string out;
  Dump(j, &out);
  return out;
}

void SetJsonText(nlohmann::json& object, const std::string& name, std::string_view text) {
  if (IsUtf8(text)) {
    object[name] = std::string(text);
    return;
  }
  object[name] = Readable(text);
  object[name + "_bytes"] = HexBytes(text);
}

void AppendJsonText(std::string* out, std::string_view name, std::string_view text) {
  AppendName(out, name);
  if (IsUtf8(text)) {
    AppendString(out, text);
    return;
  }
  AppendString(out, Readable(text));
  out->append(1, ',');
  AppendName(out, std::string(name) + "_bytes");
  AppendString(out, HexBytes(text));
}

double AsTotalsRecordHoldsIt(double values) {
  const auto d = Decimal14_2::FromReal(values);
  return d ? d->ToReal() : values;
}

}  // namespace quirv::host
