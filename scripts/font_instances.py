#!/usr/bin/python3
"""Makes the static font instances the theme uses from the fetched variable fonts.

Qt 6.4 cannot set font variation axes, so every (width, weight) point the theme draws with
becomes a static TrueType font of its own. Each instance gets its own family name
("<Family> <Style>"), its real weight class and width class: Qt then selects it exactly by
name, never by scaling a neighbour (setStretch) or by synthetic bold.

  font_instances.py <node_modules> <output folder>

The output is byte-reproducible: head timestamps are copied from the sources.
"""

import sys
from pathlib import Path

from fontTools.merge import Merger
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

# family, package, file stem, subsets, [(style, wdth or None, wght)]
FAMILIES = [
    ("Archivo", "archivo", "archivo", "wdth-normal", ["latin", "latin-ext"], [
        ("wdth125 wght800", 125, 800),   # display large, the application name
        ("wdth112 wght700", 112, 700),   # headline medium, top bar titles
        ("wdth104 wght650", 104, 650),   # dialog titles
        ("wdth100 wght600", 100, 600),   # title large
    ]),
    ("AtkinsonHyperlegibleNext", "atkinson-hyperlegible-next", "atkinson-hyperlegible-next",
     "wght-normal", ["latin", "latin-ext"], [
        ("Regular", None, 400),
        ("SemiBold", None, 600),
        ("Bold", None, 700),
    ]),
    ("AtkinsonHyperlegibleMono", "atkinson-hyperlegible-mono", "atkinson-hyperlegible-mono",
     "wght-normal", ["latin", "latin-ext"], [
        ("Regular", None, 400),
        ("Medium", None, 500),
        ("SemiBold", None, 600),
    ]),
]

WIDTH_CLASS = {100: 5, 104: 5, 112: 6, 125: 7}


def instance_of(source: Path, wdth, wght, tmp: Path) -> Path:
    font = TTFont(source)
    font.flavor = None  # write plain TrueType, not WOFF2
    axes = {"wght": wght}
    if wdth is not None:
        axes["wdth"] = wdth
    instancer.instantiateVariableFont(font, axes, inplace=True)
    for table in ("STAT", "DSIG"):
        if table in font:
            del font[table]
    font.save(tmp)
    return tmp


def rename(font: TTFont, family: str, style: str, wdth, wght):
    full = f"{family} {style}"
    ps = full.replace(" ", "-")
    names = font["name"]
    for rid in (3, 21, 22, 25):
        names.removeNames(nameID=rid)
    for rid, text in ((1, full), (2, "Regular"), (4, full), (6, ps), (16, family), (17, style)):
        names.setName(text, rid, 3, 1, 0x409)
        names.setName(text, rid, 1, 0, 0)
    os2 = font["OS/2"]
    os2.usWeightClass = wght
    os2.usWidthClass = WIDTH_CLASS.get(wdth or 100, 5)
    # Every instance is an upright "regular" of its own family: no bold or italic bits that
    # would make a font matcher treat it as a styled sibling.
    os2.fsSelection = (os2.fsSelection & ~0b1100001) | 0b1000000
    font["head"].macStyle = 0


def build(modules: Path, out: Path):
    out.mkdir(parents=True, exist_ok=True)
    work = out / ".work"
    work.mkdir(exist_ok=True)
    made = []
    for family, package, stem, kind, subsets, instances in FAMILIES:
        files = modules / "@fontsource-variable" / package / "files"
        for style, wdth, wght in instances:
            parts = []
            for subset in subsets:
                src = files / f"{stem}-{subset}-{kind}.woff2"
                parts.append(str(instance_of(src, wdth, wght, work / f"{stem}-{subset}.ttf")))
            merged = Merger().merge(parts)
            first = TTFont(files / f"{stem}-{subsets[0]}-{kind}.woff2")
            merged["head"].created = first["head"].created
            merged["head"].modified = first["head"].modified
            rename(merged, family, style, wdth, wght)
            merged.recalcTimestamp = False
            name = f"{family}-{style.replace(' ', '-')}.ttf"
            merged.save(out / name)
            made.append(name)
        license_text = (modules / "@fontsource-variable" / package / "LICENSE").read_text()
        (out / f"OFL-{family}.txt").write_text(license_text)
    for f in work.iterdir():
        f.unlink()
    work.rmdir()
    print("fonts: " + ", ".join(made))


if __name__ == "__main__":
    build(Path(sys.argv[1]), Path(sys.argv[2]))
