% Loads the clause compiler into `vrwin` with this folder's compatibility
% layer and runs the command the program arguments give (docs/self_rebuild.md).
% The compiler's helpers, instruction selection, assembler and stub maker
% (support, select, assemble, stubs) are also part of the system's image,
% but there in the system's own module, where the compiler loaded into
% user does not see them: they are loaded into user with the rest.
%   vrwin +l src/compat/vr/load.pl +z compile INSTRUCTIONS SOURCE MODULE OUTPUT [VISIBLE...]
%   vrwin +l src/compat/vr/load.pl +z visible OUTPUT ITEMS...
% The run ends with halt/1: 0 when the output was written. The file names
% are absolute: a relative name would be taken relative to this file's
% folder, since the command runs while this file is being loaded.

% The system's source is written with character escapes ("\n", 0'\\), as
% the host that compiles stage 0 reads it; the system's reader has them
% off unless the flag says otherwise.
:- prolog_flag(character_escapes, _, on).

:- prolog_load_context(directory, Dir),
   name(Dir, D),
   append(D, "/compat.pl", C),
   name(Compat, C),
   load_files(Compat, [silent(true)]).

:- prolog_load_context(directory, Dir),
   name(Dir, D),
   append(D, "/../../compiler", C),
   name(CompilerDir, C),
   load_relative(CompilerDir, ["support", "normalise", "meta_args", "goals", "terms", "arith",
                               "variables", "choose", "compile", "cleanup", "select", "assemble",
                               "stubs", "c_entry_stubs", "stage0"]).

:- prolog_load_context(directory, Dir),
   name(Dir, D),
   append(D, "/../../kernel/linked_module_facts.pl", F),
   name(File, F),
   load_linked_meta_facts(File).

:- self_rebuild_main.
