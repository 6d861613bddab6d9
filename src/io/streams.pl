% streams.pl: the stream predicates of module system: opening and closing
% with options, selection, the see/tell family that names streams by file
% name, character and line I/O on explicit streams, counters, positions and
% seeking, prompts, and the stream-code bridge to C.
%
% Every predicate checks its arguments, calls one engine service through its
% foreign stub and turns the service's status into an error term. Statuses:
% 0 success, -2 no such stream, -3 wrong kind or no permission, -4 bad
% argument, -5 out of a resource, -10 system error (its number from
% io_errno/1).
%
% Relies on: the foreign stubs of the stream layer, the argument checkers,
% raise_exception/1 and on_exception/3, eval_char_arg/3, prolog_flag/2,
% resolve_open_file/5 (file_names.pl) and the see/tell table
% '$dec10io'(FileName, StreamId, Mode) of module opstream_data.

% stream_term(+Id, -S): the term that names stream Id.
stream_term(0, S) :-
    !,
    S = user_input.
stream_term(1, S) :-
    !,
    S = user_output.
stream_term(2, S) :-
    !,
    S = user_error.
stream_term(Id, '$stream'(Id)).

% user(?Mode, ?Id): the stream that the atom user names for Mode.
user(read, 0).
user(write, 1).

% stream_arg(?S, +ArgPos, +Goal): S names an open stream, else the error.
stream_arg(S, ArgPos, Goal) :-
    var(S),
    !,
    raise_exception(instantiation_error(Goal, ArgPos)).
stream_arg('$stream'(N), ArgPos, Goal) :-
    !,
    stream_number_arg(N, ArgPos, Goal).
stream_arg(S, _, _) :-
    user_stream_name(S),
    !.
stream_arg(S, ArgPos, Goal) :-
    raise_exception(type_error(Goal, ArgPos, stream, S)).

stream_number_arg(N, ArgPos, Goal) :-
    var(N),
    !,
    raise_exception(instantiation_error(Goal, ArgPos)).
stream_number_arg(N, ArgPos, Goal) :-
    integer(N),
    N >= 0,
    !,
    test_stream(N, 1, Status),
    (   Status =:= 0
    ->  true
    ;   raise_exception(existence_error(Goal, ArgPos, stream, '$stream'(N), 0))
    ).
stream_number_arg(N, ArgPos, Goal) :-
    raise_exception(type_error(Goal, ArgPos, stream, '$stream'(N))).

user_stream_name(user).
user_stream_name(user_input).
user_stream_name(user_output).
user_stream_name(user_error).

% stream_id(?S, +Mode, +ArgPos, +Goal, -Id): S checked, then its stream id;
% Mode (read or write) decides what user means.
stream_id(S, Mode, ArgPos, Goal, Id) :-
    stream_arg(S, ArgPos, Goal),
    stream_number(S, Mode, Id).

stream_number('$stream'(N), _, N).
stream_number(user_input, _, 0).
stream_number(user_output, _, 1).
stream_number(user_error, _, 2).
stream_number(user, Mode, Id) :-
    user(Mode, Id).

% is_stream_term(+S): S has the form of a stream term (not a file name).
is_stream_term('$stream'(_)).
is_stream_term(user_input).
is_stream_term(user_output).
is_stream_term(user_error).

% check_stream_status(+Status, +S, +Access, +ArgPos, +Goal)
check_stream_status(0, _, _, _, _) :-
    !.
check_stream_status(-2, S, _, ArgPos, Goal) :-
    !,
    raise_exception(existence_error(Goal, ArgPos, stream, S, 0)).
check_stream_status(-3, S, Access, _, Goal) :-
    !,
    raise_exception(permission_error(Goal, Access, stream, S, 0)).
check_stream_status(Status, S, Access, ArgPos, Goal) :-
    raise_exception(system_error(check_stream_status(Status, S, Access, ArgPos, Goal))).

% The statuses of reading and writing: a system error of a read is a lost
% character, of a write a refused write.
input_status(0, _, _, _) :-
    !.
input_status(-10, _, _, Goal) :-
    !,
    io_errno(E),
    raise_exception(existence_error(Goal, 0, character, 0, errno(E))).
