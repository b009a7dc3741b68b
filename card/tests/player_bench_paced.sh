#!/usr/bin/env bash
# Runs the player benchmark in real time: starts a private JACK server with
# the dummy backend, points the audio library at the paced capture device,
# runs the benchmark, and stops the server by its process id.
#
#   card/tests/player_bench_paced.sh BUILD_DIR/card/card_player_bench [file] [runs]
#
# The ALSA configurations are looked for in ../shared/audio-test beside the
# source tree, or in $KD_AUDIO_TEST_DIR.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 path/to/card_player_bench [file] [runs]" >&2
  exit 2
fi
bench=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
conf_dir=${KD_AUDIO_TEST_DIR:-$here/../../../shared/audio-test}
conf=$conf_dir/paced-capture.conf
for tool in jackd jack_lsp; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (package jackd2)" >&2; exit 1; }
done
[ -f "$conf" ] || { echo "no $conf" >&2; exit 1; }
[ -x "$bench" ] || { echo "no benchmark program $bench" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kd-bench-paced-XXXXXX")
server="kdbench-$$"
jack_pid=""
cleanup() {
  if [ -n "$jack_pid" ]; then
    kill -TERM "$jack_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$jack_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -n "$server" -d dummy -r 44100 -p 256 -C 0 -P 2 \
  >"$work/jackd.log" 2>&1 &
jack_pid=$!
ready=""
for _ in $(seq 100); do
  kill -0 "$jack_pid" 2>/dev/null || break
  if jack_lsp -s "$server" 2>/dev/null | grep -qx system:playback_2; then ready=1; break; fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "the JACK server did not start:" >&2
  grep -av XRun "$work/jackd.log" >&2 || true
  exit 1
fi

JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 ALSA_CONFIG_PATH=$conf \
  ALSA_CAPTURE_FILE=$work/capture.raw TMPDIR=$work "$bench" "$@"
