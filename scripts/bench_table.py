"""Prints Google Benchmark results named "<Area>/<case>/<impl>" as one Markdown table: for every case and every
implementation other than ours ("ulm"), the peer's time divided by ours (above 1 means ours is faster), from
the median of the repetitions (the single run where there was no repetition), with the goal for that ratio
where there is one and whether it is met.

    python3 scripts/bench_table.py RESULTS.json...
"""
import json
import sys
from collections import OrderedDict

# What each case does, in the order the table shows them.
CASES = OrderedDict(
    [
        ("Img/qoi_decode_photo", "QOI decode, photo, in memory"),
        ("Img/qoi_file_photo", "QOI load, photo, from a file"),
        ("Img/qoi_encode_photo", "QOI encode, photo"),
        ("Img/qoi_decode_screenshot", "QOI decode, screenshot, in memory"),
        ("Img/qoi_file_screenshot", "QOI load, screenshot, from a file"),
        ("Img/qoi_encode_screenshot", "QOI encode, screenshot"),
        ("Img/png_decode_photo_rgba8", "PNG decode, photo 8-bit RGBA, in memory"),
        ("Img/png_file_photo_rgba8", "PNG load, photo 8-bit RGBA, from a file"),
        ("Img/png_decode_photo_rgb16", "PNG decode, photo 16-bit RGB, in memory"),
        ("Img/png_file_photo_rgb16", "PNG load, photo 16-bit RGB, from a file"),
        ("Img/png_decode_screenshot_rgb8", "PNG decode, screenshot 8-bit RGB, in memory"),
        ("Img/png_file_screenshot_rgb8", "PNG load, screenshot 8-bit RGB, from a file"),
        ("Audio/wav_file", "WAV load, 60 s stereo 16-bit, from a file"),
        ("Audio/wav_decode", "WAV decode, same audio, in memory"),
        ("Audio/uxa_file", "UXA load, same audio, from a file"),
        ("Audio/uxa_decode", "UXA decode, same audio, in memory"),
        ("Audio/uxa_encode", "UXA encode, same audio"),
        ("Mdl/decode_1M", "UXM decode, 1M vertices, in memory"),
        ("Mdl/encode_1M", "UXM encode, same model"),
        ("Mdl/file_1M", "UXM load, same model, from a file"),
        ("Json/parse_large", "JSON parse, 1 MB nested document"),
        ("Json/parse_records", "JSON parse, 10 MB array of records"),
        ("Json/parse_small", "JSON parse, small configuration"),
        ("Json/parse_tsc", "JSON parse, clock cache"),
        ("Json/write_large", "JSON write compact, 1 MB document"),
        ("Json/write_small", "JSON write compact, small configuration"),
        ("Json/write_tsc", "JSON write compact, clock cache"),
        ("Json/write_indented_large", "JSON write indented, 1 MB document"),
        ("Json/write_indented_small", "JSON write indented, small configuration"),
        ("Json/write_indented_tsc", "JSON write indented, clock cache"),
        ("Encode/png_encode_rgba8", "PNG encode, photo 8-bit RGBA, level 6"),
        ("Encode/wav_encode", "WAV encode, 60 s stereo 16-bit"),
    ]
)

# The least ratio (peer time / our time) each (case, peer) aims at; "floor" marks a peer that only shows the
# least any implementation can take, with no goal of its own.
GOALS = {}
for _work in ("decode", "file", "encode"):
    for _picture in ("photo", "screenshot"):
        GOALS[(f"Img/qoi_{_work}_{_picture}", "qoi")] = 1.5
for _work in ("decode", "file"):
    GOALS[(f"Img/png_{_work}_photo_rgba8", "libpng")] = 3.0
    GOALS[(f"Img/png_{_work}_photo_rgba8", "spng")] = 3.0
    GOALS[(f"Img/png_{_work}_photo_rgb16", "libpng")] = 1.4
