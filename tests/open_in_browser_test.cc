// os::OpenInBrowser here: the command of QUIRV_OPEN_COMMAND is started with
// the file's path as one argument, whatever the path holds. (On Windows the
// window host's test opens its report through the same setting.)
#include <unistd.h>  // POSIX only: Windows has its own test of the open

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

TEST(OpenInBrowserTest, TheCommandGetsThePathAsOneArgument) {
  TempDir dir;
  const std::filesystem::path opened = dir.path() / "opened";
  std::filesystem::create_directory(opened);
  // cp -t DIR FILE copies the file it is given into DIR.
  ASSERT_EQ(::setenv("QUIRV_OPEN_COMMAND", ("cp -t '" + opened.string() + "'").c_str(), 1), 0);
  for (const std::string name : {"report.html", "a b 'c' \"d\" $(touch x); e & f.html"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    std::ofstream(path) << "<html>" << name;
    ASSERT_TRUE(os::OpenInBrowser(path));
    // The opener is not waited for: its copy shows up shortly.
    const std::filesystem::path copy = opened / name;
    std::string text;
    for (int i = 0; i < 500 && text != "<html>" + name; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream in(copy);
      std::getline(in, text);
    }
    EXPECT_EQ(text, "<html>" + name);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "x"));
  ::unsetenv("QUIRV_OPEN_COMMAND");
}

}  // namespace
}  // namespace quirv::testing
