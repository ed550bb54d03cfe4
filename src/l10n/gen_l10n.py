#!/usr/bin/python3
"""Turns the language tables in data/<code>.json into the C++ text catalogue.

Every table is checked against the English one before anything is written: the same keys in
the same order, the same parameters, the plural forms that the language needs, placeholders
that name real parameters. Any mismatch stops the build with a message that names the file,
the key and what is wrong, so a broken table never reaches the program.

Usage: gen_l10n.py --data DIR --out DIR --site-domain DOMAIN
"""

import argparse
import json
import os
import re
import sys

LANGUAGES = ["de", "en", "es", "fr", "it", "nb", "nl", "pt", "ro", "tr", "zh"]
CLASS_SUFFIX = {code: code.capitalize() for code in LANGUAGES}

# Texts with parameters: name, C++ type. The order is the order of the method's arguments.
# An integer parameter is written as plain digits unless its formatting says otherwise.
SIGNATURES = {
    "copied": [("seconds", "int")],
    "unlockSubtitle": [("who", "text"), ("count", "int")],
    "unlockRetryIn": [("seconds", "int")],
    "vaultFileChangedAside": [("path", "text")],
    "unlockAutoLockNote": [("minutes", "int")],
    "deleteConfirmTitle": [("name", "text")],
    "addedOn": [("date", "text")],
    "seedWordCount": [("count", "int")],
    "entropyBits": [("bits", "int")],
    "breachCompromised": [("count", "int")],
    "settingsAutoLockValue": [("minutes", "int")],
    "settingsClipboardValue": [("seconds", "int")],
    "accountConnectedAs": [("email", "text")],
    "aboutVersion": [("version", "text")],
    "updateSettingsCheckSub": [("version", "text")],
    "importSummary": [("file", "text"), ("count", "int"), ("format", "text")],
    "importSkipped": [("count", "int")],
    "importSelectedCount": [("count", "int")],
    "importSelectedAction": [("count", "int")],
    "importDoneCount": [("done", "int"), ("total", "int")],
    "paperPage": [("page", "int"), ("pages", "int")],
    "accountVerifyBody": [("email", "text")],
    "accountLoginCodeBody": [("email", "text")],
    "accountDeleteBody": [("email", "text")],
    "updateAvailableBody": [("latest", "text"), ("current", "text")],
    "updateDownloading": [("percent", "int")],
    "updateUpToDate": [("version", "text")],
}

# Texts that choose a form by count, and the parameter that is the count.
PLURALS = {
    "seedWordCount": "count",
    "unlockSubtitle": "count",
    "importSelectedCount": "count",
    "importSkipped": "count",
    "importSummary": "count",
    "breachCompromised": "count",
}

# The count of a breach is written with the language's digit grouping, except in English.
DECIMAL_PATTERN = {("breachCompromised", "count")}

# The forms each table must give for a plural text; None means one plain text for every count.
def plural_forms(code):
    if code == "zh":
        return None
    if code == "ro":
        return ["one", "few", "other"]
    return ["one", "other"]

# The text that names the maker's site. The tables write the default domain; the build's own
# domain (a build setting) replaces it, so every language names the site the links open.
SITE_KEY = "updateFailedNotWritable"
DATA_SITE_DOMAIN = "corvane.app"

