% Boxed constants in the head and in a built term.
swap(f(A, g(B, [C|D]), 2.5), h(D, C, B, A, 1000000000)).
