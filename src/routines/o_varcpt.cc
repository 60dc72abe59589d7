/*
 * Looks up an option's value in CVR, the payroll's own row first where the mark allows it, then
 * the general one. The row found stays in CVR:RECORD, and its value is copied out before the file
 * is closed.
 */
#include "data/dictionary.h"
#include "platform/errors.h"
#include "platform/values/text.h"
#include "routines/velni.h"

namespace {

// Reads the CVR row of the concept_code, option and key; true when there is one.
bool FindOption(std::string_view concept_code, std::string_view option, std::string_view key) {
  CVR.Clear();
  CVR.RECORD.CONCEPTO = concept_code;
  CVR.RECORD.VARIABLE = option;
  CVR.RECORD.LLAVE = key;
  CVR.Get(CVR.CVRLLAVE);
  return quirv::ErrorCode() == 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return quirv::Clip(s);
}

}  // namespace

std::string O_VARCPT(std::string_view option, std::string_view payroll_key, std::string_view mark,
                     std::string_view concept_code, uint8_t flag) {
  // Only a file opened here is closed again; one that the caller had open stays open, with its
  // record overwritten.
  const bool opened_here = !CVR.is_open();
  if (opened_here) Relate::CVR.Open();
  bool found = false;
  if (quirv::TextEqual(mark, "Nm") && !quirv::IsBlank(payroll_key)) {
    found = FindOption(concept_code, option, payroll_key);
  }
  if (!found) found = FindOption(concept_code, option, "");
  std::string value;
  if (found) {
    const std::string_view v = CVR.RECORD.VALOR.view();
    // Any flag but 1 trims: a stored " 50 " comes back as "50".
    value = flag == 1 ? std::string(v) : std::string(Trim(v));
  }
  if (opened_here) Relate::CVR.Close();
  return value;
}