input_status(Status, S, ArgPos, Goal) :-
    check_stream_status(Status, S, read, ArgPos, Goal).

output_status(0, _, _, _) :-
    !.
output_status(-10, S, _, Goal) :-
    !,
    io_errno(E),
    raise_exception(permission_error(Goal, write, stream, S, errno(E))).
output_status(Status, S, ArgPos, Goal) :-
    check_stream_status(Status, S, write, ArgPos, Goal).

% ---------------------------------------------------------------------------
% Opening and closing

open(File, Mode, S) :-
    open_stream(File, Mode, [], S, open(File, Mode, S)).

open(File, Mode, Options, S) :-
    open_stream(File, Mode, Options, S, open(File, Mode, Options, S)).

open_stream(File, Mode, Options, S, Goal) :-
    must_be_file_spec(File, 1, Goal),
    must_be_one_of(Mode, [read, write, append], 2, Goal),
    must_be_proper_list(Options, 3, Goal),
    resolve_open_file(File, Mode, Kind, Path, Goal),
    (   Kind == user
    ->  user_of_open_mode(Mode, Id)
    ;   open_path(Path, Mode, Options, 3, Goal, Id)
    ),
    stream_term(Id, S).

user_of_open_mode(read, 0).
user_of_open_mode(write, 1).
user_of_open_mode(append, 1).

open_mode_code(read, 0).
open_mode_code(write, 2).
open_mode_code(append, 4).

% open_path(+Path, +Mode, +Options, +ArgPos, +Goal, -Id): the engine's
% defaults for Path and Mode, overwritten by Options, then the open.
open_path(Path, Mode, Options, ArgPos, Goal, Id) :-
    open_mode_code(Mode, ModeCode),
    stream_param(Path, ModeCode, Format, Record, EndOfLine, EndOfFile, EofAction, Overflow,
                 Seek, Flush, Trim, Handle),
    file_options(Options, Goal, ArgPos,
                 options(Format, Record, EndOfLine, EndOfFile, EofAction, Overflow, Seek, Flush,
                         Trim, ''),
                 options(Format1, Record1, EndOfLine1, EndOfFile1, EofAction1, Overflow1, Seek1,
                         Flush1, Trim1, SysAttr)),
    open_file(Path, ModeCode, Format1, Record1, EndOfLine1, EndOfFile1, EofAction1, Overflow1,
              Seek1, Flush1, Trim1, SysAttr, Handle, Result, Status),
    open_status(Status, Result, Path, Goal),
    Id = Result.

file_options([], _, _, R, R).
file_options([O|Os], Goal, ArgPos, R0, R) :-
    file_option(O, Goal, ArgPos, R0, R1),
    file_options(Os, Goal, ArgPos, R1, R).

% file_option(+Option, +Goal, +ArgPos, +In, -Out): one option of open/4
% applied to the option record
% options(Format, Record, EndOfLine, EndOfFile, EofAction, Overflow, Seek,
%         Flush, Trim, SysAttr).
file_option(O, Goal, ArgPos, _, _) :-
    var(O),
    !,
    raise_exception(instantiation_error(Goal, ArgPos)).
file_option(format(F), Goal, ArgPos,
            options(_, R, EL, EF, EA, OV, SK, FL, TR, SA),
            options(C, R, EL, EF, EA, OV, SK, FL, TR, SA)) :-
    !,
    format_code(F, C, ArgPos, Goal).
file_option(record(N), Goal, ArgPos,
            options(F, _, EL, EF, EA, OV, SK, FL, TR, SA),
            options(F, N, EL, EF, EA, OV, SK, FL, TR, SA)) :-
    !,
    must_be_integer_between(N, 0, 134217727, ArgPos, Goal).
file_option(end_of_line(N), Goal, ArgPos,
            options(F, R, _, EF, EA, OV, SK, FL, TR, SA),
            options(F, R, N, EF, EA, OV, SK, FL, TR, SA)) :-
    !,
    must_be_integer_between(N, -1, 134217727, ArgPos, Goal).
