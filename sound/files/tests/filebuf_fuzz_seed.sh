#!/bin/sh
# Fills a corpus folder for the probe fuzzer with small files from the
# library's writers, Python's wave and aifc modules and sox.
#   filebuf_fuzz_seed.sh <seed program> <folder>
set -e
seeds="$1"
dir="$2"
mkdir -p "$dir"
"$seeds" "$dir"
python3 - "$dir" <<'PY' 2>/dev/null
import sys, warnings
warnings.simplefilter('ignore')
import wave, aifc
d = sys.argv[1]
for width in (1, 2, 3, 4):
    for channels in (1, 2):
        for m, ext in ((wave, 'wav'), (aifc, 'aif')):
            f = m.open('%s/py%d%d.%s' % (d, width, channels, ext), 'wb')
            f.setnchannels(channels)
            f.setsampwidth(width)
            f.setframerate(8000)
            f.writeframes(bytes(range(width * channels * 3)))
            f.close()
PY
sx() {
  out="$1"
  shift
  sox -R -n -r 8000 -c 2 "$@" "$dir/$out" synth 0.002 whitenoise 2>/dev/null
}
sx x8.wav -b 8 -e unsigned-integer -t wavpcm
sx x16.wav -b 16 -t wavpcm
sx x24.wav -b 24 -t wavpcm
sx x32.wav -b 32 -e signed-integer -t wavpcm
sx xf32.wav -b 32 -e floating-point -t wav
sx xf64.wav -b 64 -e floating-point -t wav
sx xext.wav -b 24 -t wav
sx x8.aif -b 8 -t aiff
sx x16.aif -b 16 -t aiff
sx x24.aif -b 24 -t aiff
sx x32.aif -b 32 -t aiff
sx x16.aifc -b 16 -t aifc
# An odd chunk with its pad byte before "fmt ", and "fmt " after "data".
python3 - "$dir" <<'PY'
import struct, sys
d = sys.argv[1]
fmt = struct.pack('<HHIIHH', 1, 1, 8000, 16000, 2, 16)
data = bytes(range(8))
def chunk(code, body):
    return code + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')
for name, parts in (('list', [chunk(b'LIST', b'abcde'), chunk(b'fmt ', fmt), chunk(b'data', data)]),
                    ('late', [chunk(b'data', data), chunk(b'fmt ', fmt)])):
    body = b'WAVE' + b''.join(parts)
    open('%s/x%s.wav' % (d, name), 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
