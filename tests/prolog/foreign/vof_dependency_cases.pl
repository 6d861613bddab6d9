% The foreign dependencies of a VOF file (after link_cases.pl): its shared
% libraries are opened one at a time, its object files linked with its
% libraries, and the file's foreign symbols looked up; the symbols still
% without a handle are left to the VOF loader, which reports them and binds
% them to the lost-function entry. A dependency that cannot be loaded is
% reported with the files not loaded yet, and the load goes on.

silent_record(r(_, _, _, _, _, _, true)).

case("a shared library, an object file and a library option",
     (silent_record(R),
      load_vof_foreign_dependencies([p_negate, v_twice, v_missing],
                                    foreign_dependencies(['objects dir/vof_deps'], [''], ['-lm'], [''],
                                                         ['objects dir/prebuilt.so'], ['']),
                                    R),
      findall(S, (member(S, [p_negate, v_twice, v_missing]), opstream_data:foreign_handle(S, _)), Found)),
     yields(Found, [[p_negate, v_twice]])).
case("the dependencies are recorded",
     modsys_data:foreign_file_loaded(_, 'objects dir/vof_deps', _, _, object, K), yields(K, [dynamic])).
case("a found symbol runs through a stub",
     (compile_foreign(foreign(v_twice, c), v_twice(+integer, [-integer]), user), v_twice(21, X)),
     yields(X, [42])).
case("a shared library that is gone: the rest is not loaded, the load goes on",
     (silent_record(R),
      load_vof_foreign_dependencies([w_sym],
                                    foreign_dependencies(['objects dir/undeclared'], [''], [], [],
                                                         ['objects dir/gone'], ['']),
                                    R),
      \+ opstream_data:foreign_handle(w_sym, _),
      \+ modsys_data:foreign_file_loaded(_, 'objects dir/undeclared', _, _, object, _)),
     true).
