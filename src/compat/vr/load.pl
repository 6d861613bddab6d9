% Loads the file compiler (src/compiler/stage0.pl) into `vrwin` with this
% folder's compatibility layer and runs the command the program arguments
% give (docs/self_rebuild.md). The clause compiler itself is the image's
% own; the layer links to it.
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
   append(D, "/../../compiler/stage0.pl", C),
   name(FileCompiler, C),
   load_files(FileCompiler, [silent(true)]).

:- self_rebuild_main.
