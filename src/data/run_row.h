// A row of QUIRV_RUN, the journal's record of one run, and the one
// description of its columns: each column's name, the member of RunRow it
// holds and the key it is shown under. The schema, the run that writes the
// row, the list of runs that reads it and the commands that show it all
// work from this table; a column is added by one line in it (and its
// member).
#ifndef QUIRV_DATA_RUN_ROW_H_
#define QUIRV_DATA_RUN_ROW_H_

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/records/field.h"

namespace zorda {

struct RunRow {
  int64_t run = 0;  // ID, the run's number
  int64_t format = 0;
  std::string type, klass, year, month, period, dispatch, concept_code, mode, user, os_user,
      machine, started, ended, version, undone_by, undone_at, forgotten_at, approved_by,
      approved_at, reopened_by, reopened_at;
  int64_t novelties = 0;
  double values = 0, hours = 0;
  int64_t lines_novelties = 0, lines_rescaled = 0, lines_netted = 0, lines_unknown = 0,
          lines_not_positive = 0, lines_kept = 0;
  int64_t employees_visited = 0, employees_nets = 0, employees_not_positive = 0,
          employees_vacation = 0;
  int64_t image_rows = 0;
  double image_bytes = 0;
  // The standing run of the period that this run was asked to rerun over
  // (--rerun, or the operator's answer); 0 for none.
  int64_t rerun_of = 0;
};

// A column of QUIRV_RUN after ID.
struct RunColumn {
  using Member = std::variant<std::string RunRow::*, int64_t RunRow::*, double RunRow::*>;
  const char* name;
  Member member;
  // The key of the column in the JSON of a run: "group.key" for a key
  // inside the object `group`. `null_when_empty`: an empty text, or a
  // whole number 0, shows as null.
  const char* shown;
  bool null_when_empty = false;

  // kCText for a text, kLong for a whole number, kReal for a real.
  quirv::FieldType type() const;
};

// The columns of QUIRV_RUN after ID, in the order the table has them.
const std::vector<RunColumn>& RunColumns();

}  // namespace zorda

#endif  // QUIRV_DATA_RUN_ROW_H_
