#!/usr/bin/env python3
"""Differential run: two builds of tev_sdk._native must answer generated inputs byte for byte alike.

    scripts/compare_builds.py --old OLD_BUILD/python --new build/python [--seed 1] [--count 20000]

Each build runs in its own child process (the project's CPython 3.13, as scripts/find_python.sh
prints it, or --python), importing tev_sdk from the given directory only. The parent generates
the inputs from the seed (case i always comes from the same seed, whatever the count), sends them
to both children in batches of JSON lines and compares, call by call, the returned str or the
exception's type and arguments. It prints the calls and outcomes per function, the first
--show differences in full (--save FILE writes every difference as a JSON line: the first
SAVED_IN_FULL with their inputs and outcomes, the rest as their texts' lengths and hashes)
and exits 1 on any difference, 2 if a build does not import, 3 if a child dies or hangs (its batch
goes to the --save file).

Functions: the manifest functions that take texts (parse_manifest, manifest_new, manifest_to_yaml,
manifest_from_yaml, manifest_content_hash, manifest_set_property, manifest_add_reference,
manifest_set_representation, manifest_bump_version), validate_manifest, validate_commit,
merge_merge and merge_diff. Inputs: valid manifests in JSON and YAML, from a few members to
300,000 properties (multi-MB texts); schema violations (patterns, enums, required members, types);
truncated and mutated texts, deep nesting around the readers' limits, duplicate keys (plain and
escaped, narrow and wide objects), bad unicode (escaped and raw lone surrogates, bad escapes),
number forms beyond the integer and double ranges, YAML anchors, aliases, tags and alias bombs;
merges and diffs of nested documents and keyed lists under every merge strategy, with keys and
identities holding ".", "[", "]" or nothing, conflicts, and malformed schemas. The per-thread call
storage keeps memory between calls, so the order matters: large inputs are spread through the
run, and "ladders" call one function at growing then shrinking sizes, with failing calls between,
on the main thread, on a fresh thread and on one kept thread. The default run (about 78,000
calls) takes one to a few minutes; --skip-large leaves out the inputs of 10,000 members and more and
the ladders, for a run of seconds.
"""

import argparse
import faulthandler
import hashlib
import json
import os
import queue
import random
import subprocess
import sys
import tempfile
import threading
import time

FUNCTIONS = ("parse_manifest", "manifest_new", "manifest_to_yaml", "manifest_from_yaml", "manifest_content_hash",
             "manifest_set_property", "manifest_add_reference", "manifest_set_representation",
             "manifest_bump_version", "validate_manifest", "validate_commit", "merge_merge", "merge_diff")
# The functions that read a manifest's JSON text as their first argument, with the rest of their arguments.
JSON_CALLS = (("manifest_to_yaml",), ("manifest_content_hash",), ("manifest_bump_version",), ("validate_manifest",),
              ("manifest_set_property", "added", "[1, {a: b}]"),
              ("manifest_add_reference", "home", "tev://w/location/h"),
              ("manifest_set_representation", "img", "blake3:" + "ab" * 32, "png", None, "draft"))
YAML_CALLS = ("manifest_from_yaml", "parse_manifest")


# ---------------------------------------------------------------------------------------------
# JSON text with the forms json.dumps cannot make: duplicate keys, verbatim tokens, styles.

class Obj:
    """An object as its members in order; a key may repeat."""
    __slots__ = ("pairs",)

    def __init__(self, pairs):
        self.pairs = list(pairs)

    def __len__(self):
        return len(self.pairs)

    def set(self, name, value):
        """Replaces every member of that name by one at the end."""
        self.pairs = [p for p in self.pairs if p[0] != name] + [(name, value)]


class Raw(str):
    """A token written as it is: a number form, a string with hand-made escapes."""


class Plain:
    """A tree of plain Python values, written by json.dumps at once (large inputs)."""
    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value


def json_text(value, ascii_only=False, pretty=False, slash=False):
    out = []
    sep, colon = (", ", ": ") if pretty else (",", ":")

    def string(s):
        text = json.dumps(s, ensure_ascii=ascii_only)
        return text.replace("/", "\\/") if slash else text

    def write(v):
        if isinstance(v, Raw):
            out.append(v)
        elif isinstance(v, str):
            out.append(string(v))
        elif isinstance(v, Plain):
            out.append(json.dumps(v.value, ensure_ascii=ascii_only, separators=(sep, colon)))
        elif isinstance(v, (Obj, dict)):
            pairs = v.pairs if isinstance(v, Obj) else v.items()
            out.append("{")
            for i, (k, item) in enumerate(pairs):
                if i:
                    out.append(sep)
                out.append(k if isinstance(k, Raw) else string(k))
                out.append(colon)
                write(item)
            out.append("}")
        elif isinstance(v, (list, tuple)):
            out.append("[")
            for i, item in enumerate(v):
                if i:
                    out.append(sep)
                write(item)
            out.append("]")
        else:
            out.append(json.dumps(v))
    write(value)
    return "".join(out)


def random_json_text(rng, value):
    return json_text(value, ascii_only=rng.random() < 0.3, pretty=rng.random() < 0.2, slash=rng.random() < 0.05)


# ---------------------------------------------------------------------------------------------
# Values.

KEYS = ("a", "b", "c", "id", "name", "items", "tags", "v", "a.b", "k[1]", "x]", "[y", "[0]", "", ".", "..", "root",
        "é", "😀", "a b", "\"q\"", "back\\slash", "tab\t", "nl\n", "nul\x00", "key_000001", "A", "10", "9")
TEXTS = ("", " ", "x", "hello world", "é", "ß中文", "😀 wave", "line one\nline two", "trailing\n", "tab\there",
         "quote\"s", "back\\slash", "\x01\x1f", "del\x7f", "\u2028sep", "\ufeffbom", "\U0010ffff", "yes", "no", "on",
         "null", "~", "true", "0x10", "1_000", "1e16", ".inf", "- dash", "a: b", "#hash", "&anchor", "*alias",
         "!tag", "%percent", "@at", "`tick", "'single'", "{flow}", "[flow]", "tev://w/character/c",
         "2025-03-01T12:00:00Z", "x" * 300)
NUMBERS = (Raw("0"), Raw("-0"), Raw("-0.0"), Raw("1.0"), Raw("1E5"), Raw("1e+16"), Raw("0.1e-2"),
           Raw("18446744073709551615"), Raw("18446744073709551616"), Raw("-9223372036854775808"),
           Raw("-9223372036854775809"), Raw("123456789012345678901234567890"), Raw("1.7976931348623157e308"),
           Raw("1.8e308"), Raw("1e400"), Raw("-1e400"), Raw("4.9e-324"), Raw("1e-400"), Raw("2.2250738585072014e-308"),
           Raw("0.30000000000000004"), Raw("12345678901234567890.5"), Raw("1" * 400), Raw("0." + "0" * 300 + "1"))
