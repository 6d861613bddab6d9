// Reading the module information of a VOF file one field at a time: the
// modules it defines, their exports and their meta-predicate declarations
// with argument specifications. The reader keeps one file's module table and
// a cursor with four counters; each call gives the next item of its kind only
// when the items that come before it in the table have all been read, so a
// caller that reads out of order gets nothing and moves nothing. The buffer is
// freed as soon as the last item has been read.
//
// Every field is checked against the table; a damaged table ends the reading
// with status 3 ("Bad VOF file") in the error cell, never a read outside it.
#pragma once

#include <cstdint>

namespace vr::tool {

// Opens the file, reads its header and module table and closes it; returns
// the number of modules. A file that defines no modules gives 0 without a
// message; a failure is reported (under report_name, or the program name
// when null) with the path as argument and gives 0.
int32_t vof_module_info_open(const char* path, const char* report_name);
// The next module: name (a new text) and its export and declaration counts;
// null, 0, 0 when no module is due.
void vof_module_info_module(char** name, int32_t* exports, int32_t* metas);
// The next export of the current module (a new text and the arity), or null, 0.
void vof_module_info_export(char** name, int32_t* arity);
// The next meta-predicate declaration (a new text and the argument count),
// or null, 0.
void vof_module_info_meta(char** name, int32_t* count);
// The next argument specification of the current declaration (a new text);
// stores nothing when none is due.
void vof_module_info_meta_arg(char** spec);
// Frees the buffer and clears the cursor.
void vof_module_info_end();
// True while a module table is held.
bool vof_module_info_held();

}  // namespace vr::tool