file_option(end_of_file(N), Goal, ArgPos,
            options(F, R, EL, _, EA, OV, SK, FL, TR, SA),
            options(F, R, EL, N, EA, OV, SK, FL, TR, SA)) :-
    !,
    must_be_integer_between(N, -2, 134217727, ArgPos, Goal).
file_option(eof_action(A), Goal, ArgPos,
            options(F, R, EL, EF, _, OV, SK, FL, TR, SA),
            options(F, R, EL, EF, C, OV, SK, FL, TR, SA)) :-
    !,
    symbolic_option(A, [error-0, eof_code-1, reset-2], C, ArgPos, Goal).
file_option(overflow(A), Goal, ArgPos,
            options(F, R, EL, EF, EA, _, SK, FL, TR, SA),
            options(F, R, EL, EF, EA, C, SK, FL, TR, SA)) :-
    !,
    symbolic_option(A, [error-0, truncate-1, flush-2], C, ArgPos, Goal).
file_option(seek(A), Goal, ArgPos,
            options(F, R, EL, EF, EA, OV, _, FL, TR, SA),
            options(F, R, EL, EF, EA, OV, C, FL, TR, SA)) :-
    !,
    symbolic_option(A, [error-0, previous-1, byte-3, record-5], C, ArgPos, Goal).
file_option(flush(A), Goal, ArgPos,
            options(F, R, EL, EF, EA, OV, SK, _, TR, SA),
            options(F, R, EL, EF, EA, OV, SK, C, TR, SA)) :-
    !,
    symbolic_option(A, [error-0, flush-1], C, ArgPos, Goal).
file_option(text, _, _,
            options(F, R, _, _, EA, OV, SK, FL, _, SA),
            options(F, R, 10, -1, EA, OV, SK, FL, 1, SA)) :-
    !.
file_option(binary, _, _,
            options(_, R, _, _, EA, OV, SK, FL, _, SA),
            options(2, R, -1, -1, EA, OV, SK, FL, 0, SA)) :-
    !.
file_option(trim, _, _,
            options(F, R, EL, EF, EA, OV, SK, FL, _, SA),
            options(F, R, EL, EF, EA, OV, SK, FL, 1, SA)) :-
    !.
file_option(system(A), Goal, ArgPos,
            options(F, R, EL, EF, EA, OV, SK, FL, TR, _),
            options(F, R, EL, EF, EA, OV, SK, FL, TR, A)) :-
    !,
    must_be_atom(A, ArgPos, Goal).
file_option(O, Goal, ArgPos, _, _) :-
    raise_exception(domain_error(Goal, ArgPos, file_option, O, 0)).

format_code(F, _, ArgPos, Goal) :-
    var(F),
    !,
    raise_exception(instantiation_error(Goal, ArgPos)).
format_code(variable, 2, _, _) :-
    !.
format_code(delimited(lf), 4, _, _) :-
    !.
format_code(delimited(tty), 7, _, _) :-
    !.
format_code(F, _, ArgPos, Goal) :-
    raise_exception(domain_error(Goal, ArgPos, format_specification, F, 0)).

% symbolic_option(?Value, +Names, -Code, +ArgPos, +Goal): Value one of the
% names of Names (Name-Code pairs).
symbolic_option(A, Pairs, Code, ArgPos, Goal) :-
    pair_names(Pairs, Names),
    must_be_one_of(A, Names, ArgPos, Goal),
    pair_code(Pairs, A, Code).

pair_names([], []).
pair_names([N-_|Ps], [N|Ns]) :-
    pair_names(Ps, Ns).

pair_code([N-C|Ps], A, Code) :-
    (   N == A
    ->  Code = C
    ;   pair_code(Ps, A, Code)
    ).

% open_status(+Status, +Errno, +Path, +Goal): the result of open_file/15.
open_status(0, _, _, _) :-
    !.
open_status(-4, _, Path, Goal) :-
    !,
    raise_exception(domain_error(Goal, 0, filename, Path, 0)).
open_status(-5, E, _, Goal) :-
    !,
    raise_exception(resource_error(Goal, 'too many open files', errno(E))).
open_status(_, _, _, _) :-
    prolog_flag(fileerrors, off),
    !,
    fail.
open_status(-2, E, Path, Goal) :-
    !,
    raise_exception(existence_error(Goal, 0, file, Path, errno(E))).
