% Goal table of the restore goals a saved state records for its search
% paths: the difference between the clauses of start-up and the current
% ones, clauses compared as variants (the two lists are fetched apart, so
% their variables are never the same).

case("equal clause lists give no goal, variables and all",
     (system:empty_restore_hooks,
      system:restore_clauses([(io_fsp(library, D0) :- io_dir(D0)), (io_fsp(a, b) :- true)],
                             [(io_fsp(library, D1) :- io_dir(D1)), (io_fsp(a, b) :- true)]),
      findall(G, advice_data:hook(restore_state, _, G), Gs),
      system:empty_restore_hooks),
     yields(Gs, [[]])).

case("clauses only appended give only assertz goals",
     (system:empty_restore_hooks,
      system:restore_clauses([(io_fsp(a, X0) :- io_dir(X0))],
                             [(io_fsp(a, X1) :- io_dir(X1)), (io_fsp(a, c) :- true)]),
      findall(G, advice_data:hook(restore_state, _, G), Gs),
      system:empty_restore_hooks),
     yields(Gs, [[system:assertz_module_if_new((io_fsp(a, c) :- true), user)]])).

case("clauses only put in front give asserta goals, the last first",
     (system:empty_restore_hooks,
      system:restore_clauses([(io_fsp(a, b) :- true)],
                             [(io_fsp(a, x) :- true), (io_fsp(a, y) :- true), (io_fsp(a, b) :- true)]),
      findall(G, advice_data:hook(restore_state, _, G), Gs),
      system:empty_restore_hooks),
     yields(Gs, [[system:asserta_module_if_new((io_fsp(a, y) :- true), user),
                  system:asserta_module_if_new((io_fsp(a, x) :- true), user)]])).

case("initial clauses all removed give only retract goals",
     (system:empty_restore_hooks,
      system:restore_clauses([(io_fsp(a, Y0) :- io_dir(Y0)), (io_fsp(a, b) :- true)], []),
      findall(G, advice_data:hook(restore_state, _, G), Gs),
      system:empty_restore_hooks),
     yields(Gs, [[system:retract_module((io_fsp(a, Y) :- io_dir(Y)), user),
                  system:retract_module((io_fsp(a, b) :- true), user)]])).
