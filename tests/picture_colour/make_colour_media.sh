#!/usr/bin/env bash
# Makes the small files the colour test reads, into the folder given, once
# per recipe. Beside each SDR file, NAME.ref holds its first frames as
# zscale (zimg, bicubic chroma) converts them under the rules stated here,
# as top-down BGR rows: the picture the viewer must show.
set -euo pipefail

dir=${1:?usage: make_colour_media.sh FOLDER}
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9

recipe=$(sha1sum "$0" | cut -d' ' -f1)
if [ "$(cat "$dir/.recipe" 2>/dev/null)" != "$recipe" ]; then
  find "$dir" -mindepth 1 -maxdepth 1 ! -name .lock -exec rm -rf {} +
fi

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
frames=3
# Sharp colour edges everywhere, where chroma placement shows.
pattern() { ff -f lavfi -i "testsrc2=size=160x96:rate=25" -frames:v $frames "$@"; }

# name | how to encode | how zscale reads it (the stream's declared facts,
# else the rules: BT.601 below HD, limited range, the codec's siting)
rows=(
  "h264_420.mkv|-c:v libx264 -pix_fmt yuv420p|min=470bg:rin=limited:cin=left"
  "h264_422_10.mkv|-c:v libx264 -pix_fmt yuv422p10le|min=470bg:rin=limited:cin=left"
  "h264_444.mkv|-c:v libx264 -pix_fmt yuv444p|min=470bg:rin=limited"
  "hevc_420_10_bt709.mkv|-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p10le -colorspace bt709 -color_primaries bt709 -color_trc bt709|min=709:rin=limited:cin=left"
  "hevc_444_12.mkv|-c:v libx265 -x265-params log-level=error -pix_fmt yuv444p12le|min=470bg:rin=limited"
  "vp9_420.webm|-c:v libvpx-vp9 -deadline realtime -b:v 2M -pix_fmt yuv420p|min=470bg:rin=limited:cin=left"
  "mpeg2_422.mkv|-c:v mpeg2video -q:v 2 -pix_fmt yuv422p|min=470bg:rin=limited:cin=left"
  "mpeg4_420.avi|-c:v mpeg4 -q:v 2|min=470bg:rin=limited:cin=left"
  "theora_420.ogv|-c:v libtheora -q:v 9|min=470bg:rin=limited:cin=center"
  "prores_422_10.mov|-c:v prores_ks -profile:v 3|min=470bg:rin=limited:cin=left"
  "mjpeg_422.avi|-c:v mjpeg -q:v 2 -pix_fmt yuvj422p|min=470bg:rin=full:cin=center"
  "av1_420_10.mkv|-c:v libsvtav1 -preset 12 -crf 20 -pix_fmt yuv420p10le|min=470bg:rin=limited:cin=left"
  "hevc_bt2020_sdr.mkv|-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p10le -colorspace bt2020nc -color_primaries bt2020 -color_trc bt2020-10|min=2020_ncl:rin=limited:cin=left:pin=2020:tin=2020_10:p=709:t=709"
)

# HDR grey patches, left to right, in cd/m²: black, BT.2408 mid grey (18%
# of reference white), three steps up to reference white (203), then
# highlights. Written as 10-bit BT.2020 limited range samples, losslessly.
hdr_patches="0 26 100 203 400 600 1000"
hdr_ramp() { # transfer (pq|hlg), then the output
  python3 - "$1" "$hdr_patches" > "$dir/work/ramp.yuv" <<'PY'
import math, struct, sys
transfer, patches = sys.argv[1], [float(v) for v in sys.argv[2].split()]
def pq(nits):
    m1, m2, c1, c2, c3 = 2610/16384, 2523/4096*128, 3424/4096, 2413/4096*32, 2392/4096*32
    y = (nits / 10000) ** m1
    return ((c1 + c2 * y) / (1 + c3 * y)) ** m2
def hlg(nits):  # display light on the nominal 1000 cd/m² display, system gamma 1.2
    scene = (nits / 1000) ** (1 / 1.2)
    a, b, c = 0.17883277, 0.28466892, 0.55991073
    return math.sqrt(3 * scene) if scene <= 1 / 12 else a * math.log(12 * scene - b) + c
width, height, each = 224, 64, 32
code = [round(64 + 876 * (pq(n) if transfer == 'pq' else hlg(n))) for n in patches]
luma = b''.join(struct.pack('<H', code[x // each]) for x in range(width)) * height
chroma = struct.pack('<H', 512) * (width // 2 * height // 2)
sys.stdout.buffer.write((luma + chroma + chroma) * 2)
PY
  local trc=$([ "$1" = pq ] && echo smpte2084 || echo arib-std-b67)
  ff -f rawvideo -pix_fmt yuv420p10le -s 224x64 -r 25 -i "$dir/work/ramp.yuv" -c:v libx265 -pix_fmt yuv420p10le \
    -colorspace bt2020nc -color_primaries bt2020 -color_trc "$trc" -color_range tv \
    -x265-params "log-level=error:lossless=1:hdr10=1:max-cll=$2:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)" \
    "$3"
}
hdr_files=(
  "pq_white_peak.mkv|pq|203,100"
  "pq_1000_peak.mkv|pq|1000,400"
  "hlg_white_peak.mkv|hlg|203,100"
)

start=$(date +%s%N)
mkdir -p "$dir/work"
for row in "${rows[@]}"; do
  IFS='|' read -r name encode zscale <<< "$row"
  [ -s "$dir/$name" ] && [ -s "$dir/$name.ref" ] && continue
  # shellcheck disable=SC2086
  SVT_LOG=1 pattern $encode "$dir/work/$name"
  ff -i "$dir/work/$name" -frames:v $frames -vf "zscale=f=bicubic:$zscale,format=gbrp" -pix_fmt bgr24 \
    -f rawvideo "$dir/work/$name.ref"
  mv "$dir/work/$name.ref" "$dir/$name.ref"
  mv "$dir/work/$name" "$dir/$name"
done
for row in "${hdr_files[@]}"; do
  IFS='|' read -r name transfer light <<< "$row"
  [ -s "$dir/$name" ] && continue
  hdr_ramp "$transfer" "$light" "$dir/work/$name"
  mv "$dir/work/$name" "$dir/$name"
done
echo "$recipe" > "$dir/.recipe"
echo "colour media ready in $((($(date +%s%N) - start) / 1000000)) ms"