GOALS[("Audio/wav_file", "sndfile")] = 0.9
GOALS[("Audio/wav_file", "read")] = "floor"
GOALS[("Audio/uxa_file", "read")] = 0.9
GOALS[("Mdl/decode_1M", "memcpy")] = 0.75
GOALS[("Mdl/encode_1M", "memcpy")] = 0.85
for _doc in ("large", "records"):
    GOALS[(f"Json/parse_{_doc}", "nlohmann")] = 2.0
    GOALS[(f"Json/parse_{_doc}", "rapidjson")] = 0.3

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(paths):
    """{case: {impl: {"time": ns, "cv": relative spread or None}}} from Google Benchmark JSON files."""
    cases = OrderedDict()
    for path in paths:
        with open(path) as f:
            text = f.read()
        # A program none of whose cases matched a filter leaves its output empty.
        if not text.strip():
            continue
        data = json.loads(text)
        benchmarks = data.get("benchmarks", [])
        repeated = any(b.get("run_type") == "aggregate" for b in benchmarks)
        spread = {}
        for b in benchmarks:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "cv":
                # The coefficient of variation is a plain fraction whatever the time unit.
                spread[b.get("run_name", b["name"])] = b["real_time"]
        for b in benchmarks:
            if repeated and not (b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"):
                continue
            run_name = b.get("run_name", b["name"])
            parts = run_name.split("/")
            if len(parts) < 3:
                continue
            case = "/".join(parts[:-1])
            time = b["real_time"] * TO_NS.get(b.get("time_unit", "ns"), 1.0)
            cases.setdefault(case, OrderedDict())[parts[-1]] = {"time": time, "cv": spread.get(run_name)}
        # A case that stopped with an error has no median; it is shown as failed, not left out.
        for b in benchmarks:
            if b.get("error_occurred"):
                parts = b.get("run_name", b["name"]).split("/")
                if len(parts) >= 3:
                    impls = cases.setdefault("/".join(parts[:-1]), OrderedDict())
                    impls[parts[-1]] = {"error": b.get("error_message", "failed")}
    return cases


def show_time(ns):
    """Three significant digits in the largest unit that keeps the value at 1 or more."""
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3), ("ns", 1.0)):
        if ns >= scale or unit == "ns":
            value = ns / scale
            return f"{value:.{0 if value >= 100 else 1 if value >= 10 else 2}f} {unit}"


def rows(cases):
    """(work, peer, ours, theirs, ratio, spread, goal, met) for every peer of every case that has ours."""
    order = list(CASES) + sorted(c for c in cases if c not in CASES)
    for case in order:
        impls = cases.get(case)
        if not impls or "ulm" not in impls:
            continue
        ours = impls["ulm"]
        for peer in sorted(p for p in impls if p != "ulm"):
            theirs = impls[peer]
            goal = GOALS.get((case, peer))
            goal_text = "" if goal is None else "floor" if goal == "floor" else f"≥ {goal:g}×"
            failed = ours.get("error") or theirs.get("error")
            if failed:
                yield (CASES.get(case, case), peer, "", "", "", "", goal_text, "error: " + failed)
                continue
            ratio = theirs["time"] / ours["time"]
            cvs = [x["cv"] for x in (ours, theirs) if x["cv"] is not None]
            spread = f"{100 * max(cvs):.0f} %" if cvs else ""
            met = "" if goal is None or goal == "floor" else "yes" if ratio >= goal else "no"
            yield (CASES.get(case, case), peer, show_time(ours["time"]), show_time(theirs["time"]), f"{ratio:.2f}×",
                   spread, goal_text, met)


def main(paths):
    header = ("work", "peer", "ours", "peer's", "peer ÷ ours", "spread", "goal", "met")
    table = list(rows(load(paths)))
    widths = [max(len(str(r[i])) for r in [header] + table) for i in range(len(header))]
    # Numbers right-aligned, words left-aligned.
    right = {2, 3, 4, 5}

    def line(cells):
        return "| " + " | ".join(str(c).rjust(w) if i in right else str(c).ljust(w)
                                 for i, (c, w) in enumerate(zip(cells, widths))) + " |"

    print(line(header))
    print("|" + "|".join(("-" * (w + 1) + ":") if i in right else ("-" * (w + 2))
                         for i, w in enumerate(widths)) + "|")
    for r in table:
        print(line(r))
    # A case with a goal that failed counts as a goal not met.
    goals = [r for r in table if r[6] not in ("", "floor")]
    print()
    print(f"Goals met: {sum(r[7] == 'yes' for r in goals)} of {len(goals)}. Spread: the larger coefficient of "
          "variation of the two sides over the repetitions.")
    return 1 if any(r[7].startswith("error") for r in table) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
