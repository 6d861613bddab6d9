// Words of the stored form of a term in a clause record that the record's
// copier (dynamic_select.cc) and the loader's check of loaded records
// (vof/clause_check.cc) both read.
#pragma once

#include <cstdint>

namespace vr {

// A procedure reference: the functor of atom 14 with arity 2, minus 2,
// followed by a self-relative word naming the procedure.
inline constexpr uint32_t PROCEDURE_REFERENCE_WORD = 0x02000075;

}  // namespace vr
