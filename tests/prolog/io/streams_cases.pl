% Goal table of the stream predicates, the see/tell family and
% absolute_file_name/2,3. Each case makes the small files it reads (names
% beginning io_) in the current directory.

case("close of a file name opened by open/3",
     (open(io_close_me, write, S), on_exception(E, close(io_close_me), true), close(S)),
     yields(E, [permission_error(close(io_close_me), 'use close(filename) on',
                                 'file (not opened by see/1 or tell/1)', io_close_me, 0)])).

case("close of a see file closes the see stream",
     (open(io_see_me, write, W), close(W), see(io_see_me), seeing(F0), close(io_see_me),
      seeing(F1)),
     yields(F0-F1, [io_see_me-user])).

case("see then tell of one file closes the read stream and opens it for writing",
     (open(io_swap, write, W), put(W, 0'a), close(W), see(io_swap), tell(io_swap), seeing(In),
      telling(Out), put(0'b), told, see(io_swap), get0(C1), get0(C2), seen),
     yields(In-Out-C1-C2, [user-io_swap-0'b-(-1)])).

case("seen while reading from user keeps user_input",
     (see(user), seen, seeing(F), current_input(S)),
     yields(F-S, [user-user_input])).

case("told while writing to user keeps user_output",
     (tell(user), told, telling(F), current_output(S)),
     yields(F-S, [user-user_output])).

case("see of an unbound argument",
     see(X),
     raises(instantiation_error(see(X), 1))).

case("tell of a number",
     tell(7),
     raises(domain_error(tell(7), 1, file_or_stream, 7, 0))).

case("get/2 skips layout and control characters",
     (open(io_get, write, W), put(W, 0' ), put(W, 9), put(W, 10), put(W, 0'x), close(W),
      open(io_get, read, R), get(R, C), close(R)),
     yields(C, [0'x])).

case("get/2 on an empty file gives -1",
     (open(io_empty, write, W), close(W), open(io_empty, read, R), get(R, C), close(R)),
     yields(C, [-1])).

case("get0/2 at the end of a file gives -1",
     (open(io_one, write, W), put(W, 0'a), close(W), open(io_one, read, R), get0(R, C1),
      get0(R, C2), close(R)),
     yields(C1-C2, [0'a-(-1)])).

case("peek_char/2 leaves the character",
     (open(io_peek, write, W), put(W, 0'q), close(W), open(io_peek, read, R), peek_char(R, C1),
      get0(R, C2), close(R)),
     yields(C1-C2, [0'q-0'q])).

case("skip/2 reads past the character",
     (open(io_skip, write, W), put(W, 0'a), put(W, 0',), put(W, 0'b), close(W),
      open(io_skip, read, R), skip(R, 0',), get0(R, C), close(R)),
     yields(C, [0'b])).

case("skip/2 of a code outside the character range",
     (open(io_skip2, write, W), close(W), open(io_skip2, read, R),
      on_exception(E, skip(R, 300), true), close(R),
      nonvar(E), E = domain_error(skip(_, 300), 2, character, 300, 0)),
     true).

case("at_end_of_file/1 on an empty file",
     (open(io_eof, write, W), close(W), open(io_eof, read, R), at_end_of_file(R), close(R)),
     true).

case("line and character counters",
     (open(io_count, write, W), put(W, 0'a), nl(W), put(W, 0'b), line_count(W, L),
      line_position(W, P), character_count(W, N), close(W)),
     yields(L-P-N, [2-1-3])).

case("tab/2 writes spaces",
     (open(io_tab, write, W), tab(W, 3), line_position(W, P), close(W)),
     yields(P, [3])).

case("seek from the beginning with a negative offset",
     (open(io_seek, write, W), close(W), open(io_seek, read, R),
      on_exception(E, seek(R, -5, bof, _), true), close(R),
      nonvar(E), E = domain_error(seek(_, -5, bof, _), 2, 'seek offset', -5, 0)),
     true).

case("seek with an unknown method",
     (open(io_seek2, write, W), close(W), open(io_seek2, read, R),
      on_exception(E, seek(R, 0, middle, _), true), close(R),
      nonvar(E), E = domain_error(seek(_, 0, middle, _), 3, one_of([bof, current, eof]), middle, 0)),
     true).

case("seek back to the start and read again",
     (open(io_seek3, write, W), put(W, 0'x), put(W, 0'y), close(W), open(io_seek3, read, R),
      get0(R, _), get0(R, _), seek(R, 0, bof, P), get0(R, C), close(R)),
     yields(P-C, [0-0'x])).

case("stream_position/3 returns to a remembered position",
     (open(io_pos, write, W), put(W, 0'a), put(W, 0'b), close(W), open(io_pos, read, R),
      get0(R, _), stream_position(R, P), get0(R, C1), stream_position(R, _, P), get0(R, C2),
      close(R)),
     yields(C1-C2, [0'b-0'b])).

case("stream_position/3 with a new position of the wrong form",
     (open(io_pos2, write, W), close(W), open(io_pos2, read, R),
      on_exception(E, stream_position(R, _, foo), true), close(R),
      nonvar(E), E = type_error(stream_position(_, _, foo), 3, 'stream position', foo)),
     true).

case("open with a format that is not known",
     open(f, read, [format(delimited(crlf))], S),
     raises(domain_error(open(f, read, [format(delimited(crlf))], S), 3, format_specification,
                         delimited(crlf), 0))).

case("open with an unknown option",
     open(io_opt, write, [colour(red)], S),
     raises(domain_error(open(io_opt, write, [colour(red)], S), 3, file_option, colour(red), 0))).

case("open with an unbound option",
     open(io_opt, write, [O], S),
     raises(instantiation_error(open(io_opt, write, [O], S), 3))).

case("open with a record length out of range",
     open(io_opt, write, [record(-1)], S),
     raises(domain_error(open(io_opt, write, [record(-1)], S), 3, between(0, 134217727), -1, 0))).

case("open with an eof action that is not known",
     open(io_opt, write, [eof_action(stop)], S),
     raises(domain_error(open(io_opt, write, [eof_action(stop)], S), 3,
                         one_of([error, eof_code, reset]), stop, 0))).

case("open with a bad mode",
     open(io_opt, update, S),
     raises(domain_error(open(io_opt, update, S), 2, one_of([read, write, append]), update, 0))).

case("open of a file that does not exist",
     (on_exception(E, open(io_does_not_exist, read, _), true), nonvar(E),
      E = existence_error(open(io_does_not_exist, read, _), 0, file, _, errno(_))),
     true).

case("open gives a stream term",
     (open(io_term, write, S), close(S), S = '$stream'(N), integer(N)),
     true).

case("current_stream/3 finds an open stream",
     (open(io_cur, write, S), current_stream(_, M, S), close(S)),
     yields(M, [write])).

case("current_stream/3 with a bad mode",
     current_stream(_, sideways, _),
     raises(domain_error(current_stream(_, sideways, _), 2, one_of([read, both, write, append]),
                         sideways, 0))).

case("reading from an output stream",
     (open(io_perm, write, W), on_exception(E, get0(W, _), true), close(W),
      nonvar(E), E = permission_error(get0(_, _), read, stream, _, 0)),
     true).

case("stream_code goes there and back",
     (open(io_code, write, W), stream_code(W, C), stream_code(S, C), close(W), S == W),
     true).

case("absolute_file_name with a circular file_search_path",
     (assertz(user:file_search_path(io_loop_a, io_loop_b(x))),
      assertz(user:file_search_path(io_loop_b, io_loop_a(y))),
      on_exception(E, absolute_file_name(io_loop_a(z), _), true),
      retractall(user:file_search_path(io_loop_a, _)),
      retractall(user:file_search_path(io_loop_b, _))),
     yields(E, [consistency_error(absolute_file_name(io_loop_a(z), _), io_loop_a, 0,
                                  'Circular file_search_path definition')])).

case("absolute_file_name with an undefined alias",
     absolute_file_name(io_no_alias(x), [], A),
     raises(domain_error(absolute_file_name(io_no_alias(x), [], A), 1, file_search_path,
                         io_no_alias(x), 0))).

case("absolute_file_name of user",
     absolute_file_name(user, A),
     yields(A, [user])).

case("absolute_file_name of an unbound spec",
     absolute_file_name(S, A),
     raises(instantiation_error(absolute_file_name(S, A), 1))).

case("absolute_file_name of a stream name",
     absolute_file_name(user_error, [], A),
     raises(domain_error(absolute_file_name(user_error, [], A), 1, file_specification,
                         user_error, 0))).

case("absolute_file_name with a file type that is not known",
     absolute_file_name(x, [file_type(music)], A),
     raises(domain_error(absolute_file_name(x, [file_type(music)], A), 2,
                         one_of([text, prolog, vof, object, executable, directory]), music, 0))).

case("absolute_file_name of a missing file that must exist",
     absolute_file_name(io_missing, [access(exist)], A),
     raises(existence_error(absolute_file_name(io_missing, [access(exist)], A), 1, filename,
                            io_missing, 0))).

case("absolute_file_name fails quietly when asked to",
     absolute_file_name(io_missing, [access(exist), file_errors(fail)], _),
     fails).

case("absolute_file_name adds the source suffix",
     (open('io_src.pl', write, W), close(W), absolute_file_name(io_src, A),
      absolute_file_name('io_src.pl', [access(exist)], B), A == B),
     true).

case("absolute_file_name through a search path",
     (assertz(user:file_search_path(io_here, '.')), open('io_found.pl', write, W), close(W),
      absolute_file_name(io_here(io_found), A), absolute_file_name('io_found.pl', B),
      retractall(user:file_search_path(io_here, _)), A == B),
     true).

case("absolute_file_name with all solutions",
     (assertz(user:file_search_path(io_two, '.')), assertz(user:file_search_path(io_two, '.')),
      open('io_twice', write, W), close(W),
      findall(A, absolute_file_name(io_two(io_twice), [solutions(all), access(exist)], A), L),
      retractall(user:file_search_path(io_two, _)), length(L, N)),
     yields(N, [2])).

case("close of a file name that names no open file",
     close(io_never_opened),
     raises(existence_error(close(io_never_opened), 1, 'open file', io_never_opened, 0))).
case("close of something that is neither file nor stream",
     close(3),
     raises(domain_error(close(3), 1, file_or_stream, 3, 0))).
case("open_null_stream discards output",
     (open_null_stream(S), put(S, 0'a), line_position(S, P), close(S)),
     yields(P, [1])).
case("ttyput of an unbound argument names the tty goal",
     ttyput(X),
     raises(instantiation_error(ttyput(X), 1))).
