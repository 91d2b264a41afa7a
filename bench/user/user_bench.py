"""The viewer as a user feels it: the real binary under a private Xvfb, the
clip typed into its chooser, keys in its console, answers typed into its
boxes, what it shows read back from the X server. Prints, for each clip,
continuous display against a bare decode-and-convert loop measured in the
same run, the time from an answer to the new picture when stepping, and the
peak memory against the cache budget.

With --before <another Release build folder> (the build before a change),
that build's viewer runs too, taking turns with this one, and its figures
are printed beside these.

Usage: user_bench.py --build <Release build folder> [--before <folder>] [--folder <clip cache>] [quick]"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import harness  # noqa: E402
import clips  # noqa: E402
import mpv_figure  # noqa: E402
import scenarios  # noqa: E402
from title_record import TitleRecorder  # noqa: E402

SCREEN = "4096x2400x24"  # a 4K window at (100, 100) and its boxes, all on screen
GOAL_RATIO = 0.9
GOAL_STEP_MS = 30        # 1080p; 50 at 4K
MEMORY_ROOM = 64 << 20   # allowed above the cache budget


class Bench:
    """What every run shares: the X server, the title recorder, a scratch folder."""

    def __init__(self, display_number):
        self.xserver = harness.XServer(SCREEN, display_number)
        self.recorder = None
        self.workdir = tempfile.mkdtemp(prefix="user-bench-")
        self.runs = 0
        try:
            self.recorder = TitleRecorder(self.xserver.name)
            self.recorder.start()
        except Exception:
            self.close()
            raise

    def run_name(self, kind):
        """A fresh name for a viewer run's folder."""
        self.runs += 1
        return "%s%d" % (kind, self.runs)

    def close(self):
        if self.recorder is not None:
            self.recorder.stop()
        self.xserver.stop()
        shutil.rmtree(self.workdir, True)


def note(text):
    sys.stderr.write("  %s\n" % text)
    sys.stderr.flush()


def ms_figures(values):
    if not values:
        return "-"
    return "%.0f / %.0f" % (statistics.median(values) * 1000, max(values) * 1000)


def p90(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(0.9 * len(ordered)))]


def order_text(order, count):
    if order is None:
        return "-"
    problems = []
    if order["lost"]:
        problems.append("%d lost (first %d)" % (len(order["lost"]), order["lost"][0]))
    if order["repeated"]:
        problems.append("%d repeated" % order["repeated"])
    if order["out_of_order"]:
        problems.append("%d out of order" % order["out_of_order"])
    if order["foreign"]:
        problems.append("%d past the end" % len(order["foreign"]))
    return ", ".join(problems) if problems else "all %d in order" % count


