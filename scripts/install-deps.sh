#!/usr/bin/env bash
# Installs the Debian packages the app, the server and the tests need.
# Does nothing when every package is already present, so it is cheap to call before each build.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3 clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-svg-dev libqt6sql6-sqlite qt6-image-formats-plugins
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qtqml-workerscript qml6-module-qttest
  qml6-module-qtqml-models qml6-module-qtqml
  qcoro-qt6-dev libmpv-dev libsodium-dev libssl-dev libxcb1-dev
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswresample-dev
  fonts-material-design-icons-iconfont
  xvfb xauth xdotool trayer openssl desktop-file-utils
  dbus
  mpv
  # The gapless benchmark records the program's output from a PulseAudio null sink.
  pulseaudio pulseaudio-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