BAD_NUMBERS = ("01", "1.", ".5", "+1", "-", "1e", "1e+", "NaN", "Infinity", "-Infinity", "0x10", "1_0", "--1")
BAD_STRINGS = ('"\\ud800"', '"\\udc00"', '"a\\ud800b"', '"\\ud800\\u0041"', '"\\uDFFF\\uD800"', '"\\ud83d\\ude00"',
               '"\\u00g0"', '"\\u12"', '"\\x41"', '"\\a"', '"\x00"', '"\x1f"', '"\t"', '"\\u0000"', '"\\"')


def random_text(rng):
    if rng.random() < 0.5:
        return rng.choice(TEXTS)
    alphabet = "abcxyz019 _-./[]:#'\"\\\n\té中😀\x00\u0301"
    return "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 24)))


def random_key(rng):
    return rng.choice(KEYS) if rng.random() < 0.6 else random_text(rng)


def random_scalar(rng, special=0.1, raw=True):
    """A scalar; with chance `special` a number at the edge of the readers' ranges, as a verbatim
    token when `raw` (only the JSON writer here knows those) or else a Python number."""
    if rng.random() < special:
        if raw:
            return rng.choice(NUMBERS)
        return rng.choice((2 ** 64, -2 ** 63 - 1, 10 ** 30, 5e-324, 1.7976931348623157e308))
    r = rng.random()
    if r < 0.3:
        return random_text(rng)
    if r < 0.5:
        return rng.choice((0, 1, -1, 7, 42, 2 ** 53, 2 ** 63 - 1, 2 ** 64 - 1, -2 ** 63,
                           rng.randrange(-10 ** 6, 10 ** 6)))
    if r < 0.65:
        return rng.choice((0.0, -0.0, 1.0, 1.5, -0.5, 1e16, 1e-7, 0.1, rng.uniform(-1e6, 1e6)))
    if r < 0.8:
        return rng.random() < 0.5
    return None


def random_value(rng, depth=3, width=4, special=0.1, raw=True):
    """A tree of values; only `raw` ones hold verbatim tokens and repeated keys."""
    r = rng.random()
    if depth <= 0 or r < 0.45:
        return random_scalar(rng, special, raw)
    if r < 0.75:
        pairs = [(random_key(rng), random_value(rng, depth - 1, width, special, raw))
                 for _ in range(rng.randrange(0, width + 1))]
        return Obj(pairs) if raw and special and rng.random() < 0.2 else dict(pairs)
    return [random_value(rng, depth - 1, width, special, raw) for _ in range(rng.randrange(0, width + 1))]


def nesting(rng, depth):
    return "".join(rng.choice("[{") for _ in range(depth))


def nested(shape, leaf):
    """The JSON text `leaf` inside containers opened in the order of `shape` ("[" an array, "{" an object)."""
    opening = "".join('{"k":' if c == "{" else "[" for c in shape)
    closing = "".join("}" if c == "{" else "]" for c in reversed(shape))
    return Raw(opening + leaf + closing)


# ---------------------------------------------------------------------------------------------
# Manifests.

ENTITY_TYPES = ("character", "location", "scene", "prop", "world", "a.b", "", "bad type", "x-1_Z", "é")
HEX = "0123456789abcdef"


def hex_digest(rng, length=64):
    return "".join(rng.choice(HEX) for _ in range(length))


def random_id(rng, valid):
    if valid:
        part = lambda: "".join(rng.choice("abcXYZ019_-") for _ in range(rng.randrange(1, 12)))  # noqa: E731
        return f"tev://{part()}/{rng.choice(ENTITY_TYPES[:5])}/{part()}"
    return rng.choice(("", "tev://a/b", "tev://a/b/c/d", "tev://a b/c/d", "http://a/b/c", "tev://é/b/c",
                       "tev://a/b/c\n", "TEV://a/b/c", "tev:///b/c", "tev://a/b/c?x", random_text(rng)))


def random_hash(rng, valid):
    if valid:
        return "blake3:" + hex_digest(rng)
    return rng.choice(("blake3:" + hex_digest(rng, 63), "blake3:" + hex_digest(rng).upper(), hex_digest(rng),
                       "sha256:" + hex_digest(rng), "blake3:" + hex_digest(rng) + "\n", ""))


def random_timestamp(rng, valid):
    if valid:
        return rng.choice(("2025-03-01T12:00:00Z", "2025-03-01T12:00:00.250Z", "1999-12-31T23:59:59+05:30",
                           "2024-02-29T00:00:00-00:00", "2025-03-01t12:00:00z", "2016-12-31T23:59:60Z",
                           "0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999Z"))
    return rng.choice(("2025-13-01T00:00:00Z", "2025-02-30T00:00:00Z", "2025-03-01 12:00:00Z", "2025-03-01T12:00:00",
                       "2025-03-01", "12:00:00Z", "2025-03-01T24:00:00Z", "2025-03-01T12:00:00.Z", "", "yesterday",
                       "2025-03-01T12:00:00.1234567890123Z", "+2025-03-01T12:00:00Z"))


def random_representation(rng, valid):
    members = [("hash", random_hash(rng, valid or rng.random() < 0.5)),
               ("format", rng.choice(("png", "glb", "", "wav")))]
    if rng.random() < 0.5:
        members.append(("uri", rng.choice(("https://media.example/x.png", "s3://b/k", ""))))
    if rng.random() < 0.5:
        tiers = ("draft", "production", "distribution") if valid else ("gold", "", "Draft")
        members.append(("tier", rng.choice(tiers)))
    if not valid and rng.random() < 0.3:
        members.pop(rng.randrange(len(members)))
    return Obj(members)


def random_provenance(rng, valid):
    members = []
    for name, make in (("model", lambda: rng.choice(("imagegen-2", "", "é"))),
                       ("prompt_hash", lambda: random_hash(rng, valid or rng.random() < 0.5)),
                       ("seed", lambda: rng.choice(("42", "", "0x1"))),
                       ("parameters", lambda: {random_key(rng): random_text(rng) for _ in range(rng.randrange(4))}),
                       ("derived_from", lambda: random_id(rng, True) if valid or rng.random() < 0.5 else "http://x"),
                       ("created_at", lambda: random_timestamp(rng, valid or rng.random() < 0.5))):
        if rng.random() < 0.6:
            members.append((name, make()))
    return Obj(members)


def random_manifest(rng, properties=None, valid=True):
    """A manifest as an Obj; `valid` keeps it within the schema."""
    special = 0 if valid else 0.1
    members = [("id", random_id(rng, valid or rng.random() < 0.6)), ("name", random_text(rng)),
               ("entity_type", rng.choice(ENTITY_TYPES[:5] if valid else ENTITY_TYPES))]
    if rng.random() < 0.8:
        members.append(("version", rng.choice((0, 1, 12, 2 ** 64 - 1, rng.randrange(2 ** 64)))))
    if rng.random() < 0.3:
        members.append(("principals", Obj((role, [random_text(rng) for _ in range(rng.randrange(3))])
                                          for role in ("owners", "maintainers", "publishers") if rng.random() < 0.7)))
    if properties is None:
        properties = {random_key(rng): random_value(rng, special=special) for _ in range(rng.randrange(0, 12))}
    members.append(("properties", properties))
    if rng.random() < 0.6:
        members.append(("representations", {random_key(rng): random_representation(rng, valid)
                                             for _ in range(rng.randrange(0, 4))}))
    if rng.random() < 0.6:
        members.append(("references", {random_key(rng): rng.choice((random_id(rng, True), [random_id(rng, True)],
                                                                     random_value(rng, 2, special=special)))
                                       for _ in range(rng.randrange(0, 4))}))
    if rng.random() < 0.4:
        members.append(("provenance", random_provenance(rng, valid)))
    if rng.random() < 0.3:
        members.append(("metadata", {random_key(rng): random_value(rng, 2, special=special)
                                     for _ in range(rng.randrange(0, 4))}))
    if rng.random() < 0.2:
        rng.shuffle(members)
    return Obj(members)


