#include "host/report/report_json.h"

#include <nlohmann/json.hpp>
#include <string>

#include "host/json_text.h"
#include "host/report/amount_text.h"
#include "host/run_events_text.h"

namespace quirv::host::report {

using Json = nlohmann::json;

void WriteJson(const RunReport& rep, std::ostream& out) {
  const process::RunInfo& r = rep.run;
  Json run = {{"run", r.run},
              {"mode", r.mode},
              {"novelties_written", r.novelties},
              {"novelties_now", rep.novelties_now},
              {"employees_visited", r.employees_visited},
              {"employees_on_vacation", r.employees_vacation}};
  const std::pair<const char*, const std::string*> texts[] = {{"type", &r.type},
                                                              {"class", &r.klass},
                                                              {"year", &r.year},
                                                              {"month", &r.month},
                                                              {"period", &r.period},
                                                              {"dispatch", &r.dispatch},
                                                              {"concept", &r.concept_code},
                                                              {"user", &r.user},
                                                              {"started", &r.started},
                                                              {"ended", &r.ended},
                                                              {"status", &rep.status}};
  for (const auto& [name, value] : texts) SetJsonText(run, name, *value);

  const Totals& t = rep.totals;
  Json totals = {
      {"earnings", {{"novelties", t.earning_novelties}, {"value", PlainCents(t.earnings)}}},
      {"deductions", {{"novelties", t.deduction_novelties}, {"value", PlainCents(t.deductions)}}},
      {"nets", {{"novelties", t.net_novelties}, {"value", PlainCents(t.nets)}}}};

  Json concepts = Json::array();
  for (const ConceptFigures& c : rep.concepts) {
    Json j = {{"nature", NatureName(c.nature)},
              {"in_cpt", c.in_cpt},
              {"novelties", c.novelties},
              {"value", PlainCents(c.cents)},
              {"hours", PlainCents(c.hours_cents)}};
    SetJsonText(j, "concept", c.code);
    SetJsonText(j, "name", c.name);
    concepts.push_back(std::move(j));
  }
  Json employees = Json::array();
  for (const EmployeeFigures& e : rep.employees) {
    Json j = {{"earnings", PlainCents(e.earnings)},
              {"deductions", PlainCents(e.deductions)},
              {"net", PlainCents(e.net)},
              {"novelties", e.novelties},
              {"exceptions", e.exceptions}};
    // null: the run's journal does not say who was on vacation.
    j["on_vacation"] = rep.events.vacations_kept ? Json(e.on_vacation) : Json(nullptr);
    SetJsonText(j, "employee", e.code);
    SetJsonText(j, "name", e.name);
    employees.push_back(std::move(j));
  }
  Json lines = Json::array();
  for (const ConceptFates& f : rep.fates) {
    Json j;
    SetJsonText(j, "concept", f.code);
    for (int k = 0; k < kFateCount; ++k) {
      j[FateName(k)] = {{"lines", f.fates[k].count}, {"value", PlainCents(f.fates[k].cents)}};
    }
    lines.push_back(std::move(j));
  }
  Json comparison = nullptr;
  const Comparison& cmp = rep.comparison;
  if (cmp.made) {
    Json changes = Json::array();
    for (const EmployeeChange& c : cmp.employees) {
      Json j = {{"before", c.before_present ? Json(PlainCents(c.before)) : Json(nullptr)},
                {"now", c.now_present ? Json(PlainCents(c.now)) : Json(nullptr)},
                {"change", PlainCents(c.now - c.before)},
                {"flagged", c.flagged}};
      SetJsonText(j, "employee", c.code);
      SetJsonText(j, "name", c.name);
      changes.push_back(std::move(j));
    }
    Json by_concept = Json::array();
    for (const ConceptChange& c : cmp.concepts) {
      Json j = {{"before", PlainCents(c.before)},
                {"now", PlainCents(c.now)},
                {"change", PlainCents(c.now - c.before)}};
      SetJsonText(j, "concept", c.code);
      by_concept.push_back(std::move(j));
    }
    comparison = {{"against", cmp.against.run}, {"threshold_percent", cmp.threshold},
                  {"flagged", cmp.flagged},     {"new", cmp.added},
                  {"missing", cmp.missing},     {"employees", changes},
                  {"concepts", by_concept}};
  } else {
    comparison = {{"against", nullptr}, {"why_not", cmp.why_not}};
  }
  const Json report = {{"run", run},
                       {"totals", totals},
                       {"concepts", concepts},
                       {"employees", employees},
                       {"lines", rep.fates_kept ? lines : Json(nullptr)},
                       {"comparison", comparison},
                       {"events_kept", rep.events.kept},
                       {"exceptions", ExceptionsJson(rep.events.exceptions)},
                       {"prompts", PromptsJson(rep.events.prompts)}};
  out << report.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

}  // namespace quirv::host::report
