#!/usr/bin/python3
"""Makes the fonts the application ships from what setup fetched.

  font_instances.py theme <node_modules> <output folder>
      The static instances the theme uses, from the variable fonts fetched with npm. Qt 6.4
      cannot set font variation axes, so every (width, weight) point the theme draws with
      becomes a static TrueType font of its own. Each instance gets its own family name
      ("<Family> <Style>"), its real weight class and width class: Qt then selects it exactly
      by name, never by scaling a neighbour (setStretch) or by synthetic bold.

  font_instances.py paper <output folder>
      The six Noto Sans faces the paper documents are set in, from Debian's font packages:
      the Latin and mono faces as they are, the Simplified Chinese faces taken out of the CJK
      collections. Each face is checked by its PostScript name, so a package that one day
      ships other faces under the same file names stops here, not in a document.

The output is byte-reproducible: head timestamps are copied from the sources.
"""

import sys
from pathlib import Path

from fontTools.merge import Merger
from fontTools.ttLib import TTCollection, TTFont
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


def build_theme(modules: Path, out: Path):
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


# file name in the assets, Debian package, file under /usr/share/fonts, PostScript name (the
# face to take out of a collection, and the check of a plain file)
PAPER_FACES = [
    ("NotoSans-Regular", "fonts-noto-core", "truetype/noto/NotoSans-Regular.ttf", "NotoSans-Regular"),
    ("NotoSans-Bold", "fonts-noto-core", "truetype/noto/NotoSans-Bold.ttf", "NotoSans-Bold"),
    ("NotoSansSC-Regular", "fonts-noto-cjk", "opentype/noto/NotoSansCJK-Regular.ttc", "NotoSansCJKsc-Regular"),
    ("NotoSansSC-Bold", "fonts-noto-cjk", "opentype/noto/NotoSansCJK-Bold.ttc", "NotoSansCJKsc-Bold"),
    ("NotoSansMono-Regular", "fonts-noto-mono", "truetype/noto/NotoSansMono-Regular.ttf", "NotoSansMono-Regular"),
    ("NotoSansMono-Bold", "fonts-noto-mono", "truetype/noto/NotoSansMono-Bold.ttf", "NotoSansMono-Bold"),
]


def postscript_name(font: TTFont) -> str:
    return font["name"].getDebugName(6) or ""


def build_paper(out: Path, fonts=Path("/usr/share/fonts"), docs=Path("/usr/share/doc")):
    out.mkdir(parents=True, exist_ok=True)
    for name, package, source, wanted in PAPER_FACES:
        path = fonts / source
        target = out / f"{name}.ttf"
        if not path.is_file():
            sys.exit(f"font_instances: {path} missing (package {package}; scripts/setup installs it)")
        if path.suffix == ".ttc":
            faces = [f for f in TTCollection(path, lazy=True).fonts if postscript_name(f) == wanted]
            if not faces:
                sys.exit(f"font_instances: {path} (package {package}) holds no face {wanted}")
            face = faces[0]
            # The tables are written as read; only the checksums are recomputed.
            face.recalcTimestamp = False
            face.save(target)
        else:
            found = postscript_name(TTFont(path, lazy=True))
            if found != wanted:
                sys.exit(f"font_instances: {path} (package {package}) is {found!r}, not {wanted}")
            target.write_bytes(path.read_bytes())
    # The packages' copyright files carry the copyright lines and the whole OFL text.
    for package in sorted({face[1] for face in PAPER_FACES}):
        (out / f"OFL-{package}.txt").write_bytes((docs / package / "copyright").read_bytes())
    print("paper fonts: " + ", ".join(face[0] for face in PAPER_FACES))


if __name__ == "__main__":
    usage = "usage: font_instances.py theme <node_modules> <output> | paper <output>"
    if len(sys.argv) == 4 and sys.argv[1] == "theme":
        build_theme(Path(sys.argv[2]), Path(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "paper":
        build_paper(Path(sys.argv[2]))
    else:
        sys.exit(usage)