def schema_violation(rng, manifest):
    """One member of the manifest made to break the schema or the reader's types."""
    pairs = manifest.pairs
    r = rng.random()
    if r < 0.15:
        pairs.pop(rng.randrange(len(pairs)))  # a required member gone, or an optional one
    elif r < 0.3:
        pairs.append((rng.choice(("unknown", "id", "properties", "version", "name")), random_value(rng, 2)))
    elif r < 0.45:
        pairs.append(("version", rng.choice((-1, 1.5, "3", None, 2 ** 64, Raw("1e2"), Raw("-0"), [1]))))
    else:
        name = rng.choice(("id", "name", "entity_type", "principals", "properties", "representations", "references",
                           "provenance", "metadata"))
        wrong = rng.choice((None, 1, "text", [], {}, [1, "a"], True, {"k": None},
                            {"r": {"hash": 1, "format": "png"}}, {"owners": [1]}, {"parameters": {"k": 1}},
                            {"created_at": 5}, {"r": {"hash": "blake3:" + "0" * 64}}))
        if rng.random() < 0.7:
            manifest.set(name, wrong)
        else:
            pairs.append((name, wrong))
    return manifest


def special_json_value(rng):
    """A property value at one of the readers' corners."""
    r = rng.random()
    if r < 0.3:
        depth = rng.choice((15, 16, 31, 32, 33, 64, 125, 126, 127, 128, 129, 200, 1000))
        return nested(nesting(rng, depth), json.dumps(rng.choice(TEXTS)))
    if r < 0.5:
        width = rng.choice((2, 15, 16, 17, 40))
        keys = [f"k{i}" for i in range(width)]
        dup = rng.choice(keys)
        keys.insert(rng.randrange(len(keys) + 1), rng.choice((dup, Raw(json.dumps(dup, ensure_ascii=True).replace(
            dup[0], "\\u%04x" % ord(dup[0]), 1)), dup + "x")))
        return Obj((k, random_scalar(rng)) for k in keys)
    if r < 0.7:
        return Raw(rng.choice(BAD_STRINGS)) if rng.random() < 0.7 else Obj([(Raw(rng.choice(BAD_STRINGS)), 1)])
    if r < 0.85:
        return Raw(rng.choice(BAD_NUMBERS)) if rng.random() < 0.3 else rng.choice(NUMBERS)
    return rng.choice(("\ud800", "a\udfffb", "\ud83d"))  # lone surrogates in the str itself


TRICKY = ('"', "\\", "{", "}", "[", "]", ",", ":", " ", "0", "9", "-", ".", "e", "n", "t", "f", "\x00", "\x1f", "é",
          "\u2028", "\n", "\t", "'", "#", "&", "*", "!", "|", ">", "?", "%", "@", "`", "\ud800", "😀", "\r",
          "- ", ": ")


def corrupt(rng, text):
    """The text truncated or with a few bytes changed."""
    if not text:
        return rng.choice(TRICKY)
    for _ in range(rng.choice((1, 1, 1, 2, 3))):
        n = len(text)
        pos = rng.randrange(n) if rng.random() < 0.7 else max(0, n - 1 - rng.randrange(min(n, 8)))
        r = rng.random()
        if r < 0.3:
            text = text[:pos]
        elif r < 0.55:
            text = text[:pos] + rng.choice(TRICKY) + text[pos + 1:]
        elif r < 0.7:
            text = text[:pos] + rng.choice(TRICKY) + text[pos:]
        elif r < 0.8:
            text = text[:pos] + text[pos + 1:]
        elif r < 0.9:
            end = min(n, pos + rng.randrange(1, 40))
            text = text[:end] + text[pos:]
        else:
            text = rng.choice(("\ufeff", " \n\t", "", "x")) + text + rng.choice((" ", "\n", " x", "{}", "\x00", ""))
        if not text:
            break
    return text


def big_properties(rng, count):
    """`count` properties of mixed kinds, as plain values."""
    out = {}
    for i in range(count):
        kind = i % 8
        if kind == 0:
            value = f"value {i} " + "é" * (i % 3)
        elif kind == 1:
            value = i * (-1 if i % 3 else 1)
        elif kind == 2:
            value = i / 8
        elif kind == 3:
            value = [i, str(i), None, True]
        elif kind == 4:
            value = {"text": "x" * (i % 40), "n": [i, -i], "nested": {"a.b": i % 2 == 0}}
        elif kind == 5:
            value = rng.choice(TEXTS)
        elif kind == 6:
            value = None
        else:
            value = {f"k{j}": j for j in range(i % 20)}
        out[f"key_{i:06d}"] = value
    return out


# ---------------------------------------------------------------------------------------------
# YAML text for a manifest or a value, in the styles a hand or a tool would write.

YAML_WORDS = {"true", "false", "yes", "no", "on", "off", "null", "y", "n", "~"}
# Characters JSON leaves as they are but YAML allows only escaped.
YAML_UNPRINTABLE = {c: "\\u%04x" % c for c in [0x7f, *range(0x80, 0xa0), 0x2028, 0x2029, 0xfeff]}


def plain_ok(s):
    if not s or len(s) > 200 or s.lower() in YAML_WORDS or not (s[0].isalpha() and s[0].isascii()):
        return False
    return all(c.isascii() and (c.isalnum() or c in " _-./") for c in s) and s[-1] != " "


def yaml_quoted(s, rng):
    if plain_ok(s) and rng.random() < 0.8:
        return s
    if all(c.isprintable() and c not in "\ufeff" for c in s) and rng.random() < 0.4:
        return "'" + s.replace("'", "''") + "'"
    out = []
    for c in s:
        code = ord(c)
        if c in "\"\\":
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif code < 0x20 or code == 0x7f or 0x80 <= code < 0xa0 or c in "\u2028\u2029\ufeff" or 0xd800 <= code < 0xe000:
            out.append("\\u%04x" % code if code > 0xff else "\\x%02x" % code)
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def yaml_scalar(v, rng):
    if isinstance(v, Raw):
        return str(v)
    if v is None:
        return rng.choice(("null", "~", "null", "Null"))
    if v is True or v is False:
        return rng.choice(("true", "True", "TRUE")) if v else rng.choice(("false", "False"))
    if isinstance(v, int):
        if 0 <= v < 2 ** 32 and rng.random() < 0.1:
            return rng.choice((hex(v), "0o%o" % v, "+%d" % v, "!!int '%d'" % v))
        return str(v)
    if isinstance(v, float):
        if v != v:
            return ".nan"
        if v in (float("inf"), float("-inf")):
            return ".inf" if v > 0 else "-.inf"
        return repr(v)
    return yaml_quoted(v, rng)


