% variable_table.pl: the variable table of one clause being read.
%
% A variable name is kept packed, three character codes to an integer
% (c1*65536 + c2*256 + c3, unused places 0), so that a clause with many
% variables is read without making an atom of any name nobody asks for.
% The table is v/16: the bucket (first packed element mod 16) + 1 holds an
% open-ended list of var(PackedName, Var, Seen), Seen unbound after the
% first occurrence and 1 after any further one.
%
% Relies on: the token buffer of the engine (clear_byte_buffer/0,
% put_byte/1, intern_symbol/2) to turn a packed name into an atom.

% new_var_table(-Table): an empty table.
new_var_table(v(_, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _)).

% var_name_entry(+PackedName, ?Var, +Table): Var is the variable of the
% name. The name "_" alone is a fresh variable of its own, never entered.
var_name_entry([6225920], _, _) :-
    !.
var_name_entry(Name, Var, Table) :-
    Name = [First|_],
    Bucket is First mod 16 + 1,
    arg(Bucket, Table, Entries),
    var_bucket_entry(Entries, Name, Var).

var_bucket_entry(Entries, Name, Var) :-
    var(Entries),
    !,
    Entries = [var(Name, Var, _)|_].
var_bucket_entry([var(Name0, Var0, Seen)|Entries], Name, Var) :-
    (   Name0 == Name
    ->  Var = Var0,
        Seen = 1
    ;   var_bucket_entry(Entries, Name, Var)
    ).

% var_entry_seen(+PackedName, +Table, -Seen): the Seen field of the name's
% entry (unbound while the name occurred once).
var_entry_seen(Name, Table, Seen) :-
    Name = [First|_],
    Bucket is First mod 16 + 1,
    arg(Bucket, Table, Entries),
    var_bucket_seen(Entries, Name, Seen).

var_bucket_seen(Entries, _, _) :-
    var(Entries),
    !.
var_bucket_seen([var(Name0, _, Seen0)|Entries], Name, Seen) :-
    (   Name0 == Name
    ->  Seen = Seen0
    ;   var_bucket_seen(Entries, Name, Seen)
    ).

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

% packed_name_atom(+PackedName, -Atom): the name as an atom, made in the
% engine's token buffer.
packed_name_atom(Name, Atom) :-
    clear_byte_buffer,
    put_packed_bytes(Name),
    intern_symbol(Atom, 0).

put_packed_bytes([]).
put_packed_bytes([E|Es]) :-
    C1 is E // 65536,
    C2 is (E // 256) mod 256,
    C3 is E mod 256,
    put_nonzero_byte(C1),
    put_nonzero_byte(C2),
    put_nonzero_byte(C3),
    put_packed_bytes(Es).

put_nonzero_byte(0) :-
    !.
put_nonzero_byte(C) :-
    put_byte(C).

% underscore_name(+PackedName): the name begins with "_" (95).
underscore_name([E|_]) :-
    E // 65536 =:= 95.

% clause_variables(+Tokens, +Table, +Flags, -Names, -Singletons, -All):
% from the clause's tokens, in order of first appearance: Names, the
% Name=Var pairs of the named variables (flag 2); Singletons, those that
% occur once and do not begin with "_" (flag 4); All, every variable of the
% clause, "_" included (flag 64). Lists not asked for are left unbound.
clause_variables(Tokens, Table, Flags, Names, Singletons, All) :-
    Flags /\ 70 =:= 0,
    !.
clause_variables(Tokens, Table, Flags, Names, Singletons, All) :-
    collect_clause_variables(Tokens, Table, Flags, [], Names, Singletons, All).

collect_clause_variables([var(Var, Name)|Tokens], Table, Flags, Done, Names, Singletons, All) :-
    !,
    (   Name == [6225920]
    ->  All = [Var|All1],
        collect_clause_variables(Tokens, Table, Flags, Done, Names, Singletons, All1)
    ;   packed_name_member(Name, Done)
    ->  collect_clause_variables(Tokens, Table, Flags, Done, Names, Singletons, All)
    ;   named_variable(Name, Var, Table, Flags, Names, Names1, Singletons, Singletons1),
        All = [Var|All1],
        collect_clause_variables(Tokens, Table, Flags, [Name|Done], Names1, Singletons1, All1)
    ).
collect_clause_variables([_|Tokens], Table, Flags, Done, Names, Singletons, All) :-
    !,
    collect_clause_variables(Tokens, Table, Flags, Done, Names, Singletons, All).
collect_clause_variables([], _, _, _, [], [], []).

named_variable(Name, Var, Table, Flags, Names, Names1, Singletons, Singletons1) :-
    (   Flags /\ 6 =:= 0
    ->  Names = Names1,
        Singletons = Singletons1
    ;   packed_name_atom(Name, Atom),
        Names = [Atom = Var|Names1],
        var_entry_seen(Name, Table, Seen),
        (   var(Seen),
            \+ underscore_name(Name)
        ->  Singletons = [Atom = Var|Singletons1]
        ;   Singletons = Singletons1
        )
    ).

packed_name_member(Name, [Name0|Names]) :-
    (   Name0 == Name
    ->  true
    ;   packed_name_member(Name, Names)
    ).
