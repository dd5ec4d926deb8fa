#!/usr/bin/env bash
# A fresh Debian 12 minimal system in a chroot, to try the project as a newcomer would.
#   scripts/fresh-debian.sh DIR                    make DIR (minbase, plus git, make and
#                                                  ca-certificates) if it is not there yet
#   scripts/fresh-debian.sh [--user NAME] DIR COMMAND...
#                                                  run COMMAND with bash -c inside DIR, as root
#                                                  or as NAME (made if missing, home /home/NAME)
#   scripts/fresh-debian.sh --copy-tree DIR PATH   clone this checkout to PATH inside DIR
#                                                  (/root/vexPlasma, say), with the working
#                                                  tree's uncommitted changes laid over it
# Needs root and debootstrap. The mirror is the one this machine's apt takes Debian 12 from.
# /proc, /sys, /dev, /dev/pts and /dev/shm are mounted for the command and unmounted after it.
set -euo pipefail

usage() { sed -n '2,12p' "$0" >&2; exit 2; }

user=""
copy_tree=0
while [ $# -gt 0 ]; do
  case "$1" in
    --user) [ $# -ge 2 ] || usage; user=$2; shift 2 ;;
    --copy-tree) copy_tree=1; shift ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage
dir=$1
shift
[ "$(id -u)" -eq 0 ] || { echo "$0: must run as root (debootstrap, chroot, mount)" >&2; exit 2; }

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ $copy_tree -eq 1 ]; then
  [ $# -eq 1 ] || usage
  dest="$dir/$1"
  [ ! -e "$dest" ] || { echo "$0: $dest exists" >&2; exit 1; }
  git clone -q "$root" "$dest"
  # Modified and new files (not ignored ones) as they are now; deleted files go.
  (cd "$root" && git ls-files -z -m -o --exclude-standard) |
    (cd "$root" && tar --null -T - -cf -) | tar -C "$dest" -xf -
  (cd "$root" && git ls-files -z -d) | (cd "$dest" && xargs -0 -r rm -f --)
  exit 0
fi

if [ ! -x "$dir/bin/sh" ]; then
  command -v debootstrap >/dev/null || { echo "$0: debootstrap not found" >&2; exit 2; }
  # shellcheck disable=SC2016  # $(REPO_URI) is apt's field, not the shell's
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Codename: bookworm' 'Origin: Debian' \
             'Identifier: Packages' 2>/dev/null | head -n 1)
  [ -n "$mirror" ] || { echo "$0: no Debian 12 (bookworm) source in this machine's apt" >&2; exit 2; }
  echo "fresh-debian: debootstrap --variant=minbase bookworm $dir $mirror" >&2
  debootstrap --variant=minbase bookworm "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1 ||
    { tail -n 20 "$dir.debootstrap.log" >&2; exit 1; }
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  chroot "$dir" /usr/bin/env DEBIAN_FRONTEND=noninteractive bash -c \
    'apt-get update -qq && apt-get install -y -qq --no-install-recommends git make ca-certificates >/dev/null && apt-get clean'
fi
[ $# -gt 0 ] || exit 0

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
mount_in() {  # mount_in TARGET MOUNT-ARGS...
  local target="$dir$1"
  shift
  mkdir -p "$target"
  mountpoint -q "$target" && return 0
  mount "$@" "$target"
  mounted+=("$target")
}
mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev
mount_in /dev/pts -t devpts devpts
mount_in /dev/shm -t tmpfs -o mode=1777 tmpfs
cp /etc/resolv.conf "$dir/etc/resolv.conf"

environment=(HOME=/root TERM="${TERM:-dumb}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
             LANG=C.UTF-8)
if [ -z "$user" ]; then
  chroot "$dir" /usr/bin/env -i "${environment[@]}" bash -c "$*"
else
  chroot "$dir" id -u "$user" >/dev/null 2>&1 || chroot "$dir" useradd -m -s /bin/bash "$user"
  environment[0]=HOME=/home/$user
  chroot "$dir" /usr/bin/env -i "${environment[@]}" runuser -u "$user" -- bash -c "cd && $*"
fi
