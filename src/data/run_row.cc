#include "data/run_row.h"

namespace zorda {

quirv::FieldType RunColumn::type() const {
  switch (member.index()) {
    case 0:
      return quirv::FieldType::kCText;
    case 1:
      return quirv::FieldType::kLong;
    default:
      return quirv::FieldType::kReal;
  }
}

const std::vector<RunColumn>& RunColumns() {
  using R = RunRow;
  static const std::vector<RunColumn> columns = {
      {"FORMAT", &R::format, "format"},
      {"TIPO_NOM", &R::type, "type"},
      {"CLASE_NOM", &R::klass, "class"},
      {"ANO", &R::year, "year"},
      {"MES", &R::month, "month"},
      {"PERIODO", &R::period, "period"},
      {"ENVIO", &R::dispatch, "dispatch"},
      {"CONCEPTO", &R::concept_code, "concept"},
      {"MODO", &R::mode, "mode"},
      {"USUARIO", &R::user, "user"},
      {"OS_USER", &R::os_user, "os_user"},
      {"MACHINE", &R::machine, "machine"},
      {"STARTED", &R::started, "started"},
      {"ENDED", &R::ended, "ended"},
      {"VERSION", &R::version, "version"},
      {"NOVEDADES", &R::novelties, "novelties"},
      {"VALORES", &R::values, "values"},
      {"HORAS", &R::hours, "hours"},
      {"L_NOVELTIES", &R::lines_novelties, "lines.novelties"},
      {"L_RESCALED", &R::lines_rescaled, "lines.rescaled"},
      {"L_NETTED", &R::lines_netted, "lines.netted"},
      {"L_UNKNOWN", &R::lines_unknown, "lines.deleted_unknown_concept"},
      {"L_NOT_POSITIVE", &R::lines_not_positive, "lines.deleted_not_positive"},
      {"L_KEPT", &R::lines_kept, "lines.kept"},
      {"E_VISITED", &R::employees_visited, "employees.visited"},
      {"E_NETS", &R::employees_nets, "employees.net_novelties"},
      {"E_NOT_POSITIVE", &R::employees_not_positive, "employees.net_not_positive"},
      {"E_VACATION", &R::employees_vacation, "employees.on_vacation"},
      {"IMAGES", &R::image_rows, "journal_rows"},
      {"IMAGE_BYTES", &R::image_bytes, "journal_bytes"},
      {"UNDONE_BY", &R::undone_by, "undone_by", true},
      {"UNDONE_AT", &R::undone_at, "undone_at", true},
      {"FORGOTTEN_AT", &R::forgotten_at, "forgotten_at", true},
      {"RERUN_OF", &R::rerun_of, "rerun_of", true},
      {"APPROVED_BY", &R::approved_by, "approved_by", true},
      {"APPROVED_AT", &R::approved_at, "approved_at", true},
      {"REOPENED_BY", &R::reopened_by, "reopened_by", true},
      {"REOPENED_AT", &R::reopened_at, "reopened_at", true},
  };
  return columns;
}

}  // namespace zorda