def yaml_lines(v, rng, indent, anchors):
    """The block lines of a collection value (each already indented)."""
    pad = " " * indent
    if isinstance(v, Plain):
        v = v.value
    pairs = v.pairs if isinstance(v, Obj) else v.items() if isinstance(v, dict) else None
    lines = []
    if pairs is not None:
        for k, item in pairs:
            head = pad + yaml_scalar(k, rng) + ":"
            lines.extend(yaml_entry(head, item, rng, indent, anchors, in_map=True))
    else:
        for item in v:
            lines.extend(yaml_entry(pad + "-", item, rng, indent, anchors, in_map=False))
    return lines


def yaml_entry(head, item, rng, indent, anchors, in_map):
    is_map = isinstance(item, (dict, Obj, Plain))
    is_seq = isinstance(item, (list, tuple))
    prefix = ""
    if anchors is not None and rng.random() < 0.02:
        if anchors and rng.random() < 0.5:
            return [head + " *" + rng.choice(anchors)]
        anchors.append(f"a{len(anchors)}")
        prefix = " &" + anchors[-1]
    if is_map and rng.random() < 0.03:
        prefix += " !color"
    if (is_map or is_seq) and len(item.value if isinstance(item, Plain) else item) and rng.random() > 0.1:
        # A sequence may stand at its key's own indentation.
        child_indent = indent + (rng.choice((0, 2)) if in_map and is_seq else 2)
        return [head + prefix] + yaml_lines(item, rng, child_indent, anchors)
    if is_map or is_seq:
        flow = json_text(item if not isinstance(item, Plain) else item.value).translate(YAML_UNPRINTABLE)
        return [head + prefix + " " + flow]
    if isinstance(item, str) and not isinstance(item, Raw) and "\n" in item and rng.random() < 0.5 \
            and not item.startswith((" ", "\n")) and all(c.isprintable() or c == "\n" for c in item):
        body = item[:-1] if item.endswith("\n") else item
        if not body.endswith("\n") and body.strip():
            lines = [" " * (indent + 2) + line if line else "" for line in body.split("\n")]
            return [head + prefix + (" |" if item.endswith("\n") else " |-")] + lines
    return [head + prefix + " " + yaml_scalar(item, rng)]


def yaml_text(manifest, rng):
    anchors = [] if rng.random() < 0.3 else None
    lines = yaml_lines(manifest, rng, 0, anchors)
    head = rng.choice(("", "", "", "---\n", "%YAML 1.1\n---\n", "# a manifest\n"))
    tail = rng.choice(("", "", "", "...\n", "# end\n"))
    return head + "\n".join(lines) + "\n" + tail


def yaml_special(rng):
    """YAML at the reader's corners: nesting, aliases, duplicate keys, tags, several documents."""
    head = "id: tev://w/character/c\nname: C\nentity_type: character\n"
    r = rng.random()
    if r < 0.2:
        depth = rng.choice((60, 64, 126, 127, 128, 129, 300))
        flow = "[" * depth + "1" + "]" * depth if rng.random() < 0.5 else "{a: " * depth + "1" + "}" * depth
        return head + "properties:\n  deep: " + flow + "\n"
    if r < 0.4:
        width, levels = rng.choice(((10, 5), (10, 7), (9, 8), (3, 3), (100, 3)))
        lines = ["properties:", "  l0: &l0 [" + ", ".join(["x"] * width) + "]"]
        for i in range(1, levels):
            lines.append(f"  l{i}: &l{i} [" + ", ".join([f"*l{i - 1}"] * width) + "]")
        return head + "\n".join(lines) + "\n"
    if r < 0.55:
        return head + rng.choice(("name: again\n", "properties: {a: 1, a: 2}\n", "properties:\n  a: 1\n  'a': 2\n",
                                  "properties: {? [a]: 1}\n", "properties: {null: 1}\n", "properties: {.nan: 1}\n",
                                  "properties: {1: a, '1': b}\n"))
    if r < 0.7:
        return head + rng.choice(("version: !!int '7'\n", "version: !!int |-\n  7\n", "version: 0x10\n",
                                  "version: 0o17\n", "version: -1\n", "version: 18446744073709551616\n",
                                  "version: 1.0\n", "version: ~\n", "version: 1_000\n", "version: !!str 3\n",
                                  "version: *nope\n", "version: &v 3\nproperties: {v: *v}\n"))
    if r < 0.85:
        return head + rng.choice(("---\nid: x\n", "...\n---\n", "properties:\n\ta: 1\n", "properties:\n  a: 1\n b: 2\n",
                                  "properties: [\n", "properties: 'open\n", "properties: \"\\ud800\"\n",
                                  "properties: \"\\x\"\n", "properties: !!binary aGVsbG8=\n",
                                  "properties: {<<: {a: 1}}\n",
                                  "properties:\n  <<: &m {a: 1}\n  b: *m\n", "properties: !!set {a, b}\n",
                                  "properties: !!omap [a: 1]\n", "properties: {a: !!float 1}\n", "\x00"))
    return rng.choice(("", "# only a comment\n", "---\n", "~\n", "[]\n", "- a\n", "id: x\n", "%YAML 2.0\n---\nid: x\n",
                       "\ufeff" + head, head.replace("\n", "\r\n"), head + "\x85", head + "\ud800\n"))


# ---------------------------------------------------------------------------------------------
# Commits.

def random_commit(rng, valid):
    bad_id = rng.choice(("", hex_digest(rng, 63), "G" * 64))
    members = [("id", hex_digest(rng) if valid or rng.random() < 0.6 else bad_id),
               ("timestamp", random_timestamp(rng, valid or rng.random() < 0.6)), ("author", random_text(rng)),
               ("message", random_text(rng)), ("manifest_hash", random_hash(rng, valid or rng.random() < 0.6))]
    if rng.random() < 0.7:
        members.insert(1, ("parent", None if rng.random() < 0.4 else hex_digest(rng) if valid else random_text(rng)))
    if rng.random() < 0.3:
        members.append(("signature", random_text(rng)))
    if rng.random() < 0.7:
        ops = ("set", "delete", "append", "remove") if valid else ("set", "put", "", "SET")
        values = lambda: [(m, random_text(rng)) for m in ("old_value", "new_value") if rng.random() < 0.5]  # noqa: E731
        members.append(("changes", [Obj([("path", random_text(rng)), ("operation", rng.choice(ops))] + values())
                                    for _ in range(rng.randrange(4))]))
    if not valid:
        r = rng.random()
        if r < 0.3:
            members.pop(rng.randrange(len(members)))
        elif r < 0.6:
            members.append((rng.choice(("id", "changes", "parent", "timestamp")), random_value(rng, 2)))
    return Obj(members)


# ---------------------------------------------------------------------------------------------
# Merges: a schema of strategies and three (two) documents that differ by edits.

