% Packed variable names back to their characters (token_chars/3): three
% codes an integer, high byte first, zero places skipped.

case("token_chars unpacks a packed name",
     token_chars([6242560], Cs, []),
     yields(Cs, [[0'_, 0'A]])).
case("token_chars skips the zero places of a long name",
     token_chars([4285027, 6684672], Cs, []),
     yields(Cs, [[0'A, 0'b, 0'c, 0'f]])).
