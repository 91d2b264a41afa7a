#!/usr/bin/env bash
# Writes the fuzzers' real-codec seeds into the folder given: tiny files
# (16x16 or 32x32, a few frames, and one 4K) the ffmpeg tool makes, AVI
# with several codecs and one of each container libavformat serves us. A
# file whose encoder this ffmpeg lacks is left out. Takes a few seconds.
set -uo pipefail

dir=${1:?usage: make_media_seeds.sh FOLDER}
mkdir -p "$dir"
command -v ffmpeg >/dev/null || { echo "no ffmpeg tool: real-codec seeds left out" >&2; exit 0; }

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 "$@"; }
# A test picture, then the encoding and the file. Arguments: size, frames, ...
pattern() { ff -f lavfi -i "testsrc2=size=$1:rate=10" -frames:v "$2" "${@:3}"; }

x264=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p)
# B-frames, two groups: reordering, a second key frame, leading pictures.
x264_b=("${x264[@]}" -x264-params keyint=4:min-keyint=4:scenecut=0:bframes=2:b-adapt=0:open-gop=1)
x265=(-c:v libx265 -preset ultrafast -pix_fmt yuv420p
      -x265-params log-level=error:keyint=4:min-keyint=4:scenecut=0:bframes=2:open-gop=1)
mpeg2=(-c:v mpeg2video -g 4 -bf 2)
work="$dir/.work"
mkdir -p "$work"

# One function per seed; $1 is where to write it.
avi_seeds() {
  for codec in mjpeg mpeg4 msmpeg4v2 huffyuv ffv1 cinepak msvideo1 libx264; do
    pattern 16x16 4 -c:v "$codec" "$dir/ffmpeg_$codec.avi" || rm -f "$dir/ffmpeg_$codec.avi"
  done
}
# The largest picture the avi fuzzer delivers, in a few kilobytes: one
# input must still fit the time limit.
avi_h264_4k.avi()        { ff -f lavfi -i color=gray:size=4096x2304:rate=10 -frames:v 4 -c:v libx264 -preset medium -crf 51 -pix_fmt yuv420p "$1"; }
mp4_h264_bframes.mp4()   { pattern 32x32 8 "${x264_b[@]}" "$1"; }
# Copied from a time past the first key frame: an edit list hides the
# pictures before it.
mp4_edit_list.mp4()      { pattern 32x32 8 "${x264_b[@]}" "$work/whole.mp4" && ff -ss 0.6 -i "$work/whole.mp4" -c copy "$1"; }
mp4_fragmented.mp4()     { pattern 32x32 8 "${x264_b[@]}" -movflags frag_keyframe+empty_moov "$1"; }
# Turned a quarter turn by the track matrix, as phones write it.
mp4_rotated.mp4()        { pattern 32x16 4 "${x264[@]}" "$work/plain.mp4" && ff -i "$work/plain.mp4" -c copy -metadata:s:v:0 rotate=270 "$1"; }
mp4_hevc.mp4()           { pattern 32x32 8 "${x265[@]}" -tag:v hvc1 "$1"; }
mov_mpeg4.mov()          { pattern 16x16 6 -c:v mpeg4 -bf 1 -g 3 "$1"; }
mkv_h264_cues.mkv()      { pattern 32x32 8 "${x264_b[@]}" "$1"; }
# Written to a pipe: no cues, no duration.
mkv_h264_piped.mkv()     { pattern 32x32 8 "${x264_b[@]}" -f matroska - > "$1"; }
mkv_hevc.mkv()           { pattern 32x32 8 "${x265[@]}" "$1"; }
mkv_av1.mkv()            { pattern 32x32 3 -c:v libaom-av1 -usage realtime -cpu-used 8 -g 2 "$1"; }
webm_vp8.webm()          { pattern 16x16 6 -c:v libvpx -deadline realtime -cpu-used 8 -g 3 "$1"; }
webm_vp9.webm()          { pattern 16x16 6 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 3 "$1"; }
ts_h264.ts()             { pattern 32x32 8 "${x264_b[@]}" "$1"; }
mpg_mpeg2_ps.mpg()       { pattern 32x32 8 "${mpeg2[@]}" -f vob "$1"; }
raw_h264.h264()          { pattern 32x32 8 "${x264_b[@]}" -f h264 "$1"; }
raw_hevc.hevc()          { pattern 32x32 8 "${x265[@]}" -f hevc "$1"; }
flv_flv1.flv()           { pattern 16x16 6 -c:v flv -g 3 "$1"; }
ogv_theora.ogv()         { pattern 32x32 6 -c:v libtheora -g 3 "$1"; }

seeds=(
  avi_h264_4k.avi mp4_h264_bframes.mp4 mp4_edit_list.mp4 mp4_fragmented.mp4 mp4_rotated.mp4 mp4_hevc.mp4 mov_mpeg4.mov
  mkv_h264_cues.mkv mkv_h264_piped.mkv mkv_hevc.mkv mkv_av1.mkv webm_vp8.webm webm_vp9.webm ts_h264.ts
  mpg_mpeg2_ps.mpg raw_h264.h264 raw_hevc.hevc flv_flv1.flv ogv_theora.ogv
)

start=$(date +%s%N)
avi_seeds
missing=()
for name in "${seeds[@]}"; do
  part="$work/$name"  # same extension: ffmpeg picks the container by it
  if "$name" "$part" && [ -s "$part" ]; then
    mv "$part" "$dir/$name"
  else
    missing+=("$name")
  fi
done
rm -rf "$work"
[ ${#missing[@]} -eq 0 ] || echo "real-codec seeds left out: ${missing[*]}" >&2
echo "real-codec seeds made in $((($(date +%s%N) - start) / 1000000)) ms"