STRATEGIES = ("replace", "deep_merge", "atomic", "ordered_unique", "set_union", "edge_list")
IDENTITIES = ("id", "a.b", "[k]", "", "source")


def keyed_item(rng, ident):
    item = {"id": ident} if ident is not None else {}
    for _ in range(rng.randrange(0, 3)):
        item[rng.choice(("v", "tags", "sub", "a.b", "source", "target"))] = random_value(rng, 2, 3, 0.05, raw=False)
    return item


def random_document(rng, depth=3):
    """An object with nested members, scalar lists and keyed lists (items named by "id")."""
    doc = {}
    for _ in range(rng.randrange(1, 7)):
        r = rng.random()
        key = random_key(rng) if rng.random() < 0.5 else rng.choice(("items", "l", "tags", "a", "m"))
        if r < 0.3 and depth > 0:
            doc[key] = random_document(rng, depth - 1)
        elif r < 0.55:
            ids = rng.sample(("a", "b", "c", "a.b", "[z]", "x]y", "", "é", "k0", "k1", "k2"), rng.randrange(0, 6))
            ids += rng.choice(([], [], [1, 2], [2.0], [True], [None], ["a"]))
            doc[key] = [keyed_item(rng, i) for i in ids]
        elif r < 0.7:
            doc[key] = [random_scalar(rng, 0.05, raw=False) for _ in range(rng.randrange(0, 5))]
        else:
            doc[key] = random_scalar(rng, 0.05, raw=False)
    return doc


def slots(value, out, depth=0):
    """Every (container, key or index) in the tree, for picking a place to edit."""
    if isinstance(value, dict):
        for k in list(value):
            out.append((value, k))
            slots(value[k], out, depth + 1)
    elif isinstance(value, list):
        for i in range(len(value)):
            out.append((value, i))
            slots(value[i], out, depth + 1)
    return out


def edited(rng, doc, edits):
    doc = json.loads(json.dumps(doc))
    for place in edits:
        found = slots(doc, [])
        if not found:
            return doc
        container, key = found[place % len(found)]
        r = rng.random()
        if r < 0.35:
            current = container[key]
            same_number = float(current) if type(current) is int else 0  # 1 and 1.0 differ
            container[key] = rng.choice((random_scalar(rng, 0.05, raw=False), same_number, str(current)[:10], None))
        elif r < 0.5:
            del container[key]
        elif r < 0.65:
            if isinstance(container, dict):
                container[random_key(rng)] = random_value(rng, 2, 3, 0.05, raw=False)
            else:
                container.insert(rng.randrange(len(container) + 1),
                                 keyed_item(rng, rng.choice(("n", "a", "b", "", "a.b", 3))))
        elif r < 0.75 and isinstance(container, list):
            rng.shuffle(container)
        elif r < 0.85 and isinstance(container[key], dict) and "id" in container[key]:
            container[key]["id"] = rng.choice(("a", "b", "changed", 1, ""))
        else:
            container[key] = rng.choice(([], {}, [1], {"x": 1}, None, "replaced"))
    return doc


def schema_paths(value, prefix, out):
    """The schema's names for the containers of a document ("a.l", "a.[x].b"), each with its
    property type."""
    if isinstance(value, dict):
        members = value.items()
    elif isinstance(value, list):
        members = [(item["id"] if isinstance(item, dict) and "id" in item else i, item) for i, item in enumerate(value)]
    else:
        return out
    for name, item in members:
        step = f"[{name}]" if isinstance(value, list) else name
        path = f"{prefix}.{step}" if prefix else step
        if isinstance(item, (dict, list)):
            out.append((path, "array" if isinstance(item, list) else "object"))
            schema_paths(item, path, out)
    return out


def random_strategy(rng, list_like):
    kind = rng.choice(STRATEGIES[3:] if list_like and rng.random() < 0.7 else STRATEGIES)
    merge = [("type", kind)]
    r = rng.random()
    if r < 0.5:
        merge.append(("identity", {"mode": "key", "key": rng.choice(IDENTITIES) if rng.random() < 0.3 else "id"}))
    elif r < 0.65:
        merge.append(("identity", {"mode": "primitive_value"}))
    elif r < 0.67:
        merge.append(("identity", rng.choice((None, ["key", "id"], ["primitive_value"], {"mode": "key"},
                                              {"mode": "key", "key": 1}, {"mode": "other"}, ["key"], "key",
                                              Obj([("mode", "key"), ("key", "a"), ("key", "b")])))))
    if kind == "edge_list" and rng.random() < 0.5:
        merge += [("source_key", "from"), ("target_key", rng.choice(("to", None)))]
    return Obj(merge)


def random_schema(rng, docs, broken):
    paths = []
    for doc in docs:
        schema_paths(doc, "", paths)
    arrays = sorted({path for path, kind in paths if kind == "array"})
    others = sorted({path for path, kind in paths if kind == "object"}) + ["items", "l", "a.l", "[0]", "a.[x].b", ""]
    chosen = [p for p in arrays if rng.random() < 0.6] + rng.sample(others, min(len(others), rng.randrange(0, 4)))
    properties = []
    for path in chosen:
        kind = "array" if path in arrays else "object"
        prop_type = kind if rng.random() < 0.8 else rng.choice(("string", "number", "boolean", "array", "object"))
        properties.append((path, Obj([("type", prop_type), ("merge", random_strategy(rng, prop_type == "array"))])))
    body = [("version", "1"), ("properties", Obj(properties))]
    if rng.random() < 0.2:
        body.insert(1, ("required", [random_key(rng) for _ in range(rng.randrange(3))]))
    schema = Obj([("schema", Obj(body))])
    if not broken:
        return json_text(schema)
    r = rng.random()
    if r < 0.4:
        return corrupt(rng, json_text(schema))
    return rng.choice((
        "{}", "[]", "null", '{"schema": null}', '{"schema": {}}', '{"schema": {"version": 1, "properties": {}}}',
        '{"schema": {"version": "1"}}', '{"schema": {"version": "1", "properties": []}}',
        '{"schema": {"version": "1", "properties": {"a": {"type": "string"}}}}',
        '{"schema": {"version": "1", "properties": {"a": {"type": "text", "merge": {"type": "replace"}}}}}',
        '{"schema": {"version": "1", "properties": {"a": {"type": "array", "merge": {"type": "union"}}}}}',
        '{"schema": {"version": "1", "properties": {"a": {"type": "array", "merge": {"type": "set_union", '
        '"type": "atomic"}}}}}',
        '{"schema": ["1", [], {}]}', '{"schema": ["1"]}', '["x"]', '{"schema": {"version": "1", "required": "a", '
        '"properties": {}}}',
        '{"schema": {"version": "1", "properties": {"a": ["array", ["set_union", ["key", "id"]]]}}}',
        '{"schema": {"version": "1", "properties": {"a": {"type": "array", "merge": {"type": "set_union", '
        '"identity": ["key", "id", "x"]}}}}}', '{"schema": {"version": "1", "properties": {"a": {"type": "array", '
        '"merge": {"type": "edge_list", "source_key": 1}}}}}',
        '{"schema":{"version":"1","properties":{},"x":1},"y":2}'))


