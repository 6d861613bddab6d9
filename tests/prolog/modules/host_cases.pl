% The host requests that run through the shell or name files: unix(system),
% cd/1 (absolute_file_name/3) and paging (open/3). They wait for calls of
% the loader's and the stream table's dynamic procedures in the image.

case("set-up: files whose names hold shell characters",
     run_command_lines([sh, '-c', 'printf "paged\\n" | tee "a;b c" "x;touch vr_unsafe" >/dev/null; rm -f vr_unsafe']),
     true).
case("a directory that does not exist",
     cd(nowhere),
     raises(existence_error(unix(cd(nowhere)), 1, directory, nowhere, 0))).
case("cd to the current directory", unix(cd('.')), true).
case("paging a file named with shell characters",
     unix(page('a;b c')),
     true).
case("paging runs no command named in the file's name",
     ( page_file('x;touch vr_unsafe'), file_exists(vr_unsafe) ),
     fails).
