// ZORDA: the payroll schema in the database. Tables carry the file names,
// columns the field names, and every table has a row identity ID.
#ifndef QUIRV_DATA_SCHEMA_H_
#define QUIRV_DATA_SCHEMA_H_

#include <string>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/files/file.h"

namespace zorda {

// Creates every missing table, column and index of the dictionary, and
// makes EMP.EMPLEADO unique under the key's text rules. A new table gets
// the column checks of the dialect (Dialect::ColumnCheck), and a new MLQ
// the room for rewrites in place that the dialect asks for
// (Dialect::RoomForRewrites); a table already there keeps its definition
// and its storage options, and a column added to it comes without a
// check. Data that is already there is never touched; running it again
// changes nothing. Fails
// when the database refuses, or when EMP already holds a code on more than
// one row (the codes are named); the caller then rolls its transaction
// back, so that nothing changes.
quirv::Status CreateSchema(quirv::Connection& db);

// Fails unless every table of the dictionary is there with all its
// columns, as a run needs them: each file not yet open on the calling
// thread's session is opened and closed again (a file already open stays
// so). The error names what is missing and asks for quirv init first.
// REQUIRES a current session.
quirv::Status CheckSchemaPresent();

// Whether a table definition gives its columns the checks of the dialect
// (Dialect::ColumnCheck). A table made without them is one made before
// they were written, as some databases still hold: the run then refuses
// the values its fields cannot hold only when it reads them.
enum class ColumnChecks { kWritten, kLeftOut };

// The CREATE TABLE statement of one file, as CreateSchema runs it (with
// the column checks).
std::string TableDefinition(const quirv::Dialect& dialect, const quirv::File& file,
                            ColumnChecks checks = ColumnChecks::kWritten);

// The files of the dictionary, in *files, whose tables lack a column check
// that CreateSchema gives a new table (its text as the catalog shows it,
// in the format written now or an earlier one), in the dictionary's
// order. Fails when the catalog cannot be read.
quirv::Status FilesWithoutColumnChecks(quirv::Connection& db,
                                       std::vector<const quirv::File*>* files);

}  // namespace zorda

#endif  // QUIRV_DATA_SCHEMA_H_
