#!/usr/bin/env python3
"""Lists the public classes, records and free functions of the API reference
that have no one-line summary, from Doxygen's XML output; exit 1 when any.

usage: check_summaries.py XML_DIR
"""
import os
import sys
import xml.etree.ElementTree as ET


def text(node):
    return "".join(node.itertext()).strip() if node is not None else ""


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) == 2 else 2
    xml_dir = argv[1]
    index = ET.parse(os.path.join(xml_dir, "index.xml")).getroot()
    missing = []
    for compound in index.findall("compound"):
        kind = compound.get("kind")
        if kind not in ("class", "struct", "union", "file", "namespace"):
            continue
        root = ET.parse(os.path.join(xml_dir, compound.get("refid") + ".xml")).getroot()
        for definition in root.findall("compounddef"):
            name = text(definition.find("compoundname"))
            # What the headers keep to themselves.
            if "detail" in name.split("::") or "@" in name:
                continue
            place = definition.find("location")
            where = "%s:%s" % (place.get("file"), place.get("line")) if place is not None else name
            if kind in ("class", "struct", "union"):
                if definition.get("prot", "public") == "public" and not text(definition.find("briefdescription")):
                    missing.append("%s: %s %s" % (where, kind, name))
                continue
            for member in definition.iter("memberdef"):
                if member.get("kind") != "function" or member.get("prot") != "public":
                    continue
                if text(member.find("briefdescription")):
                    continue
                loc = member.find("location")
                missing.append("%s:%s: function %s" % (loc.get("file"), loc.get("line"), text(member.find("name"))))
    for line in sorted(set(missing)):
        print(line)
    if missing:
        print("check_summaries: %d without a one-line summary (///)" % len(set(missing)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