open_status(-3, E, Path, Goal) :-
    !,
    raise_exception(permission_error(Goal, open, file, Path, errno(E))).
open_status(_, _, _, Goal) :-
    raise_exception(system_error(Goal)).

% open_for_load(+File, +Mode, -S, ?Flag1, ?Flag2): the loader's open: File
% as a source file, default options, errors without a goal.
open_for_load(File, Mode, S, _, _) :-
    resolve_open_file(File, Mode, Kind, Path, 0),
    (   Kind == user
    ->  user_of_open_mode(Mode, Id)
    ;   open_path(Path, Mode, [], 0, 0, Id)
    ),
    stream_term(Id, S).

open_null_stream(S) :-
    open_null(Id, Status),
    (   Status =:= 0
    ->  S = '$stream'(Id)
    ;   Status =:= -5
    ->  raise_exception(resource_error(open_null_stream(S), 'null stream', 0))
    ;   raise_exception(system_error(open_null_stream(S)))
    ).

close(X) :-
    var(X),
    !,
    raise_exception(instantiation_error(close(X), 1)).
close(X) :-
    is_stream_term(X),
    !,
    stream_id(X, read, 1, close(X), Id),
    close_stream_id(Id, X, close(X)).
close(X) :-
    opstream_data:'$dec10io'(X, Id, _),
    !,
    stream_term(Id, S),
    close_stream_id(Id, S, close(X)).
close(X) :-
    atom(X),
    X \== user,
    !,
    close_file_name(X).
close(X) :-
    raise_exception(domain_error(close(X), 1, file_or_stream, X, 0)).

% A file name that no see/tell entry names: opened by open/3,4, or by none.
close_file_name(X) :-
    open_stream_named(X, _),
    !,
    raise_exception(permission_error(close(X), 'use close(filename) on',
                                     'file (not opened by see/1 or tell/1)', X, 0)).
close_file_name(_) :-
    prolog_flag(fileerrors, off),
    !,
    fail.
close_file_name(X) :-
    raise_exception(existence_error(close(X), 1, 'open file', X, 0)).

% open_stream_named(+Name, -Id): an open stream whose file is Name, given
% as it is or resolved as open/3 would resolve it.
open_stream_named(Name, Id) :-
    open_stream_from(3, Name, _, Id),
    !.
open_stream_named(Name, Id) :-
    on_exception(_, resolve_open_file(Name, read, file, Path, 0), fail),
    open_stream_from(3, Path, _, Id),
    !.
open_stream_named(Name, Id) :-
    on_exception(_, resolve_open_file(Name, write, file, Path, 0), fail),
    open_stream_from(3, Path, _, Id),
    !.

close_stream_id(Id, S, Goal) :-
    stream_close(Id, Status),
    forget_dec10_stream(Id),
    close_status(Status, S, Goal).

close_status(0, _, _) :-
    !.
close_status(-2, S, Goal) :-
    !,
    raise_exception(existence_error(Goal, 1, stream, S, 0)).
close_status(-10, S, Goal) :-
    !,
    io_errno(E),
    raise_exception(permission_error(Goal, close, stream, S, errno(E))).
close_status(_, S, Goal) :-
    raise_exception(permission_error(Goal, close, stream, S, 0)).

% close_all_streams: every open stream but the user streams is closed
% (before a saved state replaces the running one); errors of a close are
% ignored, so that every stream is tried.
close_all_streams :-
    (   open_stream_from(3, _, _, Id),
        stream_close(Id, _),
        forget_dec10_stream(Id),
        fail
    ;   true
    ).

% current_stream(?File, ?Mode, ?S): the open streams other than the user
% streams, with their file names and modes.
current_stream(File, Mode, S) :-
    Goal = current_stream(File, Mode, S),
    (   nonvar(File)
    ->  must_be_atom(File, 1, Goal)
    ;   true
    ),
    (   nonvar(Mode)
    ->  must_be_one_of(Mode, [read, both, write, append], 2, Goal)
    ;   true
    ),
    (   var(S)
    ->  open_stream_from(3, File, Code, Id),
        stream_term(Id, S)
    ;   stream_id(S, read, 3, Goal, Id),
        Id > 2,
        open_stream_from(Id, File, Code, Id),
        !
    ),
    stream_mode_code(Mode, Code).

