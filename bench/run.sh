#!/usr/bin/env bash
# Measures plenwick against the floor program on generated ENEX files, prints a table and
# checks the five speed and memory targets. The inputs are generated once into bench/data/
# and kept; changing their options regenerates them.
#
# Environment: BUILD (build folder, default build), BENCH_RUNS (runs per measurement,
# default 3, the median counts; BENCH_RUNS_BIG for (e), default 1), BENCH_INPUTS (names to run, default all), BENCH_PROGRAMS
# (default "floor plenwick"; add floor-reader to time the streaming-reader floor too),
# BENCH_MEM_CAP_MB (address-space cap per run so that a run cannot take the machine's
# memory, default 8192), BENCH_TIMEOUT (seconds per run, default 1800).
# Exits with 1 when a target fails.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

build=${BUILD:-build}
data=bench/data
runs=${BENCH_RUNS:-3}
# (e) is there for its memory; one run of it takes as long as all the others together.
runs_big=${BENCH_RUNS_BIG:-1}
programs=${BENCH_PROGRAMS:-floor plenwick}
mem_cap_mb=${BENCH_MEM_CAP_MB:-8192}
run_timeout=${BENCH_TIMEOUT:-1800}
out=$data/out.$$ # per run, so that two runs cannot clean each other's pages

die() {
  echo "bench: $*" >&2
  exit 2
}

for tool in gen_enex floor $([[ " $programs " == *" plenwick "* ]] && echo plenwick); do
  [ -x "$build/$tool" ] || die "$build/$tool is missing; build first (make build)"
done
if [ ! -x /usr/bin/time ]; then
  echo "Installing the time package (for peak memory)"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq time >/dev/null ||
    die "cannot install /usr/bin/time"
fi
mkdir -p "$data"

# --- Inputs -------------------------------------------------------------------------------
# (a) is padded to about 1 GB with note text: 600 notes of two 500 KiB attachments hold only
# 0.83 GB of base64. (e) is (a) with ten times the notes when the disk has room for it and
# its pages, else three times.
a_args="--attachments=2 --attachment-size=500K --text-size=270K --todos=3 --crypts=1"
declare -A args label
args[a]="--notes=600 $a_args"
label[a]="(a) 600 notes, 2 x 500 KiB attachments"
args[b]="--notes=20000 --attachments=0 --text-size=3K --todos=2 --crypts=0"
label[b]="(b) 20,000 text notes"
args[c]="--notes=1 --attachments=60 --attachment-size=1M --types=image/png,image/jpeg --text-size=16K"
label[c]="(c) 1 note, 60 x 1 MiB images"
args[d]="--notes=2000 --attachments=0 --text-size=1K --todos=1 --crypts=0 --same-title=Weekly-meeting"
label[d]="(d) 2,000 notes, one title"
args[d2]="--notes=2000 --attachments=0 --text-size=1K --todos=1 --crypts=0"
label[d2]="(d') 2,000 notes, distinct titles"
if [ -f "$data/e.args" ]; then
  e_times=$(sed -n 's/^times=//p' "$data/e.args")
else
  free_gb=$(($(df --output=avail -k "$data" | tail -1) / 1024 / 1024))
  e_times=3
  [ "$free_gb" -ge 25 ] && e_times=10
fi
args[e]="--notes=$((600 * e_times)) $a_args"
label[e]="(e) (a) x $e_times"
all_inputs="a b c d d2 e"
inputs=${BENCH_INPUTS:-$all_inputs}

# Generates one input unless it exists with the same options.
generate() {
  local name=$1 want="${args[$1]}"$'\n'"times=$e_times"
  if [ -f "$data/$name.enex" ] && [ "$(cat "$data/$name.args" 2>/dev/null)" == "$want" ]; then
    return
  fi
  echo "Generating $name: ${args[$name]}"
  rm -f "$data/$name.args"
  # shellcheck disable=SC2086
  "$build/gen_enex" ${args[$name]} -o "$data/$name.enex" 2>"$data/$name.meta" ||
    die "generating $name failed: $(cat "$data/$name.meta")"
  echo "$want" >"$data/$name.args"
}

