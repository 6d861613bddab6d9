% Tokens of one clause (read_tokens/3), from the fixture files. Packed
% names: "X" is 88*65536 = 5767168, "_" 6225920, "_A" 95*65536+65*256 =
% 6242560. Error tokens are bad(Message, Line, LinePosition).

case("X = 1. ends at the integer's full stop",
     fixture_tokens('int_end.txt', Ts),
     yields(Ts, [[var(_, [5767168]), atom(=), number(1)]])).
case("X = 1.5. reads a float",
     fixture_tokens('float.txt', Ts),
     yields(Ts, [[var(_, [5767168]), atom(=), number(1.5)]])).
case("1.a gives the integer, the atom . and the atom a",
     fixture_tokens('dot_name.txt', Ts),
     yields(Ts, [[number(1), atom('.'), atom(a)]])).
case("1.+ gives the integer and the atom .+",
     fixture_tokens('dot_symbol.txt', Ts),
     yields(Ts, [[number(1), atom('.+')]])).
case("0' at the end of the file",
     fixture_tokens('zero_quote_eof.txt', [bad(M, _, _)|Rest]),
     yields(M-Rest, [('end of file in 0''character')-[end_of_stream]])).
case("'abc at the end of the file",
     fixture_tokens('quote_eof.txt', [bad(M, _, _)|Rest]),
     yields(M-Rest, [('end of file in ''atom')-[end_of_stream]])).
case("a string at the end of the file",
     fixture_tokens('string_eof.txt', [bad(M, _, _)|Rest]),
     yields(M-Rest, [('end of file in "character list')-[end_of_stream]])).
case("a block comment at the end of the file",
     fixture_tokens('comment_eof.txt', [bad(M, _, _)|Rest]),
     yields(M-Rest, [('end of file in "/*" comment')-[end_of_stream]])).
case("16'1G is an ill-formed integer",
     fixture_tokens('bad_radix_digit.txt', [bad(M, _, _)]),
     yields(M, ['ill-formed integer'])).
case("37'1 has a radix out of range",
     fixture_tokens('bad_radix.txt', [bad(M, _, _)]),
     yields(M, ['radix not 0 or 2..36'])).
case("_ twice gives two variables, _A twice one",
     fixture_tokens('anonymous.txt', Ts),
     yields(Ts, [[atom(f), '(', var(_, [6225920]), ',', var(_, [6225920]), ',',
                  var(A, [6242560]), ',', var(A, [6242560]), ')']])).
case("a long name packs three codes an element; equal names share a variable",
     fixture_tokens('long_names.txt', Ts),
     yields(Ts, [[atom(f), '(', var(A, [4285027, 6579558, 6750208]), ',',
                  var(A, [4285027, 6579558, 6750208]), ',',
                  var(_, [4285027, 6579558, 6815744]), ')']])).
case("a clause without a full stop ends with end_of_stream",
     fixture_tokens('no_full_stop.txt', Ts),
     yields(Ts, [[atom(foo), '(', atom(a), ')', atom(:-), atom(b), end_of_stream]])).
case("an empty file is end_of_stream alone",
     fixture_tokens('empty.txt', Ts),
     yields(Ts, [[end_of_stream]])).
case("( after layout is ' ('",
     fixture_tokens('space_paren.txt', Ts),
     yields(Ts, [[atom(foo), ' (', atom(a), ')']])).
case("- 1 is the name - and the number 1",
     fixture_tokens('minus.txt', Ts),
     yields(Ts, [[atom(-), number(1)]])).
case("the bar is punctuation",
     fixture_tokens('bar.txt', Ts),
     yields(Ts, [[atom(a), atom(:-), atom(b), ',', atom(c), '|', atom(d)]])).
case("a comment after the full stop is left for the next read",
     fixture_terms('after_stop.txt', [], Ts),
     yields(Ts, [[a, b, end_of_file]])).
