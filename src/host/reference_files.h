// The files that the build makes from the command line besides the help:
// `quirv --write-reference FORM FILE` writes the manual page (man), the
// bash completion (bash) or the zsh completion (zsh) to FILE. The flag is
// in no help: it is the build's, not a user's.
#ifndef QUIRV_HOST_REFERENCE_FILES_H_
#define QUIRV_HOST_REFERENCE_FILES_H_

#include <CLI/CLI.hpp>
#include <iosfwd>

namespace quirv::host {

// True when the arguments ask for a reference file (the flag first).
bool IsReferenceRequest(int argc, const char* const* argv);

// Writes the file that the arguments ask for, made from `app` under the
// name "quirv"; returns the exit status (1 with a line on `err` for bad
// arguments or a file that cannot be written). REQUIRES:
// IsReferenceRequest(argc, argv).
int WriteReference(const CLI::App& app, int argc, const char* const* argv, std::ostream& err);

}  // namespace quirv::host

#endif  // QUIRV_HOST_REFERENCE_FILES_H_
