% variable_table.pl: packed variable names.
%
% A variable name is kept packed, three character codes to an integer
% (c1*65536 + c2*256 + c3, unused places 0), as the var(Var, PackedName)
% tokens carry it: the engine's clause_tokens/6 finds the variables of a
% clause by name and makes an atom only of the names that variable_names
% or singletons ask for. The reader unpacks a name to write a token back
% into the text of a syntax error.

% token_chars(+PackedName, -Codes, ?Tail): the character codes of a packed
% name in front of Tail; zero places are skipped.
token_chars([], Tail, Tail).
token_chars([E|Es], Codes, Tail) :-
    C1 is E // 65536,
    C2 is (E // 256) mod 256,
    C3 is E mod 256,
    packed_code(C1, Codes, Codes1),
    packed_code(C2, Codes1, Codes2),
    packed_code(C3, Codes2, Codes3),
    token_chars(Es, Codes3, Tail).

packed_code(0, Codes, Codes) :-
    !.
packed_code(C, [C|Codes], Codes).