# Key names that are C++ keywords get a method name of their own.
METHOD_NAMES = {"delete": "deleteAction"}
CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast else enum
explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct
switch template this thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while xor xor_eq""".split())
RESERVED_METHODS = {"canonicalLocale", "of", "supportedLocales"}

PLACEHOLDER = re.compile(r"\{([A-Za-z][A-Za-z0-9]*)\}")
KEY_NAME = re.compile(r"^[a-z][A-Za-z0-9]*$")


class TableError(Exception):
    pass


def method_name(key):
    name = METHOD_NAMES.get(key, key)
    if name in CPP_KEYWORDS or name in RESERVED_METHODS:
        raise TableError(f"key '{key}' cannot be a C++ method name; add it to METHOD_NAMES")
    return name


def load_table(path):
    def no_duplicates(pairs):
        seen = {}
        for k, v in pairs:
            if k in seen:
                raise TableError(f"{path}: key '{k}' appears twice")
            seen[k] = v
        return seen

    try:
        with open(path, "rb") as f:
            raw = f.read()
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise TableError(f"{path}: not UTF-8 ({e})")
    try:
        data = json.loads(text, object_pairs_hook=no_duplicates)
    except json.JSONDecodeError as e:
        raise TableError(f"{path}: not valid JSON ({e})")
    if not isinstance(data, dict):
        raise TableError(f"{path}: the table must be a JSON object")
    return data


def split_template(where, text, params):
    """Splits a text into literal and parameter pieces; refuses stray braces."""
    pieces = []
    pos = 0
    for m in PLACEHOLDER.finditer(text):
        literal = text[pos:m.start()]
        if "{" in literal or "}" in literal:
            raise TableError(f"{where}: stray brace in {text!r}")
        if literal:
            pieces.append(("text", literal))
        name = m.group(1)
        if name not in params:
            raise TableError(f"{where}: unknown placeholder {{{name}}} (parameters: {', '.join(params) or 'none'})")
        pieces.append(("param", name))
        pos = m.end()
    rest = text[pos:]
    if "{" in rest or "}" in rest:
        raise TableError(f"{where}: stray brace in {text!r}")
    if rest:
        pieces.append(("text", rest))
    return pieces


def used_params(pieces):
    return {p for kind, p in pieces if kind == "param"}


def check_value(code, path, key, value):
    """Returns the parsed value: a piece list, or a dict of form -> piece list."""
    where = f"{path}: key '{key}'"
    params = [p for p, _ in SIGNATURES.get(key, [])]
    plural_param = PLURALS.get(key)
    forms = plural_forms(code) if plural_param else None

    def check_text(form_where, text):
        if not isinstance(text, str):
            raise TableError(f"{form_where}: expected a text, found {type(text).__name__}")
        if not text.strip():
            raise TableError(f"{form_where}: the text is empty")
        if any(ord(ch) < 0x20 or ord(ch) == 0x7F for ch in text):
            raise TableError(f"{form_where}: control character in {text!r}")
        return split_template(form_where, text, params)

    if forms is None:
        pieces = check_text(where, value)
        missing = set(params) - used_params(pieces)
        if missing:
            raise TableError(f"{where}: placeholder(s) {', '.join('{' + m + '}' for m in sorted(missing))} missing")
        return pieces

    if not isinstance(value, dict):
        raise TableError(f"{where}: a text chosen by count needs the forms {', '.join(forms)}")
    if list(value.keys()) != forms:
        raise TableError(f"{where}: forms {', '.join(value.keys()) or 'none'} found, {', '.join(forms)} expected (in that order)")
    parsed = {}
    for form in forms:
        form_where = f"{where} form '{form}'"
        pieces = check_text(form_where, value[form])
        needed = set(params)
        if form == "one":
            # "once", "einmal": the single count may be a word.
            needed.discard(plural_param)
        missing = needed - used_params(pieces)
        if missing:
            raise TableError(f"{form_where}: placeholder(s) {', '.join('{' + m + '}' for m in sorted(missing))} missing")
        parsed[form] = pieces
    return parsed


def check_tables(data_dir):
    """Loads and checks every table. Returns ({code: {key: parsed}}, keys, missing codes)."""
    en_path = os.path.join(data_dir, "en.json")
    if not os.path.exists(en_path):
        raise TableError(f"{en_path}: the English table is missing")
    en = load_table(en_path)
    keys = list(en.keys())
    for key in keys:
        if not KEY_NAME.match(key):
            raise TableError(f"{en_path}: '{key}' is not a lowerCamelCase key")
        method_name(key)
    for key in SIGNATURES:
        if key not in en:
            raise TableError(f"{en_path}: the text with parameters '{key}' is missing")

    tables = {}
    missing = []
    for code in LANGUAGES:
        path = os.path.join(data_dir, f"{code}.json")
        if not os.path.exists(path):
            missing.append(code)
            continue
        table = en if code == "en" else load_table(path)
        absent = [k for k in keys if k not in table]
        extra = [k for k in table if k not in en]
        if absent:
            raise TableError(f"{path}: {len(absent)} key(s) missing: {', '.join(absent[:12])}")
        if extra:
            raise TableError(f"{path}: {len(extra)} key(s) not in en.json: {', '.join(extra[:12])}")
        order = list(table.keys())
        if order != keys:
            first = next(i for i, (a, b) in enumerate(zip(order, keys)) if a != b)
            raise TableError(f"{path}: key '{order[first]}' is out of order (en.json has '{keys[first]}' there)")
        parsed = {}
        for key in keys:
            parsed[key] = check_value(code, path, key, table[key])
        site = table[SITE_KEY]
        if not isinstance(site, str) or DATA_SITE_DOMAIN not in site:
            raise TableError(f"{path}: key '{SITE_KEY}' must name the site {DATA_SITE_DOMAIN}")
        tables[code] = parsed
    return tables, keys, missing


# ---- C++ output -------------------------------------------------------------------------

def cpp_literal(text):
    out = []
    for ch in text:
        cp = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif 0x20 <= cp < 0x7F:
            out.append(ch)
        elif cp <= 0xFFFF:
            out.append(f"\\u{cp:04x}")
        else:
            out.append(f"\\U{cp:08x}")
    return 'QStringLiteral("' + "".join(out) + '")'


def cpp_type(kind):
    return "qint64" if kind == "int" else "const QString &"


def signature(key):
    args = ", ".join(f"{cpp_type(kind)}{'' if kind == 'text' else ' '}{name}" for name, kind in SIGNATURES.get(key, []))
    return f"{method_name(key)}({args})"


def expression(code, key, pieces):
    kinds = dict(SIGNATURES.get(key, []))
    parts = []
    for kind, value in pieces:
        if kind == "text":
            parts.append(cpp_literal(value))
        elif kinds[value] == "text":
            parts.append(value)
        elif (key, value) in DECIMAL_PATTERN and code != "en":
            parts.append(f"l10n::formatDecimal(canonicalLocale(), {value})")
        else:
            parts.append(f"QString::number({value})")
    if len(parts) == 1 and pieces[0][0] == "param" and kinds[pieces[0][1]] == "text":
        return f"QString({parts[0]})"
    return " % ".join(parts) if len(parts) > 1 else parts[0]


def english_comment(en_value):
    if isinstance(en_value, list):
        return "".join(v if k == "text" else "{" + v + "}" for k, v in en_value)
    return " | ".join(f"{form}: {english_comment(p)}" for form, p in en_value.items())


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                os.utime(path)
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def header(keys, en):
    out = []
    w = out.append
    w("#pragma once")
    w("// Generated by src/l10n/gen_l10n.py from src/l10n/data/*.json: edit the tables, not this file.")
    w("")
    w('#include "l10n/app_locale.h"')
    w("")
    w("#include <QList>")
    w("#include <QString>")
    w("#include <memory>")
    w("#include <span>")
    w("")
    w("class QWidget;")
    w("")
    w("namespace corvane {")
    w("")
    w("// The text catalogue of the user interface. One table per language derives from it; a")
    w("// table holds no state besides its locale name. Fixed texts are static constants (no")
    w("// allocation); a text with parameters builds a new string from its arguments.")
    w("class AppLocalizations {")
    w("public:")
    w("    virtual ~AppLocalizations();")
    w("    AppLocalizations(const AppLocalizations &) = delete;")
    w("    AppLocalizations &operator=(const AppLocalizations &) = delete;")
    w("")
    w("    // The table's locale name (\"de\", \"zh\", ...): the locale of its plural rules and numbers.")
    w("    const QString &canonicalLocale() const { return m_canonicalLocale; }")
    w("")
    w("    // The catalogue in force, installed by installAppLocalizations(); a widget that shows")
    w("    // texts re-reads them in its retranslate() on QEvent::LanguageChange. Throws")
    w("    // std::logic_error when no table was installed (a programming error).")
    w("    static const AppLocalizations &of(const QWidget *widget);")
    w("    // The eleven languages, language code only: de, en, es, fr, it, nb, nl, pt, ro, tr, zh.")
    w("    static const QList<AppLocale> &supportedLocales();")
    w("")
    for key in keys:
        w(f"    // {english_comment(en[key])}")
        w(f"    virtual QString {signature(key)} const = 0;")
    w("")
    w("protected:")
    w("    explicit AppLocalizations(QString canonicalLocale);")
    w("")
    w("private:")
    w("    QString m_canonicalLocale;")
    w("};")
    w("")
    for code in LANGUAGES:
        cls = f"AppLocalizations{CLASS_SUFFIX[code]}"
        w(f"class {cls} final : public AppLocalizations {{")
        w("public:")
        w(f"    {cls}();")
        for key in keys:
            w(f"    QString {signature(key)} const override;")
        w("};")
        w("")
    w("// A new table for the locale's language (deprecated codes replaced first: \"mo\" is")
    w("// Romanian); country and script play no part. Throws UnsupportedLocaleError for any other")
    w("// language: the fallback to English belongs to the language preferences, not here.")
    w("std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale &locale);")
    w("")
    w("namespace l10n {")
    w("// Every fixed text of the catalogue with its key, in table order (for checks and tests).")
    w("struct FixedTextKey {")
    w("    const char *key;")
    w("    QString (AppLocalizations::*text)() const;")
    w("};")
    w("std::span<const FixedTextKey> fixedTextKeys();")
    w("} // namespace l10n")
    w("")
    w("} // namespace corvane")
    w("")
    return "\n".join(out)


def catalogue_source(keys):
    out = []
    w = out.append
    w("// Generated by src/l10n/gen_l10n.py: edit the tables, not this file.")
    w('#include "l10n/generated/app_localizations.h"')
    w("")
    w("#include <array>")
    w("")
    w("namespace corvane::l10n {")
    w("")
    fixed = [k for k in keys if k not in SIGNATURES]
    w(f"static const std::array<FixedTextKey, {len(fixed)}> kFixedTextKeys{{{{")
    for key in fixed:
        w(f'    {{"{key}", &AppLocalizations::{method_name(key)}}},')
    w("}};")
    w("")
    w("std::span<const FixedTextKey> fixedTextKeys()")
    w("{")
    w("    return kFixedTextKeys;")
    w("}")
    w("")
    w("} // namespace corvane::l10n")
    w("")
    return "\n".join(out)


def table_source(code, keys, table, fallback):
    cls = f"AppLocalizations{CLASS_SUFFIX[code]}"
    out = []
    w = out.append
    w("// Generated by src/l10n/gen_l10n.py: edit the tables, not this file.")
    if fallback:
        w(f"// data/{code}.json was missing when this was generated: the English texts stand in.")
    w('#include "l10n/generated/app_localizations.h"')
    w('#include "l10n/message_format.h"')
    w("")
    w("#include <QStringBuilder>")
    w("")
    w("namespace corvane {")
    w("")
    w(f'{cls}::{cls}()')
    w(f'    : AppLocalizations(QStringLiteral("{code}"))')
    w("{")
    w("}")
    for key in keys:
        value = table[key]
        w("")
        w(f"QString {cls}::{signature(key)} const")
        w("{")
        if isinstance(value, list):
            w(f"    return {expression(code, key, value)};")
        else:
            count = PLURALS[key]
            forms = list(value.keys())
            w(f"    const l10n::PluralForm form = l10n::choosePluralForm(canonicalLocale(), {count}, {'true' if 'few' in forms else 'false'});")
            for form in forms:
                if form == "other":
                    continue
                w(f"    if (form == l10n::PluralForm::{form})")
                w(f"        return {expression(code, key, value[form])};")
            w(f"    return {expression(code, key, value['other'])};")
        w("}")
    w("")
    w("} // namespace corvane")
    w("")
    return "\n".join(out)


def substitute_site(tables, domain):
    if domain == DATA_SITE_DOMAIN:
        return
    for parsed in tables.values():
        parsed[SITE_KEY] = [(k, v.replace(DATA_SITE_DOMAIN, domain) if k == "text" else v)
                            for k, v in parsed[SITE_KEY]]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--site-domain", default=DATA_SITE_DOMAIN)
    ap.add_argument("--check-only", action="store_true")
    args = ap.parse_args()

    try:
        tables, keys, missing = check_tables(args.data)
    except TableError as e:
        print(f"gen_l10n: error: {e}", file=sys.stderr)
        return 1
    if args.check_only:
        return 0
    if not re.match(r"^[A-Za-z0-9.-]+$", args.site_domain):
        print(f"gen_l10n: error: site domain {args.site_domain!r} is not a host name", file=sys.stderr)
        return 1
    for code in missing:
        print(f"gen_l10n: warning: data/{code}.json is missing; its table shows the English texts", file=sys.stderr)
        tables[code] = tables["en"]
    substitute_site(tables, args.site_domain)

    os.makedirs(args.out, exist_ok=True)
    write_if_changed(os.path.join(args.out, "app_localizations.h"), header(keys, tables["en"]))
    write_if_changed(os.path.join(args.out, "app_localizations.cpp"), catalogue_source(keys))
    for code in LANGUAGES:
        write_if_changed(os.path.join(args.out, f"app_localizations_{code}.cpp"),
                         table_source(code, keys, tables[code], code in missing))
    return 0


if __name__ == "__main__":
    sys.exit(main())