stream_mode_code(read, 0).
stream_mode_code(both, 1).
stream_mode_code(write, 2).
stream_mode_code(append, 4).

% open_stream_from(+Start, ?Name, ?ModeCode, ?Id): the open streams from
% Start on, in the order of the stream table.
open_stream_from(Start, Name, Mode, Id) :-
    stream_opened(Start, Name0, Mode0, Id0, Found),
    Found =:= 1,
    (   Name = Name0,
        Mode = Mode0,
        Id = Id0
    ;   Next is Id0 + 1,
        open_stream_from(Next, Name, Mode, Id)
    ).

% ---------------------------------------------------------------------------
% Selection and counters

flush_output(S) :-
    stream_id(S, write, 1, flush_output(S), Id),
    stream_flush(Id, Status),
    output_status(Status, S, 1, flush_output(S)).

set_input(S) :-
    stream_id(S, read, 1, set_input(S), Id),
    set_input_stream(Id, Status),
    check_stream_status(Status, S, read, 1, set_input(S)).

set_output(S) :-
    stream_id(S, write, 1, set_output(S), Id),
    set_output_stream(Id, Status),
    check_stream_status(Status, S, write, 1, set_output(S)).

current_input(S) :-
    cur_input(Id),
    stream_term(Id, S).

current_output(S) :-
    cur_output(Id),
    stream_term(Id, S).

character_count(S, N) :-
    stream_id(S, read, 1, character_count(S, N), Id),
    stream_char_count(Id, N0),
    counter_result(N0, S, character_count(S, N)),
    N = N0.

line_count(S, N) :-
    stream_id(S, read, 1, line_count(S, N), Id),
    stream_line_count(Id, N0),
    counter_result(N0, S, line_count(S, N)),
    N = N0.

line_position(S, N) :-
    stream_id(S, read, 1, line_position(S, N), Id),
    stream_line_position(Id, N0),
    counter_result(N0, S, line_position(S, N)),
    N = N0.

counter_result(N, _, _) :-
    N >= 0,
    !.
counter_result(Status, S, Goal) :-
    check_stream_status(Status, S, inspect, 1, Goal).

% ---------------------------------------------------------------------------
% Positions

stream_position(S, P) :-
    stream_id(S, read, 1, stream_position(S, P), Id),
    stream_tell(Id, C, L, LP, A, B, Status),
    check_stream_status(Status, S, position, 1, stream_position(S, P)),
    P = '$stream_position'(C, L, LP, A, B).

stream_position(S, Old, New) :-
    Goal = stream_position(S, Old, New),
    stream_id(S, read, 1, Goal, Id),
    stream_tell(Id, C, L, LP, A, B, Status),
    check_stream_status(Status, S, position, 1, Goal),
    Old = '$stream_position'(C, L, LP, A, B),
    (   var(New)
    ->  true
    ;   New = '$stream_position'(C1, L1, LP1, A1, B1)
    ->  position_words([C1, L1, LP1, A1, B1], Goal),
        stream_pos(Id, C1, L1, LP1, A1, B1, Status1),
        check_stream_status(Status1, S, position, 1, Goal)
    ;   raise_exception(type_error(Goal, 3, 'stream position', New))
    ).

position_words([], _).
position_words([W|Ws], Goal) :-
    must_be_integer(W, 3, Goal),
    position_words(Ws, Goal).

seek(S, Offset, Method, NewPos) :-
    Goal = seek(S, Offset, Method, NewPos),
    stream_id(S, read, 1, Goal, Id),
    must_be_integer(Offset, 2, Goal),
    symbolic_option(Method, [bof-0, current-1, eof-2], Whence, 3, Goal),
    stream_seek(Id, Offset, Whence, Pos, Status),
    seek_status(Status, S, Offset, Goal),
    NewPos = Pos.

seek_status(0, _, _, _) :-
    !.
seek_status(-4, _, Offset, Goal) :-
    !,
    raise_exception(domain_error(Goal, 2, 'seek offset', Offset, 0)).
