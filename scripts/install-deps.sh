#!/usr/bin/env bash
# Installs every system package the build, the program and the tests need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build make g++ pkg-config clang libclang-rt-14-dev
  # the format check of the C++ sources
  clang-format
  # libraries
  nlohmann-json3-dev libicu-dev libasio-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # sidecar programs
  ffmpeg gifsicle
  # the conversion tests read animated WebP frames with webpmux and dwebp (FFmpeg cannot decode them)
  webp
  # the Windows build of the console probe and its tests
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
  # the window: GTK 3 and WebKitGTK 4.1, and the GStreamer plugins its video preview needs (H.264, VP9)
  libgtk-3-dev libwebkit2gtk-4.1-dev libpng-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  gstreamer1.0-plugins-ugly  # the preview's WMV (ASF) demuxer
  # the window's end-to-end tests: a private X server, WebDriver, window tools
  webkit2gtk-driver xvfb xauth xdotool x11-utils python3
  # the page's icons ("📁", "✅") where the desktop has no colour emoji font
  fonts-noto-color-emoji
  # "Open folder" and the Help menu's pages go to the desktop's own file manager and browser
  xdg-utils
  # the Debian package (cpack -G DEB): dpkg-shlibdeps finds its libraries' packages, CPack runs file on its files
  dpkg-dev file
  # the install tests validate the desktop entry and the AppStream metainfo
  desktop-file-utils appstream
)

# The page build needs Node.js and npm; the machine's own Node is kept when there is one.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
