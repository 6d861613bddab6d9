% The other half of the multifile procedure of halves_a.pl.
:- multifile part/1.
part(b1).
