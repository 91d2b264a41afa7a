#!/usr/bin/env bash
# Makes the small files the exactness test reads, into the folder given, once:
# files already there are kept while this recipe is unchanged. Beside each it
# writes NAME.frames, the number of pictures `ffmpeg -fps_mode passthrough`
# shows for it (0 when it has no video stream).
set -euo pipefail

dir=${1:?usage: make_media.sh FOLDER}
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9 # ctest may start several test programs at once

recipe=$(sha1sum "$0" | cut -d' ' -f1)
if [ "$(cat "$dir/.recipe" 2>/dev/null)" != "$recipe" ]; then
  find "$dir" -mindepth 1 -maxdepth 1 ! -name .lock -exec rm -rf {} +
fi

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# A moving test picture whose hue turns by 47 degrees a frame, so that every
# frame differs clearly from its neighbours. Arguments: frames, size, rate,
# then the encoding.
pattern() { ff -f lavfi -i "testsrc2=size=$2:rate=$3,hue=h=n*47" -frames:v "$1" "${@:4}"; }

x264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p)
# Groups of 24 with B-pyramids, three B-frames always (b-adapt=0), so that in
# open groups every key frame has B-frames before it that lean on the group
# before: the trap for readers that start decoding at the key frame.
open_gop=keyint=24:min-keyint=24:scenecut=0:bframes=3:b-adapt=0:b-pyramid=normal:open-gop=1
closed_gop=keyint=24:min-keyint=24:scenecut=0:bframes=3:b-adapt=0:b-pyramid=normal:open-gop=0
# x265's open groups: CRA pictures followed by RASL pictures.
hevc_open=log-level=error:keyint=24:min-keyint=24:scenecut=0:bframes=3:b-pyramid=1:open-gop=1

