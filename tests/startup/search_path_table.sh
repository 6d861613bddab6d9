#!/usr/bin/env bash
# vrwin's "+p Alias" listing (the start-up's C++ table, generated from the
# default_search_path/3 facts) and the search paths the development system
# asserts from the same facts name the same definitions in the same order,
# alias by alias. Usage: search_path_table.sh VRWIN
set -uo pipefail
vrwin=$1
asserted=$(printf '%s\n' "file_search_path(A, D), write(A), write(' '), write(D), nl, fail." |
  "$vrwin" 2>/dev/null)
failures=0
for alias in $(cut -d' ' -f1 <<<"$asserted" | awk '!seen[$0]++'); do
  expected=$(awk -v a="$alias" '$1 == a { sub(/^[^ ]* ?/, ""); print }' <<<"$asserted")
  listed=$("$vrwin" +p "$alias" </dev/null 2>/dev/null)
  if [ "$listed" != "$expected" ]; then
    echo "FAILED: $alias"
    diff <(echo "$listed") <(echo "$expected")
    failures=$((failures + 1))
  fi
done
[ -n "$asserted" ] || { echo "FAILED: no search paths asserted"; failures=1; }
exit $failures
