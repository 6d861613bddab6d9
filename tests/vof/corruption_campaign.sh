#!/usr/bin/env bash
# Damaged VOF files and saved states through every reader: a tool, not a
# test (it runs for many minutes; CI does not run it).
#
#   tests/vof/corruption_campaign.sh [files] [build dir] [jobs]
#
# CAMPAIGN_SEED picks another set of damages (default 52); KEEP_OUTPUTS=1
# keeps the outputs of every file, not only of those that failed.
#
# Valid files come from the build (VOF files the compilers wrote) and from
# vrwin itself (save_modules, save_predicates and save_program over a small
# program with static, dynamic, boxed, float and string keys). Each damaged
# file is one of them with bytes flipped, cut short, or a word overwritten
# with a telling value (0, -1, 0x7FFFFFFF, 0xFF000001, ...), in the header
# or anywhere. Every damaged file then goes through
#   - vrwin: loaded (a saved state restored), then each procedure it
#     defined called once;
#   - vrld (merge only), vof2obj and vofdump (listing and module table).
# A run that ends on a signal, a sanitizer report or a fatal machine error
# is a crash; a load or tool that does not end in time is a hang. A loaded
# program whose own procedures do not end (a flipped bit can make a loop)
# is counted apart. The build dir should be the sanitizer build
# (scripts/build.sh --sanitize); leak reports are switched off, since the
# campaign looks for memory faults.
#
# Prints the counts and keeps every failing file, with its outputs, in the
# work folder it names; exits 1 when anything crashed or hung.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-3000}
build=$(cd "${2:-$root/build-sanitize}" && pwd) || exit 2
jobs=${3:-6}
bin="$build/bin"
for p in vrwin vrld vof2obj vofdump; do
  [ -x "$bin/$p" ] || { echo "no $bin/$p: build it first" >&2; exit 2; }
done
work=$(mktemp -d /tmp/vof-campaign.XXXXXX)
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:exitcode=99
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=99
mkdir -p "$work/base" "$work/cases" "$work/kept"

# ---- valid files ----------------------------------------------------------------------
cat >"$work/program.pl" <<'EOF'
:- dynamic counter/1, fact/2.
counter(0).
fact(a, 1).
fact(b, 2.5).
fact(c, "text").
fact(d, f(x)).
fact(1073741824, big).
area(square(S), A) :- A is S * S.
area(rect(W, H), A) :- A is W * H.
area(named(door), 10).
size(tile, 0.25).
size(big, 123456789012).
size(f(X, Y), g(Y, X)).
rule(X, Y) :- fact(X, Y), atom(X), !.
rule(_, none).
app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).
count_down(0) :- !.
count_down(N) :- N > 0, M is N - 1, count_down(M).
EOF
cat >"$work/module.pl" <<'EOF'
:- module(shapes, [corners/2, scale/3]).
corners(square, 4).
corners(triangle, 3).
corners(circle, 0).
scale(K, X, Y) :- Y is K * X.
EOF
cat >"$work/run.pl" <<'EOF'
campaign_run(File) :-
    findall(M, current_module(M), Before),
    load_files(File),
    campaign_call_all(Before).
campaign_call_all(Before) :-
    write(user_error, campaign_loaded), nl(user_error),
    (   current_predicate(_, M:H),
        ( M == user ; \+ campaign_in(M, Before) ),
        \+ predicate_property(M:H, built_in),
        \+ H = campaign_run(_), \+ H = campaign_call_all(_), \+ H = campaign_in(_, _),
        on_exception(_, once(M:H), true),
        fail
    ;   true
    ),
    write(user_error, campaign_ran), nl(user_error).
campaign_in(X, [X|_]) :- !.
campaign_in(X, [_|T]) :- campaign_in(X, T).
EOF
printf "%s\n" "consult('$work/program.pl')." "consult('$work/module.pl')." \
  "save_predicates([counter/1, fact/2, area/2, size/2, rule/2, app/3, count_down/1], '$work/base/preds.vof')." \
  "save_modules(shapes, '$work/base/shapes.vof')." \
  "save_program('$work/base/program.state')." |
  timeout 300 "$bin/vrwin" >"$work/base.log" 2>&1
