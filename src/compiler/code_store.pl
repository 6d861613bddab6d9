% The code store of the running system: a clause compiled in memory
% (compile/3), laid out by the sizing pass (assemble_clause/3, the same
% records the stage-0 file compiler writes to its item stream) and written
% straight into a block of the engine's code space, which the engine then
% links into its procedure's chain and index.
%
% Clause block: u16 chain opcode and u32 chain link (filled by the
% engine when it links the block), u16 block size at offset 2, the code
% from offset 8, and for a multifile procedure the u16 source-file number
% after the code.
%
% Relies on compile/3, assemble_clause/3, foreign_stub_items/3 and
% c_entry_items/4 (this folder); the engine services heap_alloc/2,
% add_static_clause/2, restore_entry/1, instrument_entry/1,
% instrument_procedure/3, block_events/1, unblock_events/1,
% find_or_create_procedure/4, instruction_opcode/2,
% atom_index/2 and foreign_symbol_stub/3; the kernel's procedure_flags/2,
% make_static/1, make_foreign/1, make_extern/1, abolish_procedure/1 and
% pseudo_address/2; the loader's current_file_index/1 and
% print_at_position/2; the
% table of loaded foreign functions foreign_handle/2.

% compile_and_store(+Clause, +Module, +Proc): a clause of a static
% procedure being loaded.
compile_and_store(Clause, Module, Proc) :-
    current_file_number(File),
    compile_and_store(Clause, Module, Proc, File).

% compile_and_store(+Clause, +Module, +Proc, +File): the same with the
% file index of the load in progress given, as the loader has it at hand
% for every clause (looking it up costs a database call).
compile_and_store(Clause, Module, Proc, File) :-
    compile_clause(Clause, Module, Proc, File),
    make_static(Proc).

