% load_notices.pl: the notice of each procedure met while code sent from
% the editor loads (a region or a procedure; a whole buffer is announced
% by the loader's start and end notices only).
%
% Relies on the loader's load stack (loader_data:loadcode_stack/5) and
% load_context_mode/1; procedure_name_arity_module/4 (foreign stub);
% print_message/2.

% editor_load_procs(+Proc, +Note): Note is '' for a procedure met for the
% first time in the load, 'more clauses for multifile ' for further
% clauses of a multifile procedure.
editor_load_procs(Proc, Note) :-
    (   innermost_load(How),
        How = editor(Area),
        Area \== buffer,
        procedure_name_arity_module(Proc, Name, Arity, Module),
        load_context_mode(Mode)
    ->  print_message(informational, loading_proc(Mode, Note, Name, Arity, Module))
    ;   true
    ).

% innermost_load(-How): how the innermost load in progress was started.
innermost_load(How) :-
    loader_data:loadcode_stack(_, _, _, _, H),
    !,
    How = H.