seek_status(-10, S, _, Goal) :-
    !,
    io_errno(E),
    raise_exception(permission_error(Goal, position, stream, S, errno(E))).
seek_status(Status, S, _, Goal) :-
    check_stream_status(Status, S, position, 1, Goal).

% ---------------------------------------------------------------------------
% Character and line I/O on explicit streams

get0(S, C) :-
    stream_id(S, read, 1, get0(S, C), Id),
    stream_get0(0, Id, C0, Status),
    input_status(Status, S, 1, get0(S, C)),
    C = C0.

get(S, C) :-
    stream_id(S, read, 1, get(S, C), Id),
    get_visible(0, Id, S, get(S, C), C0),
    C = C0.

get(C) :-
    get_visible(1, 0, user_input, get(C), C0),
    C = C0.

% get_visible(+UseCurrent, +Id, +S, +Goal, -C): the next code above 32 and
% below 127, or -1 at the end of the file.
get_visible(UseCurrent, Id, S, Goal, C) :-
    stream_get0(UseCurrent, Id, C0, Status),
    input_status(Status, S, 1, Goal),
    (   visible_or_end(C0)
    ->  C = C0
    ;   get_visible(UseCurrent, Id, S, Goal, C)
    ).

visible_or_end(-1) :-
    !.
visible_or_end(C) :-
    C > 32,
    C < 127.

peek_char(S, C) :-
    stream_id(S, read, 1, peek_char(S, C), Id),
    stream_peek_char(Id, C0, Status),
    input_status(Status, S, 1, peek_char(S, C)),
    C = C0.

put(S, C) :-
    stream_id(S, write, 1, put(S, C), Id),
    (   integer(C)
    ->  stream_put(Id, C, Status),
        output_status(Status, S, 1, put(S, C))
    ;   var(C)
    ->  raise_exception(instantiation_error(put(S, C), 2))
    ;   eval_char_arg(C, put, S)
    ).

nl(S) :-
    stream_id(S, write, 1, nl(S), Id),
    stream_nl(Id, Status),
    output_status(Status, S, 1, nl(S)).

tab(S, N) :-
    stream_id(S, write, 1, tab(S, N), Id),
    (   integer(N)
    ->  stream_tab(0, Id, N, Status),
        output_status(Status, S, 1, tab(S, N))
    ;   var(N)
    ->  raise_exception(instantiation_error(tab(S, N), 2))
    ;   eval_char_arg(N, tab, S)
    ).

tab(N) :-
    (   integer(N)
    ->  stream_tab(1, 1, N, Status),
        (   Status =:= 0
        ->  true
        ;   current_output(S),
            output_status(Status, S, 1, tab(N))
        )
    ;   var(N)
    ->  raise_exception(instantiation_error(tab(N), 1))
    ;   eval_char_arg(N, tab)
    ).

skip(S, C) :-
    stream_id(S, read, 1, skip(S, C), Id),
    (   integer(C)
    ->  skip_code_arg(C, skip(S, C), 2),
        skip_to(0, Id, S, skip(S, C), C)
    ;   var(C)
    ->  raise_exception(instantiation_error(skip(S, C), 2))
    ;   eval_char_arg(C, skip, S)
    ).

skip(C) :-
    (   integer(C)
    ->  skip_code_arg(C, skip(C), 1),
        skip_to(1, 0, user_input, skip(C), C)
    ;   var(C)
    ->  raise_exception(instantiation_error(skip(C), 1))
    ;   eval_char_arg(C, skip)
    ).

skip_code_arg(C, _, _) :-
    C >= 0,
    C =< 255,
    !.
skip_code_arg(C, Goal, ArgPos) :-
    raise_exception(domain_error(Goal, ArgPos, character, C, 0)).

% skip_to(+UseCurrent, +Id, +S, +Goal, +C): reads up to and including the
% first C, or to the end of the file.
skip_to(UseCurrent, Id, S, Goal, C) :-
    stream_get0(UseCurrent, Id, C0, Status),
    input_status(Status, S, 1, Goal),
    (   C0 =:= C
    ->  true
    ;   C0 =:= -1
    ->  true
    ;   skip_to(UseCurrent, Id, S, Goal, C)
    ).

