foo(X, Y) :- bar(X), "str", 0'a, 16'1F.
