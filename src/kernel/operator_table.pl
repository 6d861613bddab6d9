% operator_table.pl: the operator table of the system, global to all
% modules, and the static copy of its initial state.
%
% prefixop(Name, Priority, ArgPriority), infixop(Name, LeftPriority,
% Priority, RightPriority) and postfixop(Name, LeftPriority, Priority) are
% dynamic: op/3 changes them and the reader and writer consult them. They
% start empty in the image; start-up copies into them the initial table,
% initial_prefixop/4 and initial_infixop/5 below, in stored order
% (initial_dynamic_facts.pl). The initial rows are never changed, so that
% saving can tell which operators changed since start-up; let and := exist
% only in the development system.
%
% Relies on development/0 (module system).

:- module(opstream_data, []).

:- dynamic prefixop/3, infixop/4, postfixop/3.

% The static copy of the initial table.
initial_prefixop(prefixop, (':-'), 1200, 1199).
initial_prefixop(prefixop, ('?-'), 1200, 1199).
initial_prefixop(prefixop, (mode), 1150, 1149).
initial_prefixop(prefixop, (public), 1150, 1149).
initial_prefixop(prefixop, (dynamic), 1150, 1149).
initial_prefixop(prefixop, (multifile), 1150, 1149).
initial_prefixop(prefixop, (meta_predicate), 1150, 1149).
initial_prefixop(prefixop, (initialization), 1150, 1149).
initial_prefixop(prefixop, (volatile), 1150, 1149).
initial_prefixop(prefixop, (discontiguous), 1150, 1149).
initial_prefixop(prefixop, (locked), 1150, 1149).
initial_prefixop(prefixop, (let), 1001, 1000) :-
    system:development.
initial_prefixop(prefixop, spy, 900, 900).
initial_prefixop(prefixop, nospy, 900, 900).
initial_prefixop(prefixop, check_advice, 900, 900).
initial_prefixop(prefixop, nocheck_advice, 900, 900).
initial_prefixop(prefixop, '\\+', 900, 900).
initial_prefixop(prefixop, '+', 500, 499).
initial_prefixop(prefixop, '-', 500, 499).

initial_infixop(infixop, (':-'), 1199, 1200, 1199).
initial_infixop(infixop, '-->', 1199, 1200, 1199).
initial_infixop(infixop, ';', 1099, 1100, 1100).
initial_infixop(infixop, '->', 1049, 1050, 1050).
initial_infixop(infixop, ',', 999, 1000, 1000).
initial_infixop(infixop, ':=', 700, 700, 699) :-
    system:development.
initial_infixop(infixop, is, 699, 700, 699).
initial_infixop(infixop, '=', 699, 700, 699).
initial_infixop(infixop, '=..', 699, 700, 699).
initial_infixop(infixop, '==', 699, 700, 699).
initial_infixop(infixop, '\\==', 699, 700, 699).
initial_infixop(infixop, '@<', 699, 700, 699).
initial_infixop(infixop, '@>', 699, 700, 699).
initial_infixop(infixop, '@=<', 699, 700, 699).
initial_infixop(infixop, '@>=', 699, 700, 699).
initial_infixop(infixop, '=:=', 699, 700, 699).
initial_infixop(infixop, '=\\=', 699, 700, 699).
initial_infixop(infixop, '<', 699, 700, 699).
initial_infixop(infixop, '>', 699, 700, 699).
initial_infixop(infixop, '=<', 699, 700, 699).
initial_infixop(infixop, '>=', 699, 700, 699).
initial_infixop(infixop, ':', 599, 600, 600).
initial_infixop(infixop, '+', 500, 500, 499).
initial_infixop(infixop, '-', 500, 500, 499).
initial_infixop(infixop, '\\/', 500, 500, 499).
initial_infixop(infixop, '/\\', 500, 500, 499).
initial_infixop(infixop, '/', 400, 400, 399).
initial_infixop(infixop, '//', 400, 400, 399).
initial_infixop(infixop, div, 400, 400, 399).
initial_infixop(infixop, '*', 400, 400, 399).
initial_infixop(infixop, '<<', 400, 400, 399).
initial_infixop(infixop, '>>', 400, 400, 399).
initial_infixop(infixop, mod, 299, 300, 299).
initial_infixop(infixop, '^', 199, 200, 200).
