#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need. Idempotent: asks
# apt-get only for what is missing, and nothing comes from anywhere but Debian's archive.
# `--screenshot` also installs what scripts/screenshot.sh needs (a virtual X server, a window
# manager, a tray host, keyboard input and screen capture); the default call leaves them out.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libgl-dev
  libpugixml-dev libssl-dev libsqlite3-dev sqlite3 libpq-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql postgresql-client
  curl procps locales python3
)
for arg in "$@"; do
  case "$arg" in
    --screenshot)
      packages+=(xvfb openbox trayer xdotool imagemagick x11-utils x11-xserver-utils fonts-dejavu-core) ;;
    *) echo "install-deps: unknown option $arg (known: --screenshot)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
