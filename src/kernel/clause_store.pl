% clause_store.pl: dynamic clause records built by the kernel.
%
% A DynClause record is a block of code-space heap: the 24-byte header,
% then the skeleton of the stored term, then (for a multifile procedure)
% the 16-bit source-file number. The header's field offsets and the
% virtual opcode of the clause body come from the generated facts
% dynclause_offset/2 and dynclause_body_vop/1 (kernel_records.pl, written
% by the build from the instruction table); the engine opcode of the body
% is read from the engine's opcode table at run time. A clause reference
% is the record's code address: block + dynclause_offset(chain_opcode).
%
% Words named by atoms in arithmetic ('V9000009', db_reclaim_count, ...)
% are the engine cells and system-variable words of those names.
%
% Relies on the stubs heap_alloc/2, heap_free/2, new_clause_record/4,
% store_clause_record/5, assert_dynamic_clause/4, insert_dynamic_clause/4, block_events/1,
% unblock_events/1, and on skeleton_size/2 and store_skeleton/2.

% new_dynamic_clause(+Term, +FileNumber, -Clause): a record holding Term,
% born in the current generation and alive; FileNumber is -1 for a
% procedure that is not multifile (no file word). Clause is the reference.
% The engine lays the block and its header (new_clause_record/4, the same
% layout dynclause_offset/2 describes); the skeleton is written here.
new_dynamic_clause(Term, FileNumber, Clause) :-
    skeleton_size(Term, S),
    new_clause_record(S, FileNumber, TermAt, Clause),
    write_skeleton(Term, TermAt).

% raise_unstorable(+E, +Goal, +ArgNo): when E is the error of a term that
% has no skeleton (the engine's representation_error(0, 0, What), What
% 'cyclic term' or 'term too large'), raises it again as the error of Goal
% at argument ArgNo; fails for any other exception. An argument of Goal
% without a skeleton becomes a fresh variable in the error, for an error
% term is stored as a skeleton to be raised.
raise_unstorable(representation_error(0, 0, What), Goal, ArgNo) :-
    unstorable_term_error(What),
    storable_goal(Goal, Goal1),
    raise_exception(representation_error(Goal1, ArgNo, What)).

% raise_cyclic_term(+Goal, +ArgNo): argument ArgNo of Goal is a cyclic
% term, which the built-in cannot walk.
raise_cyclic_term(Goal, ArgNo) :-
    storable_goal(Goal, Goal1),
    raise_exception(representation_error(Goal1, ArgNo, 'cyclic term')).

unstorable_term_error('cyclic term').
unstorable_term_error('term too large').

storable_goal(Goal, Goal1) :-
    compound(Goal),
    !,
    functor(Goal, Name, Arity),
    functor(Goal1, Name, Arity),
    storable_arguments(Arity, Goal, Goal1).
storable_goal(Goal, Goal).

storable_arguments(0, _, _) :-
    !.
storable_arguments(N, Goal, Goal1) :-
    arg(N, Goal, A),
    (   on_exception(_, term_skeleton_size(A, _), fail)
    ->  arg(N, Goal1, A)
    ;   true
    ),
    N1 is N - 1,
    storable_arguments(N1, Goal, Goal1).

% term_skeleton_size(+Term, -Size): skeleton_size/2 as a procedure that
% can be called as a goal.
term_skeleton_size(Term, Size) :-
    skeleton_size(Term, Size).

% write_skeleton(+Term, +Address): store_skeleton/2 always fails (its
% temporary bindings of Term's variables are undone by that failure).
write_skeleton(Term, Address) :-
    A is Address,
    store_skeleton(Term, A).
write_skeleton(_, _).

% store_dynamic_clause(+Term, +FileNumber, +PredRef, +Where, -Clause):
% a new record linked at the front (a) or back (z) of PredRef's chain;
% the engine advances the generation. One engine call lays, writes and
% links the record; a term it cannot store (cyclic, too large) takes the
% steps one by one, where skeleton_size/2 raises the term's error.
store_dynamic_clause(Term, FileNumber, PredRef, Where, Clause) :-
    chain_end(Where, End),
    store_clause_record(Term, FileNumber, PredRef, End, Clause0),
    (   Clause0 =\= 0
    ->  Clause = Clause0
    ;   new_dynamic_clause(Term, FileNumber, Clause),
        assert_dynamic_clause(End, PredRef, Clause, _)
    ).

chain_end(a, 0).
chain_end(z, 1).

% clause_block(+Clause, -Block, -Size): the heap block of a record.
clause_block(Clause, Block, Size) :-
    dynclause_offset(chain_opcode, OChain),
    Block is Clause - OChain,
    Size is integer_at(Block).

% clause_field(+Clause, +Field, -Value): a 32-bit header word.
clause_field(Clause, Field, Value) :-
    dynclause_offset(chain_opcode, OChain),
    dynclause_offset(Field, Offset),
    Value is integer_at(Clause - OChain + Offset).

% set_clause_field(+Clause, +Field, +Value)
set_clause_field(Clause, Field, Value) :-
    dynclause_offset(chain_opcode, OChain),
    dynclause_offset(Field, Offset),
    assign(integer_at(Clause - OChain + Offset), Value).

% clause_alive(+Clause): alive for a call that starts now (its death
% stamp lies above the current generation).
clause_alive(Clause) :-
    clause_field(Clause, death, Death),
    Death > integer_at('V9000009').

% running_clause(-Clause): the reference of the clause whose term the
% engine copied last (its cell holds the skeleton's address).
running_clause(Clause) :-
    dynclause_offset(chain_opcode, OChain),
    dynclause_offset(term, OTerm),
    Clause is integer_at('V9000025') - (OTerm - OChain).

% Procedure records. A pred_ref is the address of the entry word; the
% clause code follows it, then the flags (low half, read with
% procedure_flags/2 of the interpreter) and the source-file number (high
% half).
procedure_clause_code(PredRef, Code) :-
    Code is address_at(PredRef + 4).

set_procedure_clause_code(PredRef, Code) :-
    assign(address_at(PredRef + 4), Code).

set_procedure_flags(PredRef, Flags) :-
    assign(unsigned_16_at(PredRef + 8), Flags).

procedure_file_number(PredRef, File) :-
    File is unsigned_16_at(PredRef + 10).

set_procedure_file_number(PredRef, File) :-
    assign(unsigned_16_at(PredRef + 10), File).

% advance_generation: every call that starts from now on sees the
% changes made so far.
advance_generation :-
    assign(integer_at('V9000009'), integer_at('V9000009') + 1).
