#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs, when missing.
#   scripts/deps.sh run       building and running the program
#   scripts/deps.sh test      the above, and the tools only tests, benchmarks and the demo use
#   scripts/deps.sh package   the above for building, and what a Debian package is built with
# The test group brings Dovecot, which Debian enables as a system mail service listening on every
# interface with the system's accounts. Our tests and the demo start a private Dovecot of their own,
# so the system service is always left disabled and stopped here.
set -euo pipefail
group="${1:-run}"
run=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgmime-3.0-dev libxlsxwriter-dev qtkeychain-qt6-dev libsecret-1-0
  iputils-ping
)
test=(
  dovecot-imapd openssl libpython3.11-testsuite python3 python3-openpyxl fonts-liberation
  xvfb xauth imagemagick xdotool
  clang libclang-rt-14-dev clang-format
  qt6-base-private-dev # the accessibility test turns Qt's accessibility on, as a screen reader does
  dbus-x11 gnome-keyring
)
package=(dpkg-dev file)
case "$group" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  *) echo "usage: scripts/deps.sh run|test|package" >&2; exit 2 ;;
esac

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# No system mail service: not enabled at boot, not running now.
if dpkg-query -W -f='${Status}' dovecot-core 2>/dev/null | grep -q 'install ok installed'; then
  for unit in dovecot.socket dovecot.service; do
    if [ -d /run/systemd/system ]; then
      $SUDO systemctl disable --now "$unit" >/dev/null 2>&1 || true
    fi
    # Where systemd is not running (containers, CI), the package still leaves its enable links.
    $SUDO deb-systemd-helper disable "$unit" >/dev/null 2>&1 || true
  done
  if [ ! -d /run/systemd/system ] && [ -x /etc/init.d/dovecot ]; then
    $SUDO update-rc.d dovecot disable >/dev/null 2>&1 || true
    [ -f /run/dovecot/master.pid ] && $SUDO invoke-rc.d dovecot stop >/dev/null 2>&1 || true
  fi
  leftover=$(ls /etc/systemd/system/*.wants/dovecot.* 2>/dev/null || true)
  if [ -n "$leftover" ]; then
    echo "deps: the system mail service is still enabled: $leftover" >&2
    exit 1
  fi
fi
