% Raw memory: an atom word and an integer stored at an address and read
% back by the inline accessors.
atom_word(Address, Atom, Back) :- store_atom(Address, Atom), fetch_atom(Address, Back).
atom_word_is_foo(Address, Atom) :- store_atom(Address + 4, Atom), fetch_atom(Address + 4, foo).
poke(Address, V, Back) :- integer_at(Address + 8) := V, Back is integer_at(Address + 8).
