% Name clashes of imports into user, answered by the scripted query hook
% (clash_program.pl), and the warnings of the module system.

case("set-up: lib2, lib3 and lib4 are modules with their exports",
     ( member(M-Es, [lib2-[c_yes/1, c_no/1], lib3-[p1/1, p2/1], lib4-[s1/1, s2/1]]),
       assert_module(user_module(M), modsys_data),
       member(N/A, Es),
       assert_module(has_module_property(N, A, M, exported), modsys_data),
       fail
     ; true ),
     true).
case("answer yes: the import replaces the user's definition",
     ( assertz(scripted_answer(yes)), import_module([c_yes/1], user, lib2), c_yes(X) ),
     yields(X, [lib2])).
case("answer no: the user's definition stays",
     ( assertz(scripted_answer(no)), import_module([c_no/1], user, lib2), c_no(X) ),
     yields(X, [user])).
case("answer proceed: the later clashes with that exporter are not asked",
     ( assertz(scripted_answer(proceed)), import_module(all, user, lib3),
       \+ scripted_answer(_), p1(X), p2(Y) ),
     yields(X-Y, [lib3-lib3])).
case("answer suppress: every clash with that exporter keeps the local definition",
     ( assertz(scripted_answer(suppress)), import_module(all, user, lib4),
       \+ scripted_answer(_), s1(X), s2(Y) ),
     yields(X-Y, [user-user])).
case("a suppressed clash is recorded as shadowing",
     modsys_data:shadowed(N, 1, user, lib4),
     yields(N, [s1, s2])).
case("the standing answers end with the import",
     modsys_data:ignore_name_clashes(user, _, _),
     fails).
case("a defined procedure takes no link",
     make_dummy_proc(c_no, 1, user, lib2),
     fails).
case("a circular export chain leaves the procedure undefined",
     ( assert_module(imported(loop, 0, c1, c2), modsys_data),
       assert_module(has_module_property(loop, 0, c2, exported), modsys_data),
       assert_module(imported(loop, 0, c2, c1), modsys_data),
       assert_module(has_module_property(loop, 0, c1, exported), modsys_data),
       \+ make_dummy_proc(loop, 0, c1, c2),
       find_procedure(loop, 0, c1, P), procedure_flags(P, F) ),
     yields(F, [0])).
case("module of an unknown name makes it current",
     ( module(fresh_module), current_module(fresh_module), type_in_module(M) ),
     yields(M, [fresh_module])).
case("module of it again asks nothing", module(fresh_module), true).
case("must_be_module_name refuses user", must_be_module_name(user), fails).
