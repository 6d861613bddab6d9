% host_stand_ins.pl: stand-ins, for the term input and output test image
% only, of the host-interface procedures the file-name code calls and that
% the system image does not define yet. tests/prolog/CMakeLists.txt leaves
% this file out once the system's files define is_relative_name/1.

% is_relative_name(+File): '' and a name that starts with none of / ~ \
% and has no drive letter (second character :); user is no file name.
is_relative_name('') :-
    !.
is_relative_name(File) :-
    atom(File),
    File \== user,
    atom_chars(File, [C|Cs]),
    C =\= 0'/,
    C =\= 0'~,
    C =\= 0'\\,
    \+ Cs = [0':|_].

% add_pl_suffix(+File, -Full): File when it exists, else File.pl when File
% has no extension and that file exists, else File.
add_pl_suffix(File, Full) :-
    file_exists(File),
    !,
    Full = File.
add_pl_suffix(File, Full) :-
    atom_chars(File, Codes),
    no_extension(Codes, no),
    atom_chars(File, Codes1, ".pl"),
    atom_chars(Pl, Codes1),
    file_exists(Pl),
    !,
    Full = Pl.
add_pl_suffix(File, File).

% no_extension(+Codes, +Dot): no . after the last /.
no_extension([], no).
no_extension([0'/|Cs], _) :-
    !,
    no_extension(Cs, no).
no_extension([0'.|Cs], _) :-
    !,
    no_extension(Cs, yes).
no_extension([_|Cs], Dot) :-
    no_extension(Cs, Dot).

% dll_extension(-Codes)
dll_extension(".dll").
