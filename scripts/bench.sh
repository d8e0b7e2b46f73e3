#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them (not part of CI). The
# Qt ones run twice: on the offscreen platform and under an X server.
# --readme: the results are also kept as JSON and the README's performance
# table is written from them (scripts/perf_table.py).
# --base REV: the same benchmarks of the revision REV (built from its own
# copy of the sources under build/bench-base) run too, each program right
# before this tree's, and the table shows both ("before" and "after").
# --base-flow DIR: where REV has no benchmark of the real program
# (qt_flow_bench), the one of build folder DIR stands in for it: this tree's
# benchmark carried onto REV on a branch of its own whose commits change
# bench/ alone (checked). Its processes run in turn with this tree's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readme=0
base=""
base_flow=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --readme) readme=1 ;;
    --base) base="$2"; shift ;;
    --base=*) base="${1#--base=}" ;;
    --base-flow) base_flow="$2"; shift ;;
    --base-flow=*) base_flow="${1#--base-flow=}" ;;
    *) args+=("$1") ;;
  esac
  shift
done
set -- ${args[@]+"${args[@]}"}
if [ -n "$base_flow" ] && [ -z "$base" ]; then
  echo "--base-flow goes with --base" >&2
  exit 2
fi
results="$root/build/bench/results"
if [ "$readme" = 1 ]; then
  rm -rf "$results"
  mkdir -p "$results"
  if [ -n "$base" ]; then mkdir -p "$results/before"; fi
fi
# The JSON copy of a program's results (only with --readme) in folder $1.
json() {
  if [ "$readme" = 1 ]; then
    echo "--benchmark_out=$1/$2.json" --benchmark_out_format=json
  fi
}
# The GL views render with Mesa's software rasteriser, so images agree everywhere.
export LIBGL_ALWAYS_SOFTWARE=1
# Every benchmark program runs on one core (BRIVANTA_BENCH_CPU, the last one by
# default), so that figures of one run compare; the builds use them all.
pin=()
if command -v taskset >/dev/null; then
  cpu="${BRIVANTA_BENCH_CPU:-$(( $(nproc) - 1 ))}"
  pin=(taskset -c "$cpu")
  # Mesa would start a rasteriser thread per core of the machine, all on
  # the pinned one, and the figures would time their switching: on one core
  # it rasterises in the caller.
  export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
fi
bash "$root/scripts/setup.sh"
configure() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DBRIVANTA_TESTS=OFF -DBRIVANTA_BENCH=ON >/dev/null
  cmake --build "$2" -j "${BRIVANTA_JOBS:-$(nproc)}"
}
build="$root/build/bench"
configure "$root" "$build"
builds=("$build")
outs=("$results")
if [ -n "$base" ]; then
  # The base revision from its own copy of the sources (no worktree of this
  # repository is touched).
  src="$root/build/bench-base/src"
  rm -rf "$src"
  mkdir -p "$src"
  git -C "$root" archive "$base" | tar -x -C "$src"
  # The archive gives its files the commit's time: objects of another
  # revision built later would pass for up to date. A build of another
  # revision goes whole.
  commit="$(git -C "$root" rev-parse "$base^{commit}")"
  if [ "$(cat "$root/build/bench-base/revision" 2>/dev/null)" != "$commit" ]; then
    rm -rf "$root/build/bench-base/build"
    echo "$commit" > "$root/build/bench-base/revision"
  fi
  configure "$src" "$root/build/bench-base/build"
  builds=("$root/build/bench-base/build" "$build")
  outs=("$results/before" "$results")
fi
# The real program's flow of each build.
flows=()
for b in "${builds[@]}"; do flows+=("$b/bench/qt_flow_bench"); done
if [ -n "$base_flow" ]; then
  if [ -x "${flows[0]}" ]; then
    echo "$base has its own qt_flow_bench: --base-flow is not used"
  else
    port="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$base_flow/CMakeCache.txt" 2>/dev/null || true)"
    if [ -z "$port" ] || ! git -C "$port" merge-base --is-ancestor "$commit" HEAD 2>/dev/null ||
       [ -n "$(git -C "$port" diff --name-only "$commit" HEAD -- ':(exclude)bench')" ] ||
       [ -n "$(git -C "$port" status --porcelain)" ]; then
      echo "$base_flow: not a build of $base with changes to bench/ alone, all committed" >&2
      exit 2
    fi
    cmake --build "$base_flow" -j "${BRIVANTA_JOBS:-$(nproc)}" --target qt_flow_bench
    flows[0]="$base_flow/bench/qt_flow_bench"
    # For the table's note on its Before column.
    if [ "$readme" = 1 ]; then git -C "$port" rev-parse --short HEAD > "$results/before/flow_port.txt"; fi
  fi
