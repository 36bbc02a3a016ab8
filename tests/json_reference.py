"""Lists, for each JSON document inside the subset the framework's parser reads, every scalar with its access path.

Input: a file naming one document per line. Output, per document in the subset: a line "F\t<file>", then one line
"P\t<path>\t<type>\t<value>" per scalar (strings as hex of their UTF-8 bytes, booleans as 1/0).
The subset: the root is an object or array; no escapes in strings; no exponents; no repeated member names; member
names that an access path can name (letters, "-" and "_"); no empty strings inside arrays (the parser drops them).
"""
import json
import re
import sys

NAME = re.compile(r"^[A-Za-z_-]+$")


class Outside(Exception):
    pass


def pairs(items):
    seen = set()
    for k, _ in items:
        if k in seen or not NAME.match(k):
            raise Outside()
        seen.add(k)
    return dict(items)


def number(text):
    if "e" in text or "E" in text:
        raise Outside()
    return float(text)


def walk(value, path, out):
    if isinstance(value, dict):
        for k, v in value.items():
            walk(v, f"{path}.{k}" if path else k, out)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            if v == "":
                raise Outside()
            walk(v, f"{path}[{i}]", out)
    elif path:
        if value is None:
            out.append((path, "null", ""))
        elif isinstance(value, bool):
            out.append((path, "bool", "1" if value else "0"))
        elif isinstance(value, float):
            out.append((path, "num", repr(value)))
        else:
            out.append((path, "str", value.encode("utf-8").hex()))


def main(listing):
    with open(listing) as f:
        files = [line.rstrip("\n") for line in f if line.strip()]
    for name in files:
        try:
            with open(name, "rb") as f:
                raw = f.read()
            if b"\\" in raw:
                continue
            text = raw.decode("utf-8")
            doc = json.loads(text, object_pairs_hook=pairs, parse_float=number, parse_int=number)
        except (Outside, ValueError, RecursionError, OSError):
            continue
        if not isinstance(doc, (dict, list)):
            continue
        out = []
        try:
            walk(doc, "", out)
        except (Outside, RecursionError):
            continue
        print(f"F\t{name}")
        for path, kind, value in out:
            print(f"P\t{path}\t{kind}\t{value}")


if __name__ == "__main__":
    main(sys.argv[1])
