% The host: unix/1, cd/1, vms/1,2, the command runner, paging, the host
% constants and statistics/2.

case("statistics keys in their order",
     statistics(K, _),
     yields(K, [runtime, system_time, real_time, memory, stacks, program, global_stack,
                local_stack, trail, garbage_collection, stack_shifts, atoms,
                atom_garbage_collection, core, heap])).
case("the trail's second figure is 0", statistics(trail, [_, Z]), yields(Z, [0])).
case("core is memory", ( statistics(memory, X), statistics(core, X) ), true).
case("heap is program", ( statistics(program, X), statistics(heap, X) ), true).
case("a global stack that grows leaves the program figure where it was",
     ( statistics(program, [P0|_]),
       length(L, 400000),
       statistics(stacks, [Global|_]),
       statistics(program, [P1|_]),
       L = [_|_],
       Global > 65532,
       abs(P1 - P0) < 16384 ),
     true).
case("an unknown key fails", statistics(foo, _), fails).
case("runtime gives two integers",
     ( statistics(runtime, [T, D]), integer(T), integer(D), T >= 0 ),
     true).
case("atoms gives three integers",
     ( statistics(atoms, [N, B, F]), N > 0, B > 0, F >= 0 ),
     true).
case("no program arguments", unix(argv(L)), yields(L, [[]])).
case("no program arguments as atoms", unix(args(L)), yields(L, [[]])).
case("an unknown request fails", unix(foo), fails).
case("an unbound request", unix(R), raises(instantiation_error(unix(R), 1))).
case("a shell command must be an atom",
     unix(shell(3)),
     raises(type_error(unix(shell(3)), 1, atom, 3))).
case("vms/1 is refused",
     vms(x),
     raises(existence_error(vms(x), 0, 'O/S interface for', 'VMS', 0))).
case("vms/2 is refused",
     vms(x, y),
     raises(existence_error(vms(x, y), 0, 'O/S interface for', 'VMS', 0))).
case("the runner passes each item as one argument",
     run_command_lines([sh, '-c', 'test "$1" = "a;b c"', sh, 'a;b c']),
     true).
case("the runner takes code lists", run_command_lines(["true"]), true).
case("a tool with another status fails", run_command_lines([false]), fails).
case("a program that does not exist fails", run_command_lines([vr_no_such_program_here]), fails).
case("the object suffix", obj_extension(L), yields(L, [".o"])).
case("the shared-library suffix", dll_extension(L), yields(L, [".so"])).
case("set-up: a source file with the .pl suffix only",
     run_command_lines([sh, '-c', 'rm -f vr_only_pl; touch vr_only_pl.pl']),
     true).
case("the .pl suffix is added when only that file exists",
     add_pl_suffix(vr_only_pl, F),
     yields(F, ['vr_only_pl.pl'])).
case("a name with neither file stays", add_pl_suffix(vr_neither, F), yields(F, [vr_neither])).
case("a name with an extension gets no .pl", add_pl_suffix('vr_only_pl.x', F), yields(F, ['vr_only_pl.x'])).
case("a dot in a directory is no extension", has_no_extension('a.b/c'), true).
case("a relative name", is_relative_name('x/y'), true).
case("the empty name is relative", is_relative_name(''), true).
case("a name with a colon has no drive letter", is_relative_name('c:/x'), true).
case("an absolute name", is_relative_name('/x'), fails).
case("a name from the home directory", is_relative_name('~/x'), fails).
case("user is not a file name", is_relative_name(user), fails).
case("there is no default pager", default_pager(_), fails).
