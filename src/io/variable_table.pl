% variable_table.pl: the variable table of one clause being read.
%
% A variable name is kept packed, three character codes to an integer
% (c1*65536 + c2*256 + c3, unused places 0), so that a clause with many
% variables is read without making an atom of any name nobody asks for.
% The table is v/251: the bucket (a hash of the whole packed name) + 1
% holds an open-ended list of var(PackedName, Var, Seen, Listed), Seen
% unbound after the first occurrence and 1 after any further one, Listed
% unbound until the name has been put in the lists of clause_variables/6.
% A bucket that already holds 8 names ends in sub(Table2), a w/251 table
% whose buckets, by a wider hash of the name, hold the names that came
% after, the same kind of list. Every name is found through its buckets,
% so a clause with tens of thousands of variables is read without
% comparing each name with more than a few others.
%
% Relies on: the token buffer of the engine (clear_byte_buffer/0,
% put_byte/1, intern_symbol/2) to turn a packed name into an atom.

% new_var_table(-Table): an empty table.
new_var_table(Table) :-
    functor(Table, v, 251).

% var_name_entry(+PackedName, ?Var, +Table): Var is the variable of the
% name. The name "_" alone is a fresh variable of its own, never entered.
var_name_entry([6225920], _, _) :-
    !.
var_name_entry(Name, Var, Table) :-
    name_entries(Name, Table, Entries),
    var_bucket_entry(Entries, Name, 0, Var).

% name_entries(+PackedName, +Table, -Entries): the first-level bucket of
% the name.
name_entries(Name, Table, Entries) :-
    name_hash(Name, 0, Hash),
    Bucket is Hash + 1,
    arg(Bucket, Table, Entries).

name_hash([], Hash, Hash).
name_hash([E|Es], Hash0, Hash) :-
    Hash1 is (Hash0 * 31 + E) mod 251,
    name_hash(Es, Hash1, Hash).

% second_level_entries(+PackedName, +Table2, -Entries): the name's bucket
% of a second-level table, by the same sum taken modulo 63001 (251 * 251)
% and divided by 251, which spreads the names of one first-level bucket.
second_level_entries(Name, Table2, Entries) :-
    wide_name_hash(Name, 0, Hash),
    Bucket is Hash // 251 + 1,
    arg(Bucket, Table2, Entries).

wide_name_hash([], Hash, Hash).
wide_name_hash([E|Es], Hash0, Hash) :-
    Hash1 is (Hash0 * 31 + E) mod 63001,
    wide_name_hash(Es, Hash1, Hash).

% var_bucket_entry(?Entries, +Name, +Count, ?Var): Count names of the
% bucket passed over so far.
var_bucket_entry(Entries, Name, Count, Var) :-
    var(Entries),
    !,
    (   Count < 8
    ->  Entries = [var(Name, Var, _, _)|_]
    ;   functor(Table2, w, 251),
        Entries = [sub(Table2)|_],
        second_level_entries(Name, Table2, Entries2),
        second_level_bucket(Entries2, Name, Var)
    ).
var_bucket_entry([var(Name0, Var0, Seen, _)|Entries], Name, Count, Var) :-
    !,
    (   Name0 == Name
    ->  Var = Var0,
        Seen = 1
    ;   Count1 is Count + 1,
        var_bucket_entry(Entries, Name, Count1, Var)
    ).
var_bucket_entry([sub(Table2)|_], Name, _, Var) :-
    second_level_entries(Name, Table2, Entries2),
    second_level_bucket(Entries2, Name, Var).

second_level_bucket(Entries, Name, Var) :-
    var(Entries),
    !,
    Entries = [var(Name, Var, _, _)|_].
second_level_bucket([var(Name0, Var0, Seen, _)|Entries], Name, Var) :-
    (   Name0 == Name
    ->  Var = Var0,
        Seen = 1
    ;   second_level_bucket(Entries, Name, Var)
    ).

% var_entry_seen(+PackedName, +Table, -Seen, -Listed): the Seen field of
% the name's entry (unbound while the name occurred once) and its Listed
% field.
var_entry_seen(Name, Table, Seen, Listed) :-
    name_entries(Name, Table, Entries),
    var_bucket_seen(Entries, Name, Seen, Listed).

var_bucket_seen(Entries, _, _, _) :-
    var(Entries),
    !.
var_bucket_seen([var(Name0, _, Seen0, Listed0)|Entries], Name, Seen, Listed) :-
    !,
    (   Name0 == Name
    ->  Seen = Seen0,
        Listed = Listed0
    ;   var_bucket_seen(Entries, Name, Seen, Listed)
    ).
var_bucket_seen([sub(Table2)|_], Name, Seen, Listed) :-
    second_level_entries(Name, Table2, Entries2),
    var_bucket_seen(Entries2, Name, Seen, Listed).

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
    collect_clause_variables(Tokens, Table, Flags, Names, Singletons, All).

% A name's first occurrence binds the Listed field of its entry, so that
% its later occurrences are passed over.
collect_clause_variables([var(Var, Name)|Tokens], Table, Flags, Names, Singletons, All) :-
    !,
    (   Name == [6225920]
    ->  All = [Var|All1],
        collect_clause_variables(Tokens, Table, Flags, Names, Singletons, All1)
    ;   var_entry_seen(Name, Table, Seen, Listed),
        nonvar(Listed)
    ->  collect_clause_variables(Tokens, Table, Flags, Names, Singletons, All)
    ;   var_entry_seen(Name, Table, Seen, listed),
        named_variable(Name, Var, Seen, Flags, Names, Names1, Singletons, Singletons1),
        All = [Var|All1],
        collect_clause_variables(Tokens, Table, Flags, Names1, Singletons1, All1)
    ).
collect_clause_variables([_|Tokens], Table, Flags, Names, Singletons, All) :-
    !,
    collect_clause_variables(Tokens, Table, Flags, Names, Singletons, All).
collect_clause_variables([], _, _, [], [], []).

named_variable(Name, Var, Seen, Flags, Names, Names1, Singletons, Singletons1) :-
    (   Flags /\ 6 =:= 0
    ->  Names = Names1,
        Singletons = Singletons1
    ;   packed_name_atom(Name, Atom),
        Names = [Atom = Var|Names1],
        (   var(Seen),
            \+ underscore_name(Name)
        ->  Singletons = [Atom = Var|Singletons1]
        ;   Singletons = Singletons1
        )
    ).