for f in "$build"/tests/compiler/*.vof "$build"/tests/transcripts/fixtures/*.vof \
         "$root"/tests/vofdump/*.vof "$root"/tests/fuzz/corpus/vof_loader/*.vof; do
  [ -f "$f" ] && cp "$f" "$work/base/$(basename "$(dirname "$f")")_$(basename "$f")"
done
bases=("$work"/base/*)
[ ${#bases[@]} -gt 3 ] || { echo "too few valid files (see $work/base.log)" >&2; exit 2; }

# ---- damaged files ----------------------------------------------------------------------
put_byte() {  # file offset value
  printf "\\x$(printf %02x "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
byte_at() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
rand() { echo $(( (RANDOM << 15 | RANDOM) % $1 )); }
values=(0x00000000 0xFFFFFFFF 0x7FFFFFFF 0xFF000001 0x80000000 0x00010000 0x0000FFFF 0x00000001)
RANDOM=${CAMPAIGN_SEED:-52}
states=("$work"/base/*.state)
for ((i = 0; i < count; i++)); do
  # one file in five is a saved state
  if [ $((i % 5)) = 4 ]; then base=${states[$((i / 5 % ${#states[@]}))]}; else base=${bases[$((i % ${#bases[@]}))]}; fi
  name=$(basename "$base")
  out="$work/cases/$(printf %05d "$i")_${name}"
  cp "$base" "$out"
  size=$(stat -c %s "$out")
  case $((i % 4)) in
    0) off=$(rand "$size"); put_byte "$out" "$off" $(( $(byte_at "$out" "$off") ^ (1 + $(rand 255)) )) ;;
    1) for ((k = 0; k < 2 + $(rand 7); k++)); do
         off=$(rand "$size"); put_byte "$out" "$off" $(( $(byte_at "$out" "$off") ^ (1 << $(rand 8)) ))
       done ;;
    2) truncate -s "$(rand "$size")" "$out" ;;
    3) # a word of the header (behind a saved state's prefix) or of the rest
       first=0; [ "${name##*.}" = state ] && first=256
       if [ $((RANDOM % 2)) = 0 ]; then off=$((first + 4 * $(rand 32))); else off=$((4 * $(rand $((size / 4))))); fi
       v=${values[$(rand ${#values[@]})]}
       [ $(rand 4) = 0 ] && v=$(( (RANDOM << 17) ^ (RANDOM << 2) ^ RANDOM ))
       for ((k = 0; k < 4; k++)); do put_byte "$out" $((off + k)) $(( (v >> (8 * k)) & 255 )); done ;;
  esac
done

# ---- the readers ------------------------------------------------------------------------
cat >"$work/one.sh" <<EOF
#!/usr/bin/env bash
# One damaged file through every reader; prints "file verdict".
f=\$1
d=\$f.out
mkdir -p "\$d"
verdict=ok
crashed() { [ "\$1" -ge 128 ] && [ "\$1" != 124 ] && return 0; [ "\$1" = 99 ] && return 0; grep -qE 'AddressSanitizer|runtime error:|FATAL ERROR|Segmentation' "\$2"; }
run_tool() {  # label seconds command...
  local label=\$1 seconds=\$2; shift 2
  timeout -s KILL "\$seconds" "\$@" >"\$d/\$label.out" 2>"\$d/\$label.err" </dev/null
  local rc=\$?
  if [ \$rc = 137 ]; then verdict="hang:\$label"; return; fi
  if [ \$rc = 126 ] || [ \$rc = 127 ]; then verdict="not-run:\$label"; return; fi
  if crashed \$rc "\$d/\$label.err"; then verdict="crash:\$label"; fi
}
cd "\$d"
run_tool vrld 30 "$bin/vrld" -R -o "\$d/merged.vof" "\$f"
run_tool vof2obj 30 "$bin/vof2obj" "\$f" -o "\$d/out.o"
run_tool vofdump 30 "$bin/vofdump" "\$f"
run_tool vofdump_m 30 "$bin/vofdump" -M "\$f"
if [ "\${f##*.}" = state ]; then
  input="consult('$work/run.pl').
findall(M, current_module(M), Ms), campaign_call_all(Ms)."
  command=("$bin/vrwin" +L "\$f")
else
  input="consult('$work/run.pl').
campaign_run('\$f')."
  command=("$bin/vrwin")
fi
printf '%s\n' "\$input" | timeout -s KILL 60 "\${command[@]}" >"\$d/vrwin.out" 2>"\$d/vrwin.err"
rc=\$?
if [ \$rc = 137 ]; then
  if grep -q campaign_loaded "\$d/vrwin.err"; then [ \$verdict = ok ] && verdict=loops; else verdict=hang:vrwin; fi
elif crashed \$rc "\$d/vrwin.err"; then
  verdict=crash:vrwin
fi
echo "\$f \$verdict"
[ -n "\${KEEP_OUTPUTS:-}" ] || case \$verdict in ok|loops) rm -rf "\$d" ;; esac
EOF
chmod +x "$work/one.sh"
ls "$work"/cases/* | grep -v '\.out$' | xargs -P "$jobs" -n 1 "$work/one.sh" >"$work/results.txt"

tried=$(wc -l <"$work/results.txt")
states=$(grep -c '\.state ' "$work/results.txt")
crashes=$(grep -c ' crash:' "$work/results.txt")
hangs=$(grep -c ' hang:' "$work/results.txt")
loops=$(grep -c ' loops$' "$work/results.txt")
echo "damaged files: $tried ($states saved states), each through vrwin, vrld, vof2obj and vofdump"
echo "crashes: $crashes  hangs: $hangs  loaded programs whose own calls did not end: $loops"
grep -E ' (crash|hang|not-run):' "$work/results.txt" | head -20
echo "work folder: $work"
[ "$crashes" = 0 ] && [ "$hangs" = 0 ] && ! grep -q ' not-run:' "$work/results.txt"