def merge_case(rng):
    """(label, schema, base, current, proposed) texts."""
    r = rng.random()
    top = rng.random()
    base = random_document(rng)
    if top < 0.05:
        base = rng.choice((1, "s", None, [1, 0], [[1, 2], [3]], [{"x": 1}, {"x": 2}], []))
    n = len(slots(base, [])) + 1
    shared = [rng.randrange(n) for _ in range(rng.choice((0, 0, 0, 1, 2)))]  # the places both sides edit
    current = edited(rng, base, shared + [rng.randrange(n) for _ in range(rng.randrange(0, 3))])
    proposed = edited(rng, base, shared + [rng.randrange(n) for _ in range(rng.randrange(0, 3))])
    docs = [random_json_text(rng, d) for d in (base, current, proposed)]
    label = "merge/edits"
    if r < 0.08:
        label = "merge/broken-schema"
    elif r < 0.18:
        label = "merge/broken-document"
        i = rng.randrange(3)
        docs[i] = corrupt(rng, docs[i]) if rng.random() < 0.6 else json_text(special_json_value(rng))
    elif r < 0.25:
        label = "merge/deep"
        depth = rng.choice((126, 127, 128))
        shape = nesting(rng, depth - 1)
        docs = [json_text({"d": nested(shape, leaf)}) for leaf in ("1", "2", rng.choice(("1", "3")))]
    return label, random_schema(rng, (base, current), label == "merge/broken-schema"), *docs


def keyed_sides(rng, count):
    """Base, current and proposed keyed lists of `count` items with changes on both sides."""
    base = [{"id": f"k{i}", "v": i, "tags": ["a", str(i)], "n": {"x.y": i % 3}} for i in range(count)]
    current = [dict(item, v=-i - 1) if i % 3 == 0 else item for i, item in enumerate(base)] + [{"id": "new"}]
    proposed = [dict(item, tags=["b"]) if i % 3 == 1 else item for i, item in enumerate(base[:-1])]
    if count > 10 and rng.random() < 0.5:
        proposed[0] = dict(base[0], v=7)
    return [json.dumps({"items": side, "meta": {"count": count}}) for side in (base, current, proposed)]


KEYED_SCHEMA = json.dumps({"schema": {"version": "1", "properties": {
    "items": {"type": "array", "merge": {"type": "set_union", "identity": {"mode": "key", "key": "id"}}}}}})
ORDERED_SCHEMA = KEYED_SCHEMA.replace("set_union", "ordered_unique")


# ---------------------------------------------------------------------------------------------
# The plan: cases of calls, grouped into batches.

def call(fn, *args, **kwargs):
    return [fn, list(args), kwargs or None]


def random_case(seed, index):
    """(label, calls) for case `index`; the same whatever the count."""
    rng = random.Random(f"{seed}:{index}")
    r = rng.random()
    if r < 0.32:
        mode = rng.choice(("valid", "valid", "schema", "corrupt", "corrupt", "special"))
        manifest = random_manifest(rng, valid=mode == "valid")
        if mode == "schema":
            schema_violation(rng, manifest)
        elif mode == "special":
            manifest.set("properties", {"p": special_json_value(rng)})
        if rng.random() < 0.03:
            text = json_text([v for _, v in manifest.pairs])  # the positional form
        else:
            text = random_json_text(rng, manifest)
        if mode == "corrupt":
            text = corrupt(rng, text)
        calls = [call(fn, text, *rest) for fn, *rest in JSON_CALLS]
        if rng.random() < 0.3:
            calls.append(call("manifest_set_property", text, random_key(rng), value_text(rng)))
        return "manifest-json/" + mode, calls
    if r < 0.52:
        mode = rng.choice(("valid", "valid", "schema", "corrupt", "special"))
        manifest = random_manifest(rng, valid=mode == "valid")
        if mode == "schema":
            schema_violation(rng, manifest)
        text = yaml_special(rng) if mode == "special" else yaml_text(manifest, rng)
        if mode == "corrupt":
            text = corrupt(rng, text)
        return "manifest-yaml/" + mode, [call(fn, text) for fn in YAML_CALLS]
    if r < 0.62:
        text = json_text(random_manifest(rng))
        edits = [call("manifest_set_property", text, random_key(rng), value_text(rng)),
                 call("manifest_add_reference", text, random_key(rng), value_text(rng)),
                 call("manifest_set_representation", text, random_key(rng), random_hash(rng, rng.random() < 0.5),
                      random_text(rng), rng.choice((None, "https://x/y.png", "")), rng.choice((None, "gold", "draft")))]
        return "manifest-edit", edits
    if r < 0.68:
        mode = rng.choice(("valid", "invalid", "corrupt"))
        text = random_json_text(rng, random_commit(rng, mode == "valid"))
        return "commit/" + mode, [call("validate_commit", corrupt(rng, text) if mode == "corrupt" else text)]
    if r < 0.72:
        args = [rng.choice(("studio", "", "a/b", random_text(rng))), rng.choice(ENTITY_TYPES),
                rng.choice(("hero", "", "..", random_text(rng))), random_text(rng)]
        return "manifest-new", [call("manifest_new", *args)]
    if r < 0.97:
        label, schema, base, current, proposed = merge_case(rng)
        return label, [call("merge_merge", schema, base, current, proposed), call("merge_diff", schema, base, current),
                       call("merge_diff", schema, base, proposed)]
    return "binding", [binding_call(rng)]


def value_text(rng):
    """A property value as the edit functions take it: YAML text, or any text."""
    r = rng.random()
    if r < 0.4:
        return rng.choice(("42", "-7", "1.5", "true", "[a, b]", "k: v", "~", "null", "hello", "a: [", "", "# c",
                           "a\n---\nb", "'quoted'", "{? [a]: 1}", "{null: 1}", "{.nan: 1}", "&a [1, *a]", "*a",
                           "!!binary aGVsbG8=", "0x1F", "0o17", "1_000", ".Inf", "yes",
                           "[1.0, 1e16, .nan, -0.0, !c red]",
                           "2001-12-14t21:59:43.10-05:00", "[" * 130 + "]" * 130, "\t", "\ud800", "\"\\ud800\""))
    if r < 0.7:
        return "\n".join(yaml_lines({"v": random_value(rng)}, rng, 0, []))[3:].strip() or "x"
    return random_text(rng)


def binding_call(rng):
    fn = rng.choice(FUNCTIONS)
    return rng.choice((
        call(fn), call(fn, None), call(fn, 1, 2, 3, 4, 5, 6, 7), call(fn, ["x"]),
        call(fn, "\ud800", "\udfff", "a", "b"), call(fn, "{}", "{}", "{}", "{}", json_str="{}"),
        call(fn, unknown="x"), call("manifest_set_representation", "{}", "k", "h", "f", 1, None),
        call("merge_diff", candidate="1", base="1", schema_json='{"schema":{"version":"1","properties":{}}}'),
        call("manifest_new", repository="r", entity_type="scene", entity_id="i", name=None)))


