% writeq/1 output of atoms with characters above 127 reads back ==. The
% atoms hold the UTF-8 bytes of their characters; a lead byte continues
% a name, so such names need no quotes.

case("reads back: 'é'",
     reads_back('é'),
     true).
case("reads back: 'café'",
     reads_back('café'),
     true).
case("reads back: 'Élan', a capital first",
     reads_back('Élan'),
     true).
case("reads back: 'é x', a blank inside",
     reads_back('é x'),
     true).
case("reads back: 'x€y', a three-byte character",
     reads_back('x€y'),
     true).
case("reads back: a compound with such atoms",
     reads_back(f('ü', ['ß', 'ø'|'ñ'])),
     true).
case("an atom of a two-byte character has two characters",
     atom_chars('é', Cs),
     yields(Cs, [[195, 169]])).
case("reads back: '+×', symbol characters with one above 127",
     reads_back('+×'),
     true).