class viewer_binary:
    """Runs what follows with the given viewer binary, then puts the usual one back."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.usual = harness.options.viewer
        harness.options.viewer = self.path or self.usual

    def __exit__(self, *exc):
        harness.options.viewer = self.usual


def measure_clip(bench, clip, path, pictures, args, results):
    count = clip.frame_count(args.quick)
    row = {"clip": clip.file_name(args.quick), "frames": count, "viewer": [], "bare": [],
           "viewer_cpu": [], "bare_cpu": [], "bound": [], "order": None, "mpv": None, "errors": [],
           "viewer_threads": [], "bare_threads": [],
           "before": [], "before_order": None}
    # The build before may convert colours otherwise: its own bare decoder
    # tells its pictures apart.
    before_pictures = None
    if args.before_viewer:
        before_pictures = clips.frame_pictures(path, args.before_bare_decode, "regions-before") or pictures
    for round_no in range(args.rounds):
        bare = clips.bare_run(path, args.bare_decode)
        fps = bare["fps"] if bare else None
        if bare:
            row["bare"].append(bare["fps"])
            row["bare_cpu"].append(bare["cpu_ms"] / max(bare["pictures"], 1))
            row["bare_threads"].append(bare["threads"])
            if bare["pictures"] != count:
                row["errors"].append("bare loop made %d pictures of %d" % (bare["pictures"], count))
        run = scenarios.continuous(bench, path, pictures, count)
        if "fps" in run:
            row["viewer"].append(run["fps"])
        if "cpu_ms" in run:
            row["viewer_cpu"].append(run["cpu_ms"] / count)
            if "server_cpu_ms" in run and fps:
                # frames/s if every core were busy all the time with the
                # viewer's and the X server's work per frame
                per_frame = (run["cpu_ms"] + run["server_cpu_ms"]) / count
                row["bound"].append(os.cpu_count() * 1000.0 / per_frame / fps)
        if "threads" in run:
            row["viewer_threads"].append(run["threads"])
        if run.get("error"):
            row["errors"].append("continuous: " + run["error"])
        if run.get("order") is not None and (row["order"] is None or run["order"] != row["order"]):
            row["order"] = run["order"]  # the last run that differs is the one shown
        results["peaks"].append((run.get("peak"), row["clip"] + " continuous"))
        note("%s round %d: viewer %s fps, bare %s fps" % (
            row["clip"], round_no + 1, "%.1f" % run["fps"] if "fps" in run else "-",
            "%.1f" % fps if fps is not None else "-"))
        if args.before_viewer:
            with viewer_binary(args.before_viewer):
                before = scenarios.continuous(bench, path, before_pictures, count)
            if "fps" in before:
                row["before"].append(before["fps"])
            if before.get("order") is not None:
                row["before_order"] = before["order"]
            note("%s round %d: before %s fps" % (
                row["clip"], round_no + 1, "%.1f" % before["fps"] if "fps" in before else "-"))
    if args.mpv:
        row["mpv"] = mpv_figure.fps(bench.xserver.name, path, count, args.rounds)
    results["continuous"].append(row)

    if clip.stepping and pictures is not None:
        runs = [("", None, pictures)]
        if args.before_viewer:
            runs.append((" (before)", args.before_viewer, before_pictures))
        for label, binary, shown in runs:
            with viewer_binary(binary):
                run = scenarios.stepping(bench, path, shown, args.steps)
            run["clip"] = row["clip"] + label
            results["stepping"].append(run)
            if not label:
                results["peaks"].append((run.get("peak"), row["clip"] + " stepping"))
            note("%s stepping: Yes %s ms, No %s ms" % (run["clip"], ms_figures(run.get("yes")),
                                                      ms_figures(run.get("no"))))
    if clip.back_step_at and pictures is not None:
        # room after it for the interrupt to land, before it for the steps back
        at = max(min(clip.back_step_at, count - 10), args.back_steps + 2)
        run = scenarios.back_steps(bench, path, pictures, at, args.back_steps)
        run["clip"] = row["clip"]
        results["back"].append(run)
        results["peaks"].append((run.get("peak"), row["clip"] + " back-steps"))
        note("%s back-steps: first %s ms, then %s ms" % (
            row["clip"], ms_figures(run.get("first_back")), ms_figures(run.get("back"))))


VIEWER_ROLES = ["codec", "read-ahead", "turner", "player", "window", "X server"]
BARE_ROLES = ["codec", "main"]


def print_thread_time(results):
    """Where the processor time of a frame goes, thread by thread, in the
    round that took the least of it in all."""
    rows = [row for row in results["continuous"] if row["viewer_threads"] or row["bare_threads"]]
    if not rows:
        return
    print("\nProcessor time a frame by thread, ms (the round with the least in all); player = "
          "its copy of the frame, the title and\nthe frames it turns itself; window = the paint "
          "into the X image; X server = its copy to the screen and the titles")
    print("%-30s %6s %6s %6s | %6s %10s %6s %6s %6s %8s %6s" % (
        "clip", "codec", "main", "bare", "codec", "read-ahead", "turner", "player", "window",
        "X server", "viewer"))

    def least(runs, roles, frames):
        """ms a frame by role, then in all, of the run that took the least"""
        if not runs:
            return ["-"] * (len(roles) + 1)
        best = min(runs, key=lambda used: sum(used.values()))
        per_frame = [best.get(r, 0.0) * 1000 / frames for r in roles]
        return ["%.1f" % ms for ms in per_frame + [sum(per_frame)]]
    for row in rows:
        print("%-30s %6s %6s %6s | %6s %10s %6s %6s %6s %8s %6s" % tuple(
            [row["clip"]] + least(row["bare_threads"], BARE_ROLES, row["frames"]) +
            least(row["viewer_threads"], VIEWER_ROLES, row["frames"])))


def print_report(results, args, budget):
    print("\nContinuous display, frames/s from the first title to the last (best of %d); "
          "ratio = viewer / bare loop (goal >= %.1f);\nCPU ratio = the same from processor "
          "time per frame (steadier on a busy machine);\nbound = the ratio the viewer would "
          "reach if its and the X server's work kept every core busy all the time"
          % (args.rounds, GOAL_RATIO))
    print("%-30s %6s %8s %8s %6s %6s %6s %6s  %s" % ("clip", "frames", "viewer", "bare", "ratio",
                                                     "CPU", "bound", "mpv", "titles"))
    if args.before_viewer:
        print("before = the viewer of %s in the same rounds, taking turns; vs before = viewer / before"
              % args.before)
        print("%-30s %8s %8s %9s  %s" % ("clip", "viewer", "before", "vs before", "titles before"))
        for row in results["continuous"]:
            viewer = max(row["viewer"]) if row["viewer"] else None
            before = max(row["before"]) if row["before"] else None
            print("%-30s %8s %8s %9s  %s" % (
                row["clip"], "%.1f" % viewer if viewer else "-", "%.1f" % before if before else "-",
                "%.2f" % (viewer / before) if viewer and before else "-",
                order_text(row["before_order"], row["frames"])))
        print()
    for row in results["continuous"]:
        viewer = max(row["viewer"]) if row["viewer"] else None
        bare = max(row["bare"]) if row["bare"] else None
        ratio = "%.2f" % (viewer / bare) if viewer and bare else "-"
        cpu = ("%.2f" % (min(row["bare_cpu"]) / min(row["viewer_cpu"]))
               if row["bare_cpu"] and row["viewer_cpu"] and min(row["viewer_cpu"]) > 0 else "-")
        bound = "%.2f" % max(row["bound"]) if row["bound"] else "-"
        print("%-30s %6d %8s %8s %6s %6s %6s %6s  %s" % (
            row["clip"], row["frames"], "%.1f" % viewer if viewer else "-",
            "%.1f" % bare if bare else "-", ratio, cpu, bound,
            "%.0f" % row["mpv"] if row["mpv"] else "-", order_text(row["order"], row["frames"])))
        for error in row["errors"]:
            print("    %s" % error)
    print_thread_time(results)

    print("\nStepping, ms from the answer's key to the new picture on screen, median / max "
          "(goal <= %d; one answer every %.0f ms or slower)" % (GOAL_STEP_MS, 250))
    print("%-30s %11s %11s %11s %11s %11s" % ("clip", "Yes", "No", "Cancel", "int. Cancel",
                                              "int. box up"))
    for run in results["stepping"]:
        print("%-30s %11s %11s %11s %11s %11s" % (
            run["clip"], ms_figures(run.get("yes")), ms_figures(run.get("no")),
            ms_figures(run.get("cancel")), ms_figures(run.get("interrupt_cancel")),
            ms_figures(run.get("interrupt_box"))))
        for problem in run.get("missed", []) + ([run["error"]] if run.get("error") else []):
            print("    %s" % problem)

    for run in results["back"]:
        slowest = ""
        if run.get("back"):
            worst = max(range(len(run["back"])), key=lambda i: run["back"][i])
            slowest = ", the slowest from frame %d" % run["back_from"][worst]
        print("\nBack-steps after continuous display, %s: interrupted at frame %s, Cancel "
              "%s ms, first No %s ms, %d No in a row %s ms (median / max%s), p90 %s ms" % (
                  run["clip"], run.get("interrupted_at", "-"),
                  ms_figures(run.get("interrupt_cancel")), ms_figures(run.get("first_back")),
                  len(run.get("back", [])), ms_figures(run.get("back")), slowest,
                  "%.0f" % (p90(run["back"]) * 1000) if run.get("back") else "-"))
        for problem in run.get("missed", []) + ([run["error"]] if run.get("error") else []):
            print("    %s" % problem)

    peaks = [(peak, where) for peak, where in results["peaks"] if peak]
    if peaks:
        peak, where = max(peaks)
        limit = budget + MEMORY_ROOM
        print("\nPeak memory (VmHWM): %.0f MiB (%s); allowed %.0f MiB (cache budget %.0f + %.0f)%s"
              % (peak / 2**20, where, limit / 2**20, budget / 2**20, MEMORY_ROOM / 2**20,
                 "" if peak <= limit else " -- over"))


def build_type(build):
    """CMAKE_BUILD_TYPE of the build folder: figures are for Release builds."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or "no type"
    except OSError:
        pass
    return "unknown"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a Release build folder")
    parser.add_argument("--before", help="another Release build folder, run taking turns with --build")
    parser.add_argument("--folder", default="/tmp/viewer-bench/user", help="clip cache")
    parser.add_argument("--display", type=int, help="X display number (default: a free one)")
    parser.add_argument("--rounds", type=int, help="continuous runs per clip")
    parser.add_argument("--steps", type=int, help="Yes and No answers per stepping run")
    parser.add_argument("--back-steps", type=int, help="No answers in a row after the first")
    parser.add_argument("--clips", help="names of the clips to run, comma-separated")
    parser.add_argument("--no-mpv", dest="mpv", action="store_false",
                        help="leave out mpv's figure even when mpv is installed")
    parser.add_argument("mode", nargs="?", choices=["quick"], help="fewer frames, one round")
    args = parser.parse_args()
    args.quick = args.mode == "quick"
    args.rounds = args.rounds or (1 if args.quick else 3)
    args.steps = args.steps or (3 if args.quick else 10)
    args.back_steps = args.back_steps or (5 if args.quick else 100)
    args.mpv = args.mpv and shutil.which("mpv") is not None
    build = os.path.abspath(args.build)
    viewer = os.path.join(build, "frameviewer")
    args.bare_decode = os.path.join(build, "bench", "decode", "bare_decode")
    args.before_viewer = None
    if args.before:
        args.before = os.path.abspath(args.before)
        args.before_viewer = os.path.join(args.before, "frameviewer")
        args.before_bare_decode = os.path.join(args.before, "bench", "decode", "bare_decode")
    for tool in (viewer, args.bare_decode) + ((args.before_viewer, args.before_bare_decode) if args.before else ()):
        if not os.path.exists(tool):
            sys.exit("%s is not built" % tool)
    for program in ("Xvfb", "xdotool", "ffmpeg"):
        if shutil.which(program) is None:
            sys.exit("%s is not installed (tools/install-deps.sh installs it)" % program)
    harness.options.viewer = viewer
    budget = int(subprocess.run([args.bare_decode, "--cache-budget"], capture_output=True,
                                text=True, check=True).stdout)
    args.folder = os.path.abspath(args.folder)
    os.makedirs(args.folder, exist_ok=True)
    chosen = [c for c in clips.CLIPS if not args.clips or c.name in args.clips.split(",")]

    print("viewer %s (%s build), %d cores, Xvfb %s%s" % (
        viewer, build_type(build), os.cpu_count(), SCREEN, ", quick" if args.quick else ""))
    sys.stdout.flush()
    results = {"continuous": [], "stepping": [], "back": [], "peaks": []}
    bench = Bench(args.display)
    started = time.monotonic()
    try:
        for clip in chosen:
            path = clips.make(clip, args.folder, args.quick)
            pictures = clips.frame_pictures(path, args.bare_decode)
            if pictures is None:
                note("%s: the bare decoder cannot read it; no pictures to compare" % path)
            elif pictures.alike():
                note("%s: frames %s look alike in the probe region" % (path, pictures.alike()[:10]))
            measure_clip(bench, clip, path, pictures, args, results)
    finally:
        bench.close()
    print_report(results, args, budget)
    print("\n(%.0f s)" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