skip_line(S) :-
    stream_id(S, read, 1, skip_line(S), Id),
    io_misc(Id, 3, _, Status),
    input_status(Status, S, 1, skip_line(S)).

at_end_of_line(S) :-
    stream_id(S, read, 1, at_end_of_line(S), Id),
    io_misc(Id, 1, Answer, Status),
    input_status(Status, S, 1, at_end_of_line(S)),
    Answer =:= 1.

at_end_of_file(S) :-
    stream_id(S, read, 1, at_end_of_file(S), Id),
    io_misc(Id, 2, Answer, Status),
    input_status(Status, S, 1, at_end_of_file(S)),
    Answer =:= 1.

% fresh_line: a newline on the current output unless it is at column 0.
fresh_line :-
    cur_output(Id),
    stream_line_position(Id, P),
    (   P =:= 0
    ->  true
    ;   stream_nl(Id, _)
    ).

% ---------------------------------------------------------------------------
% The terminal forms: the stream forms on user_input and user_output, with
% their errors renamed after the tty goal.

ttyget(C) :-
    tty_call(get(user_input, C), ttyget(C)).
ttyget0(C) :-
    tty_call(get0(user_input, C), ttyget0(C)).
ttyskip(C) :-
    tty_call(skip(user_input, C), ttyskip(C)).
ttyput(C) :-
    tty_call(put(user_output, C), ttyput(C)).
ttytab(N) :-
    tty_call(tab(user_output, N), ttytab(N)).
ttynl :-
    tty_call(nl(user_output), ttynl).
ttyflush :-
    tty_call(flush_output(user_output), ttyflush).

tty_call(Goal, TtyGoal) :-
    on_exception(E, '$Vantrel: call'(Goal), tty_error(E, TtyGoal)).

tty_error(instantiation_error(_, _), G) :-
    !,
    raise_exception(instantiation_error(G, 1)).
tty_error(type_error(_, _, T, C), G) :-
    !,
    raise_exception(type_error(G, 1, T, C)).
tty_error(domain_error(_, _, D, C, M), G) :-
    !,
    raise_exception(domain_error(G, 1, D, C, M)).
tty_error(existence_error(_, P, O, C, M), G) :-
    !,
    raise_exception(existence_error(G, P, O, C, M)).
tty_error(permission_error(_, A, O, C, M), G) :-
    !,
    raise_exception(permission_error(G, A, O, C, M)).

% ---------------------------------------------------------------------------
% Prompts, files and the stream-code bridge

prompt(Old, New) :-
    getprompt(Current),
    Old = Current,
    (   New == Current
    ->  true
    ;   must_be_atom(New, 2, prompt(Old, New)),
        setprompt(1, New)
    ).

prompt(S, Old, New) :-
    Goal = prompt(S, Old, New),
    stream_id(S, read, 1, Goal, Id),
    get_prompt(Id, Current, Status),
    check_stream_status(Status, S, 'set prompt on', 1, Goal),
    Old = Current,
    (   New == Current
    ->  true
    ;   must_be_atom(New, 3, Goal),
        set_prompt(Id, New, Status1),
        check_stream_status(Status1, S, 'set prompt on', 1, Goal)
    ).

file_exists(F) :-
    must_be_atom(F, 1, file_exists(F)),
    file_exists(F, R),
    R =:= 1.

% stream_code(?S, ?Code): between a stream term and the handle C code
% holds for it. A handle is accepted only when the stream table issued it.
stream_code(S, Code) :-
    nonvar(S),
    !,
    stream_id(S, read, 1, stream_code(S, Code), Id),
    scode_cstream(Id, Handle, Status),
    check_stream_status(Status, S, inspect, 1, stream_code(S, Code)),
    Code = Handle.
stream_code(S, Code) :-
    var(Code),
    !,
    raise_exception(instantiation_error(stream_code(S, Code), 0)).
stream_code(S, Code) :-
    must_be_integer(Code, 2, stream_code(S, Code)),
    cstream_scode(Code, Id, Status),
    check_stream_status(Status, Code, inspect, 2, stream_code(S, Code)),
    stream_term(Id, S).
