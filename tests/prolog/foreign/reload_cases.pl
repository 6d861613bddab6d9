% A second load_foreign_files/2 of the same object file (after
% link_cases.pl) links nothing and leaves the first handles in place.

case("a second load links nothing and keeps the handles",
     (opstream_data:foreign_handle(f_add, H1), load_foreign_files(['objects dir/a;b c'], ['-lm']),
      opstream_data:foreign_handle(f_add, H2), H1 == H2, f_add(1, 1, X)),
     yields(X, [2])).
case("a second load runs no link: a linker option that would fail is not used",
     load_foreign_files(['objects dir/a;b c'], ['-lno_such_library_of_vr']), true).
