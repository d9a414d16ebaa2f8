#!/usr/bin/env bash
# Installs the Debian 12 packages Brivane needs to build, test and run. Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libwebkitgtk-6.0-dev libgtk-4-dev
  libboost-json1.81-dev libboost-url1.81-dev
  libexpat1-dev libre2-dev libfmt-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev
  xvfb xauth dbus-x11 dbus-daemon fonts-dejavu-core locales
  python3-dbusmock libglib2.0-bin xdotool
  shared-mime-info gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # GStreamer: camera stills, and the web process extension's media source for the app's schemes
  libgstreamer1.0-dev
  # pictures: libvips (pixels), exiv2 (metadata)
  libvips-dev libexiv2-dev
  # packages (brivane package, CPack): dpkg-deb comes with dpkg; CPack's library dependencies
  # need dpkg-shlibdeps (dpkg-dev, in build-essential) and file
  file
)
# ---- page library: node runs its build and checks; npm installs the pinned typescript ----
# (Debian's nodejs and npm, unless node and npm are already there from elsewhere)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
# ---- end of page library ----
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
# A comma-decimal locale for the tests that check numbers are read the same under any locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  $sudo locale-gen >/dev/null
fi
# ---- page library: typescript as pinned in pagelib/package-lock.json (npm ci, into pagelib/) ----
pagelib="$(cd "$(dirname "$0")/../pagelib" && pwd)"
want=$(node -p "require('$pagelib/package-lock.json').packages['node_modules/typescript'].version")
have=$(node -p "require('$pagelib/node_modules/typescript/package.json').version" 2>/dev/null || true)
if [ "$want" != "$have" ]; then
  (cd "$pagelib" && npm ci --no-audit --no-fund --loglevel=error)
fi
# ---- end of page library ----