LADDER_FUNCTIONS = ("manifest_bump_version", "validate_manifest", "manifest_to_yaml", "manifest_content_hash",
                    "manifest_from_yaml", "manifest_set_property", "merge_merge", "merge_diff", "mixed")


class Texts:
    """Large texts, made once per run from the seed and shared by the cases that use them."""

    def __init__(self, seed):
        self.seed = seed
        self.cache = {}

    def get(self, kind, count):
        key = (kind, count)
        if key not in self.cache:
            rng = random.Random(f"{self.seed}:{kind}:{count}")
            if kind == "json":
                manifest = random_manifest(rng, Plain(big_properties(rng, count)))
                self.cache[key] = json_text(manifest)
            elif kind == "yaml":
                manifest = random_manifest(rng, Plain(big_properties(rng, count)))
                self.cache[key] = yaml_text(manifest, rng)
            else:
                self.cache[key] = keyed_sides(rng, count)
        return self.cache[key]


def ladder_case(texts, fn, thread):
    """One function at growing then shrinking sizes, failing calls between."""
    sizes = (0, 10, 2000, 30000, 100000, 30000, 2000, 10, 0)
    merge_sizes = (1, 10, 500, 5000, 20000, 5000, 500, 10, 1)
    calls = []
    for step, (size, merge_size) in enumerate(zip(sizes, merge_sizes)):
        name = LADDER_FUNCTIONS[step % (len(LADDER_FUNCTIONS) - 1)] if fn == "mixed" else fn
        text = texts.get("yaml" if name == "manifest_from_yaml" else "json", size)
        base, current, proposed = texts.get("merge", merge_size)
        if name == "merge_merge":
            calls.append(call(name, KEYED_SCHEMA if step % 2 else ORDERED_SCHEMA, base, current, proposed))
            calls.append(call(name, KEYED_SCHEMA, base, current, proposed[:-2]))
        elif name == "merge_diff":
            calls.append(call(name, KEYED_SCHEMA, base, proposed))
            calls.append(call(name, KEYED_SCHEMA, base[: len(base) // 2], proposed))
        else:
            rest = next((r for f, *r in JSON_CALLS if f == name), [])
            calls.append(call(name, text, *rest))
            calls.append(call(name, text[: len(text) * 2 // 3], *rest))
    return f"ladder/{fn}/{thread}", calls


def large_cases(texts):
    for count in (10000, 100000, 300000):
        text = texts.get("json", count)
        yield f"large-json/{count}", [call(fn, text, *rest) for fn, *rest in JSON_CALLS]
        cut = len(text) - 1 - len(text) // 7
        dup = text[:-1] + ',"properties":{}}'
        deep = text[:-1] + ',"metadata":{"d":' + "[" * 140 + "]" * 140 + "}}"
        yield f"large-json-broken/{count}", [call(fn, t) for t in (text[:cut], dup, deep)
                                             for fn in ("manifest_bump_version", "validate_manifest")]
        yaml = texts.get("yaml", count)
        yield f"large-yaml/{count}", [call(fn, yaml) for fn in YAML_CALLS] + [call("manifest_from_yaml", yaml[:-7])]
    for count in (10000, 40000):
        base, current, proposed = texts.get("merge", count)
        yield f"large-merge/{count}", [call("merge_merge", KEYED_SCHEMA, base, current, proposed),
                                       call("merge_merge", ORDERED_SCHEMA, base, current, proposed),
                                       call("merge_diff", KEYED_SCHEMA, base, current)]


def plan(seed, count, skip_large):
    """Batches of (thread, [(label, call)]): small cases in groups, large ones and ladders spread among them."""
    texts = Texts(seed)
    special = []
    threads = ("main", "new", "kept")
    if not skip_large:
        special = [(threads[i % 3], [(label, c) for c in calls]) for i, (label, calls) in enumerate(large_cases(texts))]
        for i, fn in enumerate(LADDER_FUNCTIONS):
            for t in (threads[i % 3], threads[(i + 1) % 3]):
                label, calls = ladder_case(texts, fn, t)
                special.append((t, [(label, c) for c in calls]))
    group = 40
    small = (count + group - 1) // group
    every = max(1, small // (len(special) + 1))
    thread_cycle = ("main", "main", "main", "new", "kept")
    done = 0
    for b in range(small):
        if special and b % every == every - 1:
            yield special.pop(0)
        cases = [random_case(seed, i) for i in range(done, min(count, done + group))]
        done += len(cases)
        yield thread_cycle[b % len(thread_cycle)], [(label, c) for label, calls in cases for c in calls]
    yield from special


# ---------------------------------------------------------------------------------------------
# The child: runs batches against one build.

def child(path, progress_path):
    faulthandler.enable()
    progress = os.open(progress_path, os.O_WRONLY)
    sys.path.insert(0, path)
    out = sys.stdout
    try:
        import tev_sdk
        from tev_sdk import _native
        if not os.path.abspath(tev_sdk.__file__).startswith(os.path.abspath(path) + os.sep):
            raise ImportError(f"tev_sdk came from {tev_sdk.__file__}, not {path}")
    except Exception as error:  # noqa: BLE001 - reported to the parent
        out.write(json.dumps({"import_error": f"{type(error).__name__}: {error}"}) + "\n")
        out.flush()
        return
    with open(_native.__file__, "rb") as handle:
        digest = hashlib.sha256(handle.read()).hexdigest()[:16]
    out.write(json.dumps({"module": _native.__file__, "sha256": digest}) + "\n")
    out.flush()

    def run(calls):
        results = []
        for index, (fn, args, kwargs) in enumerate(calls):
            os.pwrite(progress, b"%10d" % index, 0)  # names the call if this one never returns
            try:
                value = getattr(_native, fn)(*args, **(kwargs or {}))
                results.append(["ok", value] if isinstance(value, str) else ["ok-repr", repr(value)])
            except BaseException as error:  # noqa: BLE001 - NativeFault derives from BaseException
                kind = type(error)
                results.append(["raise", f"{kind.__module__}.{kind.__qualname__}", repr(error.args)])
        return results

    kept_in, kept_out = queue.Queue(), queue.Queue()

    def kept_thread():
        while True:
            kept_out.put(run(kept_in.get()))
    threading.Thread(target=kept_thread, daemon=True).start()
    for line in sys.stdin:
        os.pwrite(progress, b"%10d" % -1, 0)
        thread, calls = json.loads(line)
        if thread == "main":
            results = run(calls)
        elif thread == "kept":
            kept_in.put(calls)
            results = kept_out.get()
        else:
            box = []
            worker = threading.Thread(target=lambda: box.append(run(calls)))
            worker.start()
            worker.join()
            results = box[0]
        out.write(json.dumps(results) + "\n")
        out.flush()


# ---------------------------------------------------------------------------------------------
# The parent: drives both children and compares.

class ChildStopped(RuntimeError):
    def __init__(self, message, call_index):
        super().__init__(message)
        self.call_index = call_index


class Build:
    def __init__(self, name, python, path, timeout):
        self.name, self.path, self.timeout = name, path, timeout
        handle, self.progress = tempfile.mkstemp(prefix=f"compare-{name}-")
        os.close(handle)
        self.process = subprocess.Popen([python, "-I", os.path.abspath(__file__), "--child", path,
                                         "--progress", self.progress],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8",
                                        errors="surrogatepass", bufsize=1 << 20)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def send(self, batch):
        self.process.stdin.write(json.dumps(batch) + "\n")
        self.process.stdin.flush()

    def receive(self):
        """The next line as a value; raises ChildStopped if the child died or hung."""
        try:
            line = self.lines.get(timeout=self.timeout)
            stopped = None if line is not None else f"{self.name} build's child exited with {self.process.wait()}"
        except queue.Empty:
            stopped = f"{self.name} build gave no answer within {self.timeout} s"
        if stopped:
            with open(self.progress, "rb") as handle:
                raise ChildStopped(stopped, int(handle.read() or -1))
        return json.loads(line)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.unlink(self.progress)


SAVED_IN_FULL = 100


def fingerprint(value):
    """A text, or any JSON value, as its length and the start of its SHA-256."""
    text = value if isinstance(value, str) else json.dumps(value)
    return f"{len(text)} chars, sha256 {hashlib.sha256(text.encode('utf-8', 'surrogatepass')).hexdigest()[:16]}"


def shown(text, limit):
    if len(text) <= limit:
        return text
    return f"{text[:limit // 2]}...[{fingerprint(text)}]...{text[-limit // 4:]}"


def outcome_text(outcome):
    if outcome[0] == "raise":
        return f"raises {outcome[1]}{outcome[2]}"
    return f"returns {outcome[1]!r}" if outcome[0] == "ok" else f"returns non-str {outcome[1]}"


def describe_difference(label, c, old, new, limit=4000):
    fn, args, kwargs = c
    lines = [f"--- {fn} ({label})"]
    for i, arg in enumerate(args):
        lines.append(f"  arg {i}: {shown(repr(arg), limit)}")
    if kwargs:
        lines.append(f"  kwargs: {shown(repr(kwargs), limit)}")
    a, b = outcome_text(old), outcome_text(new)
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    if len(a) > limit or len(b) > limit:
        lines.append(f"  outcomes differ first at character {at} (old {len(a)}, new {len(b)} characters):")
        a, b = a[max(0, at - 200): at + 800], b[max(0, at - 200): at + 800]
    lines += [f"  old: {a}", f"  new: {b}"]
    return "\n".join(lines)


def classify(fn, outcome):
    if outcome[0] == "raise":
        return outcome[1].rsplit(".", 1)[-1]
    if fn.startswith("validate_") and outcome[0] == "ok" and outcome[1].startswith('{"valid":false'):
        return "invalid"
    if fn == "merge_merge" and outcome[0] == "ok" and outcome[1].startswith('{"Conflicts"'):
        return "conflicts"
    return "returned"


def find_python():
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "find_python.sh")
    return subprocess.run([script], check=True, capture_output=True, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--old", help="python directory of the reference build (holding tev_sdk)")
    parser.add_argument("--new", help="python directory of the build under test")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=20000, help="generated small cases (each is 1 to 8 calls)")
    parser.add_argument("--skip-large", action="store_true", help="leave out the large inputs and the ladders")
    parser.add_argument("--show", type=int, default=5, help="differences printed in full")
    parser.add_argument("--save", help="write the differences to this file as JSON lines")
    parser.add_argument("--python", help="interpreter for the children (default: scripts/find_python.sh)")
    parser.add_argument("--timeout", type=float, default=600, help="seconds a batch may take")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    parser.add_argument("--progress", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.child:
        return child(options.child, options.progress)
    if not options.old or not options.new:
        parser.error("--old and --new are required")

    python = options.python or find_python()
    builds = [Build("old", python, options.old, options.timeout), Build("new", python, options.new, options.timeout)]
    try:
        for build in builds:
            hello = build.receive()
            if "import_error" in hello:
                print(f"{build.name} build at {build.path} does not import: {hello['import_error']}")
                return 2
            print(f"{build.name}: {hello['module']} (sha256 {hello['sha256']})")
        return compare(options, builds)
    except RuntimeError as error:
        print(f"stopped: {error}")
        return 3
    finally:
        for build in builds:
            build.close()


def compare(options, builds):
    started = time.monotonic()
    counts = {fn: {} for fn in FUNCTIONS}
    calls_by_label = {}
    differences = 0
    save = open(options.save, "w", encoding="utf-8", errors="surrogatepass") if options.save else None
    try:
        for number, (thread, labelled) in enumerate(plan(options.seed, options.count, options.skip_large)):
            batch = [thread, [c for _, c in labelled]]
            for build in builds:
                build.send(batch)
            try:
                old, new = (build.receive() for build in builds)
            except ChildStopped as error:
                if save:
                    save.write(json.dumps({"stopped": str(error), "thread": thread, "calls": labelled,
                                           "in_call": error.call_index}) + "\n")
                where = f"{error}, in batch {number} ({thread} thread)"
                if 0 <= error.call_index < len(labelled):
                    label, (fn, args, _) = labelled[error.call_index]
                    where += f", call {error.call_index}: {fn} ({label}) on {shown(repr(args), 600)}"
                raise ChildStopped(where, error.call_index) from None
            for (label, c), a, b in zip(labelled, old, new):
                tally = counts.setdefault(c[0], {})
                kind = classify(c[0], a)
                tally[kind] = tally.get(kind, 0) + 1
                group = label.split("/")[0]
                calls_by_label[group] = calls_by_label.get(group, 0) + 1
                if a == b:
                    continue
                differences += 1
                tally["DIFFERENT"] = tally.get("DIFFERENT", 0) + 1
                if differences <= options.show:
                    print(describe_difference(label, c, a, b))
                if save:
                    if differences > SAVED_IN_FULL:
                        c, a, b = [c[0], [fingerprint(arg) for arg in c[1]], c[2]], fingerprint(a), fingerprint(b)
                    save.write(json.dumps({"label": label, "call": c, "thread": thread, "old": a, "new": b}) + "\n")
    finally:
        if save:
            save.close()

    print(f"\nseed {options.seed}, {options.count} small cases{', no large inputs' if options.skip_large else ''}, "
          f"{time.monotonic() - started:.0f} s")
    print(f"{'function':30} {'calls':>7} {'differ':>7}  outcomes (old build)")
    total = 0
    for fn, tally in counts.items():
        calls = sum(v for k, v in tally.items() if k != "DIFFERENT")
        total += calls
        outcomes = ", ".join(f"{k} {v}" for k, v in sorted(tally.items()) if k != "DIFFERENT")
        print(f"{fn:30} {calls:7} {tally.get('DIFFERENT', 0):7}  {outcomes}")
    print("calls by input kind: " + ", ".join(f"{k} {v}" for k, v in sorted(calls_by_label.items())))
    if differences:
        print(f"DIFFERENT: {differences} of {total} calls")
        return 1
    print(f"identical: all {total} calls")
    return 0


if __name__ == "__main__":
    sys.exit(main())
