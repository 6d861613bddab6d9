% profiler.pl: the call-count profiler of the development system.
%
% profile/0 puts the debugger in mode 9: every procedure's entry goes to
% profile_trap/3, which instruments the procedure at its first call so that
% its calls, choice points and redos are counted by the engine from then
% on. profile/1-3 run one goal so, from freshly reset counters;
% get_profile_results/4 and show_profile_results/0-2 turn the engine's
% report (profile_report/3) into sorted result terms and a table.
%
% Time: debugger_hook_entry/2 arms the engine's profiling timer and
% profiler_hook_entry/0 disarms it; the engine credits its ticks to the
% procedure entered by the next counted call and to its call site, and
% profile_report/3 returns the total (docs/profiler.md).
%
% Relies on debugger_mode/1 (the debugger's mode setter), the foreign
% stubs reset_profile_counters/0, free_profile_counters/0, profile_report/3,
% debugger_hook_entry/2, profiler_hook_entry/0, clock_speed/1,
% instrument_procedure/3, restore_entry/1 and
% procedure_name_arity_module/4, is_built_in/2, apply/2, debug_apply/2,
% the argument checkers (error_checks.pl) and format:format/2.

:- dynamic profile_interval/1.

% profile: the debugger in profiling mode (9).
profile :-
    debugger_mode(1),
    debugger_mode(9).

% noprofile: the debugger off and every procedure's counters freed.
noprofile :-
    debugger_mode(1),
    free_profile_counters.

% profile(:Goal), profile(:Goal, +Interval), profile(:Goal, +Interval, +Signal):
% run Goal once with profiling from counters set to 0; it succeeds, fails
% or raises as Goal does, and profiling stays on.
profile(Goal) :-
    profile_run(Goal, 10000, with_sigprof, profile(Goal)).

profile(Goal, Interval) :-
    profile_run(Goal, Interval, with_sigprof, profile(Goal, Interval)).

profile(Goal, Interval, Signal) :-
    profile_run(Goal, Interval, Signal, profile(Goal, Interval, Signal)).

% profile_run(:Goal, +Interval, +Signal, +Call): Call is the goal as the
% user called it, which the errors name.
profile_run(Goal, Interval, Signal, Call) :-
    must_be_integer(Interval, 2, Call),
    must_be_one_of(Signal, [with_sigprof, with_sigalrm, with_sigvtalrm], 3, Call),
    (   profile_signal_number(Signal, Number)
    ->  true
    ),
    clock_speed(S),
    I is (Interval // S + 1) * S,
    retractall(profile_interval(_)),
    assertz(profile_interval(I)),
    profiling_on,
    reset_profile_counters,
    debugger_hook_entry(I, Number),
    profiled_run(Goal, Outcome),
    profiler_hook_entry,
    profiled_outcome(Outcome).

profile_signal_number(with_sigalrm, 1).
profile_signal_number(with_sigvtalrm, 2).
profile_signal_number(with_sigprof, 3).

% profiling_on: profile/0 unless the effective mode is 9 already.
profiling_on :-
    pseudo_word(debug_mode, 9),
    !.
profiling_on :-
    profile.

% profiled_run(:Goal, -Outcome): Outcome is true (Goal's first solution,
% its bindings kept), fail, or raised(E).
profiled_run(Goal, Outcome) :-
    on_exception(E, first_solution(Goal, Outcome), Outcome = raised(E)).

first_solution(Goal, Outcome) :-
    (   call(Goal)
    ->  Outcome = true
    ;   Outcome = fail
    ).

profiled_outcome(true) :-
    !.
profiled_outcome(raised(E)) :-
    raise_exception(E).

% profile_trap(+Goal, +PredRef, +Caller): the entry of every procedure in
% profiling mode. The first call instruments the procedure and gives it
% its own entry back, so later calls go straight to the counting code.
% Every static procedure enters here, this trap's own helpers too: the
% debugger-active flag (debug_mode + 20, the fourth word of the break
% state) is tested and set inline, and the helpers run while it is set,
% so each of their entries comes back only as far as the first clause.
profile_trap(Goal, Proc, _) :-
    integer_at(debug_mode + 20) =\= 0,
    !,
    debug_apply(Proc, Goal).
profile_trap(Goal, Proc, _) :-
    assign(integer_at(debug_mode + 20), 1),
    (   instrumented_procedure(Proc)
    ->  true
    ;   instrument_procedure(3, 1, Proc)
    ),
    restore_entry(Proc),
    assign(integer_at(debug_mode + 20), 0),
    apply(Proc, Goal).

% instrumented_procedure(+PredRef): its code carries the debugger's twins.
instrumented_procedure(P) :-
    Flags is unsigned_16_at(P + 8),
    Flags /\ 8192 =\= 0.

% get_profile_results(+By, +N, -Results, -Total): the N first procedures
% by the key By (by_calls, by_time, by_choice_points, by_redos), as
% proc(Module:Name/Arity, Calls, ChoicePoints, Redos, Time, Callers)
% terms, and the key's total over every procedure.
get_profile_results(By, N, Results, Total) :-
    Call = get_profile_results(By, N, Results, Total),
    must_be_one_of(By, [by_calls, by_time, by_choice_points, by_redos], 1, Call),
    must_be_integer(N, 2, Call),
    (   profile_key(By, Code, Field, Order)
    ->  true
    ),
    profile_report(Code, Procs, ReportTotal),
    current_profile_interval(I),
    sort_by(Order, Procs, Sorted),
    first_results(N, Sorted, By, I, ReportTotal, Results),
    key_total(By, Field, Procs, I, ReportTotal, Total).

% profile_key(?By, ?ReportCode, ?Field, ?Order): the report code, the field
% of the engine's proc/6 terms and the order of each key.
profile_key(by_calls, 1, 2, call_compare).
profile_key(by_time, 2, 5, time_compare).
profile_key(by_choice_points, 3, 3, chpts_compare).
profile_key(by_redos, 4, 4, redo_compare).

% current_profile_interval(-I): the interval of the last profiled goal; 0
% when only profile/0 has run.
current_profile_interval(I) :-
    profile_interval(I),
    !.
current_profile_interval(0).

first_results(N, _, _, _, _, []) :-
    N =< 0,
    !.
first_results(_, [], _, _, _, []) :-
    !.
first_results(N, [P|Ps], By, I, ReportTotal, [R|Rs]) :-
    result_term(P, By, I, ReportTotal, R),
    N1 is N - 1,
    first_results(N1, Ps, By, I, ReportTotal, Rs).

% result_term(+Proc, +By, +I, +ReportTotal, -Result)
result_term(proc(P, Calls, Tries, Retries, Ticks, CalledBy), By, I, ReportTotal,
            proc(Pred, Calls, Tries, Retries, Time, Callers)) :-
    shown_predicate(P, Pred),
    ticks_time(Ticks, I, ReportTotal, Time),
    caller_terms(CalledBy, Ticks, Callers0),
    caller_order(By, Order),
    sort_by(Order, Callers0, Callers).

ticks_time(_, _, 0, 0) :-
    !.
ticks_time(Ticks, I, _, Time) :-
    Time is I * Ticks // 1000.

caller_order(by_calls, ccall_compare) :-
    !.
caller_order(_, ctime_compare).

caller_terms([], _, []) :-
    !.
caller_terms([calledby(SiteTicks, Calls, P, Clause, Site)|Cs], Ticks,
             [calledby(Percent, Calls, Pred, Clause, Site)|Ts]) :-
    site_percent(SiteTicks, Ticks, Percent),
    shown_predicate(P, Pred),
    caller_terms(Cs, Ticks, Ts).

site_percent(_, 0, 0.0) :-
    !.
site_percent(SiteTicks, Ticks, Percent) :-
    Percent is 100.0 * SiteTicks / Ticks.

% shown_predicate(+PredRef, -Module:Name/Arity): built-in predicates are
% shown in module user.
shown_predicate(P, M:N/A) :-
    procedure_name_arity_module(P, N, A, D),
    (   is_built_in(N, A)
    ->  M = user
    ;   M = D
    ).

% key_total(+By, +Field, +Procs, +I, +ReportTotal, -Total)
key_total(by_time, _, _, I, ReportTotal, Total) :-
    !,
    Total is I * ReportTotal // 1000.
key_total(_, Field, Procs, _, _, Total) :-
    field_sum(Procs, Field, 0, Total).

field_sum([], _, T, T) :-
    !.
field_sum([P|Ps], Field, T0, T) :-
    arg(Field, P, V),
    T1 is T0 + V,
    field_sum(Ps, Field, T1, T).

% The orders: larger keys first, equal keys by the standard order of the
% procedure terms, also descending.
call_compare(O, A, B) :-
    keyed_compare(2, 1, O, A, B).
chpts_compare(O, A, B) :-
    keyed_compare(3, 1, O, A, B).
redo_compare(O, A, B) :-
    keyed_compare(4, 1, O, A, B).
time_compare(O, A, B) :-
    keyed_compare(5, 1, O, A, B).
ccall_compare(O, A, B) :-
    keyed_compare(2, 3, O, A, B).
ctime_compare(O, A, B) :-
    keyed_compare(1, 3, O, A, B).

keyed_compare(K, P, O, A, B) :-
    arg(K, A, KA),
    arg(P, A, PA),
    arg(K, B, KB),
    arg(P, B, PB),
    compare(O, KB-PB, KA-PA).

order_compare(call_compare, O, A, B) :-
    call_compare(O, A, B).
order_compare(chpts_compare, O, A, B) :-
    chpts_compare(O, A, B).
order_compare(redo_compare, O, A, B) :-
    redo_compare(O, A, B).
order_compare(time_compare, O, A, B) :-
    time_compare(O, A, B).
order_compare(ccall_compare, O, A, B) :-
    ccall_compare(O, A, B).
order_compare(ctime_compare, O, A, B) :-
    ctime_compare(O, A, B).

% sort_by(+Order, +List, -Sorted): a stable merge sort by one of the
% orders above.
sort_by(_, [], []) :-
    !.
sort_by(_, [X], [X]) :-
    !.
sort_by(Order, List, Sorted) :-
    halves(List, Front, Back),
    sort_by(Order, Front, S1),
    sort_by(Order, Back, S2),
    merge_by(Order, S1, S2, Sorted).

halves([], [], []) :-
    !.
halves([X], [X], []) :-
    !.
halves([X, Y|Zs], [X|Xs], [Y|Ys]) :-
    halves(Zs, Xs, Ys).

merge_by(_, [], Ys, Ys) :-
    !.
merge_by(_, Xs, [], Xs) :-
    !.
merge_by(Order, [X|Xs], [Y|Ys], [Z|Zs]) :-
    (   order_compare(Order, O, X, Y)
    ->  true
    ),
    (   O = (>)
    ->  Z = Y,
        merge_by(Order, [X|Xs], Ys, Zs)
    ;   Z = X,
        merge_by(Order, Xs, [Y|Ys], Zs)
    ).

% show_profile_results, show_profile_results(+By),
% show_profile_results(+By, +N): the table of the N first procedures by the
% key (by_time and 10 unless given) on the current output.
show_profile_results :-
    show_profile_results(by_time, 10).

show_profile_results(By) :-
    show_profile_results(By, 10).

show_profile_results(By, N) :-
    get_profile_results(By, N, Results, Total),
    (   profile_key(By, _, Field, _)
    ->  true
    ),
    format:format('Proc~21+Calls ~6+ChPts ~6+Redos ~6+Time ~6+% ~4+Caller(proc,cl#,cll#,%)~n', []),
    show_results(Results, Field, Total).

show_results([], _, _) :-
    !.
show_results([R|Rs], Field, Total) :-
    show_result(R, Field, Total),
    show_results(Rs, Field, Total).

show_result(proc(Pred, Calls, Tries, Retries, Time, Callers), Field, Total) :-
    arg(Field, proc(Pred, Calls, Tries, Retries, Time, Callers), Key),
    share(Key, Total, Share),
    Seconds is Time / 1000.0,
    format:format('~w ~21+~d ~6+~d ~6+~d ~6+~2f ~6+~1f~n',
           [Pred, Calls, Tries, Retries, Seconds, Share]),
    show_callers(Callers).

share(_, 0, 0.0) :-
    !.
share(Key, Total, Share) :-
    Share is 100.0 * Key / Total.

show_callers([]) :-
    !.
show_callers([calledby(Percent, Calls, Pred, Clause, Site)|Cs]) :-
    format:format('~48+~w ~d ~1f~n', [(Pred, Clause, Site), Calls, Percent]),
    show_callers(Cs).
