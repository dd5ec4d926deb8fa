#!/usr/bin/env bash
# The same scene timed on both devices, back to back: the 640 x 480 bilinear, blended quad
# (examples/plasma.params on --scene quad) drawn by our reference device (vexhost, default
# threads and HX_RASTER_THREADS=1) and by Wine's Direct3D 8 on llvmpipe (vexhost.exe,
# LP_NUM_THREADS=1 and llvmpipe's default of one thread per processor). Every run draws the
# same frames at the same host times, so the effect makes the same image updates; the table
# checks that. Only the last frame is written (one PNG), and the figures come from
# vexhost --bench's split of the drawing thread's time:
#   draw fps = frames / (rasterizing + scene and clearing)
# which leaves out the image updates (the effect's own work, the same on both) and the output.
# On Wine a frame's drawing includes uploading the background into the back buffer and reading
# the picture back, where OpenGL also finishes the frame; the two cannot be told apart there.
#   bench/devices.sh [LINUX_BUILD_DIR]        (default build/)
# Environment: FRAMES (default 3000), VEX_WIN_RUN (the folder holding vexhost.exe, effPlasma.dll
# and the host DLLs; default build-win/run/x86_64-vexhost, which windows/test.sh fills),
# WINEPREFIX (default build-win/wineprefix). Without a DISPLAY it runs Wine under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
frames=${FRAMES:-3000}
winrun=${VEX_WIN_RUN:-$root/build-win/run/x86_64-vexhost}
export WINEPREFIX=${WINEPREFIX:-$root/build-win/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

fail() {
  echo "bench/devices.sh: $*" >&2
  exit 1
}
[ -x "$build/bin/vexhost" ] || fail "$build/bin/vexhost is missing; build the Linux tree first"
[ -f "$winrun/vexhost.exe" ] || fail "$winrun/vexhost.exe is missing; run windows/test.sh or set VEX_WIN_RUN"
command -v wine >/dev/null || fail "wine is not installed"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

params=$root/examples/plasma.params
options=(--scene quad -s 640x480 -n "$frames" --bench)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
winpath() { printf 'Z:%s' "$(realpath "$1" | tr / '\\')"; }

wineboot --init >/dev/null 2>&1 || fail "wineboot could not set up $WINEPREFIX"

# One run: a label, then the command; its report goes to $out/LABEL.txt.
run() {
  local label=$1
  shift
  echo "== $label" >&2
  "$@" >"$out/$label.txt" 2>&1 || {
    cat "$out/$label.txt" >&2
    fail "$label failed"
  }
}
run ours-default env -u HX_RASTER_THREADS "$build/bin/vexhost" "$params" "${options[@]}" -o "$out/ours-default.png"
run ours-1 env HX_RASTER_THREADS=1 "$build/bin/vexhost" "$params" "${options[@]}" -o "$out/ours-1.png"
wparams=$(winpath "$params")
wout=$(winpath "$out")
run wine-1 bash -c 'cd "$1" && shift && LP_NUM_THREADS=1 wine vexhost.exe "$@"' _ "$winrun" \
  "$wparams" "${options[@]}" -o "$wout\\wine-1.png"
run wine-all bash -c 'cd "$1" && shift && env -u LP_NUM_THREADS wine vexhost.exe "$@"' _ "$winrun" \
  "$wparams" "${options[@]}" -o "$wout\\wine-all.png"
wineserver -w

ours_threads=$(nproc)
python3 - "$out" "$ours_threads" <<'PY'
import re, sys, pathlib
out, cpus = pathlib.Path(sys.argv[1]), sys.argv[2]
rows = [("ours-default", "reference device", f"default ({cpus} processors)"),
        ("ours-1", "reference device", "HX_RASTER_THREADS=1"),
        ("wine-1", "Wine d3d8 / llvmpipe", "LP_NUM_THREADS=1"),
        ("wine-all", "Wine d3d8 / llvmpipe", f"default ({cpus} processors)")]
def parse(label):
    text = (out / f"{label}.txt").read_text()
    m = re.search(r"(\d+) frames .*?, (\d+) image updates.*?, ([\d.]+) s, ([\d.]+) fps", text)
    if not m:
        sys.exit(f"bench/devices.sh: no summary line in the {label} run:\n{text}")
    part = lambda name: float(re.search(re.escape(name) + r"\s+([\d.]+) s", text).group(1))
    frames, updates, seconds = int(m.group(1)), int(m.group(2)), float(m.group(3))
    raster, scene = part("rasterizing (Draw)"), part("scene and clearing")
    return frames, updates, seconds, raster + scene, scene, raster
data = {label: parse(label) for label, _, _ in rows}
updates = {d[1] for d in data.values()}
base = data["ours-default"][0] / data["ours-default"][3]
print(f"\n640 x 480 bilinear blended quad (plasma.params, --scene quad), {data['ours-default'][0]} frames each")
print(f"{'device':22} {'threads':28} {'updates':>7} {'clear ms':>8} {'Draw ms':>8} {'draw fps':>9} {'vs ours':>8} {'run fps':>8}")
for label, device, threads in rows:
    frames, upd, seconds, draw, scene, raster = data[label]
    fps = frames / draw
    print(f"{device:22} {threads:28} {upd:7d} {1000 * scene / frames:8.3f} {1000 * raster / frames:8.3f}"
          f" {fps:9.1f} {fps / base:8.3f} {frames / seconds:8.1f}")
print("clear ms, Draw ms: per frame, vexhost --bench's 'scene and clearing' (on Wine: the background"
      " uploaded into the back buffer) and 'rasterizing (Draw)' (on Wine: drawing, EndScene and"
      " the readback of the frame, where OpenGL finishes it).")
print("draw fps: frames / (clear + Draw), without the image updates (the effect's own work) and"
      " the output. run fps: the whole run, as vexhost's summary line gives it.")
if len(updates) != 1:
    sys.exit(f"bench/devices.sh: the runs made different numbers of image updates: {sorted(updates)}")
PY
