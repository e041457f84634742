#!/usr/bin/env bash
# Installs everything the build, the product run and the tests need on a fresh
# Debian 12 machine. Idempotent: a second run only checks.
set -euo pipefail

need=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-i686 mingw-w64-tools binutils-mingw-w64-i686
  wine wine32 wine64 libwine-dev
  xvfb xauth imagemagick x11-utils procps curl
  locales fonts-wqy-microhei
  # Wine's own fonts: without Marlett the caption buttons show as "0", "1", "r".
  fonts-wine
  nlohmann-json3-dev libcpp-httplib-dev libsqlite3-dev
  clang libclang-rt-14-dev
  wixl msitools
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

missing=()
for p in "${need[@]}"; do
  # wine32 is an i386 package; dpkg-query names it with its architecture.
  q="$p"; [ "$p" = wine32 ] && q="wine32:i386"
  if ! dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # wine32 pulls in its own i386 runtime; recommends are not needed.
fi

# Wine only takes code page 936 when the zh_CN.UTF-8 locale is generated;
# otherwise it silently falls back to 1252.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  $SUDO sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
echo "setup: ok"
