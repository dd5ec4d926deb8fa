#!/usr/bin/env bash
# `make lint`: every C and C++ file the repository tracks is formatted as .clang-format says,
# and cppcheck finds nothing in the whole tree: the Linux build's sources through its compile
# database, the Windows builds' (windows/, MinGW and MSVC-style) through theirs.
#   scripts/lint.sh [BUILD_DIR]      (default build/, configured by the Makefile)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
fail=0

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if ! clang-format-14 --dry-run -Werror "${files[@]}" 2>"$build/lint-format.txt"; then
  grep -E '^[^ ].*: (warning|error):' "$build/lint-format.txt" | cut -d: -f1 | sort -u |
    sed 's/^/lint: not formatted as .clang-format says: /' >&2
  echo "lint: run clang-format-14 -i on the files above" >&2
  fail=1
fi

# The Windows builds configured (not built) only for their compile databases.
win=$build/lint-windows
mkdir -p "$win"
databases=("$build/compile_commands.json")
for c in mingw-x86_64 msvc-x86_64; do
  cmake -S windows -B "$win/$c" -G Ninja --toolchain "$PWD/windows/toolchains/$c.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$win/$c.log" 2>&1 ||
    { echo "lint: configuring the $c build failed (see $win/$c.log)" >&2; exit 1; }
  databases+=("$win/$c/compile_commands.json")
done

for db in "${databases[@]}"; do
  [ -f "$db" ] || { echo "lint: no compile database $db" >&2; exit 1; }
  # Generated sources (version resources, CMake's own checks) are not ours to lint.
  if ! cppcheck --quiet --error-exitcode=1 --inline-suppr --library=googletest \
      --enable=warning,performance,portability --std=c++17 -j "${JOBS:-$(nproc)}" \
      --suppress='*:*/_deps/*' -i "$build" -i build-win --project="$db" \
      --suppress=missingIncludeSystem --suppress=unmatchedSuppression; then
    echo "lint: cppcheck found the above in $db" >&2
    fail=1
  fi
done
[ $fail = 0 ] && echo "lint: formatting and cppcheck clean"
exit $fail