meta() { # meta NAME KEY: a value of the generator's summary line
  tr ' ' '\n' <"$data/$1.meta" | sed -n "s/^$2=//p"
}

# --- Measuring ----------------------------------------------------------------------------
declare -A secs peak pages status

set_command() { # set_command PROGRAM INPUT: the command line in the array cmd
  local input=$data/$2.enex
  case $1 in
    floor) cmd=("$build/floor" "$input" "$out") ;;
    floor-reader) cmd=("$build/floor" --reader "$input" "$out") ;;
    # The free-name search only runs without /w, so the title inputs go without it.
    plenwick) case $2 in
        d | d2) cmd=("$build/plenwick" "/d=$out" "$input") ;;
        *) cmd=("$build/plenwick" /w "/d=$out" "$input") ;;
      esac ;;
    *) die "unknown program $1" ;;
  esac
}

declare -A times
# run_once PROGRAM INPUT: one timed run into a clean output folder; adds to the results.
run_once() {
  local program=$1 name=$2 start end kb rc
  local log=$data/$name.$program.log timing=$data/$name.$program.time
  rm -rf "$out" && mkdir -p "$out"
  set_command "$program" "$name"
  start=$(date +%s%N)
  (ulimit -v $((mem_cap_mb * 1024)) &&
    exec timeout "$run_timeout" /usr/bin/time -v -o "$timing" "${cmd[@]}") >"$log" 2>&1
  rc=$?
  end=$(date +%s%N)
  times[$program,$name]="${times[$program,$name]:-} $(((end - start) / 1000))"
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$timing" 2>/dev/null)
  kb=$((${kb:-0} / 1024))
  [ "$kb" -le "${peak[$program,$name]:-0}" ] || peak[$program,$name]=$kb
  pages[$program,$name]=$(find "$out" -maxdepth 1 -type f | wc -l)
  [ "${status[$program,$name]:-0}" -ne 0 ] || status[$program,$name]=$rc
  rm -rf "$out"
  if [ "$rc" -ne 0 ]; then
    echo "  $program on $name failed (exit $rc); the end of its output:" >&2
    tail -n 3 "$log" | cut -c1-200 | sed 's/^/    /' >&2
  fi
}

calc() { awk "BEGIN {print ($*)}"; }

for name in $inputs; do generate "$name"; done
for name in $inputs; do
  n=$runs
  [ "$name" != e ] || n=$runs_big
  # (d) and (d') take a fraction of a second, where one stray write-back moves the median.
  if [ "$name" = d ] || [ "$name" = d2 ]; then n=$((runs > 9 ? runs : 9)); fi
  echo "Running $programs on $name, $n times" >&2
  # The programs take turns, so that a change in the machine's load hits all of them.
  for ((r = 1; r <= n; r++)); do
    for program in $programs; do
      [ "${status[$program,$name]:-0}" -ne 0 ] || run_once "$program" "$name"
    done
  done
  for program in $programs; do
    # shellcheck disable=SC2086
    secs[$program,$name]=$(printf '%s\n' ${times[$program,$name]} | sort -n |
      awk '{v[NR] = $1} END {printf "%.3f", v[int((NR + 1) / 2)] / 1e6}')
  done
done

# --- Table --------------------------------------------------------------------------------
echo
echo "plenwick benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m)," \
  "median of $runs runs ((e): $runs_big), load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-40s %-13s %8s %8s %8s %8s %8s %7s\n' input program MB seconds MB/s "x floor" \
  "peak MB" pages
