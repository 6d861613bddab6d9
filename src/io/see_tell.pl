% see_tell.pl: the see/tell family of module system, which names streams by
% file name. Streams it opens are recorded in the table
% '$dec10io'(FileName, StreamId, Mode) of module opstream_data (Mode read
% for see/1, write for tell/1); closing such a stream removes its entry.
% Also the clean-up of streams after an abort.
%
% Relies on: streams.pl (stream_id/5, stream_term/2, open_path/6,
% check_stream_status/5, close_stream_id/3,
% output_status/4), resolve_open_file/5 (file_names.pl), the foreign
% stubs of the stream layer and the argument checkers.

see(F) :-
    select_dec10(F, read, see(F)).

tell(F) :-
    select_dec10(F, write, tell(F)).

% select_dec10(?F, +Mode, +Goal): a stream term is selected as it is; a file
% name selects its see/tell stream of Mode, closing one of the other mode
% first, or opens the file and records it.
select_dec10(F, _, Goal) :-
    var(F),
    !,
    raise_exception(instantiation_error(Goal, 1)).
select_dec10(F, Mode, Goal) :-
    is_stream_term(F),
    !,
    stream_id(F, Mode, 1, Goal, Id),
    select_stream(Mode, Id, F, Goal).
select_dec10(user, Mode, Goal) :-
    !,
    user(Mode, Id),
    select_stream(Mode, Id, user, Goal).
select_dec10(F, Mode, Goal) :-
    is_file_spec(F),
    !,
    (   opstream_data:'$dec10io'(F, Id, Mode)
    ->  true
    ;   (   opstream_data:'$dec10io'(F, Other, _)
        ->  stream_close(Other, _),
            forget_dec10_stream(Other)
        ;   true
        ),
        resolve_open_file(F, Mode, _, Path, Goal),
        open_path(Path, Mode, [], 1, Goal, Id),
        assertz(opstream_data:'$dec10io'(F, Id, Mode))
    ),
    select_stream(Mode, Id, F, Goal).
select_dec10(F, _, Goal) :-
    raise_exception(domain_error(Goal, 1, file_or_stream, F, 0)).

select_stream(read, Id, F, Goal) :-
    set_input_stream(Id, Status),
    check_stream_status(Status, F, read, 1, Goal).
select_stream(write, Id, F, Goal) :-
    set_output_stream(Id, Status),
    check_stream_status(Status, F, write, 1, Goal).

% is_file_spec(+F): an atom, or Alias(Spec) with an atom Alias.
is_file_spec(F) :-
    atom(F),
    !.
is_file_spec(F) :-
    compound(F),
    functor(F, Alias, 1),
    atom(Alias),
    arg(1, F, Spec),
    is_file_spec(Spec).

seeing(F) :-
    cur_input(Id),
    dec10_name(Id, read, F0),
    F = F0.

telling(F) :-
    cur_output(Id),
    dec10_name(Id, write, F0),
    F = F0.

dec10_name(0, read, user) :-
    !.
dec10_name(1, write, user) :-
    !.
dec10_name(2, write, user_error) :-
    !.
dec10_name(Id, _, F) :-
    opstream_data:'$dec10io'(F, Id, _),
    !.
dec10_name(Id, _, S) :-
    stream_term(Id, S).

seen :-
    cur_input(Id),
    set_input_stream(0, _),
    (   Id > 2
    ->  stream_close(Id, _),
        forget_dec10_stream(Id)
    ;   true
    ).

% told: output that cannot be written is an error, as it is for close/1;
% the stream is closed all the same.
told :-
    cur_output(Id),
    stream_term(Id, S),
    set_output_stream(1, _),
    (   Id > 2
    ->  close_stream_id(Id, S, told)
    ;   stream_flush(Id, Status),
        output_status(Status, S, 0, told)
    ).

% forget_dec10_stream(+Id): the see/tell entries of stream Id are removed.
forget_dec10_stream(Id) :-
    retractall(opstream_data:'$dec10io'(_, Id, _)).

% reset_dec10_streams: the see/tell entries of streams that are no longer
% open are removed.
reset_dec10_streams :-
    (   opstream_data:'$dec10io'(F, Id, M),
        test_stream(Id, 1, Status),
        Status =\= 0,
        retract(opstream_data:'$dec10io'(F, Id, M)),
        fail
    ;   true
    ).

% streams_after_abort: the user streams are selected and every other open
% stream is closed; the see/tell table is emptied of the closed streams.
streams_after_abort :-
    set_input_stream(0, _),
    set_output_stream(1, _),
    (   open_stream_from(3, _, _, Id),
        stream_close(Id, _),
        fail
    ;   true
    ),
    reset_dec10_streams.
