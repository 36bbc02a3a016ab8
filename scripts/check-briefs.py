#!/usr/bin/env python3
"""Checks Doxygen's XML output: every public class and struct of the headers has a brief description.

Usage: check-briefs.py XML_DIR. Prints each class without one and exits 1 if there is any.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def text(node):
    return "".join(node.itertext()).strip() if node is not None else ""


def main():
    xml = Path(sys.argv[1])
    missing = []
    count = 0
    for compound in ET.parse(xml / "index.xml").getroot().iter("compound"):
        if compound.get("kind") not in ("class", "struct"):
            continue
        definition = ET.parse(xml / (compound.get("refid") + ".xml")).getroot().find("compounddef")
        if definition.get("prot", "public") != "public":
            continue
        count += 1
        if not text(definition.find("briefdescription")):
            location = definition.find("location")
            where = location.get("file") if location is not None else "?"
            missing.append(f"{where}: {text(definition.find('compoundname'))} has no brief description")
    for line in sorted(missing):
        print(line)
    if count == 0:
        print("no classes found in " + str(xml))
        return 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
