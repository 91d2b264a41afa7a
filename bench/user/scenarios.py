"""What a user does with the viewer, each as one run of it: watch a clip in
continuous display, step through it, step back after a continuous run.
Each returns its figures in a plain dict; a run that fails says why in
"error" instead of hanging or ending the benchmark."""

import harness
from viewer_session import Session

STEP = harness.STEP_CAPTION
INTERRUPT = harness.INTERRUPT_CAPTION
YES, NO, CANCEL = harness.YES, harness.NO, harness.CANCEL


def title_order(frames, count):
    """How the titles seen differ from frames 0 .. count-1, each once, in order."""
    seen = set(frames)
    return {
        "lost": sorted(set(range(count)) - seen),
        "repeated": len(frames) - len(seen),
        "out_of_order": sum(1 for a, b in zip(frames, frames[1:]) if b < a),
        "foreign": sorted(n for n in seen if n >= count),
    }


def _run(bench, clip_path, pictures, name, body):
    session = Session(bench, clip_path, pictures, bench.run_name(name))
    result = {}
    try:
        body(session, result)
    except Exception as failure:  # one run's failure is a figure missing, not the end
        text = (str(failure).splitlines() or [""])[0][:200]
        result["error"] = text if isinstance(failure, harness.Failure) else "%s: %s" % (
            type(failure).__name__, text)
        if result.get("peak") is None:
            result["peak"] = session.peak_memory()
    finally:
        session.close()
    return result


def continuous(bench, clip_path, pictures, frame_count):
    """Continuous display from the first frame to the closing prompt: frames/s
    from the first title to the last, and whether every title came, in order."""
    def body(session, result):
        session.open(b"c")
        # however slow: two minutes, and a second for every five frames
        result["peak"] = session.finish_at_prompt(120 + frame_count / 5.0)
        titles = session.frame_titles()
        frames = [n for _stamp, n in titles]
        result["order"] = title_order(frames, frame_count)
        if len(titles) > 1 and titles[-1][0] > titles[0][0]:
            result["fps"] = (len(titles) - 1) / (titles[-1][0] - titles[0][0])
        if session.cpu_used is not None and titles:
            result["cpu_ms"] = session.cpu_used * 1000.0
        if session.server_cpu_used is not None and titles:
            result["server_cpu_ms"] = session.server_cpu_used * 1000.0
        if session.thread_cpu is not None and titles:
            result["threads"] = dict(session.thread_cpu)
            if session.server_cpu_used is not None:
                result["threads"]["X server"] = session.server_cpu_used
    return _run(bench, clip_path, pictures, "continuous", body)


def _timed(result, kind, answer, wanted_text):
    latency, seen, k = answer
    if latency is None:
        result.setdefault("missed", []).append("%s: %s not shown (last seen %s)"
                                               % (kind, wanted_text(k), seen))
    else:
        result.setdefault(kind, []).append(latency)
        result.setdefault(kind + "_from", []).append(k)


def _frame(n):
    return "frame %d" % n


def stepping(bench, clip_path, pictures, steps):
    """From frame 0: Yes x steps, No x steps, then Cancel (to continuous
    display), an interrupt a little later, and Cancel there (back to
    stepping); each answer timed from the key to the new picture."""
    def body(session, result):
        session.open(b"s")
        session.wait_image_window()
        start, _ = session.wait_picture(lambda n: n == 0)
        if start is None:
            raise harness.Failure("frame 0 never showed in the image window")
        for kind, chord, move in [("yes", YES, 1)] * steps + [("no", NO, -1)] * steps:
            answer = session.answer(STEP, chord, lambda k, m=move: lambda n: n == k + m)
            _timed(result, kind, answer, lambda k, m=move: _frame(k + m))
        answer = session.answer(STEP, CANCEL, lambda k: lambda n: n > k)
        _timed(result, "cancel", answer, lambda k: "a frame after %d" % k)
        k = answer[2]
        session.wait_frame_title(lambda n: n >= k + 10, harness.WAIT)
        up, _j = session.interrupt()
        result.setdefault("interrupt_box", []).append(up)
        answer = session.answer(INTERRUPT, CANCEL, lambda j: lambda n: n == j + 1)
        _timed(result, "interrupt_cancel", answer, lambda j: _frame(j + 1))
        result["peak"] = session.finish_from_stepping()
    return _run(bench, clip_path, pictures, "stepping", body)


def back_steps(bench, clip_path, pictures, at, count):
    """Continuous display interrupted near frame `at`, Cancel there (to
    stepping), then No: the first back-step, and `count` more in a row."""
    def body(session, result):
        session.open(b"c")
        session.wait_image_window()
        # The viewer looks for a key after each frame: pressed on seeing the
        # title before, the key stops it at about `at`.
        if session.wait_frame_title(lambda n: n >= at - 1, 120 + at / 5.0) is None:
            raise harness.Failure("continuous display did not reach frame %d" % (at - 1))
        up, j = session.interrupt()
        result["interrupted_at"] = j
        result["interrupt_box"] = [up]
        answer = session.answer(INTERRUPT, CANCEL, lambda j: lambda n: n == j + 1)
        _timed(result, "interrupt_cancel", answer, lambda j: _frame(j + 1))
        for step in range(count + 1):
            answer = session.answer(STEP, NO, lambda k: lambda n: n == k - 1)
            _timed(result, "first_back" if step == 0 else "back", answer, lambda k: _frame(k - 1))
        result["peak"] = session.finish_from_stepping()
    return _run(bench, clip_path, pictures, "back_steps", body)
