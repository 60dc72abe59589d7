// The payroll register's HTML (quirv report --html) in a real browser:
// headless Chromium takes a screenshot of it, which is not blank, prints it
// to PDF, a page at least for each section, and dumps its DOM, from which
// the totals, the exceptions and an employee's row read as the tables say;
// a hostile employee name shows as text. The browser is `chromium` on
// PATH, or the program that QUIRV_TEST_CHROMIUM names; without one the test
// is skipped, saying so.
//
// QUIRV_TEST_REPORT_SCREENSHOT=FILE keeps the screenshot of the demo's
// report in FILE (the picture in the documentation).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/values/decimal.h"
#include "support/next_period.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

std::string FindChromium() {
  if (const char* named = std::getenv("QUIRV_TEST_CHROMIUM"); named != nullptr && *named) {
    return named;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path == nullptr ? "" : path;
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (!dirs.substr(start, end - start).empty() && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return "";
}

// Runs the browser on `page` with `what` (--screenshot=FILE or
// --dump-dom); its standard output.
std::string Browse(const TempDir& dir, const std::string& chromium, const std::string& page,
                   const std::string& what) {
  static int profiles = 0;
  const std::string profile = dir.File("profile-" + std::to_string(profiles++));
  std::filesystem::create_directory(profile);
  std::string command = "'" + chromium +
                        "' --headless --disable-gpu --disable-quic --no-first-run "
                        "--disable-background-networking --disable-component-update "
                        "--disable-sync --window-size=1000,1400 --user-data-dir='" +
                        profile + "' ";
  if (::geteuid() == 0) command += "--no-sandbox ";
  const std::string out = dir.File("browser-out-" + std::to_string(profiles));
  command += what + " 'file://" + page + "' > '" + out + "' 2> /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadWholeFile(out);
}

std::string Grouped(int64_t cents) {
  const auto d = Decimal14_2::FromCents(cents);
  std::string plain = d ? d->text() : "";
  const bool negative = !plain.empty() && plain[0] == '-';
  if (negative) plain.erase(0, 1);
  const size_t point = plain.find('.');
  std::string whole = plain.substr(0, point), grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  return (negative ? "-" : "") + grouped + plain.substr(point);
}

int64_t Cents(const std::string& real_text) {
  const auto d = Decimal14_2::FromReal(std::strtod(real_text.c_str(), nullptr));
  return d ? d->cents() : 0;
}

TEST(ReportHtmlTest, ShowsTheTablesFiguresInABrowserAndHostileNamesAsText) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "no browser: install Debian's chromium, or name one in QUIRV_TEST_CHROMIUM";
  }
  TempDir dir;
  PayrollDb db;
  ASSERT_EQ(RunCommand(dir, {"demo", "--db", db.path(), "--employees", "40", "--lines", "400",
                             "--seed", "5"})
                .status,
            0);
  // An employee whose only line is a deduction: its net is not positive,
  // an exception that names it.
  std::string hostile = "<script>alert(1)</script> \"O'Neil\" & Co " + std::string(90, 'x');
  std::string stored = hostile;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\'') stored.insert(i++, "'");
  }
  std::string surname = "'" + stored + "'";
  if (!OnPostgres()) surname += " || CAST(X'C3' AS TEXT)";  // a byte that is not UTF-8
  db.Exec("INSERT INTO EMP (EMPLEADO, APELLIDO, NOMBRE, TIPO_NOM, CLASE_NOM) VALUES ('E7777777', " +
          surname + ", 'ANA', '01', '1')");
  db.Exec(
      "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, HORAS, "
      "VALOR) VALUES ('01', '1', '2026', '12', '1', 'E7777777', '0200', 0, 1234.5)");
  // Run 1, then run 2 of the next period, compared with it.
  KeepLines(db, "MLQ_NEXT");
  ASSERT_EQ(RunCommand(dir, RunArguments(db.path())).status, 0);
  AddPeriodTwo(db, "MLQ_NEXT");
  Payroll next;
  next.period = "2";
  ASSERT_EQ(RunCommand(dir, RunArguments(db.path(), next)).status, 0);
  const std::string page = dir.File("report.html");
  const CommandOutcome o =
      RunCommand(dir, {"report", "--db", db.path(), "--run", "2", "--html", page});
  ASSERT_EQ(o.status, 0) << o.err;

  // Not blank: far more to draw than an empty page of the same size.
  const std::string empty_page = dir.File("empty.html");
  std::ofstream(empty_page) << "<!DOCTYPE html><html><body></body></html>\n";
  const std::string shot = dir.File("report.png"), blank = dir.File("blank.png");
  Browse(dir, chromium, page, "--screenshot='" + shot + "'");
  Browse(dir, chromium, empty_page, "--screenshot='" + blank + "'");
  const std::string png = ReadWholeFile(shot), blank_png = ReadWholeFile(blank);
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  ASSERT_FALSE(blank_png.empty());
  EXPECT_GT(png.size(), 10 * blank_png.size());
  // Both runs' bars in the chart.
  EXPECT_NE(ReadWholeFile(page).find(">run 1</text>"), std::string::npos);
  if (const char* keep = std::getenv("QUIRV_TEST_REPORT_SCREENSHOT"); keep && *keep) {
    std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
  }

  // Printed, every section starts a page: at least as many pages as
  // sections.
  const std::string pdf = dir.File("report.pdf");
  Browse(dir, chromium, page, "--print-to-pdf='" + pdf + "'");
  const std::string printed = ReadWholeFile(pdf), html = ReadWholeFile(page);
  int pages = 0, sections = 0;
  for (size_t at = printed.find("/Count "); at != std::string::npos;
       at = printed.find("/Count ", at + 1)) {
    pages = std::max(pages, std::atoi(printed.c_str() + at + 7));
  }
  for (size_t at = html.find("<section"); at != std::string::npos;
       at = html.find("<section", at + 1)) {
    ++sections;
  }
  EXPECT_GE(sections, 7);
  EXPECT_GE(pages, sections);

  const std::string dom = Browse(dir, chromium, page, "--dump-dom");
  ASSERT_NE(dom.find("Payroll register of run 2"), std::string::npos) << dom.substr(0, 500);
  // The totals, from the novelties one by one.
  std::map<std::string, bool> earning;
  for (const auto& r : db.Query("SELECT CONCEPTO, NATURALEZA FROM CPT")) {
    earning[r[0]] = r[1] == "1";
  }
  int64_t earnings = 0, deductions = 0, nets = 0;
  int64_t count[3] = {0, 0, 0};
  int64_t e5[4] = {0, 0, 0, 0};  // E0000005: earnings, deductions, net, novelties
  for (const auto& r :
       db.Query("SELECT EMPLEADO, CONCEPTO, VALOR FROM NVN WHERE PERIODO = '2' AND ENVIO = '01'")) {
    const int64_t c = Cents(r[2]);
    const int kind = r[1] == "9000" ? 2 : earning[r[1]] ? 0 : 1;
    (kind == 0 ? earnings : kind == 1 ? deductions : nets) += c;
    ++count[kind];
    if (r[0] == "E0000005") {
      e5[kind] += c;
      ++e5[3];
    }
  }
  const auto row = [](const std::string& id, const std::string& label, int64_t n, int64_t cents) {
    return "<tr id=\"" + id + "\"><th>" + label + "</th><td class=\"n\">" + std::to_string(n) +
           "</td><td class=\"n\">" + Grouped(cents) + "</td></tr>";
  };
  EXPECT_NE(dom.find(row("total-earnings", "Earnings", count[0], earnings)), std::string::npos);
  EXPECT_NE(dom.find(row("total-deductions", "Deductions", count[1], deductions)),
            std::string::npos);
  EXPECT_NE(dom.find(row("total-nets", "Nets", count[2], nets)), std::string::npos)
      << dom.substr(dom.find("total-nets"), 200);
  ASSERT_GT(e5[3], 0);
  const std::string employee = "<tr><td class=\"t\">E0000005</td><td class=\"t\">" +
                               db.Value(
                                   "SELECT APELLIDO || ' ' || NOMBRE FROM EMP WHERE "
                                   "EMPLEADO = 'E0000005'") +
                               "</td><td class=\"n\">" + Grouped(e5[0]) + "</td><td class=\"n\">" +
                               Grouped(e5[1]) + "</td><td class=\"n\">" + Grouped(e5[2]) +
                               "</td><td class=\"n\">" + std::to_string(e5[3]) + "</td>";
  EXPECT_NE(dom.find(employee), std::string::npos) << employee;

  // The exceptions, as the journal keeps them.
  const std::string exceptions =
      db.Value("SELECT COUNT(*) FROM QUIRV_RUN_EVENT WHERE RUN = 2 AND KIND = 'exception'");
  EXPECT_NE(dom.find("<span id=\"exception-count\">" + exceptions + "</span>"), std::string::npos);
  ASSERT_NE(exceptions, "0");

  // The hostile name is text: no element came of it, and it shows whole,
  // the byte that is not UTF-8 as \xc3.
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  const std::string shown = "&lt;script&gt;alert(1)&lt;/script&gt; \"O'Neil\" &amp; Co " +
                            std::string(90, 'x') + (OnPostgres() ? "" : "\\xc3") + " ANA";
  EXPECT_NE(dom.find("<td class=\"t\">E7777777</td><td class=\"t\">" + shown + "</td>"),
            std::string::npos);
  // The exception line cuts the name to its first 60 characters.
  EXPECT_NE(dom.find("<li>E7777777 " + shown.substr(0, 76) + "\u2026 ("), std::string::npos);
}

}  // namespace
}  // namespace quirv::testing
