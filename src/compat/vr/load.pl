% Loads the clause compiler into `vrwin` with this folder's compatibility
% layer and runs the command the program arguments give (docs/self_rebuild.md).
% The compiler's helpers, instruction selection, assembler and stub maker
% (support, select, assemble, stubs) are part of the system's image, so
% they are not loaded again: the compiler calls the system's.
%   vrwin +l src/compat/vr/load.pl +z compile INSTRUCTIONS SOURCE MODULE OUTPUT [VISIBLE...]
%   vrwin +l src/compat/vr/load.pl +z visible OUTPUT ITEMS...
% The run ends with halt/1: 0 when the output was written.

:- prolog_load_context(directory, Dir),
   name(Dir, D),
   append(D, "/compat.pl", C),
   name(Compat, C),
   load_files(Compat, [silent(true)]).

:- prolog_load_context(directory, Dir),
   name(Dir, D),
   append(D, "/../../compiler", C),
   name(CompilerDir, C),
   load_relative(CompilerDir, ["normalise", "meta_args", "goals", "terms", "arith",
                               "variables", "choose", "compile", "cleanup", "c_entry_stubs",
                               "stage0"]).

:- prolog_load_context(directory, Dir),
   name(Dir, D),
   append(D, "/../../kernel/linked_module_facts.pl", F),
   name(File, F),
   load_linked_meta_facts(File).

:- self_rebuild_main.