# One function per file; $1 is where to write it.
avi_h264_open_gop.avi()    { pattern 96 160x96 25 "${x264[@]}" -x264-params $open_gop "$1"; }
avi_h264_closed_gop.avi()  { pattern 96 160x96 25 "${x264[@]}" -x264-params $closed_gop "$1"; }
mpeg2=(-c:v mpeg2video -g 15 -bf 2 -q:v 3 -sc_threshold 1000000000)
avi_mpeg2_open_gop.avi()   { pattern 90 160x96 25 "${mpeg2[@]}" "$1"; }
avi_mpeg2_closed_gop.avi() { pattern 90 160x96 25 "${mpeg2[@]}" -flags +cgop "$1"; }
# HD with no colour tags: BT.709 by default.
avi_h264_hd_untagged.avi() {
  pattern 12 1280x720 25 "${x264[@]}" -x264-params keyint=6:min-keyint=6:scenecut=0:bframes=2 "$1"
}
mkv_h264_open_gop.mkv()    { pattern 96 160x96 25 "${x264[@]}" -x264-params $open_gop "$1"; }
mp4_h264_open_gop.mp4()    { pattern 96 160x96 25 "${x264[@]}" -x264-params $open_gop "$1"; }
# 50 frames: the last group is frames 48 and 49, and its P picture is decoded
# before any picture of the group shows. Started at that group's key frame,
# the H.264 decoder drops it when the stream ends.
mkv_h264_short_last_group.mkv() { pattern 50 160x96 25 "${x264[@]}" -x264-params $open_gop "$1"; }
mkv_hevc_open_gop.mkv()    { pattern 96 160x96 25 -c:v libx265 -pix_fmt yuv420p -x265-params $hevc_open "$1"; }
# Cut at the CRA of frame 24 (0.96 s; the tool seeks to the key frame before
# the time asked for less a margin for B-frames): its RASL pictures stay in
# the file but cannot be decoded.
cut_at_cra() {
  need mkv_hevc_open_gop.mkv
  ff -ss 1.5 -i "$dir/mkv_hevc_open_gop.mkv" -c copy "$@"
  fewer_pictures_than_packets "${@: -1}"
}
mkv_hevc_cut_at_cra.mkv()  { cut_at_cra "$1"; }
# (the raw muxer complains of the leading pictures' timestamps, which it does not store)
hevc_cut_at_cra.hevc()     { cut_at_cra -loglevel fatal -f hevc "$1"; }
# Copied from 3 s on: the pictures from the key frame before 3 s are in the
# file, and the edit list hides them.
mp4_edit_list.mp4() {
  local whole="$dir/work/edit_list_whole.mp4"
  mkdir -p "$dir/work"
  pattern 120 160x96 25 "${x264[@]}" -x264-params keyint=48:min-keyint=48:scenecut=0:bframes=3 "$whole"
  ff -ss 3 -i "$whole" -c copy "$1"
  fewer_pictures_than_packets "$1"
}
mp4_negative_cts.mp4() {
  pattern 72 160x96 25 "${x264[@]}" -x264-params $open_gop -movflags +negative_cts_offsets "$1"
}
# 24 frames at 20 per second, then 24 at 60: 48 frames in about 1.6 s.
mp4_vfr.mp4() {
  pattern 48 160x96 60 -vf "setpts='if(lt(N,24),3*N,48+N)/(60*TB)'" -fps_mode passthrough \
    "${x264[@]}" -x264-params keyint=24:bframes=3 -video_track_timescale 600 "$1"
}
# Written to a pipe: no cues, no duration.
mkv_piped.mkv()            { pattern 72 160x96 25 "${x264[@]}" -x264-params $open_gop -f matroska - > "$1"; }
# Two passes, so that libvpx places hidden alt-ref frames.
webm_vp9_altref.webm() {
  local vp9=(-c:v libvpx-vp9 -deadline good -cpu-used 4 -auto-alt-ref 1 -lag-in-frames 16 -g 24 -b:v 300k
             -passlogfile "$dir/work/vp9")
  mkdir -p "$dir/work"
  pattern 72 160x96 25 "${vp9[@]}" -pass 1 -f null - && pattern 72 160x96 25 "${vp9[@]}" -pass 2 "$1"
  [ "$(ff -i "$1" -c copy -bsf:v vp9_superframe_split -f framecrc - | grep -vc '^#')" -gt 72 ] ||
    { echo "$1: no hidden frames" >&2; return 1; }
}
mkv_av1.mkv()              { SVT_LOG=1 pattern 72 160x96 25 -c:v libsvtav1 -preset 12 -g 24 -crf 40 "$1"; }
mpg_mpeg2_ps.mpg()         { pattern 90 160x96 30000/1001 "${mpeg2[@]}" -f vob "$1"; }
# As a phone held upright writes it: the track matrix (0 1 / -1 0) turns the
# picture a quarter turn clockwise for showing. (This ffmpeg writes that
# matrix for rotate=270; ffprobe calls it rotation -90.)
mp4_rotated.mp4() {
  mkdir -p "$dir/work"
  pattern 48 160x96 25 "${x264[@]}" -x264-params keyint=24:bframes=3 "$dir/work/rotated_plain.mp4"
  ff -i "$dir/work/rotated_plain.mp4" -c copy -metadata:s:v:0 rotate=270 "$1"
  ffprobe -v error -show_streams "$1" | grep -qx 'rotation=-90' ||
    { echo "$1: not turned clockwise; this ffmpeg reads rotate= the other way" >&2; return 1; }
}
mkv_h264_10bit.mkv() {
  pattern 48 160x96 25 -c:v libx264 -preset veryfast -pix_fmt yuv420p10le -x264-params keyint=24:bframes=3 "$1"
}
# Full range and BT.709 declared on a small picture, where the default would
# be BT.601 limited.
mkv_full_range_bt709.mkv() {
  pattern 48 160x96 25 "${x264[@]}" -x264-params keyint=24:bframes=3 -color_range pc \
    -colorspace bt709 -color_primaries bt709 -color_trc bt709 "$1"
}
# The index at the front (faststart), then the file cut at 60%: the index
# names frames whose data is gone. The whole file stays beside it.
mp4_truncated.mp4() {
  local whole="$dir/mp4_truncated.whole.mp4"
  pattern 72 160x96 25 "${x264[@]}" -x264-params $open_gop -movflags +faststart "$whole"
  head -c $(($(stat -c %s "$whole") * 6 / 10)) "$whole" > "$1"
}
# Copied from an AVI with B-frames into MP4 as people do: the AVI has no
# presentation times, so every frame's is written equal to its decode time.
mp4_copied_from_avi.mp4() {
  need avi_h264_open_gop.avi
  ff -i "$dir/avi_h264_open_gop.avi" -c copy "$1"
  [ "$(ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts -of csv=p=0 "$1" |
       awk -F, '$1 != $2' | wc -l)" -eq 0 ] || { echo "$1: presentation times kept" >&2; return 1; }
}
# Periodic intra refresh: one key frame, then a column of every picture
# refreshed; the muxer marks the recovery points as key frames.
mkv_intra_refresh.mkv() {
  pattern 96 160x96 25 "${x264[@]}" -x264-params keyint=24:intra-refresh=1:bframes=0:scenecut=0 "$1"
}
# Two broadcast recordings joined: the clock jumps 100 s between them.
ts_clock_jump.ts() {
  mkdir -p "$dir/work"
  local h264=("${x264[@]}" -x264-params keyint=24:bframes=3)
  pattern 100 160x96 25 "${h264[@]}" "$dir/work/first.ts"
  ff -f lavfi -i "testsrc2=size=160x96:rate=25,hue=h=n*47+13" -frames:v 100 "${h264[@]}" -output_ts_offset 100 \
    "$dir/work/second.ts"
  cat "$dir/work/first.ts" "$dir/work/second.ts" > "$1"
}
m4a_audio_only.m4a()       { ff -f lavfi -i sine=frequency=440:duration=1 -c:a aac "$1"; }
# An audio file whose only picture is its cover.
mp3_cover_art.mp3() {
  mkdir -p "$dir/work"
  ff -f lavfi -i color=c=red:size=64x64 -frames:v 1 "$dir/work/cover.png"
  ff -f lavfi -i sine=frequency=440:duration=1 -i "$dir/work/cover.png" -map 0 -map 1 -c:a libmp3lame \
    -c:v png -disposition:v attached_pic "$1"
}

