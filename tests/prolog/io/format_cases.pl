% Goal table of format/2: each control string written to a file, read back
% and compared, with the error it raises (unbound when none).

case("~a treats a non-list as a one-element list",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~a~n", foo), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['foo\n'-_])).

case("~2d inserts a point",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~2d", [314]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['3.14'-_])).

case("~3d pads with zeros",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~3d", [5]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['0.005'-_])).

case("~2d of a negative",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~2d", [-5]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['-0.05'-_])).

case("~d writes the integer",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~d", [-42]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['-42'-_])).

case("~D groups in threes",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~D", [1234567]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['1,234,567'-_])).

case("~2D groups before the point",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~2D", [1234567]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['12,345.67'-_])).

case("~D of three digits has no comma",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~D", [123]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['123'-_])).

case("~16r lower case",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~16r", [255]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['ff'-_])).

case("~16R upper case",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~16R", [255]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['FF'-_])).

case("~r defaults to octal",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~r", [8]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['10'-_])).

case("~2r of a negative",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~2r", [-5]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['-101'-_])).

case("~r of zero",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~r", [0]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['0'-_])).

case("~1r writes nothing and raises the radix error",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~1r", [5]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, [''-domain_error(format("~1r",[5]),1,'valid radix','~1r',0)])).

case("~3a takes the first characters",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~3a", [abcdef]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['abc'-_])).

case("~9a of a short atom writes it whole",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~9a", [ab]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['ab'-_])).

case("~e",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~e", [1.5]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['1.500000e+00'-_])).

case("~2e converts an integer",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~2e", [3]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['3.00e+00'-_])).

case("~E",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~1E", [150.0]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['1.5E+02'-_])).

case("~2f",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~2f", [3.14159]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['3.14'-_])).

case("~g",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~g", [0.1]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['0.1'-_])).

case("~*c takes the count from the arguments",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~*c", [3, 0'x]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['xxx'-_])).

case("~c writes a code",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~c", [0'a]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['a'-_])).

case("~s and ~2s",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~s~2s", ["ab", "xyz"]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['abxy'-_])).

case("~i skips an argument",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~i~w", [a, b]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['b'-_])).

case("~q quotes, ~w does not",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~q ~w", ['A b', 'A b']), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['\'A b\' A b'-_])).

case("~k writes canonically",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~k", ['A'+b]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['+(\'A\',b)'-_])).

case("~3n writes three newlines",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~3n", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['\n\n\n'-_])).

case("~N starts a fresh line only when needed",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~Na~Nb", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['a\nb'-_])).

case("~~ writes a tilde",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~~", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['~'-_])).

case("a newline in the control string",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("ab\ncd", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['ab\ncd'-_])).

case("an atom as control string",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format('x~wy', [1]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['x1y'-_])).

case("a fill character before a column stop",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~`-t~30|~n", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['------------------------------\n'-_])).

case("a fill after text pads to the column",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~w~t~10|~w~n", [ab, cd]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['ab        cd\n'-_])).

case("two fills centre the text",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~t~w~t~11|", [abc]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['    abc    '-_])).

case("three fills share the rest, the last ones one more",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~t~w~t~w~t~10|", [a, b]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['  a   b   '-_])).

case("a column stop pads with spaces",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("abc~5|x", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['abc  x'-_])).

case("~+ columns follow their segment",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("ab~+cd~+e", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['ab      cd      e'-_])).

case("~N+ with fills",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~w~t~4+~w", [ab, c]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['ab  c'-_])).

case("text past a fill column gets no fill",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~t~w~3|", [abcdef]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['abcdef'-_])).

case("~| without argument pads nothing",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("ab~|cd", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['abcd'-_])).

case("fills in the last segment insert nothing",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("a~tb", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['ab'-_])).

case("wrong type is raised after the output",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~d", [a]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['0'-consistency_error(format("~d",[a]),d,a,wrong_format_option_type(integer,d))])).

case("too few arguments",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~w ~w", [a]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['a '-consistency_error(format("~w ~w",[a]),'~w ~w',[a],'wrong number of arguments')])).

case("too many arguments",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("x", [a]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['x'-consistency_error(format("x",[a]),x,[a],'wrong number of arguments')])).

case("a numeric argument on ~w is a bad control string",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~3w", [a]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, [''-domain_error(format("~3w",[a]),1,'control string','~3w',0)])).

case("an unknown directive",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("a~zb", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['a'-domain_error(format("a~zb",[]),1,'control string','a~zb',0)])).

case("a tilde at the end",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("ab~", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['ab'-domain_error(format("ab~",[]),1,'control string','ab~',0)])).

case("a backquote not before t",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~`x", []), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, [''-domain_error(format("~`x",[]),1,'control string','~`x',0)])).

case("~*c with a non-integer count",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~*c", [a, 0'x]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, [''-consistency_error(format("~*c",[a,120]),*,a,wrong_format_option_type(integer,*))])).

case("~c of a code above 255",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("x~c", [300]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R)),
     yields(E-Cs, [consistency_error(format("x~c",[300]),c,300,wrong_format_option_type(integer,c))-[120, 0]])).

case("~a of a non-atom",
     (open('io_format.tmp', write, S), current_output(O), set_output(S), on_exception(E, format("~a", [1]), true), set_output(O), close(S), open('io_format.tmp', read, R), findall(C, (repeat, get0(R, C), (C =:= -1, !, fail ; true)), Cs), close(R), atom_chars(A, Cs)),
     yields(A-E, ['0'-consistency_error(format("~a",[1]),a,1,wrong_format_option_type(atom,a))])).
