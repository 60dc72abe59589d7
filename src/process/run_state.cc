#include "process/procedure.h"

namespace quirv::process {

// The run state starts empty; SetUp gives it its values for the run.
Procedure::Procedure(process::Run& run) : RUN(run) {}

}  // namespace quirv::process
