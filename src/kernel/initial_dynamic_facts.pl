% initial_dynamic_facts.pl: the clauses that dynamic procedures of the
% system start with. A linked image lays only static code, so these are
% asserted at start-up, once: the development mark and the operator
% table's initial rows (operator_table.pl keeps them as static tables).
%
% Relies on assertz/1, development/0 and the operator store of
% opstream_data.

% install_initial_dynamic_facts: once per run (a second call finds the
% operators there).
install_initial_dynamic_facts :-
    opstream_data:infixop(',', _, _, _),
    !.
install_initial_dynamic_facts :-
    assertz(system:development),
    (   opstream_data:initial_prefixop(prefixop, N, P, A),
        initial_operator_clause(opstream_data:prefixop(N, P, A), N, Clause),
        assertz(Clause),
        fail
    ;   opstream_data:initial_infixop(infixop, N, L, P, R),
        initial_operator_clause(opstream_data:infixop(N, L, P, R), N, Clause),
        assertz(Clause),
        fail
    ;   true
    ).

% initial_operator_clause(+Row, +Name, -Clause): the operators of the
% development system only keep that condition.
initial_operator_clause(M:Row, N, M:(Row :- system:development)) :-
    development_operator(N),
    !.
initial_operator_clause(Row, _, Row).

development_operator(let).
development_operator(:=).
