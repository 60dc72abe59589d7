// What became of a journaled run's lines, by concept, read from the run's
// images (QUIRV_RUN_IMAGE): rescaled, netted, deleted as of an unknown
// concept or as not positive. This is the register's one reader of the
// images.
#ifndef QUIRV_HOST_REPORT_LINE_FATES_H_
#define QUIRV_HOST_REPORT_LINE_FATES_H_

#include <cstdint>
#include <vector>

#include "host/report/report_figures.h"
#include "platform/drivers/driver.h"
#include "platform/status.h"

namespace quirv::host::report {

// Adds the fates of run `run`'s lines to `fates`, by concept code (kept in
// code order; own novelties are not in the images and are left as they
// are). Fails for an image that cannot be read.
Status ReadLineFates(Connection& db, int64_t run, std::vector<ConceptFates>* fates);

}  // namespace quirv::host::report

#endif  // QUIRV_HOST_REPORT_LINE_FATES_H_
