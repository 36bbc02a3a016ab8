"""Prints Google Benchmark results named "<Area>/<case>/<impl>" as tables of ulm / peer time ratios."""
import json
import sys
from collections import OrderedDict


def main(paths):
    cases = OrderedDict()
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            name = b["name"].split("/")
            if len(name) < 3:
                continue
            case = "/".join(name[:-1])
            cases.setdefault(case, OrderedDict())[name[-1]] = b["real_time"], b.get("time_unit", "ns")
    print(f"{'case':<40} {'impl':<12} {'time':>14} {'ulm / impl':>11}")
    for case, impls in cases.items():
        ours = impls.get("ulm")
        for impl, (t, unit) in impls.items():
            ratio = f"{ours[0] / t:.2f}" if ours and impl != "ulm" else ""
            print(f"{case:<40} {impl:<12} {t:>11.1f} {unit:<2} {ratio:>11}")


if __name__ == "__main__":
    main(sys.argv[1:])
