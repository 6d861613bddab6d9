% statistics.pl: statistics/2, the engine's counters by key, and
% statistics/0, which prints them all. Times are in milliseconds (process
% times from getrusage, wall-clock time from clock_gettime), sizes in bytes.
%
% Relies on the counter stubs time_statistic/2, system_time_statistic/2,
% real_time_statistic/2, program_area_statistics/2, region_sizes/2,
% program_free_space/2, global_stack_statistics/2,
% local_stack_statistics/2, trail_statistics/1, heap_gc_statistics/3,
% stack_shifts/2, stack_shift_statistics/3, atom_table_statistics/3 and
% atom_gc_statistics/3, and on print_message/2.

% statistics(?Key, ?Value): the keys in their order, core and heap last;
% an unknown key fails.
statistics(Key, Value) :-
    statistics_key(Key),
    statistic(Key, Value0),
    Value = Value0.

statistics_key(runtime).
statistics_key(system_time).
statistics_key(real_time).
statistics_key(memory).
statistics_key(stacks).
statistics_key(program).
statistics_key(global_stack).
statistics_key(local_stack).
statistics_key(trail).
statistics_key(garbage_collection).
statistics_key(stack_shifts).
statistics_key(atoms).
statistics_key(atom_garbage_collection).
statistics_key(core).
statistics_key(heap).

statistic(runtime, [Total, Since]) :-
    time_statistic(Total, Since).
statistic(system_time, [Total, Since]) :-
    system_time_statistic(Total, Since).
statistic(real_time, [Total, Since]) :-
    real_time_statistic(Total, Since).
statistic(memory, [InUse, Free]) :-
    program_area_statistics(InUse, Free).
statistic(core, Value) :-
    statistic(memory, Value).
statistic(stacks, [Global, Local]) :-
    region_sizes(Global, Local).
statistic(program, [Space, 0]) :-
    program_space(Space).
statistic(heap, Value) :-
    statistic(program, Value).
statistic(global_stack, [Used, Free]) :-
    global_stack_statistics(Used, Free).
statistic(local_stack, [Used, Free]) :-
    local_stack_statistics(Used, Free).
statistic(trail, [Used, 0]) :-
    trail_statistics(Used).
statistic(garbage_collection, [Count, Freed, Time]) :-
    heap_gc_statistics(Count, Freed, Time).
statistic(stack_shifts, [GlobalShifts, LocalShifts, Time]) :-
    stack_shifts(GlobalShifts, LocalShifts),
    stack_shift_statistics(T1, T2, T3),
    Time is T1 + T2 + T3.
statistic(atoms, [Count, TextBytes, Free]) :-
    atom_table_statistics(Count, TextBytes, Free).
statistic(atom_garbage_collection, [Count, Freed, Time]) :-
    atom_gc_statistics(Count, Freed, Time).

% program_space(-Space): the program area's figure. The counter already
% leaves out the two stack regions (they are carved from the same arena);
% taking them off a second time made the figure fall by a whole region
% block whenever a stack grew, and go negative for a large stack.
program_space(Space) :-
    program_free_space(Space, _).

% statistics: every figure, printed as the help message statistic/25.
statistics :-
    program_area_statistics(InUse, Free),
    atom_table_statistics(Atoms, AtomBytes, AtomsFree),
    region_sizes(Global, Local),
    global_stack_statistics(GlobalUsed, GlobalFree),
    trail_statistics(Trail),
    local_stack_statistics(LocalUsed, LocalFree),
    program_space(Program),
    stack_shift_statistics(ShiftT1, ShiftT2, ShiftT3),
    stack_shifts(GlobalShifts, LocalShifts),
    heap_gc_statistics(Gcs, GcFreed, GcTime),
    atom_gc_statistics(Agcs, AgcFreed, AgcTime),
    time_statistic(Runtime, _),
    print_message(help,
                  statistic(InUse, Free, Atoms, AtomBytes, AtomsFree, Global, Local,
                            GlobalUsed, GlobalFree, Trail, LocalUsed, LocalFree,
                            Program, ShiftT1, ShiftT2, ShiftT3, GlobalShifts,
                            LocalShifts, Gcs, GcFreed, GcTime, Agcs, AgcFreed,
                            AgcTime, Runtime)).