% compile_clause(+Clause, +Module, +Proc): compiles and stores one clause
% of Proc with the source-file number of the load in progress. Always
% succeeds: a clause that cannot be compiled is not stored, an oversized
% one is reported (with the term's position while a file loads) and
% skipped.
compile_clause(Clause, Module, Proc) :-
    current_file_number(File),
    compile_clause(Clause, Module, Proc, File).

compile_clause(Clause, Module, Proc, File) :-
    on_exception(assemble_error(_),
                 store_compiled_clause(Clause, Module, Proc, File),
                 print_at_position(error, representation_error(multifile_assertz(Clause), 1,
                                                               bound(compiled_clause_size, 32, kbytes)))),
    !.
compile_clause(_, _, _, _).

% compile_assert_clause(+Clause, +Module, +Proc): a clause added to a
% static procedure outside loading (source-file number 0); an oversized
% clause raises the representation error.
compile_assert_clause(Clause, Module, Proc) :-
    on_exception(assemble_error(_),
                 store_compiled_clause(Clause, Module, Proc, 0),
                 raise_exception(representation_error(assertz(Clause), 1,
                                                      bound(compiled_clause_size, 32, kbytes)))),
    make_static(Proc).

% store_compiled_clause(+Clause, +Module, +Proc, +File): the compiler's
% terms are built and then dropped by failing back over the store; only
% the stored code remains. Succeeds also when compile/3 fails.
store_compiled_clause(Clause, Module, Proc, File) :-
    (   compile(Clause, Module, Items),
        assemble_clause(Items, Records, Size),
        store_clause_code(Records, Proc, Size, File),
        fail
    ;   true
    ).

% current_file_number(-File): the file index of the file being loaded, 0
% outside a load.
current_file_number(File) :-
    current_file_index(File).

% compile_foreign(+Spec, +Head, +Module): Module:Head becomes a foreign
% procedure whose one clause is the marshalling stub of Spec (primitive,
% or foreign(Handle, Language) for a function of a loaded library).
compile_foreign(Spec, Head, Module) :-
    Goal = compile_foreign(Spec, Head, Module),
    (   var(Head)
    ->  raise_exception(instantiation_error(Goal, 2))
    ;   callable(Head)
    ->  true
    ;   raise_exception(type_error(Goal, 2, callable, Head))
    ),
    foreign_stub_items(Spec, Head, Items),
    assemble_clause(Items, Records, Size),
    functor(Head, Name, Arity),
    find_or_create_procedure(Name, Arity, Module, Proc),
    abolish_procedure(Proc),
    make_foreign(Proc),
    current_file_number(File),
    store_clause_code(Records, Proc, Size, File).

% compile_extern(+Head, +Module, +Goal): the C-callable entry of
% Module:Head, stored in the procedure named "_" followed by Head's name.
% A bad declaration is reported by c_entry_items/4, which then fails.
compile_extern(Head, Module, Goal) :-
    c_entry_items(Head, Module, Goal, Items),
    assemble_clause(Items, Records, Size),
    functor(Head, Name, Arity),
    name_concat('_', Name, Entry),
    find_or_create_procedure(Entry, Arity, Module, Proc),
    abolish_procedure(Proc),
    make_extern(Proc),
    current_file_number(File),
    store_clause_code(Records, Proc, Size, File).

% make_dummy_procedure(+Clause, +Module): the clause's procedure in
% Module, static, with the clause compiled into it. Always succeeds.
make_dummy_procedure(Clause, Module) :-
    (   Clause = (Head :- _)
    ->  true
    ;   Head = Clause
    ),
    callable(Head),
    !,
    functor(Head, Name, Arity),
    find_or_create_procedure(Name, Arity, Module, Proc),
    make_static(Proc),
    compile_clause(Clause, Module, Proc).
make_dummy_procedure(_, _).

% store_clause_code(+Records, +Proc, +CodeSize, +File): a new block of
% CodeSize bytes of code (and the file word of a multifile procedure),
% written from the records and linked into Proc.
store_clause_code(Records, Proc, CodeSize, File) :-
    procedure_flags(Proc, Flags),
    (   Flags /\ 16 =:= 0
    ->  BlockSize is CodeSize + 8
    ;   BlockSize is CodeSize + 10
    ),
    heap_alloc(BlockSize, Block),
    assign(unsigned_16_at(Block), 0),
    assign(unsigned_16_at(Block + 2), BlockSize),
    assign(integer_at(Block + 4), 0),
    Code is Block + 8,
    store_code(Records, Code),
    (   Flags /\ 16 =:= 0
    ->  true
    ;   assign(unsigned_16_at(Code + CodeSize), File)
    ),
    link_static_clause(Proc, Flags, Block).

% link_static_clause(+Proc, +Flags, +Block): Block becomes Proc's last
% clause. The chain is changed with plain opcodes and a direct entry: code
% instrumented for the debugger or the profiler gets its plain opcodes
% back first, and the entry is pointed at the stub the debugger mode calls
% for again afterwards (a procedure compiled while profiling otherwise
% kept the entry it had without clauses).
link_static_clause(Proc, Flags, Block) :-
    (   Flags /\ 8192 =:= 0
    ->  true
    ;   instrument_procedure(1, 2, Proc)
    ),
    block_events(1),
    restore_entry(Proc),
    add_static_clause(Proc, Block),
    instrument_entry(Proc),
    unblock_events(1).

% store_code(+Records, +Address): the writing pass. Every record's size is
% the one the sizing pass gave it.
store_code([], _).
store_code([R|Rs], A) :-
    store_record(R, A, Next),
    store_code(Rs, Next).

% store_record(+Record, +Address, -Next)
store_record(op(V, Pad), A, Next) :-
    Padded is V + Pad,
    instruction_opcode(Padded, Opcode),
    assign(unsigned_16_at(A), Opcode),
    (   Pad =:= 0
    ->  Next is A + 2
    ;   assign(unsigned_16_at(A + 2), 0),
        Next is A + 4
    ).
store_record(h(N), A, Next) :-
    assign(unsigned_16_at(A), N),
    Next is A + 2.
store_record(w(N), A, Next) :-
    store_word(A, N, Next).
store_record(small(N), A, Next) :-
    W is N * 8 + 3,
    store_word(A, W, Next).
store_record(atom(Atom), A, Next) :-
    store_atom(A, Atom),
    Next is A + 4.
store_record(functor(Name, Arity), A, Next) :-
    atom_index(Name, I),
    % The functor word, (I + Arity * 2^21) * 8 + 7, as two halves: its
    % value may lie above the largest integer.
    Low is I * 8 + 7,
    assign(unsigned_16_at(A), Low /\ 65535),
    assign(unsigned_16_at(A + 2), (Low >> 16) + Arity * 256),
    Next is A + 4.
store_record(proc(Name, Arity, Module), A, Next) :-
    find_or_create_procedure(Name, Arity, Module, Ref),
    store_word(A, Ref, Next).
% A box reference is self-relative and odd, as the emulator and the index
% read it: the box lies D bytes after the word, and the word holds D + 1.
store_record(box(D), A, Next) :-
    R is D + 1,
    store_word(A, R, Next).
store_record(pseudo(Name), A, Next) :-
    (   pseudo_address(Name, V)
    ->  true
    ;   foreign_symbol_stub(Name, -1, V)
    ),
    store_word(A, V, Next).
store_record(external(Name, Code), A, Next) :-
    foreign_symbol_stub(Name, Code, V),
    store_word(A, V, Next).
store_record(foreign(X), A, Next) :-
    opstream_data:foreign_handle(X, V),
    store_word(A, V, Next).
store_record(opcode(Name), A, Next) :-
    opcode(Name, V),
    instruction_opcode(V, Opcode),
    store_word(A, Opcode, Next).
store_record(box_integer(N), A, Next) :-
    assign(integer_at(A), 16269335),
    store_word(A + 4, N, Next).
store_record(box_float(F), A, Next) :-
    assign(integer_at(A), 16285727),
    assign(double_at(A + 4), F),
    Next is A + 12.

store_word(A, W, Next) :-
    assign(integer_at(A), W),
    Next is A + 4.
