% Goal table of the argument checks of save_program/1,2, save_modules/2 and
% save_predicates/2: each raises before any file is written.

case("save_modules of a name that is no module",
     save_modules(io_no_such_module, 'io_mods.vof'),
     raises(existence_error(save_modules(io_no_such_module, 'io_mods.vof'), 1, module,
                            io_no_such_module, 'Not a current module'))).

case("save_modules of a name that is no module writes nothing",
     (on_exception(_, save_modules([user, io_no_such_module], 'io_mods.vof'), true),
      \+ file_exists('io_mods.vof')),
     true).

case("save_modules with an unbound module list",
     save_modules(M, 'io_mods.vof'),
     raises(instantiation_error(save_modules(M, 'io_mods.vof'), 1))).

case("save_modules with a module that is not an atom",
     save_modules([user, 7], 'io_mods.vof'),
     raises(type_error(save_modules([user, 7], 'io_mods.vof'), 1, atom, 7))).

case("save_modules to a file that is no file specification",
     save_modules(user, 3),
     raises(domain_error(save_modules(user, 3), 2, file_specification, 3, 0))).

case("save_predicates with an arity above 255",
     (assertz(io_saved_p(1)),
      on_exception(E, save_predicates([io_saved_p/1, bar/300], 'io_preds.vof'), true),
      retractall(io_saved_p(_))),
     yields(E, [domain_error(save_predicates([io_saved_p/1, bar/300], 'io_preds.vof'), 1,
                             predicate_specification, bar/300, 0)])).

case("save_predicates with an arity above 255 writes nothing",
     (on_exception(_, save_predicates([bar/300], 'io_preds.vof'), true),
      \+ file_exists('io_preds.vof')),
     true).

case("save_predicates of an unbound specification",
     save_predicates(S, 'io_preds.vof'),
     raises(instantiation_error(save_predicates(S, 'io_preds.vof'), 1))).

case("save_predicates of a procedure that does not exist",
     save_predicates([io_nowhere/2], 'io_preds.vof'),
     raises(existence_error(save_predicates([io_nowhere/2], 'io_preds.vof'), 1, procedure,
                            user:io_nowhere/2, 0))).

case("save_predicates of something that is no specification",
     save_predicates(m:foo, 'io_preds.vof'),
     raises(domain_error(save_predicates(m:foo, 'io_preds.vof'), 1, predicate_specification,
                         m:foo, 0))).

case("save_program to a file that is no file specification",
     save_program(3),
     raises(domain_error(save_program(3), 1, file_specification, 3, 0))).

case("save_program with a goal that is not callable",
     save_program('io_state.vof', 3),
     raises(type_error(save_program('io_state.vof', 3), 2, callable, 3))).
