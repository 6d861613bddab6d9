% What the clause compiler asks of the system it runs in, answered inside
% the running system (at stage 0 the compatibility layer answers the same
% questions): the module that defines a called procedure and the name of
% the list constructor. Relies on the module tables' resolve_import/4.

% The self-rebuild compiles the system's own files with this compiler, and
% they must call the modules that the build gives them, not those of the
% running system: its layer names the procedure that resolves their calls
% in called_predicate_resolver(Module:Name) (called as Name(N, A, M,
% Operand) in Module) while it runs. Consulting leaves the table empty.
:- module(compiler_data, []).

:- dynamic called_predicate_resolver/1.

:- module(system, []).

% resolve_called_predicate(+Name, +Arity, +Module, -Operand): the
% procedure that a call of Name/Arity in Module reaches, following the
% module's imports and the built-in modules.
resolve_called_predicate(Name, Arity, Module, Operand) :-
    compiler_data:called_predicate_resolver(ResolverModule:Resolver),
    !,
    Goal =.. [Resolver, Name, Arity, Module, Operand],
    call(ResolverModule:Goal),
    !.
resolve_called_predicate(Name, Arity, Module, predicate(Name, Arity, Defining)) :-
    resolve_import(Name, Arity, Module, Defining).

% meta_template(+Name, +Arity, +Module, -Template): the meta-predicate
% declaration of Module's Name/Arity.
meta_template(Name, Arity, Module, Template) :-
    functor(Template, Name, Arity),
    modsys_data:module_name_expand(Template, Module),
    !.

% list_functor(?Name): the name of the list constructor.
list_functor('.').
