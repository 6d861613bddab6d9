% Suffixes, file names and file statuses of the loader: pure operations on
% names and on the classifier's content codes.

case("a name without suffix gets .pl", add_suffix(source, 'a.b/c', P), yields(P, ['a.b/c.pl'])).
case("another suffix is left alone", add_suffix(source, 'c.txt', P), yields(P, ['c.txt'])).
case(".vof becomes .pl", add_suffix(source, 'd/x.vof', P), yields(P, ['d/x.pl'])).
case(".pl becomes .vof", add_suffix(vof, 'x.pl', P), yields(P, ['x.vof'])).
case("a .pl name keeps .pl", add_suffix(source, 'x.pl', P), yields(P, ['x.pl'])).
case("object suffix only without a suffix", add_suffix(object, 'x.pl', P), yields(P, ['x.pl'])).
case("object suffix on a bare name", add_suffix(object, lib, P), yields(P, ['lib.o'])).
case("an unknown kind leaves the name", add_suffix(macros, 'm', P), yields(P, [m])).
case("a dot in a directory is no suffix", name_has_suffix('a.b/c'), fails).
case("has_suffix on the end", has_suffix('.vof', 'a/b.vof'), true).
case("has_suffix longer than the name", has_suffix('.vof', 'f'), fails).
case("strip_vof_suffix", strip_vof_suffix(vof, 'a/b.vof', B), yields(B, ['a/b'])).
case("strip_vof_suffix without one", strip_vof_suffix(vof, 'a/b', B), yields(B, ['a/b'])).
case("same base of .pl and .vof", same_base('a/b.pl', 'a/b.vof'), true).
case("different bases", same_base('a/b.pl', 'a/c.vof'), fails).
case("base name", file_base_name('/x/y/z.pl', B), yields(B, ['z.pl'])).
case("base name without a slash", file_base_name('z.pl', B), yields(B, ['z.pl'])).
case("directory part", directory_part('/x/y/z.pl', D), yields(D, ['/x/y'])).
case("directory part in the root", directory_part('/z.pl', D), yields(D, ['/'])).
case("directory part without a slash", directory_part('z.pl', D), yields(D, [''])).
case("join skips empty and dot components", join_path('/a', ['', b, '.', c], P), yields(P, ['/a/b/c'])).
case("join from the dot directory", join_path('.', [b, c], P), yields(P, ['b/c'])).
case("concatenated atoms", concat_atoms([ab, '', cd], A), yields(A, [abcd])).
case("underscores removed", strip_underscores('_a_b__c_', A), yields(A, [abc])).
case("dependency codes", dependency_kind_code(K, C), yields(K-C, [vof-1, object-2, library-3, executable-4])).

% The status of a file by its content code and the kind wanted.
case("text file as source", code_status(0, source, S), yields(S, [ok])).
case("text file as VOF", code_status(0, vof, S), yields(S, [not_vof])).
case("VOF file as source", code_status(1, source, S), yields(S, [not_text])).
case("saved state as either", code_status(2, source_or_vof, S), yields(S, [ok])).
case("binary as either", code_status(5, source_or_vof, S), yields(S, [not_text])).
case("directory", code_status(6, vof, S), yields(S, [is_a_directory])).
case("not a regular file", code_status(4, source, S), yields(S, [not_a_file])).
case("missing file", code_status(-1, source_or_vof, S), yields(S, [error])).
case("another version as VOF", code_status(66051, vof, S), yields(S, [wrong_version(66051)])).
case("another version as source", code_status(66051, source, S), yields(S, [not_text])).
case("the user file is text", content_status(source, user, S), yields(S, [ok])).

% Which of two candidates a load takes.
case("first ok wins", prefer_status(ok, ok, a, b, S, P), yields(S-P, [ok-a])).
case("second ok wins over an error", prefer_status(error, ok, a, b, S, P), yields(S-P, [ok-b])).
case("an error loses to not_text", prefer_status(not_text, error, a, b, S, P), yields(S-P, [not_text-a])).
case("a first error loses", prefer_status(error, not_vof, a, b, S, P), yields(S-P, [not_vof-b])).
case("not_a_file loses", prefer_status(not_a_file, not_text, a, b, S, P), yields(S-P, [not_text-b])).
case("a directory loses", prefer_status(not_text, is_a_directory, a, b, S, P), yields(S-P, [not_text-a])).
case("the same wrong version takes the second", prefer_status(wrong_version(7), wrong_version(7), a, b, S, P), yields(S-P, [wrong_version(7)-b])).
case("otherwise the first", prefer_status(not_text, not_vof, a, b, S, P), yields(S-P, [not_text-a])).

% The errors of a bad status.
case("not a VOF file", raise_status_error(not_vof, f, g), raises(domain_error(g, 0, vof_file, f, 0))).
case("not a text file", raise_status_error(not_text, f, g), raises(domain_error(g, 0, text_file, f, 0))).
case("a directory", raise_status_error(is_a_directory, d, g), raises(domain_error(g, 0, proper_file, d, errno(1016)))).
case("not a regular file", raise_status_error(not_a_file, d, g), raises(domain_error(g, 0, proper_file, d, 0))).
case("another VOF version", raise_status_error(wrong_version(16909060), f, g), raises(domain_error(g, 0, vof_ver(3), '$culprit'(ver(4, f)), 0))).
case("another VOF revision", raise_status_error(wrong_version(16909059), f, g), raises(domain_error(g, 0, vof_rev(1), '$culprit'(rev(2, f)), 0))).
case("a bad search path", raise_status_error(non_existing_file_spec, a(b), g), raises(domain_error(g, 0, file_search_path, a(b), 0))).
case("an unknown status", raise_status_error(odd, f, g), raises(unknown_exception(odd, f))).
