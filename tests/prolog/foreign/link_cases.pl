% load_foreign_files/2 on an object file compiled before the run, in a
% directory with a blank, named with a blank and ";", linked with the
% option -lm; every parameter kind; a missing function;
% load_foreign_executable/1 on a prebuilt shared library. The rows run in
% order and build on each other.

case("links the object file", load_foreign_files(['objects dir/a;b c'], ['-lm']), true).
case("integers", f_add(2, 40, X), yields(X, [42])).
case("floats as doubles", f_root(2.25, X), yields(X, [1.5])).
case("singles", f_twice_single(1.25, X), yields(X, [2.5])).
case("doubles", f_product(1.5, 3.0, X), yields(X, [4.5])).
case("atoms", f_same_atom(hello, X), yields(X, [hello])).
case("addresses", f_next_address(16, X), yields(X, [20])).
case("strings in", f_length('a;b c', X), yields(X, [5])).
case("strings out", (f_answer(1, X), f_answer(0, Y)), yields(X-Y, [yes-no])).
case("output cells", f_outputs(3, ok, A, B, C, D), yields(A-B-C-D, [6-1.5-ok-positive])).
case("a wrong argument type", f_add(1, x, _), raises(type_error(f_add(1, x, _), 2, integer, x))).
case("the file is recorded",
     modsys_data:foreign_file_loaded(_, 'objects dir/a;b c', _, user, object, K),
     yields(K, [dynamic])).
case("a missing function has a handle", foreign_handle(f_missing), true).
case("calling a missing function raises the lost-function error", f_missing(1, X),
     raises(existence_error(f_missing(1, X), 0, 'foreign function', 0, 0))).
case("a prebuilt shared library", (load_foreign_executable('objects dir/prebuilt.so'), p_negate(7, X)),
     yields(X, [-7])).
case("an object file without declarations fails the load",
     load_foreign_files(['objects dir/undeclared'], []), fails).
