% packets.pl: the packets the system sends to the editor (GNU Emacs) while
% it runs as the editor's inferior process. A packet is the byte 30, its
% items and the byte 29, written on the process's standard output (not
% through the Prolog streams), so user_output is flushed first to keep its
% text and the packets in order. Items: an atom as its text, an integer in
% decimal, tab(N) as N blanks, a list as its elements in order.
%
% The editor reads a packet's quoted parts as Emacs Lisp strings: an
% argument's text is escaped as such a string ("\"" and "\\", the framing
% bytes 29 and 30 as "\035" and "\036"); a text without those characters
% goes out unchanged. The mode line's module name is plain text, not a
% string: only its framing bytes are escaped.
%
% Relies on c_put_char/1, write_string_to_editor/1,
% write_integer_to_editor/1, tab_to_editor/1, block_events/1 and
% unblock_events/1 (foreign stubs); flush_output/1, atom_chars/2, name/2.

% send_emacs_packet(+Kind, ?Arg): one packet of Kind; fails, writing
% nothing, when Kind is unknown or an item cannot be written.
send_emacs_packet(Kind, Arg) :-
    emacs_packet_items(Kind, Arg, Items),
    emacs_items_writable(Items),
    !,
    flush_output(user_output),
    block_events(1),
    c_put_char(30),
    emacs_write_items(Items),
    c_put_char(29),
    unblock_events(1).

% emacs_packet_items(+Kind, ?Arg, -Items)
emacs_packet_items(term_reading_mode, _, a).
emacs_packet_items(at_debugger_prompt, _, '(@debug)').
emacs_packet_items(help, X, ['(@help "', S, '")']) :-
    emacs_string(X, S).
emacs_packet_items(manual, X, ['(@manual "', S, '")']) :-
    emacs_string(X, S).
emacs_packet_items(cd1, X, ['(@cd "', S, '" 1)']) :-
    emacs_string(X, S).
emacs_packet_items(cd2, X, ['(@cd "', S, '" 0)']) :-
    emacs_string(X, S).
emacs_packet_items(clear_fd_buffer, _, '(@fd-clear)').
emacs_packet_items(fd_file, Name/Arity-File, ['(@fd-in "\\"', N, '\\" ', Arity, ' ', F, '")']) :-
    emacs_string(Name, N0),
    emacs_string(N0, N),
    emacs_string(File, F).
emacs_packet_items(fd_pred, Name/Arity, ['(@fd-pred "', N, '" ', Arity, ')']) :-
    emacs_string(Name, N).
emacs_packet_items(find_definition, args(Status, Who), ['(@find "', S, '" "', W, '")']) :-
    emacs_string(Status, S),
    emacs_string(Who, W).
emacs_packet_items(library, X, ['(@lib "', S, '")']) :-
    emacs_string(X, S).
emacs_packet_items(get_version, X, ['(@ver "', S, '")']) :-
    emacs_string(X, S).
emacs_packet_items(mode_line, message(M, D, L), [d, M, D, L]).

% emacs_items_writable(+Items): every item is an atom, an integer,
% tab(N) of an integer N or a proper list of such items.
emacs_items_writable(X) :-
    var(X),
    !,
    fail.
emacs_items_writable([]) :-
    !.
emacs_items_writable([X|Xs]) :-
    !,
    emacs_items_writable(X),
    emacs_items_writable(Xs).
emacs_items_writable(tab(N)) :-
    !,
    integer(N).
emacs_items_writable(X) :-
    atom(X),
    !.
emacs_items_writable(X) :-
    integer(X).

emacs_write_items([]) :-
    !.
emacs_write_items([X|Xs]) :-
    !,
    emacs_write_items(X),
    emacs_write_items(Xs).
emacs_write_items(tab(N)) :-
    !,
    tab_to_editor(N).
emacs_write_items(X) :-
    atom(X),
    !,
    write_string_to_editor(X).
emacs_write_items(X) :-
    write_integer_to_editor(X).

% emacs_string(+X, -S): the text of the atomic X as the inside of an
% Emacs Lisp string; X itself when it needs no escape.
emacs_string(X, S) :-
    atomic(X),
    emacs_text_codes(X, Codes),
    emacs_escaped_codes(Codes, lisp, Escaped, Changed),
    (   Changed == true
    ->  atom_chars(S, Escaped)
    ;   atom(X)
    ->  S = X
    ;   atom_chars(S, Codes)
    ).

% emacs_frame_safe(+X, -S): the text of the atomic X with the framing
% bytes escaped, for plain text in a packet.
emacs_frame_safe(X, S) :-
    emacs_text_codes(X, Codes),
    emacs_escaped_codes(Codes, frame, Escaped, Changed),
    (   Changed == true
    ->  atom_chars(S, Escaped)
    ;   S = X
    ).

emacs_text_codes(X, Codes) :-
    atom(X),
    !,
    atom_chars(X, Codes).
emacs_text_codes(X, Codes) :-
    name(X, Codes).

% emacs_escaped_codes(+Codes, +How, -Escaped, -Changed): Changed is true
% when some code was escaped (How lisp: quotes, backslashes and framing
% bytes; How frame: the framing bytes only).
emacs_escaped_codes([], _, [], _).
emacs_escaped_codes([C|Cs], How, Escaped, Changed) :-
    (   emacs_escape(How, C, Escape)
    ->  Changed = true,
        emacs_codes_before(Escape, Rest, Escaped)
    ;   Escaped = [C|Rest]
    ),
    emacs_escaped_codes(Cs, How, Rest, Changed).

emacs_codes_before([], Rest, Rest).
emacs_codes_before([C|Cs], Rest, [C|Escaped]) :-
    emacs_codes_before(Cs, Rest, Escaped).

% emacs_escape(+How, +Code, -Escape)
emacs_escape(lisp, 0'", [0'\\, 0'"]).
emacs_escape(lisp, 0'\\, [0'\\, 0'\\]).
emacs_escape(_, 29, [0'\\, 0'0, 0'3, 0'5]).
emacs_escape(_, 30, [0'\\, 0'0, 0'3, 0'6]).

% emacs_mode_line_fields(+Module, +DebugName, +Level, -Fields): the
% argument message(M, D, L) of the mode_line packet: module (46 blanks in
% all with user, nodebug and level 0), debugger mode, break level.
emacs_mode_line_fields(Module, DebugName, Level, message(ModuleField, DebugField, LevelField)) :-
    emacs_module_field(Module, ModuleField),
    emacs_debug_field(DebugName, DebugField),
    emacs_level_field(Level, LevelField).

emacs_module_field(user, tab(25)) :-
    !.
emacs_module_field(M, [tab(5), 'Module: ', Text, tab(Pad)]) :-
    emacs_text_codes(M, Codes),
    length(Codes, Length),
    Pad0 is 21 - Length,
    (   Pad0 < 1
    ->  Pad = 1
    ;   Pad = Pad0
    ),
    emacs_frame_safe(M, Text).

emacs_debug_field(nodebug, tab(6)) :-
    !.
emacs_debug_field(Name, [Text, tab(1)]) :-
    emacs_frame_safe(Name, Text).

emacs_level_field(0, tab(15)) :-
    !.
emacs_level_field(L, [tab(8), 'Level: ', L]).
