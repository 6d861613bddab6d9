% module_data.pl: the module system's tables, dynamic procedures of the
% data module modsys_data, empty in the linked image. The module system
% (modules.pl, module_definition.pl, module_imports.pl,
% meta_declarations.pl) writes them through assert_module/2 and its
% siblings; the image's own declarations are copied in by
% install_linked_module_facts/0 (linked_module_facts.pl).
%
%   user_module(M)                      M was created by user code
%   module_file(M, File, Context, E)    M was defined by loading File
%   type_in_mod(M)                      the type-in module (at most one)
%   has_module_property(N, A, M, P)     P: exported, stolen or built_in
%   imports_module(Importer, Exporter)  Importer imports all of Exporter
%   imported(N, A, Importer, Exporter)  a single import (0, 0: empty list)
%   shadowed(N, A, M, Exporter)         M's own N/A hides Exporter's
%   module_name_expand(Template, M)     M declared the meta predicate
%   needs_reloading(M)                  M imported user when user changed
%   ignore_name_clashes(M, E, Answer)   a standing answer, yes or no
%   extra_file_index(N)                 the next free file index
%
% module_file/4, needs_reloading/1 and extra_file_index/1 are declared
% with the loader's tables (loader_state.pl), which write them too.
%
% Relies on nothing.

:- module(modsys_data, []).

:- dynamic user_module/1.
:- dynamic type_in_mod/1.
:- dynamic has_module_property/4.
:- dynamic imports_module/2.
:- dynamic imported/4.
:- dynamic shadowed/4.
:- dynamic module_name_expand/2.
:- dynamic ignore_name_clashes/3.
