#!/usr/bin/env bash
# Takes a picture of every scene: scripts/scenes.sh OUT_DIR [SCENE...]
#
# Each scene runs in the built program (VELMORA_APP, default build/bin/velmora)
# on its own virtual X server, with the demo mode whose data it shows and a
# throw-away home. Once the log says "scene ready: NAME", the screen is
# written to OUT_DIR/NAME.png and the program is stopped. "real-import" runs
# the real engine on a short spoken recording with a stand-in whisper-cli
# (needs espeak-ng and python3); without them its scene only logs why.
# JOBS (default 4) scenes run at once; logs go to OUT_DIR/NAME.log.
# A program built with VELMORA_SANITIZE (build-asan/bin/velmora) fails the
# scenes it reports in; the system libraries' own leaks are suppressed.
set -u

here="$(cd "$(dirname "$0")/.." && pwd)"
app="${VELMORA_APP:-$here/build/bin/velmora}"
jobs="${JOBS:-4}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/cmake/lsan.supp}"

if [ $# -lt 1 ]; then
  echo "usage: $0 OUT_DIR [SCENE...]" >&2
  exit 2
fi
out="$1"
shift
mkdir -p "$out"
out="$(cd "$out" && pwd)"

if [ ! -x "$app" ]; then
  echo "no program at $app (build it, or set VELMORA_APP)" >&2
  exit 2
fi
for tool in Xvfb import; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

# Scene and the demo mode it shows ("-" = the real engine).
table="
quit still
about still
shortcuts still
transcribe still
transcribe-empty empty
transcribe-model model
transcribe-missing missing
queue-failed still
drop-veil still
library still
library-empty empty
library-groups still
search still
deleted still
reader still
reader-untimed still
reader-long still
reader-search still
find still
find-next still
palette still
palette-query still
notification still
preferences still
preferences-tools still
preferences-appearance still
real-import -
"

mode_of() {
  echo "$table" | awk -v s="$1" '$1 == s { print $2 }'
}

if [ $# -gt 0 ]; then
  names="$*"
else
  names="$(echo "$table" | awk 'NF { print $1 }')"
fi

# The real-import scene's inputs: a spoken WAV and a whisper-cli stand-in
# that prints what it was asked to hear.
real_setup() {
  local home="$1"
  command -v espeak-ng >/dev/null && command -v python3 >/dev/null || return 1
  mkdir -p "$home/bin" "$home/.cache/velmora/models" "$home/.config/velmora" "$home/out"
  espeak-ng -w "$home/talk.wav" "The cache keeps the answers close." || return 1
  # The speech model file is in place, so nothing is downloaded.
  { printf 'lmgg'; head -c 1024 /dev/zero; } >"$home/.cache/velmora/models/ggml-tiny.bin"
  printf '{"model":"tiny","language":"en","tldr":false,"tldrModel":"sonnet","fileFormat":"md","folder":"%s"}\n' \
    "$home/out" >"$home/.config/velmora/settings.json"
  cat >"$home/bin/whisper-cli" <<'PY'
#!/usr/bin/python3
import json, sys
args = sys.argv[1:]
out = None
for i, a in enumerate(args):
    if a == "-of" and i + 1 < len(args):
        out = args[i + 1]
for p in (25, 50, 75, 100):
    print("whisper_print_progress_callback: progress = %d%%" % p, file=sys.stderr, flush=True)
text = " The cache keeps the answers close."
print("[00:00:00.000 --> 00:00:02.500]  " + text.strip(), flush=True)
if out:
    with open(out + ".json", "w") as f:
        json.dump({"result": {"language": "en"},
                   "transcription": [{"offsets": {"from": 0, "to": 2500}, "text": text}]}, f)
PY
  chmod +x "$home/bin/whisper-cli"
}

run_one() {
  local name="$1" mode display home pid xpid log shot i
  mode="$(mode_of "$name")"
  log="$out/$name.log"
  shot="$out/$name.png"
  rm -f "$shot"
  home="$(mktemp -d)"
  # The server picks a free display number and writes it to fd 3.
  Xvfb -displayfd 3 -screen 0 1100x720x24 -nolisten tcp 3>"$home/display" >/dev/null 2>&1 &
  xpid=$!
  display=""
  for i in $(seq 100); do
    display="$(head -n1 "$home/display" 2>/dev/null)"
    [ -n "$display" ] && break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    echo "FAILED  $name (no X server)"
    kill -TERM "$xpid" 2>/dev/null
    rm -rf "$home"
    return 1
  fi

  local -a env=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" DISPLAY=":$display" QT_QPA_PLATFORM=xcb
    VELMORA_SCENE="$name" VELMORA_LOG_STYLE=never)
  mkdir -m 700 -p "$home/run"
  if [ "$mode" = "-" ]; then
    if real_setup "$home"; then
      env+=(PATH="$home/bin:$PATH" VELMORA_SCENE_INPUT="$home/talk.wav" VELMORA_SCENE_QUERY="cache")
    fi
    [ -x "$here/build/libexec/velmora/velmora-engine" ] &&
      env+=(VELMORA_ENGINE="$here/build/libexec/velmora/velmora-engine")
  elif [ -n "$mode" ]; then
    env+=(VELMORA_DEMO="$mode")
  else
    env+=(VELMORA_DEMO=still)
  fi
  env "${env[@]}" "$app" </dev/null >"$log" 2>&1 &
  pid=$!
  local ready=0
  for i in $(seq 600); do
    if grep -q "scene ready: $name\$" "$log" 2>/dev/null; then ready=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  # One more frame after the last wait.
  sleep 0.3
  if [ "$ready" = 1 ] || kill -0 "$pid" 2>/dev/null; then
    DISPLAY=":$display" import -window root "$shot" 2>>"$log"
  fi
  kill -TERM "$pid" 2>/dev/null
  for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  kill -TERM "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
  rm -rf "$home"
  local failure
  failure="$(grep -o "scene $name: .*" "$log" | head -n1)"
  if [ -n "$failure" ]; then
    echo "FAILED  $name ($failure)"
    return 1
  elif grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log"; then
    echo "FAILED  $name (sanitizer report in $log)"
    return 1
  elif [ "$ready" = 1 ] && [ -s "$shot" ]; then
    echo "ok      $name"
  else
    echo "FAILED  $name (see $log)"
    return 1
  fi
}

status=0
running=0
for name in $names; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  # Spread the display numbers' claims.
  sleep 0.2
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
