# Environment for running the Qt WebEngine program headless or as root. Sourced by run/test.
if [ "$(id -u)" = 0 ]; then
  # Chromium's sandbox cannot run as root; only the scripts set this, never the program.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --disable-gpu"
fi