for name in $inputs; do
  mb=$(calc "$(stat -c %s "$data/$name.enex") / 1e6")
  for program in $programs; do
    s=${secs[$program,$name]}
    rate=$(calc "$mb / ($s > 0 ? $s : 1e-9)")
    floor_rate=$(calc "$mb / (${secs[floor,$name]:-0} > 0 ? ${secs[floor,$name]:-0} : 1e-9)")
    note=""
    [ "${status[$program,$name]}" -eq 0 ] || note=" exit ${status[$program,$name]}"
    [ "$program" != plenwick ] || [ "${pages[$program,$name]}" -eq "$(meta "$name" notes)" ] ||
      note="$note (notes: $(meta "$name" notes))"
    printf '%-40s %-13s %8.1f %8.2f %8.1f %8.2f %8d %7d%s\n' "${label[$name]}" "$program" "$mb" \
      "$s" "$rate" "$(calc "$rate / $floor_rate")" "${peak[$program,$name]}" \
      "${pages[$program,$name]}" "$note"
  done
done

# --- Targets ------------------------------------------------------------------------------
echo
failed=0
verdict() { # verdict OK TEXT
  local word=PASS
  if [ "$1" != 1 ]; then
    word=FAIL
    failed=1
  fi
  echo "$word  $2"
}
ran() { # ran INPUT...: plenwick converted each input completely
  local name
  for name; do
    [[ " $inputs " == *" $name "* ]] || return 1
    [ "${status[plenwick,$name]:-1}" -eq 0 ] || return 1
    [ "${pages[plenwick,$name]}" -eq "$(meta "$name" notes)" ] || return 1
  done
}
per_MB() { calc "${secs[plenwick,$1]} / ($(stat -c %s "$data/$1.enex") / 1e6)"; }
per_note() { calc "${secs[plenwick,$1]} / $(meta "$1" notes)"; }

if ran a && [[ " $programs " == *" floor "* ]]; then
  ratio=$(calc "${secs[floor,a]} / ${secs[plenwick,a]}")
  verdict "$(calc "$ratio >= 0.70")" \
    "1. (a) at $(calc "int($ratio * 100 + 0.5)")% of the floor's MB/s (at least 70%)"
else
  verdict 0 "1. (a) was not converted completely"
fi

worst="" ok=1
for name in $inputs; do
  ran "$name" || {
    ok=0
    worst="$worst $name: not converted;"
    continue
  }
  bound=$((64 + 4 * $(meta "$name" largest_note) / 1048576))
  if [ "${peak[plenwick,$name]}" -gt "$bound" ]; then
    ok=0
    worst="$worst $name: ${peak[plenwick,$name]} MB > $bound MB;"
  fi
done
if ran a e; then
  flat=$(calc "${peak[plenwick,e]} <= 1.25 * ${peak[plenwick,a]} + 8")
  [ "$flat" = 1 ] || ok=0
  worst="$worst (a) ${peak[plenwick,a]} MB vs (e) ${peak[plenwick,e]} MB;"
else
  ok=0
  worst="$worst (a) or (e) not converted;"
fi
verdict "$ok" "2. peak memory within 64 MB + 4 x largest note, (e) within 1.25 x (a):${worst%;}"

# compare NUMBER INPUT BASE UNIT NOISE: plenwick's cost per UNIT on INPUT against BASE.
compare() {
  local ratio cost
  if ! ran "$2" "$3"; then
    verdict 0 "$1. ${label[$2]%% *} or ${label[$3]%% *} was not converted completely"
    return
  fi
  cost=per_$4
  ratio=$(calc "$($cost "$2") / $($cost "$3")")
  verdict "$(calc "$ratio <= $5")" "$1. ${label[$2]%% *} costs $(printf '%.2f' "$ratio") x\
 ${label[$3]%% *} per $4 (at most 1, with $(calc "int(($5 - 1) * 100 + 0.5)")% for noise)"
}
compare 3 c a MB 1.10
compare 4 d d2 note 1.25

if ran b; then
  rate=$(calc "int($(meta b notes) / ${secs[plenwick,b]})")
  verdict "$(calc "$rate >= 5000")" "5. (b) at $rate notes/s (at least 5000)"
else
  verdict 0 "5. (b) was not converted completely"
fi
exit $failed
