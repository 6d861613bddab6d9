% A second load_foreign_files/2 of the same object file links nothing and
% leaves the first handles in place. It replaces the file's
% foreign_file_loaded/6 entry: retract and assert in the image.

case("links the object file", load_foreign_files(['objects dir/a;b c'], ['-lm']), true).
case("a second load links nothing and keeps the handles",
     (opstream_data:foreign_handle(f_add, H1), load_foreign_files(['objects dir/a;b c'], ['-lm']),
      opstream_data:foreign_handle(f_add, H2), H1 == H2, f_add(1, 1, X)),
     yields(X, [2])).
