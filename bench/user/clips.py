"""The clips the benchmark plays, made once by the ffmpeg tool into a cache
folder, with the bare decoder's pictures of their frame counters.

The table is the one place to add a clip: another container is another
extension (the ffmpeg tool picks the container from it). The bare decoder
reads AVI only, so a clip in another container gets no bare figure until it
learns that container."""

import os
import subprocess
from dataclasses import dataclass

import picture_probe
import thread_time

H264 = "-c:v libx264 -preset veryfast -bf 3 -sc_threshold 0 -pix_fmt yuv420p"
HEVC = "-c:v libx265 -preset ultrafast -x265-params keyint=200:min-keyint=200:scenecut=0:bframes=4:log-level=error"


@dataclass
class Clip:
    name: str
    extension: str
    size: str            # width x height
    frames: int
    quick_frames: int    # in quick mode
    codec_args: str
    stepping: bool = False       # stepping latencies are measured on it
    back_step_at: int = 0        # a continuous run interrupted here, then back-steps

    def file_name(self, quick):
        return "%s%s.%s" % (self.name, "_quick" if quick else "", self.extension)

    def frame_count(self, quick):
        return self.quick_frames if quick else self.frames


CLIPS = [
    Clip("h264_gop250_1080p", "avi", "1920x1080", 500, 100,
         H264 + " -g 250 -keyint_min 250", stepping=True, back_step_at=243),
    Clip("mjpeg_1080p", "avi", "1920x1080", 300, 60, "-c:v mjpeg -q:v 3", stepping=True),
    Clip("mpeg4_bframes_1080p", "avi", "1920x1080", 300, 60, "-c:v mpeg4 -bf 2 -g 12 -q:v 4",
         stepping=True),
    Clip("h264_gop50_720p", "avi", "1280x720", 500, 100, H264 + " -g 50 -keyint_min 50"),
    Clip("h264_10bit_1080p", "mkv", "1920x1080", 300, 60,
         H264.replace("yuv420p", "yuv420p10le") + " -g 250 -keyint_min 250"),
    # 4K as phones and cameras record it: HEVC 8- and 10-bit with a key frame
    # every 200 frames and B-frames, and H.264 with a 250-frame group.
    Clip("hevc_gop200_4k", "mkv", "3840x2160", 200, 40, HEVC + " -pix_fmt yuv420p", stepping=True,
         back_step_at=190),
    Clip("hevc10_gop200_4k", "mkv", "3840x2160", 200, 40, HEVC + " -pix_fmt yuv420p10le",
         back_step_at=190),
    Clip("h264_gop250_4k", "mkv", "3840x2160", 250, 40, H264 + " -g 250 -keyint_min 250",
         back_step_at=240),
]


def make(clip, folder, quick, ffmpeg="ffmpeg"):
    """The clip's path, made by the ffmpeg tool unless an earlier run made it:
    testsrc2 at 25 frames/s, whose corner clock and counter tell frames apart."""
    path = os.path.join(folder, clip.file_name(quick))
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return path
    partial = path + ".part." + clip.extension
    command = ([ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                "-i", "testsrc2=size=%s:rate=25" % clip.size, "-frames:v",
                str(clip.frame_count(quick))] + clip.codec_args.split() + [partial])
    subprocess.run(command, check=True, timeout=1800)
    os.replace(partial, path)
    return path


def frame_pictures(path, bare_decode, folder_name="regions"):
    """The bare decoder's picture of the probe region of every frame, kept in
    a folder of their own (a file beside the clip, named like it, would show
    in the chooser's completion list and take the Return typed there); None
    when the bare decoder cannot read the clip."""
    folder = os.path.join(os.path.dirname(path), folder_name)
    os.makedirs(folder, exist_ok=True)
    regions = os.path.join(folder, os.path.basename(path) + ".region")
    # Made again when the clip or the decoder is newer.
    made_from = max(os.path.getmtime(path), os.path.getmtime(bare_decode))
    if not os.path.exists(regions) or os.path.getmtime(regions) < made_from:
        x, y, width, height = picture_probe.REGION
        partial = regions + ".part"
        done = subprocess.run([bare_decode, path, "--region", str(x), str(y), str(width),
                               str(height), partial], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=1800)
        if done.returncode != 0:
            return None
        os.replace(partial, regions)
    return picture_probe.FramePictures(regions)


def bare_run(path, bare_decode):
    """One run of the bare decode-and-convert loop over the clip: a dict of
    its pictures, its frames/s from the first picture to the last, the
    CPU milliseconds it took (threads included) and the seconds by thread
    (main, codec), or None when it cannot read the clip."""
    run = subprocess.Popen([bare_decode, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True)
    threads = thread_time.ThreadTime(run.pid, thread_time.bare_role)
    try:
        out, _ = run.communicate(timeout=1800)
    finally:
        used = threads.stop()
        if run.poll() is None:
            run.kill()
            run.wait()
    if run.returncode != 0:
        return None
    fields = dict(item.split("=") for item in out.split())
    return {"pictures": int(fields["pictures"]), "fps": float(fields["fps"]),
            "cpu_ms": float(fields["cpu_ms"]), "threads": used}
