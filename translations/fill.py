#!/usr/bin/env python3
# Writes texts.py's translations into the .ts files, after `cmake --build build --target
# tavlo_app_lupdate` has brought them in step with the code. A text without a translation
# stays unfinished (the tests say so).
import os
import sys
import xml.etree.ElementTree as ET

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from texts import BY_CONTEXT, T  # noqa: E402

LANGUAGES = {"de": 0, "fr": 1, "es": 2}
missing = 0
for language, index in LANGUAGES.items():
    path = os.path.join(here, f"tavlo_{language}.ts")
    tree = ET.parse(path)
    for context in tree.getroot().findall("context"):
        name = context.find("name").text
        for message in context.findall("message"):
            source = message.find("source").text
            translation = message.find("translation")
            known = BY_CONTEXT.get((name, source)) or T.get(source)
            if not known:
                missing += 1
                print(f"{language}: no translation for {name}: {source!r}", file=sys.stderr)
                continue
            translation.text = known[index]
            translation.attrib.pop("type", None)
    tree.write(path, encoding="utf-8", xml_declaration=True)
    # lupdate's own header line, as it writes it.
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("<?xml version='1.0' encoding='utf-8'?>", '<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>', 1)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text if text.endswith("\n") else text + "\n")
sys.exit(1 if missing else 0)
