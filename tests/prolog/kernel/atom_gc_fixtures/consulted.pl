% Consulted by the atom collector's table (atom_gc_cases.pl): the atom below
% is named by nothing else, so only the consulted clause keeps it.
agc_consulted(agc_only_in_consulted_clause).
