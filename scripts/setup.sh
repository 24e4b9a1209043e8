#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine. Safe to run again: it only installs
# what is missing, and runs `apt-get update` only when something is.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libmariadbd19 libmariadb-dev mariadb-server
  liblzo2-dev libjpeg62-turbo-dev
  qt6-base-dev libqt6opengl6-dev libxcb1-dev
  libopenal-dev
  xvfb xauth fonts-dejavu-core fonts-liberation2 libgl1-mesa-dri libglx-mesa0
  xdotool xclip x11-utils openbox qpdf locales ccache
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, for the test that numbers in files do not follow the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen
fi
