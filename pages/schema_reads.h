// The pages' reads of a tree's schema: every layout name, and every field type definition, over as many result parts as it takes.
//
// Each read calls back for every item in the directory's order and returns
// the first failing client result (KR_OK when all was read); what was
// called back before a failure stays called. The page decides whether a
// failure is reported. Threading: the calling thread's own context.
#pragma once

#include <cstdint>
#include <functional>

#include "dircli/include/kr_dircli.h"

namespace riviz {

// A layout whose record cannot be read is passed over when skip_unreadable,
// else its failure ends the read.
KrResult ReadLayoutNames(KrContextHandle ctx, bool skip_unreadable,
                         const std::function<void(const char* name)>& each);

KrResult ReadFieldTypeDefs(
    KrContextHandle ctx,
    const std::function<void(const char* name, const KrFieldTypeDefRecord& def)>& each);

// The syntax of a definition as the catalogue numbers it; -1 (outside the
// catalogue) for an id too large to be one, rather than wrapped into range.
std::int16_t SyntaxOf(const KrFieldTypeDefRecord& def);

}  // namespace riviz
