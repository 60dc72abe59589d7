// Name binding: the fields of record buffers made reachable by name
// ("EMP:EMPLEADO") for code that knows the names but not the buffers.
// Scopes stack; a lookup searches from the innermost scope out. Bindings
// belong to the calling thread.
#ifndef QUIRV_PLATFORM_FILES_BINDING_H_
#define QUIRV_PLATFORM_FILES_BINDING_H_

#include <optional>
#include <string_view>

#include "platform/records/field.h"

namespace quirv {

void PushBind();
// Drops the innermost scope; does nothing when none is left.
void PopBind();
// Binds every field of `record` as PREFIX:FIELD in the innermost scope.
void BindRecord(std::string_view prefix, const RecordDesc& desc, void* record);
// The bound field called `name` (compared without regard to case).
std::optional<FieldRef> LookupBound(std::string_view name);
// Number of scopes on the calling thread.
int BindDepth();

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_BINDING_H_
