#!/usr/bin/env bash
# The reference device's scenes on 1, 2, 4, 8 and 15 threads, two builds side by side: every
# configuration runs on both builds in turn, round after round, so that a busy machine slows
# both alike. N threads run pinned to cores 0..N-1 (taskset) with HX_RASTER_THREADS=N, at
# 640 x 480, writing only the last frame (PNG). From vexhost --bench's split of the drawing
# thread's time:
#   fps = frames / (rasterizing + scene and clearing)
# and the ratio to the same build's one-thread fps. The last frames of every scene must be the
# same on both builds and every thread count; the script says so when one is not. The idle
# line runs the quad with a slow output (GIF: the drawing thread waits for the output's
# encoding threads between frames while the raster workers have nothing to do) on N cores
# twice, with N raster threads and with one, and gives the CPU time the first run takes beyond
# the second as a share of N cores' wall time: what the workers burn between draws, plus what
# sharing costs. The output's own threads (as many as the cores allow) run in both, so they
# drop out.
#   bench/raster_threads.sh OLD_BIN_DIR NEW_BIN_DIR      (folders holding vexhost and its .so)
# Environment: FRAMES (default 300), ROUNDS (default 3; the best round counts), THREADS
# (default "1 2 4 8 15"), SCENES (default all five).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
old=${1:?the old bin folder}
new=${2:?the new bin folder}
frames=${FRAMES:-300}
rounds=${ROUNDS:-3}
threads=${THREADS:-"1 2 4 8 15"}
scenes=${SCENES:-"quad cube mipcube tunnel miptunnel"}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

scene_args() {
  case $1 in
    quad) echo "$root/examples/plasma.params --scene quad" ;;
    cube) echo "$root/examples/plasma.params --scene cube" ;;
    tunnel) echo "$root/examples/plasma.params --scene tunnel" ;;
    mipcube) echo "$root/examples/mipmapped.params --scene cube" ;;
    miptunnel) echo "$root/examples/mipmapped.params --scene tunnel" ;;
  esac
}

# fps of one run: bin scene threads old/new
fps() {
  local bin=$1 scene=$2 n=$3 which=$4
  # shellcheck disable=SC2046
  HX_RASTER_THREADS=$n taskset -c 0-$((n - 1)) "$bin/vexhost" $(scene_args "$scene") \
    -s 640x480 -n "$frames" --bench -o "$out/frame.$scene.$n.$which.png" 2>&1 |
    awk -v f="$frames" '/rasterizing \(Draw\)/ {r = $(NF - 2)} /scene and clearing/ {s = $(NF - 2)}
                        END {printf "%.1f\n", f / (r + s)}'
}

# CPU and wall time of the slow-output run on N cores: bin cores raster_threads ->
# "cpu_seconds wall_seconds"
cpu_wall() {
  local bin=$1 n=$2 t=$3
  python3 - "$bin/vexhost" "$n" "$t" "$root/examples/plasma.params" "$out/idle.gif" "$frames" <<'PY'
import os, resource, subprocess, sys, time
vexhost, n, t, params, gif, frames = sys.argv[1:]
env = dict(os.environ, HX_RASTER_THREADS=t)
start = time.monotonic()
subprocess.run(["taskset", "-c", "0-%d" % (int(n) - 1), vexhost, params, "--scene", "quad",
                "-s", "640x480", "-n", frames, "-q", "-o", gif], env=env, check=True)
wall = time.monotonic() - start
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.4f %.4f" % (u.ru_utime + u.ru_stime, wall))
PY
}

declare -A best
for ((r = 0; r < rounds; ++r)); do
  echo "round $((r + 1)) of $rounds" >&2
  for scene in $scenes; do
    for n in $threads; do
      for which in old new; do
        bin=$old
        [ $which = new ] && bin=$new
        f=$(fps "$bin" "$scene" "$n" "$which")
        key=$which.$scene.$n
        if [ -z "${best[$key]:-}" ] || awk -v a="$f" -v b="${best[$key]}" 'BEGIN {exit !(a > b)}'; then
          best[$key]=$f
        fi
      done
    done
  done
  for n in $threads; do
    for which in old new; do
      bin=$old
      [ $which = new ] && bin=$new
      read -r cpu wall < <(cpu_wall "$bin" "$n" "$n")
      echo "$cpu $wall" >>"$out/idle.$which.$n"
      read -r cpu wall < <(cpu_wall "$bin" "$n" 1)
      echo "$cpu $wall" >>"$out/base.$which.$n"
    done
  done
done

printf '\n%-10s %3s | %9s %6s | %9s %6s | %8s\n' scene N "old fps" ratio "new fps" ratio new/old
for scene in $scenes; do
  for n in $threads; do
    o=${best[old.$scene.$n]} w=${best[new.$scene.$n]}
    o1=${best[old.$scene.1]:-$o} w1=${best[new.$scene.1]:-$w}
    awk -v s="$scene" -v n="$n" -v o="$o" -v w="$w" -v o1="$o1" -v w1="$w1" \
      'BEGIN {printf "%-10s %3d | %9.1f %6.2f | %9.1f %6.2f | %8.2f\n", s, n, o, o / o1, w, w / w1, w / o}'
  done
done
# Idle: the median round's CPU seconds and wall seconds per build and thread count, and the
# CPU seconds of the same cores with one raster thread.
printf '\nCPU of N raster threads beyond one, both on N cores, slow output (quad to GIF), share of N cores:\n'
printf '%3s | %8s %8s %7s | %8s %8s %7s\n' N "old cpu" wall share "new cpu" wall share
for n in $threads; do
  line=$(printf '%3d |' "$n")
  for which in old new; do
    read -r c1 _ < <(sort -n "$out/base.$which.$n" | awk -v m=$(( (rounds + 1) / 2 )) 'NR == m')
    read -r c w < <(sort -n "$out/idle.$which.$n" | awk -v m=$(( (rounds + 1) / 2 )) 'NR == m')
    line+=$(awk -v c="$c" -v w="$w" -v c1="$c1" -v n="$n" \
      'BEGIN {printf " %8.2f %8.2f %6.1f%% |", c, w, 100 * (c - c1) / (n * w)}')
  done
  echo "${line%|}"
done
for scene in $scenes; do
  sums=$(md5sum "$out"/frame."$scene".*.png | awk '{print $1}' | sort -u | wc -l)
  [ "$sums" = 1 ] || echo "$scene: the last frames differ between builds or thread counts" >&2
done
