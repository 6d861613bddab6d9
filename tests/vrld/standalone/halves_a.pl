% One half of a multifile procedure; halves_b.pl has the other.
:- multifile part/1.
part(a1).
part(a2).
