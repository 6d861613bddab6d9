% Fixture of the advice tables: the procedures they advise, one clause for
% a deterministic call and two for a call with two answers, each defined
% once for all the tables of the image.

advised_goal(_).

advised_twice(1).
advised_twice(2).