files=(
  avi_h264_open_gop.avi avi_h264_closed_gop.avi avi_mpeg2_open_gop.avi avi_mpeg2_closed_gop.avi
  avi_h264_hd_untagged.avi mkv_h264_open_gop.mkv mp4_h264_open_gop.mp4 mkv_h264_short_last_group.mkv
  mkv_hevc_open_gop.mkv
  mkv_hevc_cut_at_cra.mkv hevc_cut_at_cra.hevc mp4_edit_list.mp4 mp4_negative_cts.mp4 mp4_vfr.mp4
  mkv_piped.mkv webm_vp9_altref.webm mkv_av1.mkv mpg_mpeg2_ps.mpg mp4_rotated.mp4 mkv_h264_10bit.mkv
  mkv_full_range_bt709.mkv mp4_truncated.mp4 mp4_copied_from_avi.mp4 mkv_intra_refresh.mkv ts_clock_jump.ts
  m4a_audio_only.m4a mp3_cover_art.mp3
)

# Pictures the ffmpeg tool shows for the first video stream that is not a
# cover picture.
passthrough_frames() {
  if [ -z "$(ffprobe -v error -select_streams V -show_entries stream=index -of csv=p=0 "$1")" ]; then
    echo 0
  else
    ffmpeg -nostdin -v error -threads 1 -i "$1" -map 0:V:0 -fps_mode passthrough -f framecrc - 2>/dev/null |
      grep -vc '^#'
  fi
}

# The file holds packets that are not pictures to show (cut away, or
# undecodable leading pictures); else the row would not test what it says.
fewer_pictures_than_packets() {
  local packets
  packets=$(ffprobe -v error -select_streams V:0 -show_entries packet=size -of csv=p=0 "$1" | wc -l)
  [ "$(passthrough_frames "$1")" -lt "$packets" ] || { echo "$1: every packet is a picture" >&2; return 1; }
}

# Makes one file (and what it needs first) unless it is there.
need() {
  local name=$1
  [ -s "$dir/$name" ] && [ -s "$dir/$name.frames" ] && return 0
  local part="$dir/part-$name" # same extension: ffmpeg picks the format by it
  "$name" "$part"
  passthrough_frames "$part" > "$dir/$name.frames"
  mv "$part" "$dir/$name"
}

trap 'rm -f "$dir"/part-*' EXIT
start=$(date +%s%N)
made=0
for name in "${files[@]}"; do
  if ! [ -s "$dir/$name" ]; then made=$((made + 1)); fi
  need "$name"
done
echo "$recipe" > "$dir/.recipe"
if [ $made -gt 0 ]; then
  echo "made $made files in $((($(date +%s%N) - start) / 1000000)) ms"
fi
