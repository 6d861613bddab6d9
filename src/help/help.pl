% help.pl: on-line help. help/0 prints the general help text (or runs the
% user's user_help/0), help(Topic) builds a numbered menu of the help-index
% lines that begin with the topic, manual/0 a menu of the installed
% manuals, manual(Ref) shows one section of a manual taken out of its
% archive; '$manual_prev_next'/3 gives the editor a section's neighbours.
% Menus and sections are temporary files, shown through the user's
% display_help_file/3, the editor or the terminal's pager.
%
% A section that cannot be found falls back to help on its reference; when
% that help again finds one line leading to a reference already tried, the
% one-line menu is shown instead, so the fallback never goes round.
%
% Relies on init_menu_file/2, build_help_menu/3, build_manuals_menu/2,
% end_menu_file/2, extract_from_archive/4, prev_and_next_from_archive/5,
% tmp_file/3, tmp_manage/2 (foreign stubs); absolute_file_name/3;
% set_debug_mode/2; print_message/2, print_message_guarded/3;
% send_emacs_packet/2 and under_emacs/0 (editor interface); page_file/1.

% help: the user's help hook, else the general help text.
help :-
    set_debug_mode(Old, 1),
    (   on_exception(E, user:user_help, help_hook_failed(E, user:user_help))
    ->  set_debug_mode(_, Old)
    ;   set_debug_mode(_, Old),
        print_message(help, help)
    ).

% help(+Topic): the help on the topics that begin with Topic's text.
help(Topic) :-
    help(Topic, []).

% manual: the menu of the installed manuals.
manual :-
    tmp_file(help, '.mnu', Menu),
    init_menu_file(Menu, R),
    (   R =:= 0
    ->  true
    ;   raise_exception(permission_error(manual, create, 'temp file for help menu', Menu, 0))
    ),
    help_search_path_exists(manual),
    (   help_files(manuals, F),
        build_manuals_menu(F, R1),
        R1 =:= -1,
        help_abandon_menu(Menu),
        raise_exception(permission_error(manual, open, 'manuals file', F, 0))
    ;   true
    ),
    end_menu_file(Ref, Count),
    act_on_menu(Count, "manuals", Menu, Ref, manual, []).

% manual(+Ref): one section of a manual, else the help on Ref.
manual(Ref) :-
    manual(Ref, []).

% show_help_file(+Kind, +Topic, +File): File (Kind help or manual) shown by
% the user's display_help_file/3, else sent to the editor, else paged on
% the terminal.
show_help_file(Kind, Topic, File) :-
    Hook = user:display_help_file(Kind, Topic, File),
    set_debug_mode(Old, 1),
    (   on_exception(E, Hook, help_hook_failed(E, Hook))
    ->  set_debug_mode(_, Old)
    ;   set_debug_mode(_, Old),
        show_help_file_builtin(Kind, File)
    ).

% '$manual_prev_next'(+RefAtom, -Prev, -Next): the first lines of the text
% sections before and after the section RefAtom ('' when there is none).
'$manual_prev_next'(RefAtom, Prev, Next) :-
    help_reference_place(RefAtom, _, Archive, Member),
    help_archive_path(Archive, Path),
    prev_and_next_from_archive(Path, Member, Prev, Next, 1).

% ---- help on a topic ------------------------------------------------------------

% help(+Topic, +Tried): Tried holds the section references already looked
% for in this request.
help(Topic, _) :-
    \+ ground(Topic),
    !,
    print_message(warning, variable_not_allowed),
    fail.
help(Topic, Tried) :-
    help_topic_codes(Topic, Chars),
    on_exception(E,
                 help_on_topic(Chars, help(Topic), Tried),
                 help_error(E, Topic)).

% help_on_topic(+Chars, +Context, +Tried)
help_on_topic(Chars, Context, Tried) :-
    atom_chars(Topic, Chars),
    help_search_path_exists(Context),
    tmp_file(help, '.mnu', Menu),
    init_menu_file(Menu, R),
    (   R =:= 0
    ->  true
    ;   raise_exception(helperr(permission_error(create, 'temp file for help menu', Menu)))
    ),
    (   help_files(menuindex, I),
        build_help_menu(Topic, I, R1),
        R1 =:= -1,
        help_abandon_menu(Menu),
        raise_exception(helperr(permission_error(open, 'help index file', I)))
    ;   true
    ),
    end_menu_file(Ref, Count),
    act_on_menu(Count, Chars, Menu, Ref, help, Tried).

% help_error(+E, +Topic): the help system's own errors named after
% help(Topic); others raised as they are.
help_error(helperr(permission_error(Action, Type, Culprit)), Topic) :-
    !,
    raise_exception(permission_error(help(Topic), Action, Type, Culprit, 0)).
help_error(helperr(existence_error(A, B, C)), Topic) :-
    !,
    raise_exception(existence_error(help(Topic), A, B, C, 0)).
help_error(E, _) :-
    raise_exception(E).

% act_on_menu(+Count, +Chars, +Menu, +Ref, +Kind, +Tried): no entry, one
% entry (its section), or the menu itself.
act_on_menu(0, Chars, Menu, _, _, _) :-
    !,
    help_drop_menu(Menu),
    print_message(warning, sorry_no_help(Chars)).
act_on_menu(1, _, Menu, Ref, _, Tried) :-
    help_reference_atom(Ref, RefAtom),
    \+ help_member(RefAtom, Tried),
    !,
    help_drop_menu(Menu),
    manual(RefAtom, Tried).
act_on_menu(_, Chars, Menu, _, Kind, _) :-
    atom_chars(Topic, Chars),
    show_help_file(Kind, Topic, Menu).

% manual(+Ref, +Tried)
manual(Ref, _) :-
    manual_section(Ref),
    !.
manual(Ref, Tried) :-
    help_reference_atom(Ref, RefAtom),
    help(Ref, [RefAtom|Tried]).

% manual_section(+Ref): the section Ref taken out of its archive and shown.
manual_section(Ref) :-
    help_reference_place(Ref, RefText, Archive, Member),
    help_archive_path(Archive, Path),
    tmp_file(help, '.hlp', Section),
    Section \== '',
    (   extract_from_archive(Path, Member, Section, 1)
    ->  true
    ;   tmp_manage(3, Section),
        fail
    ),
    show_help_file(manual, RefText, Section).

% ---- showing ---------------------------------------------------------------------

show_help_file_builtin(Kind, File) :-
    under_emacs,
    !,
    send_emacs_packet(Kind, File).
show_help_file_builtin(_, File) :-
    on_exception(E, page_file(File), (tmp_manage(3, File), raise_exception(E))),
    tmp_manage(3, File).

help_hook_failed(E, Hook) :-
    print_message_guarded(normal, E, Hook),
    fail.

% help_drop_menu(+Menu): a menu file that is not shown is deleted.
help_drop_menu(Menu) :-
    tmp_manage(3, Menu).

% help_abandon_menu(+Menu): a menu being built is closed and deleted.
help_abandon_menu(Menu) :-
    end_menu_file(_, _),
    help_drop_menu(Menu).

% ---- files -----------------------------------------------------------------------

% help_search_path_exists(+Context): some file_search_path(helpsys, _).
help_search_path_exists(_) :-
    user:file_search_path(helpsys, _),
    !.
help_search_path_exists(Context) :-
    raise_exception(existence_error(Context, 0, file_search_path, helpsys, 0)).

% help_files(+Name, -File): every readable helpsys(Name), in order.
help_files(Name, File) :-
    on_exception(_,
                 absolute_file_name(helpsys(Name),
                                    [extensions(['']), access(read), solutions(all),
                                     file_errors(fail)],
                                    File),
                 fail).

% help_archive_path(+Archive, -Path): the first readable helpsys(Archive).
help_archive_path(Archive, Path) :-
    help_files(Archive, P),
    !,
    Path = P.

% ---- references and topics -------------------------------------------------------

% help_reference_place(+Ref, -RefText, -Archive, -Member): RefText the
% atom of Ref's text; T without "-" is archive T.a, member T; P-N1-N2...
% is archive P.a, member P with each Ni (0 to 999) in three digits.
help_reference_place(Ref, RefText, Archive, Member) :-
    help_reference_codes(Ref, Codes),
    atom_chars(RefText, Codes),
    help_split_dashes(Codes, [First|Parts]),
    First \== [],
    help_member_codes(Parts, MemberTail),
    help_codes_append(First, ".a", ArchiveCodes),
    help_codes_append(First, MemberTail, MemberCodes),
    atom_chars(Archive, ArchiveCodes),
    atom_chars(Member, MemberCodes).

% help_reference_codes(+Ref, -Codes): an atom's text, or Name-N1-N2...
help_reference_codes(Ref, Codes) :-
    atom(Ref),
    !,
    atom_chars(Ref, Codes).
help_reference_codes(X-N, Codes) :-
    integer(N),
    help_reference_codes(X, Front),
    name(N, Digits),
    help_codes_append(Front, [0'-|Digits], Codes).

help_member_codes([], []).
help_member_codes([Part|Parts], [D1, D2, D3|Rest]) :-
    Part \== [],
    help_all_digits(Part),
    name(N, Part),
    integer(N),
    N =< 999,
    D1 is 0'0 + N // 100,
    D2 is 0'0 + (N // 10) mod 10,
    D3 is 0'0 + N mod 10,
    help_member_codes(Parts, Rest).

help_all_digits([]).
help_all_digits([C|Cs]) :-
    C >= 0'0,
    C =< 0'9,
    help_all_digits(Cs).

% help_split_dashes(+Codes, -Pieces): Codes cut at each "-".
help_split_dashes(Codes, [Piece|Pieces]) :-
    help_piece(Codes, Piece, Rest),
    (   Rest = [_|After]
    ->  help_split_dashes(After, Pieces)
    ;   Pieces = []
    ).

help_piece([], [], []).
help_piece([C|Cs], Piece, Rest) :-
    (   C =:= 0'-
    ->  Piece = [],
        Rest = [C|Cs]
    ;   Piece = [C|Piece1],
        help_piece(Cs, Piece1, Rest)
    ).

% help_reference_atom(+Ref, -Atom): the atom of a reference's text, Ref
% itself when it has none.
help_reference_atom(Ref, Atom) :-
    help_reference_codes(Ref, Codes),
    !,
    atom_chars(Atom, Codes).
help_reference_atom(Ref, Ref).

% help_topic_codes(+Topic, -Chars): the text of a help topic.
help_topic_codes(Topic, Chars) :-
    atomic(Topic),
    !,
    name(Topic, Chars).
help_topic_codes(A-B, Chars) :-
    !,
    help_joined(A, 0'-, B, Chars).
help_topic_codes(A/B, Chars) :-
    !,
    help_joined(A, 0'/, B, Chars).
help_topic_codes(Topic, Chars) :-
    help_printable_codes(Topic),
    !,
    Chars = Topic.
help_topic_codes(Topic, Chars) :-
    functor(Topic, Name, Arity),
    help_joined(Name, 0'/, Arity, Chars).

help_joined(A, Sep, B, Chars) :-
    help_topic_codes(A, CA),
    help_topic_codes(B, CB),
    help_codes_append(CA, [Sep|CB], Chars).

help_printable_codes([]).
help_printable_codes([C|Cs]) :-
    integer(C),
    C >= 32,
    C =< 126,
    help_printable_codes(Cs).

help_codes_append([], L, L).
help_codes_append([X|Xs], L, [X|Ys]) :-
    help_codes_append(Xs, L, Ys).

help_member(X, [X|_]) :-
    !.
help_member(X, [_|Xs]) :-
    help_member(X, Xs).
