"""Prints Google Benchmark results named "<Area>/<case>/<impl>" as tables of ulm / peer time ratios
(medians where the runs were repeated)."""
import json
import sys
from collections import OrderedDict


def main(paths):
    cases = OrderedDict()
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        benchmarks = data.get("benchmarks", [])
        # With repetitions, each case's median stands for it; otherwise its single run does.
        medians = [b for b in benchmarks if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"]
        for b in medians or [b for b in benchmarks if b.get("run_type") != "aggregate"]:
            name = b.get("run_name", b["name"]).split("/")
            if len(name) < 3:
                continue
            case = "/".join(name[:-1])
            cases.setdefault(case, OrderedDict())[name[-1]] = b["real_time"], b.get("time_unit", "ns")
    print(f"{'case':<40} {'impl':<12} {'time':>14} {'ulm / impl':>11}")
    for case in sorted(cases):
        impls = cases[case]
        ours = impls.get("ulm")
        # Ours first, then the peers by name, whatever order the runs were interleaved in.
        for impl in sorted(impls, key=lambda i: (i != "ulm", i)):
            t, unit = impls[impl]
            ratio = f"{ours[0] / t:.2f}" if ours and impl != "ulm" else ""
            print(f"{case:<40} {impl:<12} {t:>11.1f} {unit:<2} {ratio:>11}")


if __name__ == "__main__":
    main(sys.argv[1:])