fi
if [ "$readme" = 1 ]; then
  { date -u +%FT%TZ; cat /proc/loadavg; } > "$results/loadavg.txt"
  if [ ${#pin[@]} -gt 0 ]; then echo "$cpu" > "$results/pinned.txt"; fi
fi
# The real program's flow on the portrait under an X server, at each texture
# size in a process of its own (its peak memory is the process's), three runs
# each, the builds in turn: the table takes the medians.
flow_runs() {
  local photo="$root/build/bench/fixtures/astronaut.png" run size k
  [ -f "$photo" ] || bash "$root/scripts/portrait.sh" "$(dirname "$photo")" || return 0
  for run in 1 2 3; do
    for size in 4096 1024; do
      for k in "${!builds[@]}"; do
        [ -x "${flows[$k]}" ] || continue
        QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" ${pin[@]+"${pin[@]}"} "${flows[$k]}" \
          --texture=$size --portrait="$photo" --marks="$root/bench/data/astronaut_marks.txt" \
          $(json "${outs[$k]}" "qt_flow_bench.$size.run$run") "$@" || true
      done
    done
  done
}
# One benchmark program of build $1, its results into $2.
run_program() {
  local b="$1/bench/$3" out="$2" n="$3"
  shift 3
  [ -x "$b" ] || return 0
  case "$n" in
    qt_*)
      # The program's own run prints its stages as text: kept for the table.
      local text=/dev/null
      if [ "$readme" = 1 ]; then text="$out/$n.offscreen.txt"; fi
      QT_QPA_PLATFORM=offscreen ${pin[@]+"${pin[@]}"} "$b" $(json "$out" "$n.offscreen") "$@" | tee "$text"
      if [ "$readme" = 1 ]; then text="$out/$n.xcb.txt"; fi
      QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" ${pin[@]+"${pin[@]}"} "$b" $(json "$out" "$n.xcb") "$@" | tee "$text"
      ;;
    flow_bench)
      # The peak memory of the whole flow at 4096 is that of a process of
      # its own, with and without the age slider moved. The marks to the
      # textured head as the program runs it and in the fitting code alone:
      # five repetitions of each, interleaved at random, for the medians.
      local ratio='CameraStep|ModelAt1024|FittingAlone'
      ${pin[@]+"${pin[@]}"} "$b" $(json "$out" "$n") --benchmark_filter="-(FullFlowAt4096|$ratio)" "$@"
      ${pin[@]+"${pin[@]}"} "$b" $(json "$out" "$n.ratio") --benchmark_filter="^($ratio)" \
        --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true "$@"
      ${pin[@]+"${pin[@]}"} "$b" $(json "$out" "$n.peak") --benchmark_filter='FullFlowAt4096/' "$@"
      ${pin[@]+"${pin[@]}"} "$b" $(json "$out" "$n.age") --benchmark_filter=FullFlowAt4096WithAge "$@"
      ;;
    *) ${pin[@]+"${pin[@]}"} "$b" $(json "$out" "$n") "$@" ;;
  esac
}
for p in "$build"/bench/*_bench; do
  [ -x "$p" ] || continue
  n="$(basename "$p")"
  # The pipeline run takes a photo and its marks, not benchmark flags.
  [ "$n" = fitting_pipeline_bench ] && continue
  if [ "$n" = qt_flow_bench ]; then
    flow_runs "$@"
    continue
  fi
  for k in "${!builds[@]}"; do run_program "${builds[$k]}" "${outs[$k]}" "$n" "$@"; done
done

# The program's first Next is timed once a process and scatters from run to
# run: more runs under the X server, the builds in turn, for the median.
if [ "$readme" = 1 ] && [ -x "$build/bench/qt_program_bench" ]; then
  for run in 2 3 4 5; do
    for k in "${!builds[@]}"; do
      QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" ${pin[@]+"${pin[@]}"} \
        "${builds[$k]}/bench/qt_program_bench" > "${outs[$k]}/qt_program_bench.xcb.run$run.txt" || true
    done
  done
fi

# The pipeline on a position-coded photo, then on the portrait fixture: a
# public-domain portrait that Debian ships in scikit-image's data (only the
# package file is fetched and unpacked, nothing is installed).
for k in "${!builds[@]}"; do
  if [ "$readme" = 1 ]; then
    ${pin[@]+"${pin[@]}"} "${builds[$k]}/bench/fitting_pipeline_bench" | tee "${outs[$k]}/fitting_pipeline_bench.txt"
  else
    ${pin[@]+"${pin[@]}"} "${builds[$k]}/bench/fitting_pipeline_bench"
  fi
done
fixtures="$build/fixtures"
photo="$fixtures/astronaut.png"
if [ ! -f "$photo" ]; then
  mkdir -p "$fixtures"
  if (cd "$fixtures" && apt-get download python3-skimage >/dev/null 2>&1 &&
      dpkg-deb -x python3-skimage_*.deb unpacked &&
      cp unpacked/usr/lib/python3/dist-packages/skimage/data/astronaut.png .); then
    :
  else
    echo "the portrait fixture could not be fetched: its pipeline run is skipped"
  fi
  rm -rf "$fixtures"/unpacked "$fixtures"/python3-skimage_*.deb
fi
if [ -f "$photo" ]; then
  for k in "${!builds[@]}"; do
    ${pin[@]+"${pin[@]}"} "${builds[$k]}/bench/fitting_pipeline_bench" "$photo" "$root/bench/data/astronaut_marks.txt"
  done
fi

if [ "$readme" = 1 ]; then
  cat /proc/loadavg >> "$results/loadavg.txt"
  before=()
  if [ -n "$base" ]; then
    before=(--before "$results/before" --base-name "$(git -C "$root" rev-parse --short "$commit")")
  fi
  python3 "$root/scripts/perf_table.py" --results "$results" ${before[@]+"${before[@]}"} --readme "$root/README.md"
  echo "README.md: the performance table was written from $results"
fi
