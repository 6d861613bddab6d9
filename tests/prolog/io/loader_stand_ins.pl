% loader_stand_ins.pl: for the term input and output test image only, the
% loader's load stack, empty (nothing is being loaded), so that relative
% file names are taken against the current directory. A failing clause
% rather than an empty dynamic procedure, which the image cannot call yet.
% tests/prolog/CMakeLists.txt leaves this file out once the system's files
% declare loadcode_stack/5.

:- module(loader_data, []).
loadcode_stack(_, _, _, _, _) :-
    fail.
