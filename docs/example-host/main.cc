// A host of the Quirv module: runs the novelty process of one payroll
// period through the host's protocol, as `quirv run --batch` does, and
// prints what the operator is shown.
//
//   example-host DB TYPE CLASS YEAR MONTH PERIOD DISPATCH CONCEPT USER
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "data/globals.h"
#include "platform/session/operator.h"
#include "platform/session/session.h"
#include "process/run_process.h"

namespace {

// Prints every message box; a trace prompt goes on, any other stop prompt
// ends the run with nothing written.
class PrintingOperator final : public quirv::Operator {
 public:
  void Message(std::string_view text, std::string_view caption, quirv::Icon) override {
    std::printf("%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                static_cast<int>(text.size()), text.data());
  }
  bool Stop(std::string_view text, bool trace) override {
    std::printf("stop: %.*s\n", static_cast<int>(text.size()), text.data());
    return trace;
  }
  void Refresh() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr,
                 "usage: example-host DB TYPE CLASS YEAR MONTH PERIOD DISPATCH CONCEPT USER\n");
    return 1;
  }
  std::unique_ptr<quirv::Session> session;
  if (const quirv::Status s = quirv::Session::Open(argv[1], &session, /*create=*/false); !s) {
    std::fprintf(stderr, "example-host: %s\n", s.message().c_str());
    return 1;
  }
  quirv::process::RunRequest request;
  request.type = argv[2];
  request.klass = argv[3];
  request.year = argv[4];
  request.month = argv[5];
  request.period = argv[6];
  request.dispatch = argv[7];
  request.concept_code = argv[8];
  request.user = argv[9];

  PrintingOperator op;
  quirv::SetFailedTransactionHook(&quirv::Session::CurrentTransactionFailure);
  const quirv::process::RunOutcome outcome = quirv::process::RunProcess(*session, request, op);
  if (!outcome.status) {
    std::fprintf(stderr, "example-host: %s\n", outcome.status.message().c_str());
    return outcome.called ? 3 : 1;
  }
  std::printf("dispatch %s: %d novelties, journaled as run %lld\n", argv[7], GLO::NUMERO,
              static_cast<long long>(outcome.run));
  return 0;
}
