/* comment */ % line
[a|B] {x} `back` été 1.a 1.+ X = 1.5.
